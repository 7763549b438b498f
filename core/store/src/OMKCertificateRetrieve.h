// The read side of the store as the certificate service uses it: the media list, a certificate by
// issuer and serial, and the certificate list string a page shows.
//
// Certificate list string: one entry per certificate of the medium, in the store's reading order
// (NPKI before GPKI), each ended by "\t\n"; an entry is seven fields joined by "$", unescaped:
//   expiry status digit $ policy display name $ subject $ issuer display name $ expiry text $
//   issuer $ serial
// An entry already in the string is not added again (a certificate read twice is listed once).
#pragma once

#include "OMKCertificateDB.h"
#include "OMKErrorState.h"

class OMKICertificate;

class OMKCertificateRetrieve {
 public:
  // Binds the store, creating it (and its media table) at the first use in the process.
  OMKCertificateRetrieve();

  // The store's media list string (*out freed with free). 0 or OMK_ERR_RETRIEVE_MEDIA_LIST.
  int getMediaList(int type, char **out);
  // The certificate of the last listing or save whose issuer and serial begin with the given
  // texts; *out is null unless one is found. 0 or OMK_ERR_RETRIEVE_GET_CERTIFICATE (none found, or bad input).
  int getCertificate(const char *issuer, const char *serial, OMKICertificate **out);
  // Lists the medium and writes its certificate list string to *out (strdup, freed with free);
  // *out is not written when the medium holds no certificate. 0 or OMK_ERR_RETRIEVE_CERTIFICATE_LIST.
  int getCertificateList(int media, char **out);

 private:
  OMKCertificateDB *m_store;
  OMKErrorState *m_errorState;
};
