// Helpers of the method-set tests: certificate sets, relay sessions that stand in for a relay, and
// an elevated control that saves through a second method set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OMKICertificate.h"
#include "OMKScriptHost.h"
#include "omk/fixture.h"

namespace omk::test {

using omk::fixture::CertificateSet;

// One generator per test process; its keys are cached in $OMK_BINARY_DIR/fixture-keys.
omk::fixture::Generator &generator();
CertificateSet npkiSet(const std::string &password = "a1234567!");
CertificateSet gpkiSet();
std::unique_ptr<OMKICertificate> loadSet(const CertificateSet &set);

// What the method set asked of a session.
struct SessionLog {
  std::vector<std::string> calls;  // "url <u>", "service <p>", "certificate <p>", "code <c>"
};

// A download session whose relay hands out `set` (or fails with `failure`).
std::unique_ptr<omk::script::DownloadSession> downloadOf(SessionLog &log, const CertificateSet *set, int failure = 0);
// An upload session that records the code and the certificate's signing key it was given.
std::unique_ptr<omk::script::UploadSession> uploadInto(SessionLog &log);

// Sessions of both kinds writing into one log; the download hands out `set`.
omk::script::SessionFactory standIns(SessionLog &log, const CertificateSet *set = nullptr);

// An elevator whose control saves through a method set of its own (the receiving end of an elevated
// save); `started` counts the controls obtained.
omk::script::Elevator savingElevator(int &started);
// An elevator that obtains nothing (the user declined).
omk::script::Elevator decliningElevator(int &started);

}  // namespace omk::test
