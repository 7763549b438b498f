// The certificate store: one object per process that knows the storage media and the
// certificates read from them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "OMKErrorState.h"

class OMKCertificateDB {
 public:
  // The media codes a page passes: -99 to 99 the local disk, 100 to 199 a drive of the last media
  // listing (101, 102, ... in drive-letter order).
  static bool isLocalMedia(int media) { return media == media % 100; }
  static bool isRemovableMedia(int media) { return media - media % 100 == 100; }
  // The first code given to a listed drive.
  static constexpr int32_t kFirstMediaCode = 101;

  // The store of the process, created (with its media table built) at the first call.
  static OMKCertificateDB *getInstance();

  OMKCertificateDB(const OMKCertificateDB &) = delete;
  OMKCertificateDB &operator=(const OMKCertificateDB &) = delete;

  // Rebuilds the media table from the drives now present. Always 0.
  int createMediaList();
  // Refreshes the media table and writes to *out a new text (strdup; freed with free) with one
  // entry per medium in code order, each followed by "\t\n": type 0 the drive root ("E:\"),
  // type 1 the media code ("101"), any other type an empty entry. No media: "". Always 0.
  int getMediaList(int type, char **out);

  // The drive root listed under a removable media code; false when the code is not in the table.
  bool mediaRoot(int media, std::string &root) const;
  const std::map<int32_t, std::string> &mediaTable() const { return m_mediaTable; }

 private:
  OMKCertificateDB();

  OMKErrorState *m_errorState;
  std::map<int32_t, std::string> m_mediaTable;
};
