/*
 * Reads files and certificate folders through the core and turns its result codes into ommica's
 * messages and exit statuses. Both readers change their status or output only at the point of
 * failure or success, so callers go by the returned value.
 */
#include "certificate_folder.h"

#include "VortaAcIO.h"
#include "commands.h"
#include "failure.h"

namespace ommica {

bool readFile(const std::string &path, omk::ScopedBin &bin, std::string &error, int &status) {
  const int code = VLT_File_ReadBin(bin.get(), path.c_str());
  if (code != 0) {
    error = "cannot read " + path + ": " + causeOf({}, code).text();
    status = statusOfCode(code);
    return false;
  }
  return true;
}

std::vector<unsigned char> partBytes(OMKICertificate &certificate,
                                     int (OMKICertificate::*getter)(unsigned char **, unsigned int *)) {
  unsigned char *bytes = nullptr;
  unsigned int length = 0;
  (certificate.*getter)(&bytes, &length);
  // The getter's result code is not looked at; a pointer still null means the part is absent. The
  // bytes are copied and the pointer is not freed here.
  return bytes == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(bytes, bytes + length);
}

int loadFolder(OMKICertificateService &service, const std::string &folder, const char *command,
               std::unique_ptr<OMKICertificate> &out) {
  OMKICertificate *read = nullptr;
  const CoreFailure failure;
  if (const int result = service.readCertificateFolder(folder.c_str(), &read); result != 0) {
    return failure.report(command, "no certificate set in " + folder, result);
  }
  // Ownership passes to the caller only on success; a failure leaves `out` as it was.
  out.reset(read);
  return kDone;
}

}  // namespace ommica
