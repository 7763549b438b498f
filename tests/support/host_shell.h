// Commands of the Linux host run by a test: openssl, gnutls-serv, the relay and other peers. On the
// Linux edition they are ordinary child processes; under Wine, Wine starts the host's /bin/sh as
// a Unix process, so the Windows edition's tests reach the same peers.
//
//   omk::test::HostShellResult r = omk::test::hostShell("openssl version");
//   std::string folder = omk::test::sharedTempFolder("omk-pki");   // both sides spell it the same
#pragma once

#include <string>

namespace omk::test {

struct HostShellResult {
  int status = -1;     // the shell's exit status; -1 when it could not be run
  std::string output;  // standard output and standard error
};

// Runs command with the host's /bin/sh and waits for it.
HostShellResult hostShell(const std::string &command);

// A fresh empty folder whose name the test's own file calls and the host's commands both take: the
// system temporary folder on Linux; under Wine the host's /tmp, which Windows file calls reach as
// "\tmp" of drive Z: (the tests run from the build folder, on Z:).
std::string sharedTempFolder(const std::string &prefix);

// A host path by its Windows name under Wine, where drive Z: is the host's root ("/tmp/x" ->
// "Z:\tmp\x").
std::string wineName(const std::string &hostPath);

// Single quotes for /bin/sh.
std::string shellQuote(const std::string &argument);

}  // namespace omk::test
