// Helpers of the certificate store tests: generated certificate sets written into the current
// machine profile, snapshots of host folders, the recorded error codes and the certificate list.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OMKICertificate.h"
#include "machine_profile.h"
#include "omk/fixture.h"

struct OMKListedCertificate;

namespace omk::test {

using Bytes = std::vector<uint8_t>;
using omk::fixture::CertificateSet;

// One generator per test process; its keys are cached in $OMK_BINARY_DIR/fixture-keys.
omk::fixture::Generator &generator();

// An NPKI set of an authority (signing and key-management pairs unless km is false).
CertificateSet npkiSet(const std::string &authority, const std::string &name = "홍길동", const std::string &policy = "",
                       bool km = true);
// A GPKI set with a policy (its class follows from the policy).
CertificateSet gpkiSet(const std::string &name, const std::string &policy);

// Writes a set below a Windows base ("E:\", "C:\Program Files") as the store names it; returns
// the install folder (Windows path). Throws when writing fails.
std::string writeSet(const CertificateSet &set, const std::string &base);
// Installs the distribution's configuration folder (with the display-name tables) into the
// profile's private folder, as a fresh installation gets it.
void installTables(MachineProfile &machine);
// The host path of a Windows path in the current profile.
std::string hostOf(const std::string &windowsPath);

// Every file and folder below a host folder: relative path -> bytes (folders end with "/").
using Tree = std::map<std::string, Bytes>;
Tree snapshot(const std::string &hostFolder);
Bytes readHostFile(const std::string &path);

// The codes recorded in the shared error record since the mark (its codeHistory).
size_t codeMark();
std::vector<int> codesSince(size_t mark);

// A certificate object loaded from a set (initialize is expected to succeed).
std::unique_ptr<OMKICertificate> loadSet(const CertificateSet &set);

// The set a listed entry stands for, as the store hands it out (read again from its files; the
// hand-out is expected to succeed); null when it is not handed out.
OMKICertificate *handOut(const OMKListedCertificate &listed);
// The stored bytes of one of a certificate's slots; empty for none or a null certificate.
using DerGetter = int (OMKICertificate::*)(unsigned char **, unsigned int *);
Bytes bytesOf(OMKICertificate *certificate, DerGetter getter = &OMKICertificate::getCertificateDER);

// The certificate list string of a medium through the service; "" when none was written.
std::string certificateList(int media);
// A list string split into entries of seven fields.
std::vector<std::vector<std::string>> entriesOf(const std::string &list);

// A DER certificate with chosen names (attribute, value in DER order, least specific first),
// signed by a throw-away key: for names the generator cannot make.
using Name = std::vector<std::pair<std::string, std::string>>;
Bytes makeCertificate(const Name &subject, const Name &issuer);

}  // namespace omk::test
