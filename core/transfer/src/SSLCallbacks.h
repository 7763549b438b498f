// The callback table the core hands the SSL library: the core has no certificate or key of its
// own, so the certificate slots only check the server and encrypt the premaster secret to it.
#pragma once

#include "VortaAcSSL.h"

namespace omk::transfer {

// Slots 0 to 6 and the three trace slots; the session and I/O slots stay empty.
const VLT_SSL_CALLBACKS &coreCallbacks();

// The slots themselves, named for the tests.
int verifyCertificate(int peerKind, const VLT_BLIST *chain);
int getSelfCertificate(unsigned char *ownKind, VLT_BLIST **chain, const VLT_BLIST *receivedCaNames);
int computeSignature(VLT_BIN *signature, int mode, const VLT_BIN *digest);
int verifySignature(const VLT_BIN *signature, int mode, const VLT_BIN *digest, int peerKind,
                    const VLT_BIN *certificate);
int encryptMessage(VLT_BIN *out, int mode, const VLT_BIN *premaster, int peerKind, const VLT_BIN *certificate);
int decryptMessage(VLT_BIN *out, int mode, const VLT_BIN *encrypted);
int getCaDnList(VLT_BLIST **names);

}  // namespace omk::transfer
