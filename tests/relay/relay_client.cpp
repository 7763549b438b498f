/*
 * Plays the relay's client over plain sockets, from single connections up to sealed uploads and
 * downloads. upload and download fill a message and pass it to send, which fetches the relay's
 * certificate, seals the message for it, posts it and opens the answer. Both HTTP requests go
 * through rawExchange, which opens a new connection each time. The remaining helpers make the
 * inputs: random bytes, hash codes, signed texts and paths of the test PKI files.
 */
#include "relay_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include "OMKRelayEnvelope.h"
#include "OMKSecureEnvelope.h"
#include "OMKWireForm.h"
#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"

namespace relaytest {
namespace {

// The build's programs are found through OMK_BINARY_DIR, which CTest sets; run by hand, the test
// program names its own build tree.
[[maybe_unused]] const bool kBuildTreeKnown = ::setenv("OMK_BINARY_DIR", OMK_BINARY_DIR, 0) == 0;

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes der(const std::string &pem) {
  // The envelope's own decoding is not the subject here: strip the armour and decode.
  const size_t begin = pem.find('\n') + 1, end = pem.find("-----END");
  std::string b64;
  for (char c : pem.substr(begin, end - begin))
    if (c != '\n' && c != '\r') b64 += c;
  Bytes out(b64.size());
  // EVP_DecodeBlock counts padding as decoded zero bytes, so the loop below drops one byte for
  // each "=". For example, "QQ==" decodes to three bytes, and two are removed to leave the single
  // byte 0x41.
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(b64.data()), static_cast<int>(b64.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  while (!b64.empty() && b64.back() == '=') {
    b64.pop_back();
    out.pop_back();
  }
  return out;
}

}  // namespace

std::string relayPkiFile(const std::string &name) {
  const char *build = std::getenv("OMK_BINARY_DIR");
  return std::string(build != nullptr ? build : ".") + "/relay-pki/" + name;
}

Bytes randomBytes(size_t count) {
  Bytes out(count);
  RAND_bytes(out.data(), static_cast<int>(out.size()));
  return out;
}

// Returns a connected socket that the caller must close, or -1. A non-empty source must be an IPv4
// address this machine can bind; its port stays 0, so the system picks a free one. With an empty
// source the system picks the address too.
int connectFrom(uint16_t port, const std::string &source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (!source.empty() && (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
                          ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)) {
    ::close(fd);
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bounds each recv to 60 seconds, so a relay that stays silent cannot hang a test.
  timeval timeout{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the request as given and reads until the relay closes the connection, so the request
// should carry "Connection: close"; otherwise the read ends only at the receive timeout.
// Content-Length is not checked, and a body cut short is returned as it arrived. Without a
// connection or a complete HTTP/1.x head the reply keeps its default values.
HttpReply rawExchange(uint16_t port, const std::string &request, const Via &via) {
  HttpReply reply;
  const int fd = connectFrom(port, via.source);
  if (fd < 0) return reply;
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the relay may close early on an oversized request; its answer is still read
    sent += static_cast<size_t>(n);
  }
  std::string all;
  char buffer[16384];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  const size_t end = all.find("\r\n\r\n");
  if (all.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return reply;
  // The code starts after the nine characters of "HTTP/1.1 "; for "HTTP/1.1 200 OK" atoi reads 200
  // and stops at the space.
  reply.status = std::atoi(all.c_str() + 9);
  reply.head = all.substr(0, end);
  reply.body = all.substr(end + 4);
  return reply;
}

// via.headers is inserted as it stands, so each header in it must end with its own CRLF.
HttpReply get(uint16_t port, const std::string &path, const Via &via) {
  return rawExchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + via.headers + "\r\n",
                     via);
}

HttpReply post(uint16_t port, const std::string &path, const std::string &body, const Via &via) {
  return rawExchange(port,
                     "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + via.headers +
                         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body,
                     via);
}

// outcome.status holds the status of the last HTTP exchange made, so a failed certificate request
// shows there as well. The result, message and pkcs12 are filled only once the answer has been
// opened; an early return leaves them at their defaults.
Outcome send(uint16_t port, OMKMessage &message, const std::string &basePath, const Via &via) {
  Outcome outcome;
  const HttpReply certificate = get(port, basePath + "/OMKServerCertificate", via);
  outcome.status = certificate.status;
  OMKSecureEnvelope envelope(certificate.body);
  std::string sealed;
  if (certificate.status != 200 || envelope.seal(message, sealed) != 0) return outcome;
  // The envelope that sealed the request must also open the answer, so it lives across both steps.
  const HttpReply answer = post(port, basePath + "/OMKService", omk::wire::formBody(sealed), via);
  outcome.status = answer.status;
  OMKMessage response;
  if (answer.status != 200 || envelope.open(answer.body, response) != 0) return outcome;
  int32_t result = 0;
  response.getInt(3, result);
  outcome.result = result;
  response.getText(4, outcome.message);
  const auto pkcs12 = response.view(2);
  outcome.pkcs12.assign(pkcs12.begin(), pkcs12.end());
  return outcome;
}

// Field 0 selects the operation, "0" here and "3" in download; field 2 carries the hash code in
// both, and field 1 is left unset.
Outcome upload(uint16_t port, const std::string &hashCode, const Bytes &pkcs12, const Bytes &signedData) {
  OMKMessage message(5);
  message.setText(0, "0");
  message.setText(2, hashCode);
  message.setBytes(3, std::span<const uint8_t>(pkcs12));
  message.setBytes(4, std::span<const uint8_t>(signedData));
  return send(port, message);
}

Outcome download(uint16_t port, const std::string &hashCode, const Via &via) {
  OMKMessage message(5);
  message.setText(0, "3");
  message.setText(2, hashCode);
  return send(port, message, "", via);
}

// SHA-256 of the code as 64 uppercase hex digits, high half of each byte first: 0xA7 gives index
// 10, "A", then index 7, "7".
std::string hashCodeOf(const std::string &code) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(code.data(), code.size(), digest, &n, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

// byRoot switches certificate and key together, so that the signature matches the certificate sent
// with it.
Bytes signText(const std::string &text, bool byRoot) {
  const Bytes certificateDer = der(readFile(relayPkiFile(byRoot ? "root.pem" : "relay.pem")));
  VLT_PRIVATE_KEY key{};
  omk::ScopedBin data, signedData;
  // Both structures point into text and certificateDer without copying, so those must outlive the
  // encoding calls.
  const VLT_BIN textBin{static_cast<uint32_t>(text.size()), reinterpret_cast<unsigned char *>(const_cast<char *>(text.data()))};
  const VLT_BIN certificateBin{static_cast<uint32_t>(certificateDer.size()), const_cast<uint8_t *>(certificateDer.data())};
  // Any failure leaves the signed data empty, which the relay refuses.
  if (omk::wire::loadRelayPrivateKey(readFile(relayPkiFile(byRoot ? "root.key" : "relay.key")), key) == 0 &&
      VLT_PKCS7_EncodeData(data.get(), &textBin) == 0)
    VLT_PKCS7_EncodeSigned(signedData.get(), VLT_HASH_SHA256, data.get(), &certificateBin, &key, 0, 0);
  // Reached after a failed step as well, so the key is reset on each path.
  VLT_PrivateKey_Reset(&key);
  return Bytes(signedData.bytes().begin(), signedData.bytes().end());
}

std::string signTextOf(const std::string &name) {
  const std::time_t now = std::time(nullptr);
  char buffer[32];
  // ctime_r adds 25 characters including a final newline, so a 10-character name gives 35. The cut
  // at 255 takes effect only for names longer than 230, and then shortens the time.
  return (name + ctime_r(&now, buffer)).substr(0, 255);
}

// Asks up to 50 times with a pause of 100 ms, about five seconds plus the requests themselves,
// since a change of health may take a while to show.
bool healthBecomes(uint16_t port, int status) {
  for (int i = 0; i < 50; ++i) {
    if (get(port, "/healthz").status == status) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace relaytest
