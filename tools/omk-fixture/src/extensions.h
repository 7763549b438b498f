// DER values of the certificate extensions the generator writes by hand.
#pragma once

#include <string>

#include "omk/fixture.h"

namespace omk::fixture {

// certificatePolicies with one policy, its CPS URI and a user notice (explicit text as BMPString).
Bytes policiesExtension(const std::string &policy, const std::string &cpsUri, const std::string &notice);
// subjectAltName holding the NPKI identifyData: real name and VID (SHA-256).
Bytes identifyDataExtension(const std::string &realName, const Bytes &vid);
// cRLDistributionPoints with one URI; authorityInfoAccess with one OCSP URI.
Bytes crlDistributionPointsExtension(const std::string &uri);
Bytes ocspAccessExtension(const std::string &uri);
// A PrivateKeyInfo with the NPKI randomNum attribute added.
Bytes withRandomNum(const Bytes &privateKeyInfo, const Bytes &randomNum);

}  // namespace omk::fixture
