// Exported face of the certificate store for the plug-ins: media and certificate lists, a
// certificate by issuer and serial, the hex transport of a certificate's four parts, and saving.
// Every method returns 0 on success or an error code that is also recorded in the shared error
// record.
//
// What the service hands out:
//   media and certificate list strings  strdup'd; the caller frees them with free
//   the four hex texts                  allocated by the toolkit; the caller frees each with VLT_free
//   certificate by issuer and serial    the store's; never destroyed by the caller, valid until the
//                                       process ends
//   certificate from hex texts          new; the caller deletes it
// All services of a process share the one store; their calls run one at a time.
#pragma once

#include <memory>

#include "OMKErrorState.h"
#include "omk_export.h"

class OMKICertificate;
class OMKCertificateRetrieve;

class OMK_EXPORT OMKICertificateService {
 public:
  // Creates the store at the first use in the process (and with it the media table).
  OMKICertificateService();
  // The store and its certificates stay.
  ~OMKICertificateService();
  OMKICertificateService(const OMKICertificateService &) = delete;
  OMKICertificateService &operator=(const OMKICertificateService &) = delete;

  // Media list string: type 0 drive roots ("E:\"), 1 media codes ("101"), each ended by "\t\n".
  // 0 or OMK_ERR_SERVICE_MEDIA_LIST.
  int getMediaList(int type, char **out);
  // The certificate of the last listing (or save) whose issuer RDN and serial begin with the given
  // texts; the media code is not used. 0 or OMK_ERR_SERVICE_GET_CERTIFICATE (*out then holds no certificate).
  int getCertificate(int media, const char *issuerRDN, const char *serial, OMKICertificate **out);
  // Certificate list string of a medium; *out is left as it was when the medium holds none
  // (preset it to null). 0 or OMK_ERR_SERVICE_CERTIFICATE_LIST.
  int getCertificateList(int media, char **out);
  // The signing certificate, signing key, KM certificate and KM key as upper-case hex texts (an
  // empty part gives an empty text). 0 or the toolkit's code; texts made before a failure stay
  // with the caller.
  int getCertificateHexString(OMKICertificate *certificate, char **certificateHex, char **keyHex,
                              char **kmCertificateHex, char **kmKeyHex);
  // A new certificate from four hex texts (either case). 0, the toolkit's code (*out not written)
  // or the certificate's code (*out holds the object, which the caller deletes).
  int getCertificate(const char *certificateHex, const char *keyHex, const char *kmCertificateHex,
                     const char *kmKeyHex, OMKICertificate **out);
  // Saves the certificate into the medium, replacing a stored copy of the same issuer and serial.
  // The certificate stays the caller's. 0 or OMK_ERR_SERVICE_SAVE_CERTIFICATE (the store's code before it in the record).
  int saveCertificate(int media, OMKICertificate *certificate);

  // For hosts that also work on sets in folders of their own and on the stored files:

  // A new certificate from the set a folder holds: the NPKI file names (signCert.der, signPri.key,
  // kmCert.der, kmPri.key) or the folder's one GPKI set (<N>_sig.cer or .der, <N>_sig.key,
  // <N>_env.cer or .der, <N>_env.key); the KM pair only when both of its files are there. The
  // caller deletes it. 0, or (*out not written) OMK_ERR_INVALID_PARAMETER (no folder, or more than
  // one GPKI set), OMK_ERR_FS_OPEN_DIRECTORY (no such folder), OMK_ERR_STORE_NO_CERTIFICATE_DER,
  // OMK_ERR_STORE_NEED_SIGN_PAIR, OMK_ERR_STORE_READ_FILE or OMK_ERR_STORE_INIT_CERTIFICATE.
  int readCertificateFolder(const char *folder, OMKICertificate **out);
  // Writes the certificate's keys (as changePassword left them) over the key files of its set: the
  // set in `folder`, or, with a null folder, the files the last listing read this store
  // certificate from. That set's signing certificate must be this certificate's. Every key or none:
  // when one cannot take its place the others keep what they held. A replaced key file keeps the
  // stricter of its mode and 0600. 0, a code of readCertificateFolder's look-up,
  // OMK_ERR_SERVICE_GET_CERTIFICATE (not that set's certificate, or not one of the last listing),
  // OMK_ERR_STORE_READ_FILE or OMK_ERR_STORE_SAVE_FILE.
  int writeCertificateKeys(OMKICertificate *certificate, const char *folder);
  // The folder saveCertificate puts the certificate into on the medium, as a new text (free). 0, or
  // the store's code (OMK_ERR_STORE_NPKI_PATH for a code that names no medium).
  int getCertificateInstallPath(int media, OMKICertificate *certificate, char **out);
  // Before a certificate that is not there yet (a download) is fetched: whether one of the type
  // (102 GPKI, any other NPKI) could be saved into the medium. The medium must exist and its tree
  // folder (<base>\NPKI, <base>\GPKI\Certificate) be a folder that may be written, or could be made.
  // With a non-null `folder`, *folder receives that tree folder as a new text (free) whenever the
  // medium has one, success or not. 0, OMK_ERR_STORE_NPKI_PATH (no such medium) or
  // OMK_ERR_STORE_MAKE_DIRECTORY (the folder cannot be made or written).
  int checkSaveFolder(int media, int certificateType, char **folder);
  // The base folders of the certificate trees on the local disk, as a new text (free): certificate
  // type 101 (NPKI) or 102 (GPKI: the system drive), path kind 0 program files, 1 the user's
  // folder, 2 both joined by "\t\n". 0, or the code the store recorded.
  int getBasePath(int certificateType, int pathKind, char **out);

 private:
  std::unique_ptr<OMKCertificateRetrieve> m_retrieve;
  OMKErrorState *m_errorState;
};
