// The exported interface outside the handshakes: reasons, buffers and lists, initialisation,
// option bytes, tracing.
#include <gtest/gtest.h>

#include <string>

#include "VortaAcSSL.h"
#include "link.h"

namespace omk::ssl::test {
namespace {

// A reason depends on the code and the table together: 39110 is known in table 1 but not in tables
// 0 or 2. Unknown pairs, code 0 included, get the fixed fallback text, so in these cases the
// caller has a printable string rather than null.
TEST(SslApiTest, ErrorReasonTable) {
  struct Case {
    int code;
    int table;
    const char *reason;
  } cases[] = {
      {39110, 1, "unexpected message"},
      {39001, 1, "invalid input"},
      {39217, 1, "tempkeycb_getrandom failed"},
      {39160, 1, "record_encrypt failed"},
      {39110, 0, "UnDefined Error Reason"},
      {12345, 1, "UnDefined Error Reason"},
      {39216, 1, "UnDefined Error Reason"},
      {39110, 2, "UnDefined Error Reason"},
      {0, 1, "UnDefined Error Reason"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " table " << c.table);
    EXPECT_STREQ(VLT_SSL_GetErrorReason(c.code, c.table), c.reason);
  }
  EXPECT_STREQ(VLT_SSL_GetVersion(), "1.6.0.1");
}

std::string text(const VLT_BIN *bin) {
  return bin == nullptr ? "<none>" : std::string(reinterpret_cast<const char *>(bin->value), bin->length);
}

TEST(SslApiTest, BuffersCopyMergeAndRefuse) {
  const unsigned char ab[] = {'a', 'b'};
  VLT_BIN *a = VLT_SSL_BIN_Set(2, ab);
  VLT_BIN *b = VLT_SSL_BIN_Set(1, reinterpret_cast<const unsigned char *>("c"));
  // A negative length is refused, and so is a null source with a length of 1. A length of 0 is
  // accepted and gives a real, empty buffer, so an empty value stays distinct from an absent one.
  EXPECT_EQ(VLT_SSL_BIN_Set(-1, ab), nullptr);
  EXPECT_EQ(VLT_SSL_BIN_Set(1, nullptr), nullptr);
  VLT_BIN *empty = VLT_SSL_BIN_Set(0, ab);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->length, 0u);

  // The operands are joined in argument order: "ab" and "c" give "abc". A null operand counts as
  // empty, but two nulls give null and not an empty buffer.
  VLT_BIN *both = VLT_SSL_BIN_Merge(a, b);
  VLT_BIN *left = VLT_SSL_BIN_Merge(a, nullptr);
  VLT_BIN *right = VLT_SSL_BIN_Merge(nullptr, b);
  EXPECT_EQ(text(both), "abc");
  EXPECT_EQ(text(left), "ab");
  EXPECT_EQ(text(right), "c");
  EXPECT_EQ(VLT_SSL_BIN_Merge(nullptr, nullptr), nullptr);
  EXPECT_NE(left->value, a->value) << "a merge with one operand is a copy, not the operand";

  VLT_BIN *copy = VLT_SSL_BIN_Copy(a);
  EXPECT_EQ(text(copy), "ab");
  EXPECT_EQ(VLT_SSL_BIN_Copy(nullptr), nullptr);
  // Reset empties the buffer but leaves the structure itself allocated, so copy is still freed
  // with the others below.
  EXPECT_EQ(VLT_SSL_BIN_Reset(copy), 0);
  EXPECT_EQ(copy->length, 0u);
  EXPECT_EQ(copy->value, nullptr);

  // Each result is released on its own. This works because left and right are copies; had a merge
  // handed back its operand, a and b would be freed twice here.
  for (VLT_BIN *bin : {a, b, empty, both, left, right, copy}) VLT_SSL_BIN_Free(bin);
  VLT_SSL_BIN_Free(nullptr);
}

TEST(SslApiTest, ListCopyIsDeep) {
  VLT_BLIST *list = VLT_SSL_BLIST_New();
  list->item = VLT_SSL_BIN_Set(1, reinterpret_cast<const unsigned char *>("x"));
  list->next = VLT_SSL_BLIST_New();
  list->next->item = VLT_SSL_BIN_Set(2, reinterpret_cast<const unsigned char *>("yz"));
  VLT_BLIST *copy = VLT_SSL_BLIST_Copy(list);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->next, nullptr);
  EXPECT_EQ(copy->next->next, nullptr);
  // The pointers must differ, not just the contents: each list owns its items. The second node is
  // covered further down, where its text is read after the first list has been freed.
  EXPECT_NE(copy->item, list->item);
  EXPECT_EQ(text(copy->item), "x");
  EXPECT_EQ(text(copy->next->item), "yz");
  VLT_SSL_BLIST_Free(list);
  EXPECT_EQ(text(copy->next->item), "yz") << "the copy outlives the original";
  VLT_SSL_BLIST_Free(copy);
  EXPECT_EQ(VLT_SSL_BLIST_Copy(nullptr), nullptr);
}

TEST(SslApiTest, InitRefusesMissingOrImpossibleInput) {
  CtxPtr ctx(VLT_SSL_CreateCTX());
  VLT_SSL_CALLBACKS cb{};
  // A valid set of options. The refusals below each change one field or pass one null, so the
  // returned code can be tied to that change.
  VLT_SSL_CLIENT_OPTIONS options = clientOptions({11}, 1);
  EXPECT_EQ(VLT_SSL_InitClient(nullptr, &cb, &options), VLT_SSL_ERR_INVALID_INPUT);
  EXPECT_EQ(VLT_SSL_InitClient(ctx.get(), nullptr, &options), VLT_SSL_ERR_INVALID_INPUT);
  EXPECT_EQ(VLT_SSL_InitClient(ctx.get(), &cb, nullptr), VLT_SSL_ERR_INVALID_INPUT);

  VLT_SSL_CLIENT_OPTIONS tooMany = options;
  // Raises just the count, not the entries behind it. 17 is refused with the suite code rather
  // than the general invalid-input code.
  tooMany.suiteCount = 17;
  EXPECT_EQ(VLT_SSL_InitClient(ctx.get(), &cb, &tooMany), VLT_SSL_ERR_NO_CIPHER_SUITES);
  VLT_SSL_CLIENT_OPTIONS badCompression = options;
  badCompression.compressionCount = -1;
  EXPECT_EQ(VLT_SSL_InitClient(ctx.get(), &cb, &badCompression), VLT_SSL_ERR_NO_COMPRESSION_METHODS);
  VLT_SSL_CLIENT_OPTIONS laterVersion = options;
  laterVersion.versionMinor = 2;
  EXPECT_EQ(VLT_SSL_InitClient(ctx.get(), &cb, &laterVersion), VLT_SSL_ERR_BAD_PROTOCOL_VERSION);

  VLT_SSL_SERVER_OPTIONS server = serverOptions({11}, false);
  // An impossible number of certificate types yields a bare -1, unlike the client cases above,
  // which have named codes.
  server.certificateTypeCount = 9;
  EXPECT_EQ(VLT_SSL_InitServer(ctx.get(), &cb, &server), -1);

  // Callbacks that fail while the server fetches its credentials.
  VLT_SSL_SERVER_OPTIONS ok = serverOptions({11}, false);
  // Value initialisation leaves the other callbacks null, so one callback at a time is under test.
  // Its -1 is not passed on: the caller sees a code that names the callback that failed.
  VLT_SSL_CALLBACKS failing{};
  failing.certcb_getselfcertificate = [](unsigned char *, VLT_BLIST **, const VLT_BLIST *) { return -1; };
  EXPECT_EQ(VLT_SSL_InitServer(ctx.get(), &failing, &ok), VLT_SSL_ERR_CB_GET_SELF_CERTIFICATE);
  // Clears the certificate callback, so its failure cannot be the one reported. The expected code
  // also shows that a null certificate callback does not stop the server from asking for the CA
  // names.
  failing = {};
  failing.certcb_getcadnlist = [](VLT_BLIST **) { return -1; };
  EXPECT_EQ(VLT_SSL_InitServer(ctx.get(), &failing, &ok), VLT_SSL_ERR_CB_GET_CA_DN_LIST);
}

TEST(SslApiTest, UnknownOptionBytesAreSkippedAndAnEmptyListFailsAtTheHello) {
  // 7, 12 and 200 name no suite; 6 and 8 have no parameters and 1, 2 no record protection, so
  // none of them can be offered.
  Sides sides(LinkSetup{.clientSuites = {7, 12, 200, 6, 8, 1, 2}});
  // None of the seven bytes survives, so the client has an empty list when it comes to build its
  // hello and fails before its first send.
  Outcome outcome = handshake(sides.client.get(), sides.server.get(), sides.link);
  EXPECT_EQ(outcome.client, VLT_SSL_ERR_NO_CIPHER_SUITES);
  EXPECT_TRUE(sides.link.toServer.bytes.empty()) << "nothing is sent without a suite";

  // Among unknown bytes, the known one is offered and used.
  Sides mixed(LinkSetup{.clientSuites = {7, 11, 200}});
  EXPECT_TRUE(handshake(mixed.client.get(), mixed.server.get(), mixed.link).ok());
}

TEST(SslApiTest, CallsOutOfOrderAreRefused) {
  CtxPtr fresh(VLT_SSL_CreateCTX());
  unsigned char buffer[8];
  int n = -1;
  EXPECT_EQ(VLT_SSL_Connect(fresh.get(), 0), VLT_SSL_ERR_UNKNOWN_STATE) << "not initialised";
  // Both ends are set up here but no handshake has run, so the client is initialised without being
  // connected.
  Sides sides;
  EXPECT_EQ(VLT_SSL_Accept(sides.client.get(), 0), VLT_SSL_ERR_UNKNOWN_STATE) << "a client cannot accept";
  EXPECT_EQ(VLT_SSL_Read(sides.client.get(), buffer, &n, sizeof buffer), VLT_SSL_ERR_UNKNOWN_STATE);
  EXPECT_EQ(VLT_SSL_Write(sides.client.get(), buffer, 1), VLT_SSL_ERR_UNKNOWN_STATE);
  // Arguments are checked before the state: the same unconnected client answers unknown state for
  // a buffer of 8 bytes, but invalid input for a size of 0.
  EXPECT_EQ(VLT_SSL_Read(sides.client.get(), buffer, &n, 0), VLT_SSL_ERR_INVALID_INPUT);
  EXPECT_EQ(VLT_SSL_Read(nullptr, buffer, &n, 1), VLT_SSL_ERR_INVALID_INPUT);
  VLT_SSL_DestroyCTX(nullptr);
}

// Global because the trace callbacks are lambdas without captures and have nowhere else to write.
// It is cleared before each handshake whose trace is compared.
std::string g_trace;

TEST(SslApiTest, TraceNamesEveryMessageInBothDirections) {
  LinkSetup setup;
  setup.traceLevel = 3;
  Sides sides(setup);
  g_trace.clear();
  sides.clientCallbacks.tracecb_print = [](const char *t) { g_trace += t; };
  // Record dumps belong to level 4 only.
  sides.clientCallbacks.tracecb_record = [](unsigned char, const unsigned char *, const unsigned char *,
                                            const unsigned char *) { g_trace += "<record>"; };
  const VLT_SSL_CLIENT_OPTIONS co = clientOptions({11}, 1, 3);
  // The callbacks and the level are set after Sides was built, so the client has to be initialised
  // again before the handshake to use them.
  ASSERT_EQ(VLT_SSL_InitClient(sides.client.get(), &sides.clientCallbacks, &co), 0);
  ASSERT_TRUE(handshake(sides.client.get(), sides.server.get(), sides.link).ok());
  // The whole text is compared, so a stray "<record>" at level 3 would fail here as well as a line
  // out of order. Arrows are the client's view: C->S is what it sends, C<-S what it receives.
  EXPECT_EQ(g_trace,
            "(C->S)\tHandshake (client hello)\n"
            "(C<-S)\tHandshake (server hello)\n"
            "(C<-S)\tHandshake (certificate)\n"
            "(C<-S)\tHandshake (server hello done)\n"
            "(C->S)\tHandshake (client key exchange)\n"
            "(C->S)\tChangeCipherSpec\n"
            "(C->S)\tHandshake (finished)\n"
            "(C<-S)\tChangeCipherSpec\n"
            "(C<-S)\tHandshake (finished)\n");

  // Level 4 adds each record: "Write " / "Read  " and the record callback.
  Sides loud;
  g_trace.clear();
  loud.clientCallbacks.tracecb_print = [](const char *t) { g_trace += t; };
  loud.clientCallbacks.tracecb_record = sides.clientCallbacks.tracecb_record;
  const VLT_SSL_CLIENT_OPTIONS lo = clientOptions({11}, 1, 4);
  ASSERT_EQ(VLT_SSL_InitClient(loud.client.get(), &loud.clientCallbacks, &lo), 0);
  ASSERT_TRUE(handshake(loud.client.get(), loud.server.get(), loud.link).ok());
  // "Write " is 6 characters long, so it must start 6 places before the first "<record>". That
  // makes the first traced record an outgoing one. If no record was traced, both searches return
  // npos and the subtraction makes them unequal, so the check still fails.
  EXPECT_EQ(g_trace.find("Write <record>"), g_trace.find("<record>") - 6);
  EXPECT_NE(g_trace.find("Read  <record>"), std::string::npos);
}

}  // namespace
}  // namespace omk::ssl::test
