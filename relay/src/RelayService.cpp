#include "RelayService.h"

#include <sys/stat.h>

#include "OMKRelayEnvelope.h"
#include "RelayCredential.h"
#include "RelayResult.h"
#include "RequestReader.h"

namespace omk::relay {
namespace {

const char *kindOf(const RelayRequest &request, int readResult) {
  if (readResult == kResultUnknownType) return "unknown";
  return request.type == RequestType::Upload ? "upload" : "download";
}

Answer badRequest(const char *kind) {
  Answer answer;
  answer.status = 400;
  answer.body = "bad request";
  answer.kind = kind;
  answer.result = 400;
  return answer;
}

}  // namespace

std::unique_ptr<RelayService> RelayService::create(const RelayConfig &config, std::string &error) {
  if (config.certificateFile.empty() || config.keyFile.empty()) {
    error = "no relay certificate and key configured (settings certificate and key)";
    return nullptr;
  }
  ::mkdir(config.dataDir.c_str(), 0700);  // an existing folder stays as it is
  omk::SecretBytes pepper;
  if (!loadOrCreatePepper(pepperPath(config), pepper, error)) return nullptr;
  std::unique_ptr<RelayService> service(new RelayService(config, std::move(pepper)));
  VLT_PRIVATE_KEY key{};
  VLT_PREPARED_KEY *prepared = nullptr;
  const bool loaded = loadRelayCredential(config.certificateFile, config.keyFile, key, service->m_certificatePem, error);
  if (loaded && VLT_PreparedKey_New(&prepared, &key) != 0) error = "cannot use the key " + config.keyFile;
  VLT_PrivateKey_Reset(&key);
  if (prepared == nullptr) return nullptr;
  service->m_key.reset(prepared);
  if (!openStore(storeUrl(config), {config.failuresPerMinute, config.failureBurst}, service->m_stores, error) ||
      !service->m_stores.store->claimPepper(service->m_crypto.identifier("pepper fingerprint"), error))
    return nullptr;
  return service;
}

RelayService::~RelayService() = default;

Answer RelayService::certificate() const {
  Answer answer;
  answer.body = m_certificatePem;
  answer.contentType = "application/x-pem-file";
  answer.kind = "certificate";
  answer.result = 200;
  return answer;
}

Answer RelayService::health() {
  Answer answer;
  answer.kind = "health";
  if (m_stores.store->available()) {
    answer.body = "ok\n";
  } else {
    answer.status = 503;
    answer.body = "store unavailable\n";
  }
  answer.result = static_cast<int>(answer.status);
  return answer;
}

Answer RelayService::service(std::string_view body, const std::string &address) {
  OMKRelayEnvelope envelope;
  OMKMessage message;
  RelayRequest request;
  int result = readServiceRequest(body, *m_key, envelope, message, request);
  if (result == kNotSealed) return badRequest("service");
  const char *kind = kindOf(request, result);

  omk::SecretBytes pkcs12;
  if (result == kResultOk)
    result = request.type == RequestType::Upload ? upload(request, address) : download(request, address, pkcs12);

  OMKMessage response(omk::wire::kRequestFieldCount);
  response.setInt(omk::wire::kFieldResultCode, result);
  response.setText(omk::wire::kFieldResultMessage, resultMessage(result));
  if (!pkcs12.empty()) response.setBytes(omk::wire::kFieldResultPkcs12, std::span<const uint8_t>(pkcs12));
  Answer answer;
  answer.kind = kind;
  answer.result = result;
  if (envelope.sealResponse(response, answer.body) != 0) {
    answer.status = 500;
    answer.body = "cannot seal the answer";
  }
  return answer;
}

int RelayService::upload(const RelayRequest &request, const std::string &address) {
  // A refused code counts as a failed guess too: an upload must not test codes where a download
  // may not.
  if (m_stores.limiter->blocked(address)) return kResultTooManyFailures;
  if (const int signature = checkUploadSignature(request.signedData); signature != kResultOk) return signature;
  std::vector<uint8_t> sealed;
  if (!m_crypto.seal(request.hashCode, request.pkcs12, sealed)) return kResultStoreUnavailable;
  switch (m_stores.store->put(m_crypto.identifier(request.hashCode), sealed, m_config.expirySeconds)) {
    case StoreStatus::Ok: return kResultOk;
    case StoreStatus::Exists:
      m_stores.limiter->recordFailure(address);
      return kResultCodeInUse;
    default: return kResultStoreUnavailable;
  }
}

int RelayService::download(const RelayRequest &request, const std::string &address, omk::SecretBytes &pkcs12) {
  if (m_stores.limiter->blocked(address)) return kResultTooManyFailures;
  std::vector<uint8_t> sealed;
  switch (m_stores.store->take(m_crypto.identifier(request.hashCode), sealed)) {
    case StoreStatus::Ok: break;
    case StoreStatus::NotFound:
      m_stores.limiter->recordFailure(address);
      return kResultNotFound;
    default: return kResultStoreUnavailable;
  }
  return m_crypto.open(request.hashCode, sealed, pkcs12) ? kResultOk : kResultDamagedItem;
}

}  // namespace omk::relay
