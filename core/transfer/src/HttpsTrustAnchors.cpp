/*
 * Gathers root certificates for HTTPS into one list and checks a server's chain against it.
 * loadHttpsTrustAnchors fills the list from the system bundle, then the embedded relay root, then
 * a PEM file whose path is read out of the configuration text. PEM input is decoded block by block
 * and added as DER, the form the toolkit's list takes. verifyServerChain takes that list as its
 * anchors and puts the server's other certificates in a separate list made for the call, so they
 * never become anchors.
 */
#include "HttpsTrustAnchors.h"

#include <string>

#include "OMKConfig.h"
#include "OMKRelayRoot.h"
#include "VortaAcIO.h"
#include "omk/vlt_bin.h"
#include "platform/trust_store.h"

namespace omk::transfer {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
constexpr std::string_view kSetting = "SSLTrustAnchors";

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

int addDer(VLT_PVD_OBJECT_LIST *list, std::span<const uint8_t> der) {
  // The VLT_BIN is a view of the caller's bytes, not a copy; the cast is there because its data
  // pointer is not const.
  const VLT_BIN bin{static_cast<uint32_t>(der.size()), const_cast<uint8_t *>(der.data())};
  return VLT_PVD_ObjectList_Add(list, &bin);
}

std::string fileText(const std::string &path) {
  omk::ScopedBin bytes;
  // An unreadable file gives the same empty text as an empty one, so a missing configuration
  // simply counts as having no setting.
  if (path.empty() || VLT_File_ReadBin(bytes.get(), path.c_str()) != 0) return {};
  const auto view = bytes.bytes();
  return std::string(view.begin(), view.end());
}

}  // namespace

void addPemCertificates(std::string_view pem, VLT_PVD_OBJECT_LIST *list) {
  size_t position = 0;
  for (;;) {
    const size_t begin = pem.find(kBegin, position);
    if (begin == std::string_view::npos) return;
    const size_t body = begin + kBegin.size();
    const size_t end = pem.find(kEnd, body);
    if (end == std::string_view::npos) return;
    // Moved past the end mark before decoding, so the scan goes forward even when this block is
    // skipped.
    position = end + kEnd.size();
    std::string base64;
    for (char c : pem.substr(body, end - body)) {
      if (c != '\r' && c != '\n' && c != ' ' && c != '\t') base64.push_back(c);
    }
    omk::ScopedBin der;
    // A block that does not decode is skipped: one bad entry must not drop the others.
    if (VLT_Base64ToBin(base64.c_str(), der.get()) == 0) addDer(list, der.bytes());
  }
}

std::string trustAnchorsSetting(std::string_view configText) {
  std::string value;
  size_t position = 0;
  while (position < configText.size()) {
    size_t end = configText.find('\n', position);
    // A last line without a line end runs to the end of the text; position then becomes size + 1
    // and the loop stops.
    if (end == std::string_view::npos) end = configText.size();
    const std::string_view line = configText.substr(position, end - position);
    position = end + 1;
    if (line.find('#') != std::string_view::npos) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != kSetting) continue;
    // Assigned without leaving the loop, so the last matching line wins. "SSLTrustAnchors =
    // C:\ca.pem\r" gives "C:\ca.pem", as trimming also drops the "\r".
    value = trimmed(line.substr(equals + 1));
  }
  return value;
}

ObjectList loadHttpsTrustAnchors() {
  ObjectList anchors(VLT_PVD_ObjectList_New());
  if (!anchors) return anchors;
  addPemCertificates(platform::systemRootCertificatesPem(), anchors.get());
  addDer(anchors.get(), omkRelayRootCertificate());
  const std::string privatePath = getConfig()->privatePath;
  if (!privatePath.empty()) {
    const std::string file = trustAnchorsSetting(fileText(privatePath + "\\config\\ommica.cfg"));
    if (!file.empty()) addPemCertificates(fileText(file), anchors.get());
  }
  return anchors;
}

int verifyServerChain(const std::vector<std::span<const uint8_t>> &chain, const VLT_PVD_OBJECT_LIST *anchors) {
  if (chain.empty() || anchors == nullptr) return -1;
  ObjectList intermediates(VLT_PVD_ObjectList_New());
  if (!intermediates) return -1;
  // Starts at 1 because chain[0] is the server's own certificate, the target below. A chain of one
  // leaves this list empty.
  for (size_t i = 1; i < chain.size(); ++i) addDer(intermediates.get(), chain[i]);
  const VLT_BIN target{static_cast<uint32_t>(chain[0].size()), const_cast<uint8_t *>(chain[0].data())};
  const VLT_PVD_REQUEST request{&target, anchors, intermediates.get()};
  const VLT_PVD_OPTIONS options{VLT_PVD_CHECK_SIGNATURE_AND_VALIDITY, 0, 0};
  return VLT_PVD_VerifyCertPath(&request, &options);
}

}  // namespace omk::transfer
