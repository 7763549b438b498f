// The service's methods for hosts that work on sets in folders and on the stored files: reading a
// folder's set, writing changed keys back, and the folders a save and a listing use.
#include <algorithm>
#include <cstring>
#include <vector>

#include "OMKCertificateDB.h"
#include "OMKCertificateFiles.h"
#include "OMKCertificateText.h"
#include "OMKEdge.h"
#include "OMKErrorCodes.h"
#include "OMKErrorState.h"
#include "OMKFileSystem.h"
#include "OMKICertificate.h"
#include "OMKICertificateService.h"
#include "OMKKeyFiles.h"
#include "OMKLogger.h"
#include "OMKStoreLock.h"
#include "omk/vlt_bin.h"

namespace {

// Copies the bytes into a vector, so the result stays usable after the bin that held them is gone.
std::vector<unsigned char> bytesOf(const omk::ScopedBin &bin) {
  const auto bytes = bin.bytes();
  return {bytes.begin(), bytes.end()};
}

// A folder's set files, or the failure recorded with the table's text of its code (one wording of
// its own: a folder of two GPKI sets is the caller's mistake, not a bad parameter).
int lookUpSet(const char *folder, omk::store::SetFiles &files, const MethodTrace &trace) {
  const int code = omk::store::findSetFiles(folder, files);
  if (code == 0) return 0;
  return trace.fail(code, code == OMK_ERR_INVALID_PARAMETER ? "More than one certificate in the folder" : errorMessageOf(code));
}

// The signing certificate file of a set holds the certificate whose parts these are.
bool holds(const omk::store::SetFiles &files, const omk::ScopedBin (&parts)[4]) {
  omk::ScopedBin stored;
  const std::string &path = files[omk::store::kSignCertificate];
  // A failed read counts as not holding the certificate, and the comparison is then skipped.
  // Otherwise every byte has to match, so a different certificate of the same holder is refused
  // too.
  return VLT_File_ReadBinMax(stored.get(), path.c_str(), OMKCertificateDB::kMaxFileBytes) == 0 &&
         std::ranges::equal(stored.bytes(), parts[omk::store::kSignCertificate].bytes());
}

// *out = a copy of `text` made with strdup.
int newText(const std::string &text, char **out, const MethodTrace &trace) {
  *out = strdup(text.c_str());
  return *out == nullptr ? trace.fail(OMK_ERR_ALLOCATE, "Fail to allocate memory") : 0;
}

}  // namespace

// Finds the set's files, then has the shared database load them into a new object under the store
// lock. The caller owns the object put in *out; the error returns come before that assignment and
// leave *out as it was.
int OMKICertificateService::readCertificateFolder(const char *folder, OMKICertificate **out) {
  MethodTrace trace(__FILE__, "OMKICertificateService::readCertificateFolder", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (folder == nullptr || *folder == '\0' || out == nullptr) {
      return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    }
    omk::store::SetFiles files;
    if (const int code = lookUpSet(folder, files, trace); code != 0) return code;
    // The unique_ptr frees a partly filled object on the early return below; release() gives it up
    // only once readSet has succeeded.
    auto certificate = std::make_unique<OMKICertificate>();
    const std::lock_guard guard(storeLock());
    if (const int code = OMKCertificateDB::getInstance()->readSet(files, *certificate, trace); code != 0) return code;
    *out = certificate.release();
    return 0;
  });
}

// Writes the keys held by the certificate object over the key files of its set. The order matters:
// locate the files, copy the parts out, confirm that the set's signing certificate is the object's
// own, and only then replace keys. The certificate files themselves are not written.
int OMKICertificateService::writeCertificateKeys(OMKICertificate *certificate, const char *folder) {
  MethodTrace trace(__FILE__, "OMKICertificateService::writeCertificateKeys", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (certificate == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    // Held until the lambda returns, so other code that takes storeLock() cannot change the set
    // between the comparison in holds and the replacement.
    const std::lock_guard guard(storeLock());
    omk::store::SetFiles files;
    // Only a null folder selects the files the database knows for this certificate; an empty
    // string is still looked up as a folder.
    if (folder != nullptr) {
      if (const int code = lookUpSet(folder, files, trace); code != 0) return code;
    } else if (!OMKCertificateDB::getInstance()->getCertificateFiles(certificate, files)) {
      return trace.fail(OMK_ERR_SERVICE_GET_CERTIFICATE, "Fail to get certificate");
    }
    // Indexed by the same constants as files, so parts[kSignKey] is the content meant for
    // files[kSignKey].
    omk::ScopedBin parts[4];
    if (const int code = copyParts(*certificate, parts); code != 0) return trace.fail(code, "get certificate binary failed");
    // Keys written over another certificate's files would lock its holder out.
    if (!holds(files, parts)) return trace.fail(OMK_ERR_SERVICE_GET_CERTIFICATE, "Fail to get certificate");
    std::vector<omk::store::KeyFile> keys = {{files[omk::store::kSignKey], bytesOf(parts[omk::store::kSignKey])}};
    // The kKmKey entry is optional: it needs both bytes in the object and a path in the set.
    // Otherwise the list keeps one entry, and no file is created for a key the set lacks.
    if (!parts[omk::store::kKmKey].bytes().empty() && !files[omk::store::kKmKey].empty()) {
      keys.push_back({files[omk::store::kKmKey], bytesOf(parts[omk::store::kKmKey])});
    }
    // Both keys go in one call because replaceKeyFiles treats its list as a unit; separate calls
    // could leave the first key changed when the second fails.
    if (const int code = omk::store::replaceKeyFiles(keys); code != 0) {
      return trace.fail(code, code == OMK_ERR_STORE_READ_FILE ? "Fail to read file" : "Fail to save file");
    }
    return 0;
  });
}

// The folder comes from the shared database and goes out as a strdup copy, which the caller
// releases with free.
int OMKICertificateService::getCertificateInstallPath(int media, OMKICertificate *certificate, char **out) {
  MethodTrace trace(__FILE__, "OMKICertificateService::getCertificateInstallPath", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (certificate == nullptr || out == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    const std::lock_guard guard(storeLock());
    std::string folder;
    if (const int code = OMKCertificateDB::getInstance()->getCertificateInstallPath(folder, media, *certificate);
        code != 0) {
      return code;
    }
    return newText(folder, out, trace);
  });
}

int OMKICertificateService::checkSaveFolder(int media, int certificateType, char **folder) {
  MethodTrace trace(__FILE__, "OMKICertificateService::checkSaveFolder", __LINE__);
  return omkEdge(trace, OMK_ERR_STORE_MAKE_DIRECTORY, [&]() -> int {
    const std::lock_guard guard(storeLock());
    std::string path;
    const int code = OMKCertificateDB::getInstance()->checkSaveFolder(media, certificateType, path);
    // Tested without looking at code, so a path goes out even when the check failed. An empty path
    // leaves *folder unwritten.
    if (folder != nullptr && !path.empty()) {
      // A failed copy takes precedence over the check's own code.
      if (const int made = newText(path, folder, trace); made != 0) return made;
    }
    return code;
  });
}

// Takes no storeLock(), as it asks a temporary OMKFileSystem and not the shared database.
int OMKICertificateService::getBasePath(int certificateType, int pathKind, char **out) {
  MethodTrace trace(__FILE__, "OMKICertificateService::getBasePath", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (out == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    std::string base;
    if (const int code = OMKFileSystem().getBasePath(base, certificateType, pathKind); code != 0) return code;
    return newText(base, out, trace);
  });
}
