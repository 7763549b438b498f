/*
 * Plays the client's half of a handshake over a byte link, one step per call. Sends append records
 * to the server's side of the link, and reads consume what the server has written. The steps build
 * on each other: a hello, readServerFlight, sendKeyExchange, sendChangeCipherSpecAndFinished, then
 * readServerFinished. Handshake messages from both sides feed one running hash, from which both
 * Finished values are computed.
 */
#include "scripted_client.h"

#include "credentials.h"
#include "crypto/finished.h"
#include "crypto/suite_params.h"
#include "messages/handshake_message.h"
#include "omk/bytes.h"

namespace omk::ssl::test {

void ScriptedClient::sendRecord(uint8_t type, const Bytes &fragment) {
  // Until readServerFlight sets version, records carry its default, whatever version the hello
  // itself names.
  const ProtocolVersion v{3, static_cast<uint8_t>(version)};
  Bytes body = fragment;
  if (write_.active()) write_.protect(type, v.value(), fragment, body);
  Bytes &out = link_.toServer.bytes;
  out.insert(out.end(), {type, v.major, v.minor, static_cast<uint8_t>(body.size() >> 8),
                         static_cast<uint8_t>(body.size())});
  out.insert(out.end(), body.begin(), body.end());
}

void ScriptedClient::sendHandshake(uint8_t type, const Bytes &body) {
  const Bytes framed = frameMessage(type, body);
  // The hash covers the message with its 4-byte header but not the record header. A message sent
  // straight through sendRecord stays out of it.
  hashes_.update(framed);
  sendRecord(22, framed);
}

void ScriptedClient::sendHello(ProtocolVersion v, bool scsv) {
  helloVersion_ = v;
  ClientHello hello;
  hello.version = v;
  for (size_t i = 0; i < clientRandom.size(); ++i) clientRandom[i] = static_cast<uint8_t>(i * 7 + 1);
  hello.random = clientRandom;
  hello.suites = {static_cast<uint8_t>(suite_ >> 8), static_cast<uint8_t>(suite_)};
  if (scsv) hello.suites.insert(hello.suites.end(), {0x00, 0xFF});
  hello.compressions = {0};
  sendHandshake(1, writeClientHello(hello));
}

void ScriptedClient::sendV2Hello(ProtocolVersion v, const Bytes &specs, const Bytes &challenge) {
  helloVersion_ = v;
  ByteWriter m;
  m.u8(1);
  m.u8(v.major);
  m.u8(v.minor);
  m.u16(static_cast<uint16_t>(specs.size()));
  m.u16(0);
  m.u16(static_cast<uint16_t>(challenge.size()));
  m.bytes(specs);
  m.bytes(challenge);
  const Bytes message = m.take();
  hashes_.update(message);
  clientRandom.fill(0);
  // The challenge sits right-aligned in the random: 16 bytes leave 16 zeros in front, and one
  // longer than the random keeps only its last bytes.
  const size_t take = std::min(challenge.size(), clientRandom.size());
  std::copy(challenge.end() - static_cast<ptrdiff_t>(take), challenge.end(),
            clientRandom.end() - static_cast<ptrdiff_t>(take));
  Bytes &out = link_.toServer.bytes;
  // The top bit marks a two-byte header. Only the low length byte is written, so the message must
  // stay under 256 bytes.
  out.push_back(0x80);
  out.push_back(static_cast<uint8_t>(message.size()));
  out.insert(out.end(), message.begin(), message.end());
}

std::vector<WireRecord> ScriptedClient::takeRecords() {
  Wire &w = link_.toClient;
  std::vector<WireRecord> out = records(w.unread());
  for (const WireRecord &r : out) w.readAt += 5 + r.fragment.size();
  return out;
}

bool ScriptedClient::readServerFlight() {
  Bytes stream;
  for (const WireRecord &r : takeRecords()) {
    if (r.type != 22) return false;
    stream.insert(stream.end(), r.fragment.begin(), r.fragment.end());
  }
  ByteReader reader(stream);
  bool done = false;
  while (!reader.done()) {
    uint8_t type = 0;
    std::span<const uint8_t> body;
    const size_t start = stream.size() - reader.remaining();
    if (!reader.u8(type) || !reader.prefixed(3, body)) return false;
    hashes_.update(std::span<const uint8_t>(stream).subspan(start, 4 + body.size()));
    if (type == 2 && parseServerHello(body, serverHello) != 0) return false;
    if (type == 11 && parseCertificate(body, serverChain) != 0) return false;
    // Stays true only when ServerHelloDone (14) is the last message; an empty flight gives false.
    done = type == 14;
  }
  version = serverHello.version.minor == 0 ? crypto::Version::Ssl30 : crypto::Version::Tls10;
  return done;
}

Bytes ScriptedClient::premaster() const {
  // Fixed bytes keep runs repeatable. The version is the one the hello offered, so a 3.3 hello
  // answered with TLS 1.0 still gives 3, 3.
  Bytes p(crypto::kPremasterSecretLength, 0x5A);
  p[0] = helloVersion_.major;
  p[1] = helloVersion_.minor;
  return p;
}

void ScriptedClient::sendKeyExchange(const Bytes &premaster, const Bytes &encrypted) {
  Bytes ciphertext = encrypted;
  if (ciphertext.empty()) vltssl::rsaEncrypt(serverChain.at(0), premaster, ciphertext);
  sendHandshake(16, writeClientKeyExchange(version, ciphertext));
  // The keys come from premaster even when encrypted holds something else, which lets a test make
  // the two ends disagree.
  crypto::computeMasterSecret(version, premaster, clientRandom, serverHello.random, master_);
  const crypto::SuiteParams *suite = crypto::findSuite(suite_);
  crypto::deriveKeyMaterial(version, *suite, master_, clientRandom, serverHello.random, keys_);
}

void ScriptedClient::sendChangeCipherSpecAndFinished() {
  // Must go out before write_ is set up, or sendRecord would encrypt it under the new keys.
  sendRecord(20, {1});
  const crypto::SuiteParams *suite = crypto::findSuite(suite_);
  write_.init(version, *suite, keys_, crypto::Sender::Client);
  std::vector<uint8_t> verify;
  // Computed before sendHandshake adds this Finished to the hash; the server's Finished then
  // covers it.
  crypto::finishedVerifyData(version, crypto::Sender::Client, hashes_, master_, verify);
  sendHandshake(20, verify);
}

bool ScriptedClient::readServerFinished() {
  std::vector<WireRecord> in = takeRecords();
  if (in.size() != 2 || in[0].type != 20 || in[1].type != 22) return false;
  read_.init(version, *crypto::findSuite(suite_), keys_, crypto::Sender::Server);
  Bytes fragment = in[1].fragment;
  size_t length = 0;
  if (read_.unprotect(22, static_cast<uint16_t>(in[1].version[0] << 8 | in[1].version[1]), fragment, length) != 0) {
    return false;
  }
  std::vector<uint8_t> expected;
  crypto::finishedVerifyData(version, crypto::Sender::Server, hashes_, master_, expected);
  // Only the first length bytes are plaintext, and they must match the whole framed message,
  // header included.
  return Bytes(fragment.begin(), fragment.begin() + static_cast<ptrdiff_t>(length)) == frameMessage(20, expected);
}

}  // namespace omk::ssl::test
