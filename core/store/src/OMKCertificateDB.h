// The certificate store: one object per process that knows the storage media, reads every
// certificate of a medium from its NPKI and GPKI folder trees, finds one by issuer and serial
// number, and saves a certificate into a medium.
//
// NPKI: <base>\NPKI\<authority>\USER\<one folder per certificate>\<the set's files>
// GPKI: <base>\GPKI\Certificate\Class1 or Class2\<the sets' files>
// (file names in OMKCertificateFiles.h).
// Paths are joined by plain concatenation with "\": a drive-root base already ends in "\", so its
// paths hold a doubled separator ("E:\\NPKI"), which the file layer reads as one; callers may rely on
// the form, and ommica shows such paths with one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OMKCertificateFiles.h"
#include "OMKErrorState.h"
#include "VortaAcIO.h"

class MethodTrace;
class OMKICertificate;

// One certificate set of a listing: the signing certificate's texts that the list string and the
// look-ups read (as the certificate's getters give them), its official type and the four files it
// was read from. The set itself, bytes and parsed records, is read again from those files when it
// is handed out, so a listing keeps a few hundred bytes per set rather than all of it.
struct OMKListedCertificate {
  std::string issuer;            // getIssuerRDN
  std::string serial;            // getSerialAsString
  std::string subject;           // getSubjectRDN
  std::string validTo;           // getValidityTo
  std::string policy;            // getPolicyID
  std::string issuerCommonName;  // extractRDN(0, 1)
  int officialType = 0;          // getOfficialCertificateType
  // Signing certificate, signing key, KM certificate, KM key (the KM paths whether or not they
  // exist).
  omk::store::SetFiles files;
  // The certificate handed out for this set, once it was.
  std::shared_ptr<OMKICertificate> handedOut;
};

class OMKCertificateDB {
 public:
  using CertificatePtr = std::shared_ptr<OMKICertificate>;
  using CertificateList = std::vector<OMKListedCertificate>;

  // The media codes a page passes: -99 to 99 the local disk, 100 to 199 a drive of the last media
  // listing (101, 102, ... in drive-letter order).
  static bool isLocalMedia(int media) { return media == media % 100; }
  static bool isRemovableMedia(int media) { return media - media % 100 == 100; }
  // The first code given to a listed drive.
  static constexpr int32_t kFirstMediaCode = 101;
  // Official certificate types that decide the layout.
  static constexpr int kNpkiType = 101;
  static constexpr int kGpkiType = 102;
  // Path kinds of getBasePath: every place that may hold certificates, and the place a new one
  // goes.
  static constexpr int kListingPaths = 2;
  static constexpr int kSavingPath = 1;

  // The store of the process, created (with its media table built) at the first call.
  static OMKCertificateDB *getInstance();

  OMKCertificateDB(const OMKCertificateDB &) = delete;
  OMKCertificateDB &operator=(const OMKCertificateDB &) = delete;

  // ---- media ----
  // Rebuilds the media table from the drives now present. Always 0.
  int createMediaList();
  // Refreshes the media table and writes to *out a new text (strdup; freed with free) with one
  // entry per medium in code order, each followed by "\t\n": type 0 the drive root ("E:\"),
  // type 1 the media code ("101"), any other type an empty entry. No media: "". Always 0.
  int getMediaList(int type, char **out);

  // The drive root listed under a removable media code; false when the code is not in the table.
  bool mediaRoot(int media, std::string &root) const;
  const std::map<int32_t, std::string> &mediaTable() const { return m_mediaTable; }

  // The base text of a medium: the local disk's folders from getBasePath (certificate type and
  // path kind as given), a listed drive's root, "" for a code that names no medium. 0, the code
  // getBasePath recorded, or OMK_ERR_STORE_NPKI_PATH for a removable code missing from the media table (nothing
  // recorded for it here).
  int getBaseText(int media, int certificateType, int pathKind, std::string &base);
  // The parts of a base text (split at every "\t\n").
  static std::vector<std::string> splitBaseText(const std::string &base);
  // Every <part>\NPKI\<authority>\USER of a base text, authorities in listing order.
  static std::vector<std::string> getNPKIPathList(const std::string &base);
  // Every <part>\GPKI\Certificate\Class1 and \Class2 of a base text.
  static std::vector<std::string> getGPKIPathList(const std::string &base);

  // ---- listing ----
  // Forgets the list (the certificates stay alive for whoever holds them) and reads the
  // medium's NPKI certificates, then its GPKI ones. Failures are recorded and logged; the list
  // holds what could be read. Always 0.
  int createCertificateList(int media);
  // Rebuilds the list and copies it into `out`. Always 0.
  int getCertificateList(int media, CertificateList &out);
  // The first certificate of the last list whose issuer RDN and serial text begin with the given
  // texts; *out unchanged when none does. The set is read again from its files; when they no
  // longer hold it (removed, unreadable, another certificate since the listing) nothing is handed
  // out and the reason is recorded. A certificate handed out here stays valid until the process
  // ends, and a set of one listing is handed out as the same object every time. 0, or
  // OMK_ERR_INVALID_PARAMETER for a missing text.
  int getCertificate(const char *issuer, const char *serial, OMKICertificate **out);

  // 0 when some part of the base text holds an NPKI (GPKI) folder; else OMK_ERR_STORE_NPKI_PATH (OMK_ERR_STORE_GPKI_PATH).
  int checkNPKIPathExist(const std::string &base);
  int checkGPKIPathExist(const std::string &base);
  // Append the medium's NPKI / GPKI certificates to the list; the status of the last folder
  // visited (see the .cpp).
  int createNPKIList(int media);
  int createGPKIList(int media);
  // Reads the four files that exist and appends the set to the list. 0, OMK_ERR_STORE_READ_FILE (a
  // read failed), OMK_ERR_STORE_NO_CERTIFICATE_DER (no signing certificate),
  // OMK_ERR_STORE_NEED_SIGN_PAIR (no signing key) or OMK_ERR_STORE_INIT_CERTIFICATE (a certificate
  // does not parse, or the signing one has no issuer or serial: such a set would list as a row
  // that empty look-up texts match).
  int readCertificateAndKey(const std::string &signCertificate, const std::string &signKey,
                            const std::string &kmCertificate, const std::string &kmKey);
  // Fills a fresh certificate from the files that exist among `files` (the KM ones may be missing
  // or empty paths); the failure is recorded under `trace`. 0, OMK_ERR_STORE_READ_FILE,
  // OMK_ERR_STORE_NO_CERTIFICATE_DER, OMK_ERR_STORE_NEED_SIGN_PAIR or OMK_ERR_STORE_INIT_CERTIFICATE.
  int readSet(const omk::store::SetFiles &files, OMKICertificate &certificate, const MethodTrace &trace);
  // Certificate and key files are a few KiB; a larger file on a medium is refused before it is
  // read, so a hostile medium cannot stall a listing or fill the memory.
  static constexpr uint32_t kMaxFileBytes = 64 * 1024;
  // 0, OMK_ERR_INVALID_PARAMETER (empty path) or the toolkit's code (VLT_ERR_IO_TOO_LONG over
  // kMaxFileBytes).
  int readFile(VLT_BIN *out, const std::string &path);

  const CertificateList &certificates() const { return m_certificates; }
  // The four files a certificate handed out from the last list was read from: signing
  // certificate, signing key, KM certificate, KM key (the KM paths whether or not they exist).
  // False when the certificate is not one of the last list's.
  bool getCertificateFiles(const OMKICertificate *certificate, omk::store::SetFiles &paths) const;

  // ---- saving ----
  // The folder a certificate goes into on a medium: NPKI <base>\NPKI\<issuer o=>\USER\<subject>,
  // GPKI <base>\GPKI\Certificate\<class by policy>. 0; OMK_ERR_STORE_NPKI_PATH (no medium, no base, no type); the
  // failing getter's or conversion's code; OMK_ERR_INVALID_PARAMETER when a name taken from the certificate could
  // lead out of that folder (a separator, "." or "..", a drive prefix, a control character or a
  // character Windows forbids in file names).
  int getCertificateInstallPath(std::string &out, int media, OMKICertificate &certificate);
  // Whether a certificate of the type (102 GPKI, else NPKI) could be saved on the medium before it
  // is there: the medium exists and its tree folder (<base>\NPKI or <base>\GPKI\Certificate, into
  // `folder`) is a folder that may be written, or could be made. 0, OMK_ERR_STORE_NPKI_PATH (no such
  // medium; folder empty) or OMK_ERR_STORE_MAKE_DIRECTORY.
  int checkSaveFolder(int media, int certificateType, std::string &folder);
  // The path of one file of the certificate in `folder`; usage 1 the KM pair, else the signing
  // pair. NPKI signCert.der / kmCert.der and signPri.key / kmPri.key; GPKI <N>_sig.cer /
  // <N>_env.cer and <N>_sig.key / <N>_env.key (N the subject's common name); other types
  // "<folder>\" alone.
  int getCertificateFileName(int usage, const std::string &folder, OMKICertificate &certificate,
                             std::string &out);
  int getKeyFileName(int usage, const std::string &folder, OMKICertificate &certificate, std::string &out);
  // Saves the certificate into the medium, replacing a stored copy of the same issuer and serial.
  // The store's list is rebuilt for that medium first. The medium always keeps either the old or
  // the new copy: old files are moved aside and come back when a later step fails. 0, a getter's
  // code, or OMK_ERR_STORE_GET_CERTIFICATE to OMK_ERR_STORE_SAVE_CERTIFICATE.
  int saveCertificate(OMKICertificate *certificate, int media);
  // Writes the certificate's non-empty parts to the four paths, in order. 0 or OMK_ERR_STORE_SAVE_FILE.
  int saveCertificateAndKey(OMKICertificate *certificate, const std::string &signCertificate,
                            const std::string &signKey, const std::string &kmCertificate,
                            const std::string &kmKey);
  // Writes (creating or truncating) one file. 0, OMK_ERR_INVALID_PARAMETER (no bytes) or the toolkit's code.
  int saveFile(const VLT_BIN *buffer, const std::string &path);
  // Deletes each readable file among the five, in order. 0 or OMK_ERR_STORE_DELETE_FILE (later files untouched).
  int deleteCertificateAndKey(const std::string &signCertificate, const std::string &signKey,
                              const std::string &kmCertificate, const std::string &kmKey,
                              const std::string &caPubs);

 private:
  OMKCertificateDB();

  // getCertificate without handing the certificate out: the listed set, or null.
  int findCertificate(const char *issuer, const char *serial, OMKListedCertificate *&out);
  // One file name of getCertificateFileName (key false) or getKeyFileName (key true).
  int partFileName(int usage, bool key, const std::string &folder, OMKICertificate &certificate, std::string &out);
  // 0 when some part of the base text holds <part>\<tree>; else `code`, recorded with the wording
  // "Fail to get <tree> path <tested path>" for every part.
  int checkTreeExist(const std::string &base, const char *tree, int code, const MethodTrace &trace);
  // The GPKI file stem of a certificate: its subject common name in the ANSI code page.
  int gpkiFileStem(OMKICertificate &certificate, std::string &stem);
  // The certificate's file names in `folder`: signing certificate, signing key, KM certificate,
  // KM key.
  int fileNames(const std::string &folder, OMKICertificate &certificate, std::string (&paths)[4]);
  // The files a listed copy was read from that lie in `folder`; a GPKI certificate file under both
  // extensions.
  std::vector<std::string> storedFilesIn(const OMKListedCertificate &copy, const std::string &folder) const;

  OMKErrorState *m_errorState;
  CertificateList m_certificates;
  std::map<int32_t, std::string> m_mediaTable;
  // Certificates handed out by getCertificate: kept for the life of the process.
  std::vector<CertificatePtr> m_handedOut;
};
