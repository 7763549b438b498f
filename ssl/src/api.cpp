// The connection calls of the exported interface: handshakes, application data, close.
#include <algorithm>
#include <cstring>

#include "context.h"
#include "crypto/codes.h"
#include "errors.h"
#include "guard.h"

using namespace omk::ssl;

namespace {

constexpr const char *kVersion = "1.6.0.1";

bool isWait(int rc) { return rc == codes::kSocketReadWait || rc == codes::kSocketWriteWait; }

int runHandshake(VLT_SSL_CTX *ctx, intptr_t socket, Role role) {
  if (ctx == nullptr) return codes::kInvalidInput;
  if (!ctx->initialised || ctx->role != role) return fail(*ctx, codes::kUnknownState);
  if (ctx->hs.step == HandshakeStep::Start) {
    startConnection(*ctx, socket);
    ctx->hs.step = role == Role::Client ? HandshakeStep::ClientSendHello : HandshakeStep::ServerReadHello;
  }
  const int rc = role == Role::Client ? runClientHandshake(*ctx) : runServerHandshake(*ctx);
  if (rc != codes::kOk && !isWait(rc)) {
    // The connection is over; secrets of the handshake go now and the next call starts afresh.
    ctx->hs = Handshake{};
  }
  return rc == codes::kOk ? codes::kOk : fail(*ctx, rc);
}

// The next application-data record with data in it. Empty records (sent by some peers before each
// record in CBC mode) are skipped, so a length of 0 keeps meaning close_notify.
int readApplicationData(VLT_SSL_CTX &ctx, bool &closed) {
  closed = false;
  for (;;) {
    Record record;
    if (int rc = ctx.records.readRecord(record, false); rc != codes::kOk) return rc;
    if (record.type == kAlert) {
      if (int rc = ctx.records.takeAlert(record.fragment); rc != codes::kOk) return rc;
      if (ctx.records.lastAlert.description != kCloseNotify) return codes::kAlertReceived;
      closed = true;
      return codes::kOk;
    }
    if (record.type != kApplicationData) {
      // No renegotiation: a handshake after the first one is not taken.
      return codes::kUnexpectedMessage;
    }
    ctx.records.tracer.message(false, "ApplicationData");
    if (!record.fragment.empty()) {
      ctx.traffic.pending = record.fragment;
      return codes::kOk;
    }
  }
}

}  // namespace

extern "C" {

OMK_EXPORT const char *VLT_SSL_GetVersion(void) { return kVersion; }

OMK_EXPORT int VLT_SSL_Connect(VLT_SSL_CTX *ctx, intptr_t socket) {
  return guarded(ctx, [&] { return runHandshake(ctx, socket, Role::Client); });
}

OMK_EXPORT int VLT_SSL_Accept(VLT_SSL_CTX *ctx, intptr_t socket) {
  return guarded(ctx, [&] { return runHandshake(ctx, socket, Role::Server); });
}

OMK_EXPORT int VLT_SSL_Read(VLT_SSL_CTX *ctx, unsigned char *buffer, int *outLength, int bufferSize) {
  return guarded(ctx, [&] {
    if (ctx == nullptr) return codes::kInvalidInput;
    if (buffer == nullptr || outLength == nullptr || bufferSize <= 0) return fail(*ctx, codes::kInvalidInput);
    *outLength = 0;
    if (!ctx->traffic.connected) return fail(*ctx, codes::kUnknownState);
    if (ctx->traffic.pending.empty()) {
      bool closed = false;
      if (int rc = readApplicationData(*ctx, closed); rc != codes::kOk) return fail(*ctx, rc);
      if (closed) return codes::kOk;
    }
    std::span<const uint8_t> &pending = ctx->traffic.pending;
    const size_t n = std::min(pending.size(), static_cast<size_t>(bufferSize));
    std::memcpy(buffer, pending.data(), n);
    pending = pending.subspan(n);
    *outLength = static_cast<int>(n);
    return codes::kOk;
  });
}

OMK_EXPORT int VLT_SSL_Write(VLT_SSL_CTX *ctx, const unsigned char *bytes, int length) {
  return guarded(ctx, [&] {
    if (ctx == nullptr) return codes::kInvalidInput;
    if (length < 0 || (bytes == nullptr && length > 0)) return fail(*ctx, codes::kInvalidInput);
    if (!ctx->traffic.connected) return fail(*ctx, codes::kUnknownState);
    Traffic &t = ctx->traffic;
    if (!t.writing) {
      t.writing = true;
      t.writeOffset = 0;
    }
    const size_t total = static_cast<size_t>(length);
    // One record at a time: queue it, send it, go on. A would-block keeps the offset, and the call
    // repeated with the same bytes carries on from there.
    for (;;) {
      if (ctx->records.pendingOutput()) {
        if (int rc = ctx->records.flush(); rc != codes::kOk) {
          if (!isWait(rc)) t.writing = false;
          return fail(*ctx, rc);
        }
      }
      if (t.writeOffset >= total) break;
      const size_t n = std::min(kMaxApplicationFragment, total - t.writeOffset);
      ctx->records.tracer.message(true, "ApplicationData");
      if (int rc = ctx->records.writeRecord(kApplicationData, {bytes + t.writeOffset, n}); rc != codes::kOk) {
        t.writing = false;
        return fail(*ctx, rc);
      }
      t.writeOffset += n;
    }
    t.writing = false;
    t.writeOffset = 0;
    return codes::kOk;
  });
}

OMK_EXPORT int VLT_SSL_Close(VLT_SSL_CTX *ctx) {
  return guarded(ctx, [&] {
    if (ctx == nullptr) return codes::kInvalidInput;
    if (!ctx->initialised) return fail(*ctx, codes::kUnknownState);
    Traffic &t = ctx->traffic;
    if (!t.closing) {
      if (int rc = ctx->records.sendAlert(kAlertWarning, kCloseNotify); rc != codes::kOk) return fail(*ctx, rc);
      t.closing = true;
    }
    const int rc = ctx->records.flush();
    if (isWait(rc)) return fail(*ctx, rc);
    t.closing = false;
    t.connected = false;
    return rc == codes::kOk ? codes::kOk : fail(*ctx, rc);
  });
}

}  // extern "C"
