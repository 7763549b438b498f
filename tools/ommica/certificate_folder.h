// The certificate set of one folder, for the info, verify and passwd commands: NPKI file names
// (signCert.der, signPri.key, kmCert.der, kmPri.key) or one GPKI set (<name>_sig.cer or .der,
// <name>_sig.key, <name>_env.cer or .der, <name>_env.key).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OMKICertificate.h"
#include "omk/vlt_bin.h"

namespace ommica {

struct CertificateFiles {
  std::string signCertificate, signKey;
  std::string kmCertificate, kmKey;  // empty when the folder holds no key-management pair
};

// Finds the files of the folder's set; false with a message and the exit status of the fault.
bool findCertificateFiles(const std::string &folder, CertificateFiles &files, std::string &error, int &status);

// Reads a whole file into `bin`; false with a message and the exit status of the fault.
bool readFile(const std::string &path, omk::ScopedBin &bin, std::string &error, int &status);
// The bytes of one part of a set (the pointer form of getCertificateDER, getKeyDER,
// getKMCertificateDER or getKMKeyDER); empty when the set has no such part.
std::vector<unsigned char> partBytes(OMKICertificate &certificate,
                                     int (OMKICertificate::*getter)(unsigned char **, unsigned int *));

// Reads the files into the object; false with a message and the exit status of the fault.
bool loadCertificate(const CertificateFiles &files, OMKICertificate &certificate, std::string &error, int &status);
// Both steps for a command; a failure is written to standard error as "ommica <command>: ..." and
// gives its exit status, success kDone.
int loadFolder(const std::string &folder, const char *command, CertificateFiles &files, OMKICertificate &certificate);

}  // namespace ommica
