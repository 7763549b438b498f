#include "OMKCertificateDB.h"

#include <cstring>
#include <vector>

#include "OMKFileSystem.h"
#include "OMKLogger.h"

OMKCertificateDB *OMKCertificateDB::getInstance() {
  // Lives until the process ends: certificates it hands out stay valid that long.
  static OMKCertificateDB *const instance = new OMKCertificateDB;
  return instance;
}

OMKCertificateDB::OMKCertificateDB() : m_errorState(getErrorState()) { createMediaList(); }

int OMKCertificateDB::createMediaList() {
  MethodTrace trace(__FILE__, "OMKCertificateDB::createMediaList", __LINE__);
  m_mediaTable.clear();
  std::vector<std::string> roots;
  OMKFileSystem().getUSBList(roots);
  int32_t code = kFirstMediaCode;
  for (auto &root : roots) m_mediaTable.emplace(code++, std::move(root));
  return 0;
}

int OMKCertificateDB::getMediaList(int type, char **out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::getMediaList", __LINE__);
  createMediaList();
  std::string list;
  for (const auto &[code, root] : m_mediaTable) {
    if (type == 0) {
      list += root;
    } else if (type == 1) {
      list += std::to_string(code);
    }
    list += "\t\n";
  }
  if (out != nullptr) *out = strdup(list.c_str());
  return 0;
}

bool OMKCertificateDB::mediaRoot(int media, std::string &root) const {
  const auto it = m_mediaTable.find(media);
  if (it == m_mediaTable.end()) return false;
  root = it->second;
  return true;
}
