// Writing certificate sets where the store looks for them, through the platform's paths.
#include <string_view>

#include "omk/fixture.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/folders.h"
#include "platform/version.h"

namespace omk::fixture {
namespace {

// Tells host paths from Windows ones by a leading slash; an empty path counts as Windows style.
bool hostStyle(const std::string &path) { return !path.empty() && path[0] == '/'; }

// Adds a separator in the folder's own style unless it already ends in one: "C:\" and "GPKI" give
// "C:\GPKI", "/tmp" and "a" give "/tmp/a".
std::string join(const std::string &folder, const std::string &name) {
  const char separator = hostStyle(folder) ? '/' : '\\';
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + separator + name;
}

// Always returns false, so callers can report and leave in one statement; a null error drops the
// message.
bool fail(std::string *error, const std::string &message) {
  if (error != nullptr) *error = message;
  return false;
}

// Creates every missing folder of path, one level at a time.
bool makeFolders(const std::string &path, std::string *error) {
  // Skip the root: "X:\" or "/".
  size_t start = hostStyle(path) ? 1 : (path.size() >= 3 && path[1] == ':' ? 3 : 0);
  // Each turn extends the prefix by one level: "C:\a\b" starts at 3 and tries "C:\a", then
  // "C:\a\b". Folders that exist are skipped, so repeating the call does no harm.
  while (start <= path.size()) {
    const size_t end = path.find_first_of("\\/", start);
    const std::string prefix = path.substr(0, end);
    if (!prefix.empty() && !platform::fileExists(prefix) && !platform::makeDirectory(prefix))
      return fail(error, "cannot create the folder " + prefix);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// A name from a certificate (UTF-8) as a file or folder name, in the ANSI code page as the store
// names its folders; the name as it is when the code page has no form for it.
std::string ansiName(const std::string &utf8) {
  std::u16string wide;
  std::string ansi;
  return platform::utf8ToWide(utf8, wide) && platform::wideToAnsi(wide, ansi) ? ansi : utf8;
}

struct FileNames {
  std::string signCertificate, signKey, kmCertificate, kmKey;
};

// GPKI sets of one class share a folder, so the common name keeps their files apart. Each NPKI
// subject has its own folder, so fixed names are enough.
FileNames fileNames(const CertificateSet &set) {
  if (set.pki == Pki::Gpki) {
    const std::string n = ansiName(set.commonName);
    return {n + "_sig.cer", n + "_sig.key", n + "_env.cer", n + "_env.key"};
  }
  return {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key"};
}

// Stops at the first failure and leaves files already written in place.
bool writeInto(const CertificateSet &set, const std::string &folder, std::string *error) {
  if (!makeFolders(folder, error)) return false;
  const FileNames names = fileNames(set);
  if (!writeFile(join(folder, names.signCertificate), set.signCertificate, error) ||
      !writeFile(join(folder, names.signKey), set.signKey, error))
    return false;
  if (set.kmCertificate.empty()) return true;
  return writeFile(join(folder, names.kmCertificate), set.kmCertificate, error) &&
         writeFile(join(folder, names.kmKey), set.kmKey, error);
}

}  // namespace

// For GPKI this is the drive root, "C:\" from "C:\Program Files". NPKI uses LocalLow in the user
// profile from Windows major version 6 on, and the program folder on older systems or when
// UserProfile is not set.
std::string localBase(Pki pki) {
  const std::string programFiles = platform::programFilesDirectory();
  if (pki == Pki::Gpki) return programFiles.size() >= 3 ? programFiles.substr(0, 3) : std::string();
  platform::OsVersion version;
  std::string profile;
  if (platform::versionEx(version) && version.major >= 6 && platform::environmentVariable("UserProfile", profile))
    return profile + "\\AppData\\LocalLow";
  return programFiles;
}

// A Class2 set under "C:\" goes to "C:\GPKI\Certificate\Class2"; an NPKI set goes to NPKI, its
// issuer, USER, then its subject.
std::string installFolder(const CertificateSet &set, const std::string &base) {
  if (set.pki == Pki::Gpki) return join(join(join(base, "GPKI"), "Certificate"), set.gpkiClass);
  return join(join(join(join(base, "NPKI"), set.issuerOrganisation), "USER"), ansiName(set.subject));
}

// Creates missing parent folders and replaces an existing file; empty bytes give an empty file.
bool writeFile(const std::string &path, const Bytes &bytes, std::string *error) {
  const size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), error)) return false;
  platform::File file = platform::File::open(path, "wb");
  if (!file) return fail(error, "cannot open " + path);
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // close() comes first so that it runs even after a short write, and its result counts because
  // buffered data may fail only then.
  if (!file.close() || !written) return fail(error, "cannot write " + path);
  return true;
}

bool writeSet(const CertificateSet &set, const std::string &base, std::string *error) {
  return writeInto(set, installFolder(set, base), error);
}

// Writes straight into folder, without the store's folder levels that writeSet() adds.
bool writePlain(const CertificateSet &set, const std::string &folder, std::string *error) {
  return writeInto(set, folder, error);
}

}  // namespace omk::fixture
