// The reading side of the store: the certificate list of a medium from its NPKI and GPKI trees.
#include <cstdlib>
#include <string_view>

#include "OMKErrorCodes.h"
#include "OMKCertificateDB.h"
#include "OMKCertificateFiles.h"
#include "OMKCertificateText.h"
#include "OMKFileSystem.h"
#include "OMKFileWrapper.h"
#include "OMKICertificate.h"
#include "OMKLogger.h"
#include "omk/vlt_bin.h"
#include "platform/platform.h"

namespace {

// How deep a USER or class folder is scanned.
constexpr int kScanDepth = 5;

// Whether the signing certificate parsed: initialize succeeds when only the key could be stored,
// and a set without issuer and serial would match any look-up by empty texts.
bool parsed(OMKICertificate &certificate) {
  char *issuer = nullptr;
  char *serial = nullptr;
  const bool found = certificate.getIssuerRDN(&issuer, OMK_SIGN) == 0 && *issuer != '\0' &&
                     certificate.getSerialAsString(&serial, OMK_SIGN) == 0 && *serial != '\0';
  std::free(issuer);
  std::free(serial);
  return found;
}

}  // namespace

int OMKCertificateDB::createCertificateList(int media) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::createCertificateList", __LINE__);
  // Every file of a certificate folder lies below the same few folders: they are walked once for
  // all of them, not again for each file.
  const platform::FolderWalkCache walkedFolders;
  // Objects already handed out stay alive with whoever holds them.
  m_certificates.clear();
  if (const int status = createNPKIList(media); status == OMK_ERR_STORE_NPKI_PATH) {
    trace.fail(OMK_ERR_STORE_NPKI_PATH, "Not Exist NPKI PATH");
  } else if (status != 0) {
    trace.fail(OMK_ERR_STORE_NPKI_LIST, OMK_LOG_INFO, "%s", "Fail to make NPKI list");
  }
  if (const int status = createGPKIList(media); status == OMK_ERR_STORE_GPKI_PATH) {
    trace.fail(OMK_ERR_STORE_GPKI_LIST, "Not Exist GPKI PATH");
  } else if (status != 0) {
    trace.fail(OMK_ERR_STORE_GPKI_LIST, OMK_LOG_INFO, "%s", "Fail to make GPKI list");
  }
  return 0;
}

int OMKCertificateDB::checkNPKIPathExist(const std::string &base) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::checkNPKIPathExist", __LINE__);
  return checkTreeExist(base, "NPKI", OMK_ERR_STORE_NPKI_PATH, trace);
}

int OMKCertificateDB::checkGPKIPathExist(const std::string &base) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::checkGPKIPathExist", __LINE__);
  return checkTreeExist(base, "GPKI", OMK_ERR_STORE_GPKI_PATH, trace);
}

int OMKCertificateDB::checkTreeExist(const std::string &base, const char *tree, int code, const MethodTrace &trace) {
  for (const std::string &part : splitBaseText(base)) {
    const std::string path = part + "\\" + tree;
    // An empty part names no medium (the bare "\NPKI" would be a folder of the system drive).
    if (VLT_FILE_STAT stat{}; !part.empty() && VLT_File_Stat(path.c_str(), &stat) == 0) return 0;
    trace.fail(code, ("Fail to get " + std::string(tree) + " path " + path).c_str());
  }
  return code;
}

int OMKCertificateDB::createNPKIList(int media) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::createNPKIList", __LINE__);
  std::string base;
  if (getBaseText(media, kNpkiType, kListingPaths, base) != 0) return trace.fail(OMK_ERR_STORE_NPKI_PATH, "Fail to get NPKI path");
  if (checkNPKIPathExist(base) != 0) return OMK_ERR_STORE_NPKI_PATH;
  int status = 0;
  for (const std::string &candidate : getNPKIPathList(base)) {
    OMKFileWrapper folder;
    if (folder.setFileFullPath(candidate) != 0) {
      status = trace.fail(OMK_ERR_STORE_SET_FULL_PATH, OMK_LOG_INFO, "%s", "Fail to set file full path");
      continue;
    }
    if (folder.isDirectory() != 1) continue;
    OMKFileSystem user;
    if (user.scan(candidate, kScanDepth) != 0) {
      status = trace.fail(OMK_ERR_STORE_SCAN_DIRECTORY, "Fail to scan directory");
      continue;
    }
    status = 0;
    std::vector<std::string> folders;
    for (const auto &child : user.children()) {
      folders.clear();
      child->getFileList(true, folders);
      if (folders.empty()) continue;
      const omk::store::SetFiles set = omk::store::npkiFiles(folders.front());
      if (readCertificateAndKey(set[0], set[1], set[2], set[3]) != 0) {
        trace.fail(OMK_ERR_STORE_READ_CERTIFICATE_AND_KEY, "Fail to read certificate and key");
      }
    }
  }
  return status;
}

int OMKCertificateDB::createGPKIList(int media) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::createGPKIList", __LINE__);
  std::string base;
  if (getBaseText(media, kGpkiType, kListingPaths, base) != 0) return trace.fail(OMK_ERR_STORE_NPKI_PATH, "Fail to get GPKI path");
  if (checkGPKIPathExist(base) != 0) return OMK_ERR_STORE_GPKI_PATH;
  int status = 0;
  for (const std::string &classFolder : getGPKIPathList(base)) {
    OMKFileSystem folder;
    if (folder.scan(classFolder, kScanDepth) != 0) {
      status = trace.fail(OMK_ERR_STORE_GPKI_PATH, OMK_LOG_INFO, "[%s][%s]", "Fail to get GPKI path ", classFolder.c_str());
      continue;
    }
    status = 0;
    std::vector<std::string> files;
    folder.getFileList(false, files);
    for (const auto &[stem, extension] : omk::store::gpkiStems(files)) {
      const omk::store::SetFiles set = omk::store::gpkiFiles(stem, extension);
      if (readCertificateAndKey(set[0], set[1], set[2], set[3]) != 0) {
        trace.fail(OMK_ERR_STORE_READ_CERTIFICATE_AND_KEY, "Fail to read certificate and key");
      }
    }
  }
  return status;
}

int OMKCertificateDB::readCertificateAndKey(const std::string &signCertificate, const std::string &signKey,
                                            const std::string &kmCertificate, const std::string &kmKey) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::readCertificateAndKey", __LINE__);
  OMKListedCertificate listed;
  listed.files = {signCertificate, signKey, kmCertificate, kmKey};
  auto certificate = std::make_shared<OMKICertificate>();
  if (const int status = readSet(listed.files, *certificate, trace); status != 0) return status;
  // The list keeps what the list string and the look-ups read; the bytes and parsed records go
  // with the object and are read again when the set is handed out.
  signingText(*certificate, &OMKICertificate::getIssuerRDN, listed.issuer);
  signingText(*certificate, &OMKICertificate::getSerialAsString, listed.serial);
  signingText(*certificate, &OMKICertificate::getSubjectRDN, listed.subject);
  signingText(*certificate, &OMKICertificate::getValidityTo, listed.validTo);
  signingText(*certificate, &OMKICertificate::getPolicyID, listed.policy);
  nameAttribute(*certificate, 0, 1, listed.issuerCommonName);
  certificate->getOfficialCertificateType(&listed.officialType, OMK_SIGN);
  m_certificates.push_back(std::move(listed));
  return 0;
}

int OMKCertificateDB::readSet(const omk::store::SetFiles &files, OMKICertificate &certificate, const MethodTrace &trace) {
  omk::ScopedBin parts[4];
  for (size_t i = 0; i < 4; ++i) {
    // A file that cannot be read is absent; one that can but fails to is an error.
    if (!platform::fileReadable(files[i])) continue;
    if (readFile(parts[i].get(), files[i]) != 0) return trace.fail(OMK_ERR_STORE_READ_FILE, "Fail to read file");
  }
  if (parts[0].bytes().empty()) return trace.fail(OMK_ERR_STORE_NO_CERTIFICATE_DER, "No certificate DER data");
  if (parts[1].bytes().empty()) return trace.fail(OMK_ERR_STORE_NEED_SIGN_PAIR, "Need sign certificate and key");
  if (certificate.initialize(parts[0].get(), parts[1].get(), parts[2].get(), parts[3].get()) != 0 ||
      !parsed(certificate)) {
    return trace.fail(OMK_ERR_STORE_INIT_CERTIFICATE, "Fail to initialize certificate");
  }
  return 0;
}

int OMKCertificateDB::readFile(VLT_BIN *out, const std::string &path) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::readFile", __LINE__);
  if (path.empty()) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
  if (const int code = VLT_File_ReadBinMax(out, path.c_str(), kMaxFileBytes); code != 0) {
    return trace.fail(code, "Fail File read Bin");
  }
  return 0;
}
