/*
 * Answers the relay's requests: it stores an uploaded certificate under a one-time code and hands
 * it out on download. create loads pepper, key and store in turn and starts the housekeeping
 * thread last. service opens a sealed request, passes it to upload or download, and seals the
 * result into the answer. Both call checkPepper first and give up while the store has not
 * confirmed this node's pepper. The housekeeper repeats that check and refreshes m_healthy, which
 * health reports; the destructor stops and joins it.
 */
#include "RelayService.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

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
  // The folder comes before the pepper, whose default path lies inside it.
  if (!makePrivateFolder(config.dataDir, error)) return nullptr;
  omk::SecretBytes pepper;
  if (!loadOrCreatePepper(pepperPath(config), pepper, error)) return nullptr;
  std::unique_ptr<RelayService> service(new RelayService(config, std::move(pepper)));
  VLT_PRIVATE_KEY key{};
  VLT_PREPARED_KEY *prepared = nullptr;
  const bool loaded = loadRelayCredential(config.certificateFile, config.keyFile, key, service->m_certificatePem, error);
  if (loaded && VLT_PreparedKey_New(&prepared, &key) != 0) error = "cannot use the key " + config.keyFile;
  // Reset on success and failure alike. prepared is still null if the credential did not load, so
  // the test below ends that case with error already set.
  VLT_PrivateKey_Reset(&key);
  if (prepared == nullptr) return nullptr;
  service->m_key.reset(prepared);
  StoreLimits limits;
  limits.failures = {config.failuresPerMinute, config.failureBurst};
  limits.uploads = {config.uploadsPerMinute, config.uploadBurst};
  limits.maxItems = config.maxItems;
  // Widened before the shift: 4096 MiB is 4294967296 bytes, one more than 32 bits can hold.
  limits.maxBytes = uint64_t{config.maxStoreMiB} << 20;
  if (!openStore(storeUrl(config), limits, service->m_stores, error)) return nullptr;
  // false has two meanings here: a wrong pepper stops the start, while a store that does not
  // answer lets it go on, and later checks settle the matter.
  if (!service->checkPepper()) {
    if (service->m_pepperWrong) {
      error = "this Redis is shared with relays of another pepper; every node needs the same pepper file";
      return nullptr;
    }
    std::fprintf(stderr, "omk-relay: store: Redis does not answer yet; the shared pepper is checked once it does\n");
  }
  service->m_healthy = service->m_stores.store->available();
  // Started last, as keepHouse uses the stores without testing that they are open. The raw pointer
  // stays good because the destructor joins the thread.
  service->m_housekeeper = std::thread([s = service.get()] { s->keepHouse(); });
  return service;
}

RelayService::~RelayService() {
  // create can drop a service before its thread has started; there is nothing to stop then.
  if (!m_housekeeper.joinable()) return;
  {
    std::lock_guard lock(m_houseMutex);
    // Set under the lock, so it cannot fall between the housekeeper's test and its wait, where the
    // wake-up would be missed.
    m_stopping = true;
  }
  m_houseWake.notify_all();
  m_housekeeper.join();
}

// True once the store has confirmed the pepper; until then nothing is stored or handed out.
bool RelayService::checkPepper() {
  // A settled answer stands for the life of the service: the store is not asked again, even after
  // Different.
  if (m_pepperChecked) return !m_pepperWrong;
  switch (m_stores.store->claimPepper(m_crypto.identifier("pepper fingerprint"))) {
    case RelayStore::PepperCheck::Same: break;
    case RelayStore::PepperCheck::Unanswered: return false;
    case RelayStore::PepperCheck::Different:
      // exchange lets one thread print the message when several find out together.
      if (!m_pepperWrong.exchange(true))
        std::fprintf(stderr,
                     "omk-relay: store: this Redis is shared with relays of another pepper; every node needs the same "
                     "pepper file. Nothing is stored or handed out until this node runs with it.\n");
      break;
  }
  // Set after m_pepperWrong; the other way round, a thread calling in between could get true for a
  // wrong pepper.
  m_pepperChecked = true;
  return !m_pepperWrong;
}

void RelayService::keepHouse() {
  std::unique_lock lock(m_houseMutex);
  while (!m_stopping) {
    m_houseWake.wait_for(lock, std::chrono::seconds(1));
    if (m_stopping) break;
    // The lock is not held during the store calls, so the destructor can set m_stopping meanwhile;
    // its join still waits for this round to end.
    lock.unlock();
    checkPepper();
    m_healthy = !m_pepperWrong && m_stores.store->available();
    m_stores.store->maintain();
    lock.lock();
  }
}

Answer RelayService::certificate() const {
  Answer answer;
  answer.body = m_certificatePem;
  answer.contentType = "application/x-pem-file";
  answer.kind = "certificate";
  answer.result = 200;
  return answer;
}

// Reads the flag left by the last housekeeping round instead of asking the store, so frequent
// probes put no load on it.
Answer RelayService::health() {
  Answer answer;
  answer.kind = "health";
  if (m_healthy) {
    answer.body = "ok\n";
  } else {
    answer.status = 503;
    answer.body = "store unavailable\n";
  }
  answer.result = static_cast<int>(answer.status);
  return answer;
}

Answer RelayService::service(std::string_view body, const ClientAddress &client) {
  const std::string address = client.limitKey();
  // Refused before the request is opened, which spares the decryption. With no envelope to seal it
  // in, the answer goes out as plain text.
  if (m_stores.limiter->blocked(address)) {
    Answer answer;
    answer.status = 429;
    answer.body = "too many failed attempts from this address; try again later";
    answer.kind = "service";
    answer.result = kResultTooManyFailures;
    return answer;
  }
  OMKRelayEnvelope envelope;
  OMKMessage message;
  RelayRequest request;
  int result = readServiceRequest(body, *m_key, envelope, message, request);
  // Here too there is no envelope to answer in. Other failures go on and are answered sealed, with
  // their result code.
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
  // (An address over its failure budget was refused before its request was opened: a refused
  // code counts as a failed guess too, so an upload cannot test codes where a download may not.)
  if (!checkPepper()) return kResultStoreUnavailable;
  // Comes before the upload budget is touched, so a bad signature uses up none of it.
  if (const int signature = checkUploadSignature(request.signedData); signature != kResultOk) return signature;
  // Any self-signed certificate passes the signature check, so what one address may upload is
  // limited as well.
  if (!m_stores.uploads->consume(address)) return kResultTooManyUploads;
  std::vector<uint8_t> sealed;
  if (!m_crypto.seal(request.hashCode, request.pkcs12, sealed)) return kResultStoreUnavailable;
  // Stored under identifier(hashCode), the same call download makes, so both reach the same entry;
  // the code itself is not passed to put.
  switch (m_stores.store->put(m_crypto.identifier(request.hashCode), sealed, m_config.expirySeconds)) {
    case StoreStatus::Ok: return kResultOk;
    case StoreStatus::Exists:
      m_stores.limiter->record(address);
      return kResultCodeInUse;
    // The client gets the general unavailable message; the real cause goes to stderr for the
    // operator.
    case StoreStatus::Full:
      std::fprintf(stderr, "omk-relay: store: full (max-items or max-store-mib); upload refused\n");
      return kResultStoreUnavailable;
    default: return kResultStoreUnavailable;
  }
}

int RelayService::download(const RelayRequest &request, const std::string &address, omk::SecretBytes &pkcs12) {
  if (!checkPepper()) return kResultStoreUnavailable;
  std::vector<uint8_t> sealed;
  switch (m_stores.store->take(m_crypto.identifier(request.hashCode), sealed)) {
    case StoreStatus::Ok: break;
    // A miss counts as a failed guess; once the limiter blocks the address, service answers 429.
    case StoreStatus::NotFound:
      m_stores.limiter->record(address);
      return kResultNotFound;
    // A store failure says nothing about the client's code, so it is not recorded against the
    // address.
    default: return kResultStoreUnavailable;
  }
  return m_crypto.open(request.hashCode, sealed, pkcs12) ? kResultOk : kResultDamagedItem;
}

}  // namespace omk::relay
