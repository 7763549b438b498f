// OMKUtil's members that read the machine and the configuration; its cryptography is in
// OMKUtilCrypto.cpp.
#include "OMKUtil.h"

#include "OMKEdge.h"
#include "OMKLogger.h"
#include "OMKPrivatePath.h"

OMKUtil::OMKUtil() : m_errorState(getErrorState()), m_config(nullptr) {
  // m_config starts as null and is filled inside the edge wrapper, so it can still be null after
  // construction.
  omkEdgeVoid("OMKUtil::OMKUtil", [&] { m_config = getConfig(); });
}

OMKUtil::~OMKUtil() = default;

std::string OMKUtil::getPrivatePath() {
  return omkEdgeOr("OMKUtil::getPrivatePath", 0, std::string(), [&] {
    std::string path;
    // Failure is reported only as an empty path; the error code does not reach the caller.
    if (privatePathOf(path) != 0) return std::string();
    return path;
  });
}

bool OMKUtil::isVista() { return omkEdgeOr("OMKUtil::isVista", 0, false, [] { return isVistaOrLater(); }); }

void OMKUtil::setErrorLogLevel() {
  omkEdgeVoid("OMKUtil::setErrorLogLevel", [&] {
    // Fetches the configuration again if the constructor did not obtain it, since the next line
    // dereferences the pointer.
    if (m_config == nullptr) m_config = getConfig();
    storeLogLevel(*m_config, OMK_LOG_ERROR);
  });
}
