// The certificate set of one folder for the commands that take a FOLDER (its files are found by
// the certificate service), and small helpers on a set's parts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OMKICertificate.h"
#include "OMKICertificateService.h"
#include "omk/vlt_bin.h"

namespace ommica {

// Reads a whole file into `bin`; false with a message and the exit status of the fault.
bool readFile(const std::string &path, omk::ScopedBin &bin, std::string &error, int &status);
// The bytes of one part of a set (the pointer form of getCertificateDER, getKeyDER,
// getKMCertificateDER or getKMKeyDER); empty when the set has no such part.
std::vector<unsigned char> partBytes(OMKICertificate &certificate,
                                     int (OMKICertificate::*getter)(unsigned char **, unsigned int *));

// Reads the folder's set into a new certificate (`out`). A failure is written to standard error as
// "ommica <command>: ..." and gives its exit status; success kDone.
int loadFolder(OMKICertificateService &service, const std::string &folder, const char *command,
               std::unique_ptr<OMKICertificate> &out);

}  // namespace ommica
