// The record layer: reading records (bounds, SSL 2.0 hellos, would-block), handshake reassembly,
// flight packing, and application data over a finished handshake (fragment sizes, partial reads,
// empty records, alerts, tampering).
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "context.h"
#include "crypto/codes.h"
#include "link.h"
#include "record/handshake_io.h"
#include "record/reader.h"
#include "suites.h"

namespace omk::ssl::test {
namespace {

// frameMessage puts a 4-byte header in front of the body, so a message here is bodyLength + 4
// bytes long. The sizes expected below count these headers: a body of 16380 bytes just fills a
// record of 16384.
Bytes message(uint8_t type, size_t bodyLength) {
  Bytes body(bodyLength, 0xAB);
  return frameMessage(type, body);
}

// Choosing a record goes by body lengths, while the sizes compared here include headers. In the
// first case 7004 + 3004 gives 10008. In the large certificate case the 20000-byte body and the
// empty last message make 20004 + 4 = 20008 bytes, cut into 16384 + 3624.
TEST(FlightPackingTest, PacksMessagesAndKeepsRecordsWithinTheLimit) {
  struct Case {
    const char *name;
    std::vector<size_t> bodies;
    std::vector<size_t> records;  // fragment lengths
  } cases[] = {
      // The second message would bring the bodies to 17000: it starts a record of its own, and
      // the last message always joins the current record.
      {"10000 7000 3000", {10000, 7000, 3000}, {10004, 10008}},
      // Packed as one record of 18012 bytes, which goes out as 16384 + 1628.
      {"10000 5000 3000", {10000, 5000, 3000}, {16384, 1628}},
      {"small flight", {70, 900, 0}, {982}},
      // A message above the limit starts its own record and runs on into the next.
      {"large certificate", {70, 20000, 0}, {74, 16384, 3624}},
      {"exactly at the limit", {16380}, {16384}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> flight;
    for (size_t body : c.bodies) flight.push_back(message(11, body));
    std::vector<size_t> lengths;
    Bytes joined;
    for (const Bytes &r : packFlight(flight)) {
      lengths.push_back(r.size());
      joined.insert(joined.end(), r.begin(), r.end());
    }
    EXPECT_EQ(lengths, c.records);
    Bytes expected;
    for (const Bytes &m : flight) expected.insert(expected.end(), m.begin(), m.end());
    // Lengths alone would not show messages that were swapped, or bytes dropped in one record and
    // repeated in another, so the joined records must equal the joined messages.
    EXPECT_EQ(joined, expected) << "records carry the messages in order, unchanged";
  }
}

// The messages are 9 and 34 bytes, so the cuts fall at 19, 21 and 43. The second piece holds only
// 2 bytes and is still accepted, because it continues a message whose header has already arrived.
TEST(HandshakeAssemblerTest, SplitsSharedRecordsAndJoinsSpanningMessages) {
  HandshakeAssembler a;
  const Bytes one = message(2, 5), two = message(11, 30);
  Bytes stream = one;
  stream.insert(stream.end(), two.begin(), two.end());
  // First record: all of message one and the start of message two; then the rest in two pieces.
  const size_t cuts[] = {one.size() + 10, one.size() + 12, stream.size()};
  size_t at = 0;
  std::vector<Bytes> out;
  for (size_t cut : cuts) {
    ASSERT_EQ(a.add(std::span<const uint8_t>(stream).subspan(at, cut - at)), 0);
    at = cut;
    // One add may complete several messages or none, so next is called until it reports that it
    // has none. Running out of bytes is not an error: next returns 0 and leaves have false.
    for (;;) {
      HandshakeMessage m;
      bool have = false;
      ASSERT_EQ(a.next(m, have), 0);
      if (!have) break;
      out.push_back(m.raw);
    }
  }
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], one);
  EXPECT_EQ(out[1], two);
  // A caller can use this to tell whether a message has been left incomplete; here both messages
  // have been taken and no byte may remain.
  EXPECT_FALSE(a.holdsBytes());
}

// The same assembler serves both halves, which also shows that the refused bytes are not kept.
// Left in front of the second header, they would make a type 2 message of 11 bytes, and next would
// wait for more instead of failing.
TEST(HandshakeAssemblerTest, RefusesShortRecordsAndOversizedMessages) {
  HandshakeAssembler a;
  const uint8_t three[] = {2, 0, 0};
  EXPECT_EQ(a.add(three), codes::kBadLength) << "a record starting a message needs its 4-byte header";
  const uint8_t huge[] = {11, 0x10, 0x00, 0x00};  // declares 1 MiB
  ASSERT_EQ(a.add(huge), 0);
  HandshakeMessage m;
  bool have = false;
  // The refusal comes from the header alone, with no body byte added, so a large declared length
  // cannot make the assembler collect that much first.
  EXPECT_EQ(a.next(m, have), codes::kBadLength);
}

// A reader over bytes queued on a link end.
struct ReaderFixture {
  Link link;
  Transport transport;
  Tracer tracer;
  // Never initialised, so the reader takes the records as plaintext and the tests can write their
  // bytes by hand.
  crypto::RecordProtection none;
  RecordReader reader;
  ReaderFixture() {
    VLT_SSL_CALLBACKS cb{};
    cb.iocb_recv = endRecv;
    transport.configure(cb);
    // The transport receives at the server's end of the link, which is why feed appends to
    // toServer. Only the receive callback is set, as these tests never send.
    transport.attach(link.serverHandle());
  }
  void feed(const Bytes &b) { link.toServer.bytes.insert(link.toServer.bytes.end(), b.begin(), b.end()); }
  int read(Record &r, bool acceptV2 = false) { return reader.read(transport, tracer, none, acceptV2, r); }
};

// Each case queues five bytes and no body. Getting the error instead of kSocketReadWait shows that
// the header is judged before the reader waits for the rest. The length 0x4001 is 16385, one above
// the plaintext limit.
TEST(RecordReaderTest, HeaderChecks) {
  struct Case {
    const char *name;
    Bytes header;
    bool acceptV2;
    int code;
  } cases[] = {
      {"type 19", {19, 3, 1, 0, 1}, false, codes::kUnexpectedMessage},
      {"type 24", {24, 3, 1, 0, 1}, false, codes::kUnexpectedMessage},
      {"16385 bytes", {23, 3, 1, 0x40, 0x01}, false, codes::kBadLength},
      {"SSL 2.0 hello when none may come", {0x80, 46, 1, 3, 1}, false, codes::kUnexpectedMessage},
      {"SSL 2.0 hello shorter than its header", {0x80, 2, 1, 3, 1}, true, codes::kBadLength},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReaderFixture f;
    f.feed(c.header);
    Record r;
    EXPECT_EQ(f.read(r, c.acceptV2), c.code);
  }
}

// Each read comes before the next byte is fed, so the reader gives up eight times with 0 to 7
// bytes at hand. It must keep what it has between calls, or the final read could not return the
// whole record.
TEST(RecordReaderTest, ResumesAfterWouldBlockByteByByte) {
  ReaderFixture f;
  const Bytes record = {22, 3, 1, 0, 3, 'a', 'b', 'c'};
  Record r;
  for (uint8_t b : record) {
    EXPECT_EQ(f.read(r), codes::kSocketReadWait);
    f.feed({b});
  }
  ASSERT_EQ(f.read(r), 0);
  EXPECT_EQ(r.type, 22);
  EXPECT_EQ(Bytes(r.fragment.begin(), r.fragment.end()), Bytes({'a', 'b', 'c'}));
  // The close is set once the record has been consumed, so the end of the stream falls between two
  // records.
  f.link.toServer.closed = true;
  EXPECT_EQ(f.read(r), codes::kSocketClosed);
}

// Whatever one receive brings is cut into records and a record split across receives is joined;
// the transport is asked only while the record at hand is incomplete, so a blocking transport is
// never asked for bytes the peer has no reason to send.
TEST(RecordReaderTest, ServesRecordsFromWhateverEachReceiveBrings) {
  // The shapes include an empty fragment and one of the full 16384 bytes, so both ends of the
  // length range are cut at each chunk size.
  const std::pair<uint8_t, size_t> shapes[] = {{22, 3}, {23, 16384}, {21, 2}, {20, 1}, {23, 0}, {22, 700}};
  Bytes stream;
  std::vector<Bytes> fragments;
  for (const auto &[type, length] : shapes) {
    Bytes fragment(length);
    // The record's index shifts the pattern, so bytes taken from a neighbouring record would not
    // match.
    for (size_t i = 0; i < length; ++i) fragment[i] = static_cast<uint8_t>(i * 7 + fragments.size());
    const Bytes header = {type, 3, 1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    stream.insert(stream.end(), header.begin(), header.end());
    stream.insert(stream.end(), fragment.begin(), fragment.end());
    fragments.push_back(std::move(fragment));
  }
  struct Case {
    const char *name;
    size_t chunk;
  } cases[] = {
      {"one byte per receive", 1},
      {"headers cut in the middle", 3},
      {"records cut anywhere", 1000},
      {"4 KiB per receive", 4096},
      {"everything in one receive", SIZE_MAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReaderFixture f;
    f.link.server.maxChunk = c.chunk;
    f.feed(stream);
    for (size_t i = 0; i < fragments.size(); ++i) {
      SCOPED_TRACE(i);
      Record r;
      ASSERT_EQ(f.read(r), 0);
      EXPECT_EQ(r.type, shapes[i].first);
      // With both end iterators given, std::equal also compares the lengths, so a short fragment
      // does not pass as a prefix.
      EXPECT_TRUE(std::equal(r.fragment.begin(), r.fragment.end(), fragments[i].begin(), fragments[i].end()));
    }
    EXPECT_EQ(f.reader.buffered(), 0u);
    // The count has to be checked before the last read below: the buffer is empty by then, so that
    // read must ask the transport again.
    if (c.chunk == SIZE_MAX) {
      EXPECT_EQ(f.link.server.receives, 1u) << "one receive served every record";
    }
    Record r;
    EXPECT_EQ(f.read(r), codes::kSocketReadWait) << "nothing more was sent";
  }
}

TEST(RecordReaderTest, Ssl2HelloIsReadWhole) {
  ReaderFixture f;
  Bytes v2 = {0x80, 9, 1, 3, 1, 0, 3, 0, 0, 0, 16};  // 9 message bytes from byte 2 on
  f.feed(v2);
  Record r;
  ASSERT_EQ(f.read(r, true), 0);
  EXPECT_TRUE(r.v2Hello);
  // The two length bytes are dropped, but the message type that follows them stays in the
  // fragment, which is 9 of the 11 bytes fed.
  EXPECT_EQ(Bytes(r.fragment.begin(), r.fragment.end()), Bytes(v2.begin() + 2, v2.end()));
}

// A finished handshake with the peers' contexts at hand, for application data.
class TrafficTest : public testing::Test {
 protected:
  // Each call replaces both contexts and the link, so a test looping over cases starts each one
  // with new keys and no error left from the case before.
  void connect(const LinkSetup &setup) {
    sides_ = std::make_unique<Sides>(setup);
    ASSERT_TRUE(handshake(client(), server(), link()).ok());
  }
  VLT_SSL_CTX *client() { return sides_->client.get(); }
  VLT_SSL_CTX *server() { return sides_->server.get(); }
  Link &link() { return sides_->link; }
  // Reads once with a buffer of the given size.
  std::pair<int, std::string> readOnce(VLT_SSL_CTX *ctx, int size) {
    std::string buffer(static_cast<size_t>(size), '\0');
    int n = -1;
    const int rc = VLT_SSL_Read(ctx, reinterpret_cast<unsigned char *>(buffer.data()), &n, size);
    // n starts at -1, so a read that fails without setting it gives an empty string next to its
    // return code.
    return {rc, buffer.substr(0, n < 0 ? 0 : static_cast<size_t>(n))};
  }
  int write(VLT_SSL_CTX *ctx, const std::string &data) {
    return VLT_SSL_Write(ctx, reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
  }
  // Queues a protected record from the server as the record layer would.
  void serverRecord(uint8_t type, const Bytes &fragment) {
    // Going below VLT_SSL_Write lets a test send what that call would cut up or not produce, such
    // as alerts, empty records or 16385 bytes of data, still protected with the server's current
    // keys.
    ASSERT_EQ(server()->records.writeRecord(type, fragment), 0);
    ASSERT_EQ(server()->records.flush(), 0);
  }
  std::unique_ptr<Sides> sides_;
};

// The first write is 25 bytes, read as 10 + 10 + 5. The third read has room for 5 more and the
// next record is already queued, but one read does not join data from two records.
TEST_F(TrafficTest, ARecordIsHandedOutAcrossSmallReads) {
  connect(LinkSetup{});
  ASSERT_EQ(write(server(), "0123456789abcdefghijKLMNO"), 0);
  ASSERT_EQ(write(server(), "next"), 0);
  EXPECT_EQ(readOnce(client(), 10), std::make_pair(0, std::string("0123456789")));
  EXPECT_EQ(readOnce(client(), 10), std::make_pair(0, std::string("abcdefghij")));
  EXPECT_EQ(readOnce(client(), 10), std::make_pair(0, std::string("KLMNO"))) << "the rest of the record, no more";
  EXPECT_EQ(readOnce(client(), 10), std::make_pair(0, std::string("next")));
  EXPECT_EQ(readOnce(client(), 10).first, VLT_SSL_ERR_SOCKET_READ_WAIT);
}

// 40000 is 2 * 16347 + 7306. The limit of 16347 leaves 37 bytes below 16384, enough for a 20-byte
// MAC and up to 16 bytes of padding with its length byte.
TEST_F(TrafficTest, LargeWritesAreCutInto16347ByteRecords) {
  connect(LinkSetup{});
  std::string data(40000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  ASSERT_EQ(write(client(), data), 0);
  std::vector<size_t> sizes;
  std::string received;
  for (int i = 0; i < 3; ++i) {
    // The buffer is larger than a record, so the size of each part is set by the record and not by
    // the reader.
    auto [rc, part] = readOnce(server(), 20000);
    ASSERT_EQ(rc, 0);
    sizes.push_back(part.size());
    received += part;
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{16347, 16347, 7306}));
  EXPECT_EQ(received, data);
  for (const WireRecord &r : records(link().toServer.bytes)) {
    EXPECT_LE(r.fragment.size(), 16384u) << "a protected record stays within the limit";
  }
}

TEST_F(TrafficTest, WriteResumesAfterWouldBlockAndPartialSends) {
  connect(LinkSetup{.clientSuites = {10}, .serverSuites = {10}});
  link().client.alternateWouldBlock = true;
  link().client.maxChunk = 1000;
  std::string data(40000, 'q');
  // In a run of equal bytes a piece sent twice could go unseen; a different last byte shows that
  // the data ends where it should.
  data[39999] = 'z';
  int calls = 0;
  // Every retry passes the whole data again, not the remainder. The context remembers how far it
  // got, so the caller has to repeat the same write until it stops returning would-block.
  const int rc = untilDone([&] {
    ++calls;
    return write(client(), data);
  }, 1000);
  ASSERT_EQ(rc, 0);
  // The records come to more than 40000 bytes and a send takes at most 1000, so at least 41 sends
  // are needed, with would-blocks between them.
  EXPECT_GT(calls, 40) << "each would-block came back to the caller";
  std::string received;
  while (received.size() < data.size()) {
    auto [r, part] = readOnce(server(), 65536);
    ASSERT_EQ(r, 0);
    received += part;
  }
  EXPECT_EQ(received, data) << "nothing sent twice, nothing lost";
}

TEST_F(TrafficTest, EmptyRecordsAreSkippedAndAlertsEndTheStream) {
  connect(LinkSetup{});
  serverRecord(kApplicationData, {});
  serverRecord(kApplicationData, {'h', 'i'});
  EXPECT_EQ(readOnce(client(), 10), std::make_pair(0, std::string("hi"))) << "length 0 stays for close_notify";
  ASSERT_EQ(VLT_SSL_Close(server()), 0);
  // Success with length 0 is how the caller learns that the peer has closed, so an empty data
  // record must not be returned in the same way.
  EXPECT_EQ(readOnce(client(), 10), std::make_pair(0, std::string()));
}

// An alert is exactly a level and a description byte, so 3 bytes fail on length before their
// meaning matters. The hello request is well formed, type 0 with an empty body, and is refused
// because no handshake record is accepted at this point.
TEST_F(TrafficTest, OtherRecordsAfterTheHandshakeFail) {
  struct Case {
    const char *name;
    uint8_t type;
    Bytes fragment;
    int code;
  } cases[] = {
      {"fatal alert", kAlert, {2, 40}, VLT_SSL_ERR_ALERT_RECV},
      {"alert of 3 bytes", kAlert, {1, 0, 0}, VLT_SSL_ERR_BAD_LENGTH},
      {"hello request", kHandshake, {0, 0, 0, 0}, VLT_SSL_ERR_UNEXPECTED_MESSAGE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    connect(LinkSetup{});
    serverRecord(c.type, c.fragment);
    EXPECT_EQ(readOnce(client(), 10).first, c.code);
  }
}

// A peer may send 16384 bytes of data in one record; protected, its fragment grows past 16384 by
// the MAC and padding. Fragments up to 2048 bytes over the limit are read; their plaintext must
// still fit in 16384 bytes.
TEST_F(TrafficTest, FullSizeProtectedRecordsAreRead) {
  struct Case {
    const char *name;
    uint8_t minor, option;
    // With AES-128 both 16384 and 16385 bytes come to a fragment of 16416: adding the 20-byte MAC
    // and the length byte gives 16405 or 16406, rounded up to whole 16-byte blocks. The fragment
    // length cannot tell them apart, so the limit on plaintext has to be checked after decryption.
    size_t plaintext;
    int code;
  } cases[] = {
      {"TLS 1.0 RC4-SHA, 16404 bytes", 1, 5, 16384, 0},
      {"SSL 3.0 RC4-MD5, 16400 bytes", 0, 4, 16384, 0},
      {"TLS 1.0 3DES, 16408 bytes", 1, 10, 16384, 0},
      {"TLS 1.0 AES-128, 16416 bytes", 1, 11, 16384, 0},
      {"SSL 3.0 AES-128, 16416 bytes", 0, 11, 16384, 0},
      {"plaintext of 16385 bytes", 1, 11, 16385, VLT_SSL_ERR_BAD_LENGTH},
      {"RC4 plaintext of 16385 bytes", 1, 5, 16385, VLT_SSL_ERR_BAD_LENGTH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    connect(LinkSetup{.versionMinor = c.minor, .clientSuites = {c.option}, .serverSuites = {c.option}});
    std::string data(c.plaintext, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 5);
    serverRecord(kApplicationData, Bytes(data.begin(), data.end()));
    const auto [rc, received] = readOnce(client(), 20000);
    EXPECT_EQ(rc, c.code);
    if (c.code == 0) {
      // Comparing inside EXPECT_TRUE makes a failure report the received length rather than print
      // two 16 KiB strings.
      EXPECT_TRUE(received == data) << received.size() << " bytes received";
    }
  }
}

// 18432 is 16384 + 2048 and also 1152 whole AES blocks, so that record passes the length checks
// and fails only once decrypted. One byte more is refused for its length.
TEST_F(TrafficTest, ProtectedFragmentsOverTheLimitAreRefusedByTheirLength) {
  struct Case {
    const char *name;
    size_t length;
    int code;
  } cases[] = {
      // Read whole and checked: noise fails its MAC.
      {"18432 bytes", 18432, VLT_SSL_ERR_BAD_RECORD_MAC},
      {"18433 bytes", 18433, VLT_SSL_ERR_BAD_LENGTH},
      {"65535 bytes", 65535, VLT_SSL_ERR_BAD_LENGTH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    connect(LinkSetup{.clientSuites = {11}, .serverSuites = {11}});
    // The bytes go straight onto the wire behind the finished handshake, bypassing the server's
    // protection.
    Bytes &wire = link().toClient.bytes;
    const Bytes header = {23, 3, 1, static_cast<uint8_t>(c.length >> 8), static_cast<uint8_t>(c.length)};
    wire.insert(wire.end(), header.begin(), header.end());
    wire.insert(wire.end(), c.length, 0x5A);
    EXPECT_EQ(readOnce(client(), 100).first, c.code);
  }
}

struct TamperCase {
  uint8_t minor;
  uint8_t suiteOption;
};

// GoogleTest finds this overload through the type's namespace and uses it to describe the
// parameter, for example as "3.0 option 10". The int casts matter because a uint8_t would be
// streamed as a character.
void PrintTo(const TamperCase &c, std::ostream *os) { *os << "3." << int(c.minor) << " option " << int(c.suiteOption); }

class TamperTest : public TrafficTest, public testing::WithParamInterface<TamperCase> {};

// Flips one bit of a protected record in transit. In the block before the last, a flipped byte
// lands on the same byte of the last plaintext block: the padding length.
TEST_P(TamperTest, TamperedRecordsFailTheirCheck) {
  const TamperCase c = GetParam();
  const crypto::SuiteParams *suite = crypto::findSuite(suiteForOption(c.suiteOption));
  ASSERT_NE(suite, nullptr);
  const bool block = suite->kind == crypto::CipherKind::Block;
  struct Where {
    const char *name;
    bool paddingLength;
  } places[] = {{"first byte", false}, {"padding length", true}};
  for (const Where &w : places) {
    // Stream suites add no padding, so only the first place applies to them.
    if (w.paddingLength && !block) continue;
    SCOPED_TRACE(w.name);
    connect(LinkSetup{.versionMinor = c.minor, .clientSuites = {c.suiteOption}, .serverSuites = {c.suiteOption}});
    const size_t start = link().toClient.bytes.size();
    ASSERT_EQ(write(server(), std::string(100, 'd')), 0);
    Bytes &wire = link().toClient.bytes;
    // CBC decryption XORs each block with the ciphertext block before it, so going back one block
    // from the last byte reaches the padding length. The other place, start + 5, is the first
    // protected byte after the 5-byte record header.
    const size_t at = w.paddingLength ? wire.size() - 1 - suite->blockSize : start + 5;
    wire[at] ^= 0x80;
    int expected = VLT_SSL_ERR_BAD_RECORD_MAC;
    // 100 bytes of data and a 20-byte MAC are padded to 128, so the length byte is 7 and the flip
    // makes it 135. SSL 3.0 refuses a padding of a block or more with its own code; TLS 1.0
    // reports bad padding just like a bad MAC.
    if (w.paddingLength && c.minor == 0) expected = VLT_SSL_ERR_RECORD_DECRYPT;
    EXPECT_EQ(readOnce(client(), 200).first, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(VersionsAndSuites, TamperTest,
                         testing::Values(TamperCase{0, 10}, TamperCase{1, 10}, TamperCase{0, 11}, TamperCase{1, 11},
                                         TamperCase{1, 5}, TamperCase{0, 4}),
                         [](const testing::TestParamInfo<TamperCase> &i) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them to be unique, hence forms such as Ssl3Option10.
                           return std::string(i.param.minor == 0 ? "Ssl3" : "Tls1") + "Option" +
                                  std::to_string(i.param.suiteOption);
                         });

// Data and MAC make 120 bytes, already a multiple of 8, so the padding length byte needs a further
// block and the fragment grows to 128. This checks the size on the wire, after a real handshake.
TEST_F(TrafficTest, ThreeDesPadsAHundredByteFragmentToOneHundredTwentyEightBytes) {
  connect(LinkSetup{.clientSuites = {10}, .serverSuites = {10}});
  // Taken after the handshake and before the write, so the slice below starts on a record boundary
  // and holds only the new record.
  const size_t start = link().toClient.bytes.size();
  ASSERT_EQ(write(server(), std::string(100, 'p')), 0);
  const std::vector<WireRecord> sent = records(Bytes(link().toClient.bytes.begin() + static_cast<ptrdiff_t>(start),
                                                     link().toClient.bytes.end()));
  ASSERT_EQ(sent.size(), 1u);
  // 100 + 20 (MAC) + 3 padding bytes of value 3 + the length byte 3.
  EXPECT_EQ(sent[0].fragment.size(), 128u);
  EXPECT_EQ(readOnce(client(), 200).second, std::string(100, 'p'));
}

}  // namespace
}  // namespace omk::ssl::test
