// Creating, configuring, copying and releasing contexts.
#include "context.h"

#include <memory>

#include "bin_list.h"
#include "guard.h"
#include "crypto/codes.h"
#include "suites.h"

namespace omk::ssl {
namespace {

// These limits equal the array sizes in the options records (suites[16], compressions[4],
// certificateTypes[8]); a larger limit would let a count read past the array.
constexpr int32_t kMaxSuiteOptions = 16;
constexpr int32_t kMaxCompressionOptions = 4;
constexpr int32_t kMaxCertificateTypes = 8;

// The part both options records share.
int configureCommon(VLT_SSL_CTX &ctx, const VLT_SSL_CALLBACKS &callbacks, Role role, const unsigned char *suites,
                    int32_t suiteCount, const unsigned char *compressions, int32_t compressionCount,
                    uint8_t traceLevel) {
  // Both counts are checked before anything is stored, so a refused count, such as 17 suites,
  // leaves the context as it was.
  if (suiteCount < 0 || suiteCount > kMaxSuiteOptions) return codes::kNoCipherSuites;
  if (compressionCount < 0 || compressionCount > kMaxCompressionOptions) return codes::kNoCompressionMethods;
  ctx.role = role;
  ctx.callbacks = callbacks;
  ctx.suites = buildSuiteList({suites, static_cast<size_t>(suiteCount)});
  ctx.compressions = buildCompressionList({compressions, static_cast<size_t>(compressionCount)});
  ctx.traceLevel = traceLevel;
  // Configuring a context again drops its old session, so a client no longer offers it, along with
  // any handshake or traffic in progress.
  ctx.session = Session{};
  ctx.hs = Handshake{};
  ctx.traffic = Traffic{};
  // Comes last because it reads the callbacks, trace level and role stored above.
  configureRecordLayer(ctx);
  return codes::kOk;
}

// Fetches the own chain and the CA names through the callbacks.
int fetchCredentials(VLT_SSL_CTX &ctx) {
  // VLT_SSL_InitServer calls this after configureCommon, which has stored the callbacks used here.
  // A callback left null is no error: its list just stays empty, as both are cleared first.
  const VLT_SSL_CALLBACKS &cb = ctx.callbacks;
  ctx.ownChain.clear();
  ctx.caNames.clear();
  if (cb.certcb_getselfcertificate != nullptr) {
    unsigned char kind = 0;
    // The owner releases the callback's list on every return, including when the callback fails
    // after storing part of a chain. The context keeps copies of the bytes.
    ListOwner chain;
    if (cb.certcb_getselfcertificate(&kind, &chain.list, nullptr) != 0) return codes::kGetSelfCertificateFailed;
    ctx.ownChain = listItems(chain.list);
    // A chain the Certificate message could not carry whole is refused now rather than cut.
    if (ctx.ownChain.size() > kMaxChain) return codes::kGetSelfCertificateFailed;
    ctx.ownKind = kind;
    ctx.ownSigningType = crypto::kSignRsaDigestPair;
  }
  if (cb.certcb_getcadnlist != nullptr) {
    ListOwner names;
    if (cb.certcb_getcadnlist(&names.list) != 0) return codes::kGetCaDnListFailed;
    ctx.caNames = listItems(names.list);
  }
  return codes::kOk;
}

// A new context with from's configuration and, for a client, its session.
std::unique_ptr<VLT_SSL_CTX> copyContext(const VLT_SSL_CTX &from) {
  // The unique_ptr releases a half-filled copy if one of the assignments throws. Handshake and
  // traffic state are not copied, so the new context has to run its own handshake before it can
  // read or write.
  auto ctx = std::make_unique<VLT_SSL_CTX>();
  ctx->initialised = from.initialised;
  ctx->role = from.role;
  ctx->lastError = from.lastError;
  ctx->callbacks = from.callbacks;
  ctx->suites = from.suites;
  ctx->compressions = from.compressions;
  ctx->traceLevel = from.traceLevel;
  ctx->requestClientCertificate = from.requestClientCertificate;
  ctx->certificateTypes = from.certificateTypes;
  ctx->ownChain = from.ownChain;
  ctx->ownKind = from.ownKind;
  ctx->ownSigningType = from.ownSigningType;
  ctx->caNames = from.caNames;
  ctx->version = from.version;
  // The copy starts with the same socket value as the original; startConnection replaces it with
  // the one given to Connect or Accept.
  ctx->records.transport.attach(from.records.transport.userData());
  if (from.role == Role::Client) {
    // The session travels with a client context so that its next connection offers it.
    ctx->session.id = from.session.id;
    ctx->session.suite = from.session.suite;
    ctx->session.compression = from.session.compression;
    // The master secret is duplicated, so the secret then lives in both contexts until each is
    // released.
    ctx->session.master = from.session.master;
    ctx->session.attribute = from.session.attribute;
  }
  configureRecordLayer(*ctx);
  return ctx;
}

}  // namespace

// The transport and tracer get their settings here, so this has to run again whenever the
// callbacks, trace level or role of a context change. configureCommon and copyContext both do so.
void configureRecordLayer(VLT_SSL_CTX &ctx) {
  ctx.records.transport.configure(ctx.callbacks);
  ctx.records.tracer.configure(ctx.callbacks, ctx.traceLevel, ctx.role);
}

// runHandshake calls this when the handshake step is Start, and sets the first real step
// afterwards because the handshake state is reset here. A call repeated after a wait code does not
// come through here, which keeps its progress. The client's session is left in place so that it
// can be offered again.
void startConnection(VLT_SSL_CTX &ctx, intptr_t socket) {
  ctx.records.transport.attach(socket);
  ctx.records.reset();
  ctx.hs = Handshake{};
  ctx.traffic = Traffic{};
  if (ctx.role == Role::Server) {
    // Until the client's hello says otherwise.
    ctx.version = {crypto::kMajorVersion, 1};
    // Clears the outcome of an earlier connection on the same context, so a new client begins with
    // a full handshake.
    ctx.session.resumption = Resumption::Full;
  }
  // Follows the server branch so that the record layer takes the version just set there.
  ctx.records.version = ctx.version;
}

}  // namespace omk::ssl

using namespace omk::ssl;

extern "C" {

OMK_EXPORT void VLT_SSL_DestroyCTX(VLT_SSL_CTX *ctx) { delete ctx; }

OMK_EXPORT int VLT_SSL_InitClient(VLT_SSL_CTX *ctx, const VLT_SSL_CALLBACKS *callbacks,
                                  const VLT_SSL_CLIENT_OPTIONS *options) {
  return guarded(ctx, [&] {
    // Tested apart from the other arguments because `fail` needs a context to work on.
    if (ctx == nullptr) return codes::kInvalidInput;
    if (callbacks == nullptr || options == nullptr) return fail(*ctx, codes::kInvalidInput);
    // Accepts minor 0 (SSL 3.0) and 1 (TLS 1.0); minor 2 is refused. The test precedes
    // configureCommon, so a bad version leaves the earlier configuration untouched.
    if (options->versionMajor != crypto::kMajorVersion || options->versionMinor > 1) {
      return fail(*ctx, codes::kBadProtocolVersion);
    }
    if (int rc = configureCommon(*ctx, *callbacks, Role::Client, options->suites, options->suiteCount,
                                 options->compressions, options->compressionCount, options->traceLevel);
        rc != codes::kOk) {
      return fail(*ctx, rc);
    }
    ctx->version = {options->versionMajor, options->versionMinor};
    // Set after every check has passed: runHandshake answers kUnknownState for a context without
    // it.
    ctx->initialised = true;
    return codes::kOk;
  });
}

OMK_EXPORT int VLT_SSL_InitServer(VLT_SSL_CTX *ctx, const VLT_SSL_CALLBACKS *callbacks,
                                  const VLT_SSL_SERVER_OPTIONS *options) {
  return guarded(ctx, [&] {
    if (ctx == nullptr) return codes::kInvalidInput;
    if (callbacks == nullptr || options == nullptr) return fail(*ctx, codes::kInvalidInput);
    if (int rc = configureCommon(*ctx, *callbacks, Role::Server, options->suites, options->suiteCount,
                                 options->compressions, options->compressionCount, options->traceLevel);
        rc != codes::kOk) {
      return fail(*ctx, rc);
    }
    if (options->certificateTypeCount < 0 || options->certificateTypeCount > kMaxCertificateTypes) {
      return fail(*ctx, -1);
    }
    // Exactly 1 turns the request on; other nonzero values leave it off.
    ctx->requestClientCertificate = options->requestClientCertificate == 1;
    ctx->certificateTypes.assign(options->certificateTypes,
                                 options->certificateTypes + options->certificateTypeCount);
    if (int rc = fetchCredentials(*ctx); rc != codes::kOk) return fail(*ctx, rc);
    // A starting value, which startConnection sets again for each new connection.
    ctx->version = {crypto::kMajorVersion, 1};
    ctx->initialised = true;
    return codes::kOk;
  });
}

OMK_EXPORT VLT_SSL_CTX *VLT_SSL_CopyCTX(const VLT_SSL_CTX *from) {
  if (from == nullptr) return nullptr;
  try {
    // Ownership passes to the caller, who releases the copy with VLT_SSL_DestroyCTX.
    return copyContext(*from).release();
  } catch (...) {
    // Exceptions must not leave a C interface, so a failed allocation becomes null, the same
    // answer as for a null source.
    return nullptr;
  }
}

OMK_EXPORT VLT_SSL_CTX *VLT_SSL_CreateCTX(void) {
  try {
    return new VLT_SSL_CTX();
  } catch (...) {
    return nullptr;
  }
}


}  // extern "C"
