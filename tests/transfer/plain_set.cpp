/*
 * Makes one NPKI user set under the given password and writes it out as plain files.
 */
#include "plain_set.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace omk::test {

omk::fixture::CertificateSet plainNpkiSet(const std::string &folder, const std::string &password) {
  omk::fixture::Generator::Options options;
  const char *binary = std::getenv("OMK_BINARY_DIR");
  // Without the variable the folder is relative to the working directory.
  options.keyCache = std::string(binary != nullptr ? binary : ".") + "/fixture-keys";
  omk::fixture::Generator generator(options);
  omk::fixture::UserOptions user;
  user.password = password;
  omk::fixture::CertificateSet set = generator.npkiUser(user);
  std::string error;
  // Not fatal: the set is returned even when writing failed.
  EXPECT_TRUE(omk::fixture::writePlain(set, folder, &error)) << error;
  return set;
}

}  // namespace omk::test
