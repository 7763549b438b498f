#include "certificate_folder.h"

#include <map>
#include <vector>

#include <cstdio>

#include "commands.h"
#include "failure.h"
#include "VortaAcIO.h"
#include "omk/vlt_bin.h"
#include "platform/files.h"

namespace ommica {
namespace {

// Host folders ("/tmp/x") take "/", Windows folders ("E:\x") take "\".
std::string join(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  const char separator = folder.front() == '/' ? '/' : '\\';
  const char last = folder.back();
  return (last == '/' || last == '\\') ? folder + name : folder + separator + name;
}

bool isFile(const std::string &path) {
  platform::FileInfo info;
  return platform::statFile(path, info) && info.kind == platform::kFileRegular;
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The GPKI set of a folder: the stems of "<stem>_sig.cer" / "<stem>_sig.der".
bool findGpkiFiles(const std::string &folder, const std::vector<std::string> &names, CertificateFiles &files,
                   std::string &error, int &status) {
  std::map<std::string, std::string> stems;  // stem -> extension
  for (const std::string &name : names) {
    for (const char *extension : {".cer", ".der"}) {
      const std::string suffix = std::string("_sig") + extension;
      if (endsWith(name, suffix) && name.size() > suffix.size()) stems[name.substr(0, name.size() - suffix.size())] = extension;
    }
  }
  if (stems.empty()) {
    error = "no certificate in " + folder + " (signCert.der, or <name>_sig.cer / <name>_sig.der)";
    status = kNotFound;
    return false;
  }
  if (stems.size() > 1) {
    error = "more than one GPKI certificate in " + folder;
    status = kRefused;
    return false;
  }
  const auto &[stem, extension] = *stems.begin();
  files.signCertificate = join(folder, stem + "_sig" + extension);
  files.signKey = join(folder, stem + "_sig.key");
  files.kmCertificate = join(folder, stem + "_env" + extension);
  files.kmKey = join(folder, stem + "_env.key");
  return true;
}

}  // namespace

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
  return bytes == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(bytes, bytes + length);
}

bool findCertificateFiles(const std::string &folder, CertificateFiles &files, std::string &error, int &status) {
  std::vector<std::string> names;
  if (!platform::listDirectory(folder, names)) {
    error = "no folder " + folder;
    status = kNotFound;
    return false;
  }
  files = CertificateFiles();
  if (isFile(join(folder, "signCert.der"))) {
    files.signCertificate = join(folder, "signCert.der");
    files.signKey = join(folder, "signPri.key");
    files.kmCertificate = join(folder, "kmCert.der");
    files.kmKey = join(folder, "kmPri.key");
  } else if (!findGpkiFiles(folder, names, files, error, status)) {
    return false;
  }
  if (!isFile(files.signKey)) {
    error = "no signing key " + files.signKey;
    status = kNotFound;
    return false;
  }
  // A key-management pair counts only when both of its files are there.
  if (!isFile(files.kmCertificate) || !isFile(files.kmKey)) files.kmCertificate.clear(), files.kmKey.clear();
  return true;
}

bool loadCertificate(const CertificateFiles &files, OMKICertificate &certificate, std::string &error, int &status) {
  omk::ScopedBin signCertificate, signKey, kmCertificate, kmKey;
  if (!readFile(files.signCertificate, signCertificate, error, status) ||
      !readFile(files.signKey, signKey, error, status)) {
    return false;
  }
  if (!files.kmCertificate.empty() && (!readFile(files.kmCertificate, kmCertificate, error, status) ||
                                       !readFile(files.kmKey, kmKey, error, status))) {
    return false;
  }
  const CoreFailure failure;
  if (const int result = certificate.initialize(signCertificate.get(), signKey.get(), kmCertificate.get(), kmKey.get());
      result != 0) {
    const Cause cause = failure.cause(result);
    error = "cannot load the certificate set: " + cause.text();
    status = cause.status;
    return false;
  }
  return true;
}

int loadFolder(const std::string &folder, const char *command, CertificateFiles &files, OMKICertificate &certificate) {
  std::string error;
  int status = kInternal;
  if (findCertificateFiles(folder, files, error, status) && loadCertificate(files, certificate, error, status)) {
    return kDone;
  }
  return fail(command, error, status);
}

}  // namespace ommica
