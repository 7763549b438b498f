/*
 * Builds the inputs of the store tests and reads back what the store made of them. Certificate
 * sets come from one shared generator and are either written below a Windows base or loaded into a
 * certificate object. Host folders, the error record and the list text are then turned into plain
 * containers that a test can compare. A failed hand-out, load or listing is a non-fatal
 * expectation, so the helper still returns; failing to write a set or map a path throws.
 */
#include "store_fixture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "OMKCertificateDB.h"
#include "OMKDefaultConfiguration.h"
#include "OMKErrorState.h"
#include "OMKICertificateService.h"
#include "platform/paths.h"

namespace omk::test {

namespace fs = std::filesystem;

omk::fixture::Generator &generator() {
  // Built on the first call and kept, so a later change of OMK_BINARY_DIR does not move the key
  // cache.
  static omk::fixture::Generator instance([] {
    omk::fixture::Generator::Options options;
    const char *binary = std::getenv("OMK_BINARY_DIR");
    options.keyCache = std::string(binary != nullptr ? binary : fs::temp_directory_path().string()) + "/fixture-keys";
    return options;
  }());
  return instance;
}

CertificateSet npkiSet(const std::string &authority, const std::string &name, const std::string &policy, bool km) {
  omk::fixture::UserOptions options;
  options.authority = authority;
  options.name = name;
  options.policy = policy;
  options.keyManagement = km;
  return generator().npkiUser(options);
}

CertificateSet gpkiSet(const std::string &name, const std::string &policy) {
  omk::fixture::UserOptions options;
  options.name = name;
  options.policy = policy;
  return generator().gpkiUser(options);
}

std::string writeSet(const CertificateSet &set, const std::string &base) {
  std::string error;
  if (!omk::fixture::writeSet(set, base, &error)) throw std::runtime_error(error);
  return omk::fixture::installFolder(set, base);
}

void installTables(MachineProfile &machine) {
  const char *build = std::getenv("OMK_BINARY_DIR");
  // A failed assertion returns from this function alone; the calling test goes on unless it checks
  // for the failure.
  ASSERT_NE(build, nullptr);
  machine.link("C:\\Program Files\\Brennic\\Ommica", std::string(build) + "/dist");
  ASSERT_EQ(installDefaultConfiguration("C:\\Program Files\\Brennic\\Ommica"), 0);
}

std::string hostOf(const std::string &windowsPath) {
  std::string host;
  if (!platform::hostPath(windowsPath, host)) throw std::runtime_error("no host path for " + windowsPath);
  return host;
}

Bytes readHostFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Tree snapshot(const std::string &hostFolder) {
  Tree tree;
  // A missing folder gives the same empty tree as an empty one, where the iterator would throw.
  if (!fs::exists(hostFolder)) return tree;
  for (const auto &entry : fs::recursive_directory_iterator(hostFolder)) {
    const std::string relative = fs::relative(entry.path(), hostFolder).string();
    if (entry.is_directory()) {
      // The trailing slash keeps an empty folder apart from an empty file, since both map to no
      // bytes.
      tree[relative + "/"] = {};
    } else {
      tree[relative] = readHostFile(entry.path().string());
    }
  }
  return tree;
}

size_t codeMark() { return getErrorState()->codeHistory.size(); }

std::vector<int> codesSince(size_t mark) {
  std::vector<int> codes;
  // The mark is a text offset, not a number of codes: after "450001\n" it is 7, and a following
  // "450002\n" yields {450002}. If the history was cleared below the mark in between, substr
  // throws.
  std::istringstream lines(getErrorState()->codeHistory.substr(mark));
  for (std::string line; std::getline(lines, line);) codes.push_back(std::stoi(line));
  return codes;
}

OMKICertificate *handOut(const OMKListedCertificate &listed) {
  OMKICertificate *out = nullptr;
  EXPECT_EQ(OMKCertificateDB::getInstance()->getCertificate(listed.issuer.c_str(), listed.serial.c_str(), &out), 0);
  return out;
}

Bytes bytesOf(OMKICertificate *certificate, DerGetter getter) {
  unsigned char *bytes = nullptr;
  unsigned int length = 0;
  // The getter's status is not looked at; a pointer left null is what makes the result empty.
  if (certificate != nullptr) (certificate->*getter)(&bytes, &length);
  return bytes == nullptr ? Bytes() : Bytes(bytes, bytes + length);
}

std::unique_ptr<OMKICertificate> loadSet(const CertificateSet &set) {
  auto certificate = std::make_unique<OMKICertificate>();
  const auto length = [](const Bytes &b) { return static_cast<int>(b.size()); };
  EXPECT_EQ(certificate->initialize(set.signCertificate.data(), length(set.signCertificate), set.signKey.data(),
                                    length(set.signKey), set.kmCertificate.data(), length(set.kmCertificate),
                                    set.kmKey.data(), length(set.kmKey)),
            0);
  return certificate;
}

std::string certificateList(int media) {
  OMKICertificateService service;
  char *list = nullptr;
  EXPECT_EQ(service.getCertificateList(media, &list), 0);
  std::string text = list != nullptr ? list : "";
  // The text has been copied by now, and std::free accepts null, so this also holds when no list
  // was written.
  std::free(list);
  return text;
}

std::vector<std::vector<std::string>> entriesOf(const std::string &list) {
  std::vector<std::vector<std::string>> entries;
  size_t start = 0;
  // Each entry ends with TAB LF, and six dollars make seven fields. "a$b\t\n" has its end at 3,
  // gives {"a", "b"} and moves start to 5, the size of the list.
  for (size_t end; (end = list.find("\t\n", start)) != std::string::npos; start = end + 2) {
    std::vector<std::string> fields;
    const std::string entry = list.substr(start, end - start);
    size_t from = 0;
    for (size_t dollar; (dollar = entry.find('$', from)) != std::string::npos; from = dollar + 1) {
      fields.push_back(entry.substr(from, dollar - from));
    }
    // The last field has no dollar after it; an entry without any dollar becomes a single field.
    fields.push_back(entry.substr(from));
    entries.push_back(fields);
  }
  // Text left after the last terminator is not returned as an entry, so it has to show up here.
  EXPECT_EQ(start, list.size()) << "the list must end with TAB LF";
  return entries;
}

Bytes makeCertificate(const Name &subject, const Name &issuer) {
  static EVP_PKEY *const key = EVP_EC_gen("P-256");
  const auto nameOf = [](const Name &parts) {
    X509_NAME *name = X509_NAME_new();
    for (const auto &[attribute, value] : parts) {
      // Length -1 takes the value up to its null, location -1 appends and set 0 opens a new RDN,
      // which keeps the order of the parts.
      X509_NAME_add_entry_by_txt(name, attribute.c_str(), MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0);
    }
    return name;
  };
  X509 *x = X509_new();
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 4660);
  X509_NAME *s = nameOf(subject);
  X509_NAME *i = nameOf(issuer);
  X509_set_subject_name(x, s);
  X509_set_issuer_name(x, i);
  X509_gmtime_adj(X509_getm_notBefore(x), -86400);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
  X509_set_pubkey(x, key);
  // The signature covers the fields set above, so it has to come last.
  X509_sign(x, key, EVP_sha256());
  unsigned char *der = nullptr;
  const int length = i2d_X509(x, &der);
  // When encoding fails, der stays null and the length counts as 0, which gives empty bytes.
  Bytes bytes(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  X509_NAME_free(s);
  X509_NAME_free(i);
  X509_free(x);
  return bytes;
}

}  // namespace omk::test
