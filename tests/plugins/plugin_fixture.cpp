/*
 * Makes certificate sets from one shared generator and supplies the sessions and elevated controls
 * that tests hand to the method set in place of real ones. The sessions note what they are asked
 * in the caller's SessionLog; a download then hands out a text made from the code and opens only
 * that same text. The factories and elevators keep references and pointers to the log, the set and
 * the counter, so these must outlive whatever was built from them.
 */
#include "plugin_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace omk::test {

using omk::script::DownloadSession;
using omk::script::UploadSession;

omk::fixture::Generator &generator() {
  // The options are built by a lambda called on the spot, so that happens once, on first use. With
  // OMK_BINARY_DIR set to /build the keys go to /build/fixture-keys; without it they go to
  // fixture-keys in the system's temporary folder.
  static omk::fixture::Generator instance([] {
    omk::fixture::Generator::Options options;
    const char *binary = std::getenv("OMK_BINARY_DIR");
    options.keyCache =
        std::string(binary != nullptr ? binary : std::filesystem::temp_directory_path().string()) + "/fixture-keys";
    return options;
  }());
  return instance;
}

CertificateSet npkiSet(const std::string &password) {
  omk::fixture::UserOptions options;
  options.password = password;
  return generator().npkiUser(options);
}

CertificateSet gpkiSet() {
  omk::fixture::UserOptions options;
  // A name outside ASCII, so tests with this set also carry multi-byte text. The password stays at
  // the option's default.
  options.name = "김공무";
  return generator().gpkiUser(options);
}

std::unique_ptr<OMKICertificate> loadSet(const CertificateSet &set) {
  auto certificate = std::make_unique<OMKICertificate>();
  const auto length = [](const omk::fixture::Bytes &b) { return static_cast<int>(b.size()); };
  // EXPECT and not ASSERT, because the function returns a value. A failed load marks the test as
  // failed, but the caller still gets the object.
  EXPECT_EQ(certificate->initialize(set.signCertificate.data(), length(set.signCertificate), set.signKey.data(),
                                    length(set.signKey), set.kmCertificate.data(), length(set.kmCertificate),
                                    set.kmKey.data(), length(set.kmKey)),
            0);
  return certificate;
}

namespace {

// Implements the three setters once for both session interfaces, with Face as the one to derive
// from.
template <typename Face>
class Recording : public Face {
 public:
  explicit Recording(SessionLog &log) : log_(log) {}
  int setServerURL(const char *url) override { return note("url ", url); }
  int setServicePath(const char *path) override { return note("service ", path); }
  int setServerCertificatePath(const char *path) override { return note("certificate ", path); }

 protected:
  // Joins label and text into one entry, such as "url " and "x" into "url x". The 0 it returns
  // lets a setter log and report success in one statement. The text must not be null, as a
  // std::string is built from it.
  int note(const char *what, const char *text) {
    log_.calls.push_back(what + std::string(text));
    return 0;
  }
  SessionLog &log_;
};

class Download : public Recording<DownloadSession> {
 public:
  Download(SessionLog &log, const CertificateSet *set, int failure) : Recording(log), set_(set), failure_(failure) {}
  // The relay's PKCS#12 stands in as a text naming the code; opening it checks that it is the one
  // handed out for that code.
  int fetchPKCS12(const char *code, VLT_BIN *pkcs12) override {
    // Logged before any failure is returned, so a fetch that fails still shows up in the log. A
    // set failure code takes precedence over the -1 for a missing set.
    note("code ", code);
    if (failure_ != 0) return failure_;
    if (set_ == nullptr) return -1;
    const std::string handedOut = handedOutFor(code);
    return VLT_BIN_Set(pkcs12, reinterpret_cast<const unsigned char *>(handedOut.data()),
                       static_cast<uint32_t>(handedOut.size()));
  }
  // On success the caller owns the certificate released into out; on 450205 out is left untouched.
  int openPKCS12(const char *code, VLT_BIN *pkcs12, OMKICertificate **out) override {
    const std::string handedOut = handedOutFor(code);
    // The expected text is built again from the code given now. What was fetched for A1 is
    // "PKCS#12 for A1", so opening it with A2 has the right length but fails on the bytes.
    if (set_ == nullptr || pkcs12->length != handedOut.size() ||
        handedOut.compare(0, handedOut.size(), reinterpret_cast<const char *>(pkcs12->value), pkcs12->length) != 0) {
      return 450205;
    }
    *out = loadSet(*set_).release();
    return 0;
  }

 private:
  static std::string handedOutFor(const char *code) { return std::string("PKCS#12 for ") + code; }

  const CertificateSet *set_;
  int failure_;
};

class Upload : public Recording<UploadSession> {
 public:
  using Recording::Recording;
  // Only the code is noted; the certificate and the secure input are accepted without being looked
  // at.
  int setAuthenticationCodeWithSecureInput(const char *code, OMKICertificate *, const char *) override {
    return note("code ", code);
  }
};

class SavingControl : public omk::script::ElevatedControl {
 public:
  // Each save gets a new Host with controlMethods switched on, and its result is passed back
  // unchanged.
  int saveCertificate(int media, const char *c, const char *k, const char *kc, const char *kk) override {
    omk::script::HostOptions options;
    options.controlMethods = true;
    return omk::script::Host(std::move(options)).saveCertificate(media, c, k, kc, kk);
  }
};

}  // namespace

std::unique_ptr<DownloadSession> downloadOf(SessionLog &log, const CertificateSet *set, int failure) {
  return std::make_unique<Download>(log, set, failure);
}

std::unique_ptr<UploadSession> uploadInto(SessionLog &log) { return std::make_unique<Upload>(log); }

omk::script::SessionFactory standIns(SessionLog &log, const CertificateSet *set) {
  // Each call makes a new session on the same log, so the entries of several sessions stand in the
  // order they were made. The factory's argument is ignored.
  return {.download = [&log, set](const char *) { return downloadOf(log, set); },
          .upload = [&log](const char *) { return uploadInto(log); }};
}

omk::script::Elevator savingElevator(int &started) {
  return [&started]() -> std::unique_ptr<omk::script::ElevatedControl> {
    // Counts when a control is obtained, not when it saves.
    ++started;
    return std::make_unique<SavingControl>();
  };
}

omk::script::Elevator decliningElevator(int &started) {
  return [&started]() -> std::unique_ptr<omk::script::ElevatedControl> {
    // A declined request is counted too, which lets a test tell it from one that was never made.
    ++started;
    return nullptr;
  };
}

}  // namespace omk::test
