/*
 * Turns the body of a service request into checked fields. readServiceRequest takes the sealed
 * text from the form body, opens it with the relay key into message and hands that to
 * readRequestFields. No signature is verified on that path: checkUploadSignature is a separate
 * step on an upload's signed data.
 */
#include "RequestReader.h"

#include <cctype>

#include "OMKRelayProtocol.h"
#include "OMKWireForm.h"
#include "RelayResult.h"
#include "omk/vlt_bin.h"

namespace omk::relay {
namespace {

std::string_view textOf(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

bool isHashCode(std::string_view text) {
  if (text.size() != kHashCodeDigits) return false;
  // Both letter cases pass and are kept as sent; the cast is needed because isxdigit is undefined
  // for negative char values.
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

int readRequestFields(const OMKMessage &message, RelayRequest &request) {
  const std::string_view type = textOf(message.view(omk::wire::kFieldType));
  if (type == omk::wire::kUploadRequestText) request.type = RequestType::Upload;
  else if (type == omk::wire::kDownloadRequestText) request.type = RequestType::Download;
  else return kResultUnknownType;

  const std::string_view hashCode = textOf(message.view(omk::wire::kFieldHashCode));
  if (!isHashCode(hashCode)) return kResultBadHashCode;
  request.hashCode.assign(hashCode);
  // A download needs nothing more, so the upload fields of request stay as they were.
  if (request.type == RequestType::Download) return kResultOk;

  request.pkcs12 = message.view(omk::wire::kFieldPkcs12);
  request.signedData = message.view(omk::wire::kFieldSignedData);
  if (request.pkcs12.empty()) return kResultNoCertificate;
  // Checked before the missing signature: an oversized certificate without signed data reports
  // kResultFieldTooLarge.
  if (request.pkcs12.size() > kMaxPkcs12Bytes || request.signedData.size() > kMaxSignedDataBytes)
    return kResultFieldTooLarge;
  if (request.signedData.empty()) return kResultBadSignature;
  return kResultOk;
}

int readServiceRequest(std::string_view body, const VLT_PREPARED_KEY &relayKey, OMKRelayEnvelope &envelope,
                       OMKMessage &message, RelayRequest &request) {
  std::string_view sealed;
  if (!omk::wire::sealedFromFormBody(body, sealed)) return kNotSealed;
  if (envelope.openRequest(sealed, relayKey, message) != 0) return kNotSealed;
  return readRequestFields(message, request);
}

bool signerBeginsText(std::string_view dn, std::string_view text) {
  // An empty name would be a prefix of every text and so match any signer.
  if (dn.empty()) return false;
  if (text.size() >= dn.size()) return text.substr(0, dn.size()) == dn;
  // A text shorter than the name counts only when it fills kMaxSignText exactly, the name then
  // being cut off at that limit. Otherwise "CN=A" does not match "CN=AB".
  return text.size() == omk::wire::kMaxSignText && dn.substr(0, text.size()) == text;
}

int checkUploadSignature(std::span<const uint8_t> signedData) {
  const VLT_BIN in{static_cast<uint32_t>(signedData.size()), const_cast<uint8_t *>(signedData.data())};
  omk::ScopedBin content, signer;
  if (VLT_PKCS7_VerifySigned(content.get(), signer.get(), &in) != 0) return kResultBadSignature;
  omk::ScopedBin subject;
  if (VLT_PKC_GetSubjectName(subject.get(), signer.get()) != 0) return kResultSignerMismatch;
  return signerBeginsText(textOf(subject.bytes()), textOf(content.bytes())) ? kResultOk : kResultSignerMismatch;
}

}  // namespace omk::relay
