// The saving side of the store: install folder, file names, save, replace and delete.
#include <algorithm>
#include <array>
#include <string_view>

#include "OMKErrorCodes.h"
#include "OMKCertificateDB.h"
#include "OMKCertificateStash.h"
#include "OMKCertificateText.h"
#include "OMKFileSystem.h"
#include "OMKICertificate.h"
#include "OMKInstallName.h"
#include "OMKLogger.h"
#include "omk/vlt_bin.h"
#include "platform/platform.h"

namespace {

// GPKI class by policy identifier: the first prefix that matches (without regard to case, on the
// prefix's length) wins; anything else is Class2.
struct ClassRule {
  std::string_view prefix;
  const char *folder;
};
constexpr ClassRule kClassRules[] = {
    {"1.2.410.100001.2.1", "Class1"},     {"1.2.410.100001.2.2", "Class2"},
    {"1.2.410.100001.5.3.1.1", "Class1"}, {"1.2.410.100001.5.3.1.5", "Class1"},
    {"1.2.410.100001.5.3.1.7", "Class1"}, {"1.2.410.100001.5.3.1.9", "Class1"},
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

const char *gpkiClassOf(std::string_view policy) {
  for (const ClassRule &rule : kClassRules) {
    if (startsWithNoCase(policy, rule.prefix)) return rule.folder;
  }
  return "Class2";
}

std::string parentOf(const std::string &path) {
  const size_t separator = path.find_last_of('\\');
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// The folders along `folder` that do not exist yet, deepest first.
std::vector<std::string> missingFolders(const std::string &folder) {
  std::vector<std::string> missing;
  for (std::string f = folder; !f.empty() && !platform::fileExists(f); f = parentOf(f)) missing.push_back(f);
  return missing;
}

// A UTF-8 text of the certificate in the ANSI code page: 0 and the converted text, or the
// converter's code and the text as it was.
int toAnsi(const std::string &utf8, std::string &out) {
  omk::VltText ansi;
  const int status = VLT_DecodeUTF8(utf8.c_str(), static_cast<uint32_t>(utf8.size()), ansi.out());
  out = status == 0 && ansi ? std::string(ansi.view()) : utf8;
  return status;
}

int officialType(OMKICertificate &certificate) {
  int type = 0;
  certificate.getOfficialCertificateType(&type, OMK_SIGN);
  return type;
}

}  // namespace

int OMKCertificateDB::getCertificateInstallPath(std::string &out, int media, OMKICertificate &certificate) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::getCertificateInstallPath", __LINE__);
  int type = 0;
  std::string base;
  // A code that names no medium has no base: the bare "\NPKI" would land on the system drive.
  if (certificate.getOfficialCertificateType(&type, OMK_SIGN) != 0 ||
      getBaseText(media, type, kSavingPath, base) != 0 || base.empty()) {
    return trace.fail(OMK_ERR_STORE_NPKI_PATH, "Fail to get NPKI path");
  }
  const std::string first = splitBaseText(base).front();
  if (type == kGpkiType) {
    std::string policy;
    if (const int status = signingText(certificate, &OMKICertificate::getPolicyID, policy); status != 0) return status;
    std::string stem;
    if (const int status = gpkiFileStem(certificate, stem); status != 0) return status;
    // The stem starts every file name of the set; the names differ only after it ("_sig.cer",
    // "_env.key", ...), so the signing certificate's name stands for all four.
    if (stem.empty() || !isInstallableName(omk::store::gpkiFiles(stem, omk::store::kSavedGpkiExtension)[0])) {
      return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid file name in certificate");
    }
    out = first + "\\GPKI\\Certificate\\" + gpkiClassOf(policy);
    return 0;
  }
  std::string organisation;
  nameAttribute(certificate, 2, 1, organisation);
  std::string subject;
  signingText(certificate, &OMKICertificate::getSubjectRDN, subject);
  std::string folder;
  // A failed conversion still gives a folder, from the raw subject, but ends the save.
  const int status = toAnsi(subject, folder);
  if (!isInstallableName(organisation) || !isInstallableName(folder)) {
    return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid folder name in certificate");
  }
  out = first + "\\NPKI\\" + organisation + "\\USER\\" + folder;
  return status;
}

int OMKCertificateDB::checkSaveFolder(int media, int certificateType, std::string &folder) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::checkSaveFolder", __LINE__);
  folder.clear();
  std::string base;
  if (getBaseText(media, certificateType, kSavingPath, base) != 0 || base.empty()) {
    return trace.fail(OMK_ERR_STORE_NPKI_PATH, "Fail to get NPKI path");
  }
  folder = splitBaseText(base).front() + (certificateType == kGpkiType ? "\\GPKI\\Certificate" : "\\NPKI");
  if (!platform::folderCanBeMade(folder)) return trace.fail(OMK_ERR_STORE_MAKE_DIRECTORY, "Fail to make directory");
  return 0;
}

int OMKCertificateDB::gpkiFileStem(OMKICertificate &certificate, std::string &stem) {
  std::string commonName;
  nameAttribute(certificate, 0, 0, commonName);
  return toAnsi(commonName, stem);
}

int OMKCertificateDB::getCertificateFileName(int usage, const std::string &folder, OMKICertificate &certificate,
                                             std::string &out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::getCertificateFileName", __LINE__);
  return partFileName(usage, false, folder, certificate, out);
}

int OMKCertificateDB::getKeyFileName(int usage, const std::string &folder, OMKICertificate &certificate,
                                     std::string &out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::getKeyFileName", __LINE__);
  return partFileName(usage, true, folder, certificate, out);
}

int OMKCertificateDB::partFileName(int usage, bool key, const std::string &folder, OMKICertificate &certificate,
                                   std::string &out) {
  const bool km = usage == 1;
  const auto part = static_cast<omk::store::SetPart>((km ? omk::store::kKmCertificate : omk::store::kSignCertificate) +
                                                     (key ? 1 : 0));
  switch (officialType(certificate)) {
    case kNpkiType:
      out = omk::store::npkiFileName(folder, part);
      return 0;
    case kGpkiType: {
      std::string stem;
      const int status = gpkiFileStem(certificate, stem);
      out = omk::store::gpkiFileName(folder, stem, part);
      return status;
    }
    default:
      out = folder + "\\";
      return 0;
  }
}

int OMKCertificateDB::fileNames(const std::string &folder, OMKICertificate &certificate, std::string (&paths)[4]) {
  int status = getCertificateFileName(0, folder, certificate, paths[0]);
  if (status == 0) status = getKeyFileName(0, folder, certificate, paths[1]);
  if (status == 0) status = getCertificateFileName(1, folder, certificate, paths[2]);
  if (status == 0) status = getKeyFileName(1, folder, certificate, paths[3]);
  return status;
}

std::vector<std::string> OMKCertificateDB::storedFilesIn(const OMKListedCertificate &copy,
                                                         const std::string &folder) const {
  std::string hostFolder;
  if (!platform::hostPath(folder, hostFolder)) return {};
  const bool gpki = copy.officialType == kGpkiType;
  std::vector<std::string> files;
  for (const std::string &file : copy.files) {
    std::string hostParent;
    if (!platform::hostPath(parentOf(file), hostParent) || hostParent != hostFolder) continue;
    // Listing reads a GPKI stem's certificates under either extension.
    if (gpki && (file.ends_with(".cer") || file.ends_with(".der"))) {
      const std::string stem = file.substr(0, file.size() - 4);
      files.push_back(stem + ".cer");
      files.push_back(stem + ".der");
    } else {
      files.push_back(file);
    }
  }
  return files;
}

int OMKCertificateDB::saveCertificate(OMKICertificate *certificate, int media) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::saveCertificate", __LINE__);
  if (certificate == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
  createCertificateList(media);
  std::string issuer;
  std::string serial;
  if (const int status = signingText(*certificate, &OMKICertificate::getIssuerRDN, issuer); status != 0) return status;
  if (const int status = signingText(*certificate, &OMKICertificate::getSerialAsString, serial); status != 0) {
    return status;
  }
  OMKListedCertificate *existing = nullptr;
  if (findCertificate(issuer.c_str(), serial.c_str(), existing) != 0) return trace.fail(OMK_ERR_STORE_GET_CERTIFICATE, "Fail to get certificate");
  std::string folder;
  if (getCertificateInstallPath(folder, media, *certificate) != 0) {
    return trace.fail(OMK_ERR_STORE_INSTALL_PATH, "Fail to get certificate install path");
  }
  std::string paths[4];
  fileNames(folder, *certificate, paths);

  // The files this save replaces: a stored copy's five, or else whatever lies where a part of the
  // new certificate will be written. They are moved aside now and deleted only once every new
  // file is written; every failure below brings them back.
  unsigned char *bytes[4] = {};
  unsigned int lengths[4] = {};
  certificate->getCertificateDER(&bytes[0], &lengths[0]);
  certificate->getKeyDER(&bytes[1], &lengths[1]);
  certificate->getKMCertificateDER(&bytes[2], &lengths[2]);
  certificate->getKMKeyDER(&bytes[3], &lengths[3]);
  std::vector<std::string> replaced;
  for (size_t i = 0; i < 4; ++i) {
    if (existing != nullptr || lengths[i] != 0) replaced.push_back(paths[i]);
  }
  if (existing != nullptr) {
    replaced.push_back(omk::store::joinPath(folder, omk::store::kCaPubsName));
    // The copy may have been read from other names in this folder (a GPKI pair stored as ".der"):
    // left behind, they would still be listed in place of the new files.
    for (std::string &file : storedFilesIn(*existing, folder)) {
      if (std::find(replaced.begin(), replaced.end(), file) == replaced.end()) replaced.push_back(std::move(file));
    }
  }
  // Deleting a stored copy cannot delete what is not a file where one of its five names points (a
  // folder named CaPubs, or the bare folder path that stands for every name of a certificate of
  // no official type).
  const auto notAFile = [](const std::string &path) {
    platform::FileInfo info;
    return platform::fileReadable(path) && platform::statFile(path, info) && info.kind != platform::kFileRegular;
  };
  const bool undeletable = existing != nullptr && (std::any_of(std::begin(paths), std::end(paths), notAFile) ||
                                                   notAFile(omk::store::joinPath(folder, omk::store::kCaPubsName)));
  const bool gpki = officialType(*certificate) == kGpkiType;
  OMKCertificateStash stash(gpki ? parentOf(folder) : parentOf(parentOf(parentOf(folder))));
  if (undeletable || !stash.stash(replaced)) {
    trace.fail(OMK_ERR_STORE_DELETE_FILE, "Fail to delete file");
    return trace.fail(OMK_ERR_STORE_DELETE_CERTIFICATE, "Fail to delete certificate and key");
  }

  // Folders this save makes are removed again when it fails.
  const std::vector<std::string> made = missingFolders(folder);
  const auto undo = [&] {
    stash.restore();
    for (const std::string &f : made) platform::removeDirectory(f);
  };
  OMKFileSystem files;
  // A GPKI class folder is shared by other certificates and stays. A copy found elsewhere on the
  // medium leaves no folder here to remove.
  if (existing != nullptr && existing->officialType != kGpkiType && platform::fileExists(folder) &&
      files.removeDirectory(folder) != 0) {
    undo();
    return trace.fail(OMK_ERR_STORE_REMOVE_DIRECTORY, "Fail to remove directory");
  }
  if (files.makeDirectory(folder) != 0) {
    undo();
    return trace.fail(OMK_ERR_STORE_MAKE_DIRECTORY, "Fail to make directory");
  }
  if (saveCertificateAndKey(certificate, paths[0], paths[1], paths[2], paths[3]) != 0) {
    for (size_t i = 0; i < 4; ++i) {
      if (lengths[i] != 0) platform::removeFile(paths[i]);
    }
    undo();
    return trace.fail(OMK_ERR_STORE_SAVE_CERTIFICATE, "Fail to save certificate and key");
  }

  std::vector<std::string> staged = stash.stagedPaths();
  staged.resize((staged.size() + 4) / 5 * 5);
  bool deleted = true;
  for (size_t i = 0; deleted && i < staged.size(); i += 5) {
    deleted = deleteCertificateAndKey(staged[i], staged[i + 1], staged[i + 2], staged[i + 3], staged[i + 4]) == 0;
  }
  // The new copy is in place: whatever of the old one could not be deleted stays in the staging
  // folder and is never moved back over the new files.
  const bool discarded = stash.discard();
  if (!deleted || !discarded) {
    trace.log(OMK_LOG_ERROR, "[%s][%s]", "Fail to remove the replaced copy", stash.stagingFolder().c_str());
  }
  return 0;
}

int OMKCertificateDB::saveCertificateAndKey(OMKICertificate *certificate, const std::string &signCertificate,
                                            const std::string &signKey, const std::string &kmCertificate,
                                            const std::string &kmKey) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::saveCertificateAndKey", __LINE__);
  omk::BinPtr parts[4] = {omk::makeBin(), omk::makeBin(), omk::makeBin(), omk::makeBin()};
  for (const auto &part : parts) {
    if (part == nullptr) return trace.fail(OMK_ERR_ALLOCATE, "Fail to allocate memory");
  }
  // A part that cannot be copied out is not silently left unwritten.
  if (const int status = copyParts(*certificate, parts); status != 0) return status;
  const std::string *const paths[] = {&signCertificate, &signKey, &kmCertificate, &kmKey};
  for (size_t i = 0; i < 4; ++i) {
    if (parts[i]->length == 0) continue;
    if (saveFile(parts[i].get(), *paths[i]) != 0) return trace.fail(OMK_ERR_STORE_SAVE_FILE, "Fail to save file");
  }
  return 0;
}

int OMKCertificateDB::saveFile(const VLT_BIN *buffer, const std::string &path) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::saveFile", __LINE__);
  if (buffer == nullptr || buffer->length == 0 || buffer->value == nullptr) {
    return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
  }
  if (const int code = VLT_File_WriteBin(path.c_str(), buffer); code != 0) return trace.fail(code, "Fail write Bin");
  return 0;
}

int OMKCertificateDB::deleteCertificateAndKey(const std::string &signCertificate, const std::string &signKey,
                                              const std::string &kmCertificate, const std::string &kmKey,
                                              const std::string &caPubs) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::deleteCertificateAndKey", __LINE__);
  for (const std::string *path : {&signCertificate, &signKey, &kmCertificate, &kmKey, &caPubs}) {
    if (path->empty() || !platform::fileReadable(*path)) continue;
    if (!platform::removeFile(*path)) return trace.fail(OMK_ERR_STORE_DELETE_FILE, "Fail to delete file");
  }
  return 0;
}
