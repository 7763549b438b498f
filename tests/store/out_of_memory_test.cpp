// Every allocation the certificate service makes may fail: each method answers a recorded code,
// and the service works again once memory is back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "OMKICertificate.h"
#include "OMKICertificateService.h"
#include "failing_alloc.h"
#include "machine_profile.h"
#include "omk/vlt_bin.h"
#include "store_fixture.h"

namespace {

using omk::test::CertificateSet;

TEST(OutOfMemory, ServiceMethodsAnswerCodes) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const CertificateSet set = omk::test::npkiSet("yessign");
  omk::test::writeSet(set, "C:\\Users\\kim\\AppData\\LocalLow");
  const auto certificate = omk::test::loadSet(set);
  OMKICertificateService service;
  omk::VltText hex[4];
  // The hex texts are prepared while memory is plentiful, so that the last case below exercises
  // only the reading of them.
  ASSERT_EQ(service.getCertificateHexString(certificate.get(), hex[0].out(), hex[1].out(), hex[2].out(), hex[3].out()),
            0);

  // The text a call handed out, released after the call.
  const auto listed = [&](int (OMKICertificateService::*method)(int, char **), int argument) {
    // Starting from null keeps the free valid when a failing call sets no text, since freeing null
    // does nothing.
    char *out = nullptr;
    const int status = (service.*method)(argument, &out);
    std::free(out);
    return status;
  };
  const struct {
    const char *name;
    std::function<int()> call;
  } kCalls[] = {
      {"getMediaList", [&] { return listed(&OMKICertificateService::getMediaList, 1); }},
      {"getCertificateList", [&] { return listed(&OMKICertificateService::getCertificateList, 0); }},
      {"saveCertificate", [&] { return service.saveCertificate(101, certificate.get()); }},
      {"getCertificate from hex",
       [&] {
         OMKICertificate *out = nullptr;
         const int status = service.getCertificate(hex[0].get(), hex[1].get(), hex[2].get(), hex[3].get(), &out);
         delete out;
         return status;
       }},
  };
  int caughtAtTheEdge = 0;
  for (const auto &c : kCalls) {
    SCOPED_TRACE(c.name);
    // A new sweep for each method keeps the counters apart. Requiring both to be above zero
    // prevents a case from passing without a single failure having been provoked.
    omk::test::AllocationSweep sweep;
    sweep.run(nullptr, c.call);
    EXPECT_GT(sweep.reached, 0);
    EXPECT_GT(sweep.failed, 0);
    caughtAtTheEdge += sweep.outOfMemory;
    // The same call is made once more without the sweep and must succeed, so nothing a failed
    // attempt left behind may block later work.
    EXPECT_EQ(c.call(), 0);
  }
  // This count is required only of the four calls together, so a single method may contribute
  // none.
  EXPECT_GT(caughtAtTheEdge, 0);
}

}  // namespace
