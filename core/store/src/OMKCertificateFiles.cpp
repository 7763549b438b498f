/*
 * Maps between a folder and the four files of a certificate set: signing certificate and key, then
 * key-management certificate and key. NPKI sets use fixed names, so a folder holds one; GPKI names
 * start with a stem, so several sets can share a folder. Listing reduces found names to stems and
 * expands each into four paths, while findSetFiles tries the NPKI names first and then a lone GPKI
 * stem.
 */
#include "OMKCertificateFiles.h"

#include <map>
#include <vector>

#include "OMKErrorCodes.h"
#include "platform/platform.h"

namespace omk::store {
namespace {

// Indexed by SetPart, so the order must match that enum and the array gpkiFiles returns.
constexpr std::string_view kNpkiNames[] = {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key"};
constexpr std::string_view kGpkiSign = "_sig";
constexpr std::string_view kGpkiKm = "_env";
constexpr std::string_view kKeyExtension = ".key";

bool isFile(const std::string &path) {
  platform::FileInfo info;
  return platform::statFile(path, info) && info.kind == platform::kFileRegular;
}

}  // namespace

std::string joinPath(const std::string &folder, std::string_view name) {
  std::string path = folder;
  // The separator follows the folder's style: "/a" gives "/a/name", "C:\a" gives "C:\a\name". An
  // empty folder gets none.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += path.front() == '/' ? '/' : '\\';
  path += name;
  return path;
}

SetFiles npkiFiles(const std::string &folder) {
  SetFiles files;
  for (size_t i = 0; i < files.size(); ++i) files[i] = joinPath(folder, kNpkiNames[i]);
  return files;
}

SetFiles gpkiFiles(const std::string &stem, std::string_view extension) {
  const std::string ext(extension);
  return {stem + std::string(kGpkiSign) + ext, stem + std::string(kGpkiSign) + std::string(kKeyExtension),
          stem + std::string(kGpkiKm) + ext, stem + std::string(kGpkiKm) + std::string(kKeyExtension)};
}

std::string npkiFileName(const std::string &folder, SetPart part) { return joinPath(folder, kNpkiNames[part]); }

std::string gpkiFileName(const std::string &folder, const std::string &stem, SetPart part) {
  return gpkiFiles(joinPath(folder, stem), kSavedGpkiExtension)[part];
}

bool gpkiStemOf(std::string_view path, std::string_view &stem, std::string_view &extension) {
  if (path.rfind(".cer") != std::string_view::npos) {
    extension = ".cer";
  } else if (path.rfind(".der") != std::string_view::npos) {
    extension = ".der";
  } else {
    return false;
  }
  // "abc_sig.cer" and "abc_env.cer" both give the stem "abc".
  size_t end = path.rfind(kGpkiSign);
  if (end == std::string_view::npos) end = path.rfind(kGpkiKm);
  if (end == std::string_view::npos) return false;
  stem = path.substr(0, end);
  return stem.find('.') == std::string_view::npos;
}

std::map<std::string, std::string_view> gpkiStems(const std::vector<std::string> &names) {
  std::map<std::string, std::string_view> stems;
  for (const std::string &name : names) {
    std::string_view stem;
    std::string_view extension;
    // A set's two certificates share one entry; with both extensions present, the later name
    // decides. The stem is copied because it views into the name, while the extension views a
    // literal.
    if (gpkiStemOf(name, stem, extension)) stems[std::string(stem)] = extension;
  }
  return stems;
}

int findSetFiles(const std::string &folder, SetFiles &files) {
  std::vector<std::string> names;
  if (!platform::listDirectory(folder, names)) return OMK_ERR_FS_OPEN_DIRECTORY;
  files = npkiFiles(folder);
  if (!isFile(files[kSignCertificate])) {
    const auto stems = gpkiStems(names);
    if (stems.empty()) return OMK_ERR_STORE_NO_CERTIFICATE_DER;
    // With several stems, nothing tells which set is meant.
    if (stems.size() > 1) return OMK_ERR_INVALID_PARAMETER;
    files = gpkiFiles(joinPath(folder, stems.begin()->first), stems.begin()->second);
    // The stem may come from an "_env" certificate alone.
    if (!isFile(files[kSignCertificate])) return OMK_ERR_STORE_NO_CERTIFICATE_DER;
  }
  if (!isFile(files[kSignKey])) return OMK_ERR_STORE_NEED_SIGN_PAIR;
  // A key-management pair counts only when both of its files are there.
  if (!isFile(files[kKmCertificate]) || !isFile(files[kKmKey])) files[kKmCertificate].clear(), files[kKmKey].clear();
  return 0;
}

}  // namespace omk::store
