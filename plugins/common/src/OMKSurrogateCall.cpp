/*
 * Carries one save and its answer between the host and the surrogate process. Both directions use
 * frames made of a four-byte length and a body. The call's body holds the medium and four
 * length-prefixed texts; the answer's body holds a single number. Each send function has a receive
 * function that must read the same layout, so the two change together.
 */
#include "OMKSurrogateCall.h"

#include <cstring>
#include <string_view>

#include "omk/bytes.h"
#include "omk/secret.h"

namespace omk::script {
namespace {

// Far above any certificate set, low enough that a damaged length cannot exhaust memory.
constexpr uint32_t kMaxFrame = 4u << 20;

// Highest byte first: 258 goes out as 0, 0, 1, 2.
void putU32(SecretBytes &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

bool sendFrame(platform::SurrogateChannel &channel, const SecretBytes &body) {
  SecretBytes frame;
  // Reserved in full so that the secret bytes are not copied by a growing buffer.
  frame.reserve(4 + body.size());
  putU32(frame, static_cast<uint32_t>(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  return channel.send(frame);
}

bool receiveFrame(platform::SurrogateChannel &channel, SecretBytes &body, int timeoutMs) {
  uint8_t head[4];
  // The timeout is given to the head and the body separately, so a frame may take longer than one
  // timeout.
  if (!channel.receive(head, timeoutMs)) return false;
  uint32_t length = 0;
  if (!ByteReader(head).u32(length) || length > kMaxFrame) return false;
  body.assign(length, 0);
  return channel.receive(body, timeoutMs);
}

std::string_view textOf(const char *text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

}  // namespace

bool sendSaveCall(platform::SurrogateChannel &channel, int media, const char *certificateHex, const char *keyHex,
                  const char *kmCertificateHex, const char *kmKeyHex) {
  const std::string_view texts[] = {textOf(certificateHex), textOf(keyHex), textOf(kmCertificateHex),
                                    textOf(kmKeyHex)};
  // Four bytes for the medium and four before each text: four texts of 100 characters make 4 + 4 *
  // 104 = 420.
  size_t size = 4;
  for (std::string_view text : texts) size += 4 + text.size();
  // The receiver refuses longer frames, so nothing is sent.
  if (size > kMaxFrame) return false;
  SecretBytes body;
  body.reserve(size);
  putU32(body, static_cast<uint32_t>(media));
  for (std::string_view text : texts) {
    putU32(body, static_cast<uint32_t>(text.size()));
    body.insert(body.end(), text.begin(), text.end());
  }
  return sendFrame(channel, body);
}

bool receiveSaveCall(platform::SurrogateChannel &channel, SaveCall &call, int timeoutMs) {
  SecretBytes body;
  if (!receiveFrame(channel, body, timeoutMs)) return false;
  ByteReader reader(body);
  uint32_t media = 0;
  if (!reader.u32(media)) return false;
  call.media = static_cast<int>(media);
  // A false return can leave the call partly filled; use it only after true.
  for (WipedText &text : call.texts) {
    std::span<const uint8_t> bytes;
    if (!reader.prefixed(4, bytes)) return false;
    // The texts end at their first zero byte, as they did in the host's call.
    const auto *chars = reinterpret_cast<const char *>(bytes.data());
    text = WipedText(std::string_view(chars, strnlen(chars, bytes.size())));
  }
  // Bytes left over after the fourth text make the call fail.
  return reader.done();
}

bool sendSaveResult(platform::SurrogateChannel &channel, int result) {
  SecretBytes body;
  // A negative result survives the trip: -1 travels as 0xFFFFFFFF and is cast back.
  putU32(body, static_cast<uint32_t>(result));
  return sendFrame(channel, body);
}

bool receiveSaveResult(platform::SurrogateChannel &channel, int &result, int timeoutMs) {
  SecretBytes body;
  if (!receiveFrame(channel, body, timeoutMs)) return false;
  ByteReader reader(body);
  uint32_t value = 0;
  if (!reader.u32(value) || !reader.done()) return false;
  // Written only on success, so the caller's initial value survives a failure.
  result = static_cast<int>(value);
  return true;
}

}  // namespace omk::script
