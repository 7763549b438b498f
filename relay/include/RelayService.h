// What the relay answers, apart from HTTP: its certificate, its health, and the sealed service.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <string_view>

#include "ClientAddress.h"
#include "ItemCrypto.h"
#include "RelayConfig.h"
#include "RelayStore.h"
#include "RequestReader.h"
#include "VortaAcPKI.h"
#include "omk/owner.h"

namespace omk::relay {

struct Answer {
  unsigned status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=UTF-8";
  // For the request log: what was asked and how it ended (a result code, or the HTTP status).
  std::string kind;
  int result = 0;
};

class RelayService {
 public:
  // Loads the relay's certificate and key (checking that they belong together), the pepper and
  // the store. null with a reason when any of them fails.
  static std::unique_ptr<RelayService> create(const RelayConfig &config, std::string &error);
  ~RelayService();
  RelayService(const RelayService &) = delete;
  RelayService &operator=(const RelayService &) = delete;

  // The relay's certificate, PEM with LF line ends.
  Answer certificate() const;
  // 200 "ok" while the store answers and can write, else 503. Answered from the last check of
  // a thread of its own, so a store that hangs never holds up the request threads here.
  Answer health();
  // A POST body of the service path from a client. A client over its failure budget is
  // answered 429 before any decryption is spent on it.
  Answer service(std::string_view body, const ClientAddress &client);

 private:
  RelayService(const RelayConfig &config, omk::SecretBytes pepper) : m_config(config), m_crypto(std::move(pepper)) {}
  // Every second: the store's health and, until it has been seen, the shared pepper; now and
  // then: expired items purged.
  void keepHouse();
  bool checkPepper();
  int upload(const RelayRequest &request, const std::string &address);
  int download(const RelayRequest &request, const std::string &address, omk::SecretBytes &pkcs12);

  RelayConfig m_config;
  ItemCrypto m_crypto;
  omk::Owner<VLT_PREPARED_KEY, VLT_PreparedKey_Free> m_key;
  std::string m_certificatePem;
  StoreSet m_stores;
  std::atomic<bool> m_healthy{false};
  // Unknown until the shared store has answered once; a different pepper stops the service.
  std::atomic<bool> m_pepperChecked{false};
  std::atomic<bool> m_pepperWrong{false};
  std::mutex m_houseMutex;
  std::condition_variable m_houseWake;
  bool m_stopping = false;
  std::thread m_housekeeper;
};

}  // namespace omk::relay
