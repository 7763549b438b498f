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

 private:
  std::unique_ptr<OMKCertificateRetrieve> m_retrieve;
  OMKErrorState *m_errorState;
};
