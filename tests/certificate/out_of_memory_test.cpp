// Every allocation an exported method makes may fail: the method answers a recorded code and the
// object stays usable; no exception leaves the library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "OMKICertificate.h"
#include "VortaAcIO.h"
#include "failing_alloc.h"
#include "omk/vlt_bin.h"
#include "test_certificates.h"

namespace {

using omk::fixture::CertificateSet;

const std::string kPassword = "a1234567!";

TEST(OutOfMemory, CertificateMethodsAnswerCodes) {
  const CertificateSet set = omk::test::npkiSet(kPassword);
  std::unique_ptr<OMKICertificate> certificate;
  // Both helpers replace the shared certificate, so a run never starts from an object that an
  // earlier failed call left behind.
  const auto fresh = [&] { certificate = std::make_unique<OMKICertificate>(); };
  const auto loaded = [&] { certificate = omk::test::loadSet(set); };
  VLT_BIN *pfx = nullptr;
  // The PKCS#12 input is made once, before any sweep, so the setPKCS12 row measures only the
  // import and not the export that built its input.
  ASSERT_EQ(omk::test::loadSet(set)->getPKCS12(&pfx, kPassword.c_str()), 0);
  const omk::BinPtr pfxOwner(pfx);

  // Each row pairs a call with the state it needs. changePassword shows why the state is rebuilt:
  // after one success the keys no longer open with kPassword, and a second call on the same object
  // would fail for that reason instead of for lack of memory.
  const struct {
    const char *name;
    std::function<void()> prepare;
    std::function<int()> call;
  } kCalls[] = {
      {"initialize", fresh,
       [&] {
         return certificate->initialize(set.signCertificate.data(), static_cast<int>(set.signCertificate.size()),
                                        set.signKey.data(), static_cast<int>(set.signKey.size()),
                                        set.kmCertificate.data(), static_cast<int>(set.kmCertificate.size()),
                                        set.kmKey.data(), static_cast<int>(set.kmKey.size()));
       }},
      {"verifyPassword", loaded, [&] { return certificate->verifyPassword(kPassword.c_str()); }},
      {"changePassword", loaded, [&] { return certificate->changePassword(kPassword.c_str(), "b7654321!"); }},
      {"getPKCS12", loaded,
       [&] {
         VLT_BIN *out = nullptr;
         const int status = certificate->getPKCS12(&out, kPassword.c_str());
         // The pointer starts as null and is released whatever the status, so a failed call needs
         // no path of its own.
         VLT_BIN_Free(out);
         return status;
       }},
      {"setPKCS12", fresh, [&] { return certificate->setPKCS12(pfx, kPassword.c_str()); }},
      {"extractRDN", loaded,
       [&] {
         char *out = nullptr;
         const int status = certificate->extractRDN(0, 1, &out);
         std::free(out);
         return status;
       }},
  };
  int caughtAtTheEdge = 0;
  for (const auto &c : kCalls) {
    SCOPED_TRACE(c.name);
    omk::test::AllocationSweep sweep;
    sweep.run(c.prepare, c.call);
    EXPECT_GT(sweep.reached, 0);
    // Faults come out as recorded codes (the toolkit's own or 450002 from the edge), and the
    // object works again afterwards.
    EXPECT_GT(sweep.failed, 0);
    // Only the total is checked after the loop, because a single method may have all its faults
    // answered by the toolkit's own codes.
    caughtAtTheEdge += sweep.outOfMemory;
    // Preparing again gives the last call its proper starting state, so anything but 0 would come
    // from lasting damage done by the sweep.
    c.prepare();
    EXPECT_EQ(c.call(), 0);
  }
  EXPECT_GT(caughtAtTheEdge, 0);
}

}  // namespace
