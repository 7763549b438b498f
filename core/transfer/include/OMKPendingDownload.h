// What a download fetched but could not save yet. The relay hands a certificate out once, so a
// PKCS#12 it gave stays on this machine, exactly as received (still under the password the code
// gives), in the "pending" folder of the private folder (0600) until a download with the same code
// saves it or 24 hours pass. A copy is named by the code's hash code, as the relay knows it, never
// by the code.
//
//   OMKPendingDownload pending;
//   if (pending.find(code, &pkcs12) != 0) ... fetch from the relay, then pending.keep(code, &pkcs12)
//   ... open and save; on success pending.discard(code)
//
// Copies older than 24 hours (by their file time) are removed whenever the folder is looked at.
#pragma once

#include "VortaAcIO.h"
#include "omk_export.h"

class OMK_EXPORT OMKPendingDownload {
 public:
  // How long a copy waits for its download, in seconds.
  static constexpr long long kLifetimeSeconds = 24LL * 60 * 60;

  OMKPendingDownload() = default;
  OMKPendingDownload(const OMKPendingDownload &) = delete;
  OMKPendingDownload &operator=(const OMKPendingDownload &) = delete;

  // The copy kept under the code into *pkcs12 (the caller's buffer; VLT_BIN_Reset releases it).
  // 0 when there is one, 1 when there is none, -1 when the folder cannot be read.
  int find(const char *authenticationCode, VLT_BIN *pkcs12);
  // Keeps the PKCS#12 under the code, replacing a copy kept before; written whole or not at all
  // (a temporary file renamed into place). 0 or -1 (logged).
  int keep(const char *authenticationCode, const VLT_BIN *pkcs12);
  // Removes the copy kept under the code; 0 also when there was none, -1 when it stays.
  int discard(const char *authenticationCode);
  // The pending folder as a new text (free); 0 or the private folder's code.
  int getFolder(char **out);
  // After a failed save whose certificate was kept: records `code` once more, its text followed by
  // "; kept; run the same download again once " and `remedy`, so a page reading the last error
  // learns that nothing was lost and what to do. Always 0.
  int recordKept(int code, const char *remedy);
};
