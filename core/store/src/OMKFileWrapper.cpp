/*
 * Keeps one path together with what the last successful stat said about it. setFileFullPath stores
 * the path before setAttribute stats it, so after a failed stat the new path is kept and fullPath
 * returns it.
 */
#include "OMKFileWrapper.h"

#include "OMKErrorCodes.h"
#include "OMKLogger.h"
#include "VortaAcIO.h"

OMKFileWrapper::OMKFileWrapper() : m_errorState(getErrorState()) {}

int OMKFileWrapper::setFileFullPath(const std::string &path) {
  MethodTrace trace(__FILE__, "OMKFileWrapper::setFileFullPath", __LINE__);
  if (path.empty()) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
  m_fullPath = path;
  // Only a single forward slash goes: "a//" becomes "a/", and a trailing backslash stays.
  if (m_fullPath.back() == '/') m_fullPath.pop_back();
  if (setAttribute() != 0) return trace.fail(OMK_ERR_FILE_SET_ATTRIBUTE, OMK_LOG_INFO, "%s", "Fail to set attribute");
  return 0;
}

int OMKFileWrapper::setAttribute() {
  MethodTrace trace(__FILE__, "OMKFileWrapper::setAttribute", __LINE__);
  VLT_FILE_STAT stat{};
  if (VLT_File_Stat(m_fullPath.c_str(), &stat) != 0) {
    return trace.fail(OMK_ERR_FILE_STAT, OMK_LOG_INFO, "[%s][%s]", "Fail to stat file", m_fullPath.c_str());
  }
  m_isDirectory = stat.kind == VLT_FILE_KIND_DIRECTORY ? 1 : 0;
  return 0;
}
