// What the relay answers, apart from HTTP: its certificate, its health, and the sealed service.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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
  // 200 "ok" while the store answers, else 503.
  Answer health();
  // A POST body of the service path from a client address.
  Answer service(std::string_view body, const std::string &address);

 private:
  RelayService(const RelayConfig &config, omk::SecretBytes pepper) : m_config(config), m_crypto(std::move(pepper)) {}
  int upload(const RelayRequest &request, const std::string &address);
  int download(const RelayRequest &request, const std::string &address, omk::SecretBytes &pkcs12);

  RelayConfig m_config;
  ItemCrypto m_crypto;
  omk::Owner<VLT_PREPARED_KEY, VLT_PreparedKey_Free> m_key;
  std::string m_certificatePem;
  StoreSet m_stores;
};

}  // namespace omk::relay
