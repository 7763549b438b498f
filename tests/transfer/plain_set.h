// An NPKI set made for a transfer test and written into a plain folder (NPKI file names), as a
// user's own copy that ommica upload takes.
#pragma once

#include <string>

#include "omk/fixture.h"

namespace omk::test {

// The set, with its keys under `password`; written into `folder` (a failure is a test failure).
omk::fixture::CertificateSet plainNpkiSet(const std::string &folder, const std::string &password);

}  // namespace omk::test
