// Result codes of the SSL library. 0 is success; 39100 to 39149 are alert descriptions offset by
// 39100, which the server sends as fatal alerts.
#pragma once

namespace omk::ssl::codes {

constexpr int kOk = 0;
constexpr int kInvalidInput = 39001;
constexpr int kInternal = 39002;
constexpr int kMallocFailed = 39003;
constexpr int kSocketReadFailed = 39010;
constexpr int kSocketWriteFailed = 39011;
constexpr int kSocketClosed = 39012;
constexpr int kSocketReadWait = 39013;
constexpr int kSocketWriteWait = 39014;
constexpr int kUnknownState = 39020;
constexpr int kUnknownCipher = 39021;
constexpr int kUnknownHash = 39022;
constexpr int kUnknownSignType = 39023;
constexpr int kUnknownCipherSuites = 39024;
constexpr int kBadLength = 39030;
constexpr int kBadProtocolVersion = 39031;
constexpr int kBadCert = 39032;
constexpr int kNoCipherSuites = 39060;
constexpr int kNoCompressionMethods = 39061;
constexpr int kNoCipherSuiteMatch = 39062;
constexpr int kNoCompressionMethodMatch = 39063;
constexpr int kNoSelfCertificate = 39064;
constexpr int kNoPeerCertificate = 39065;
constexpr int kCloseNotify = 39100;
constexpr int kUnexpectedMessage = 39110;
constexpr int kBadRecordMac = 39120;
constexpr int kDecompressionFailure = 39130;
constexpr int kHandshakeFailure = 39140;
constexpr int kNoCertificate = 39141;
constexpr int kBadCertificate = 39142;
constexpr int kUnsupportedCertificate = 39143;
constexpr int kCertificateRevoked = 39144;
constexpr int kCertificateExpired = 39145;
constexpr int kCertificateUnknown = 39146;
constexpr int kIllegalParameter = 39147;
constexpr int kAlertReceived = 39150;
constexpr int kAlertSent = 39151;
constexpr int kRecordEncryptFailed = 39160;
constexpr int kRecordDecryptFailed = 39161;
constexpr int kCryptoLibFailed = 39170;
constexpr int kPkcs1LibFailed = 39171;
constexpr int kNoCallback = 39200;
constexpr int kVerifyCertificateFailed = 39201;
constexpr int kGetSelfCertificateFailed = 39202;
constexpr int kGetUrlCertificateFailed = 39203;
constexpr int kComputeSignatureFailed = 39204;
constexpr int kVerifySignatureFailed = 39205;
constexpr int kEncryptMessageFailed = 39206;
constexpr int kDecryptMessageFailed = 39207;
constexpr int kGetCaDnListFailed = 39208;
constexpr int kCreateSessionFailed = 39209;
constexpr int kReadSessionFailed = 39210;
constexpr int kWriteSessionFailed = 39211;
constexpr int kDeleteSessionFailed = 39212;
constexpr int kGetKeyPairFailed = 39215;
constexpr int kGetRandomFailed = 39217;

}  // namespace omk::ssl::codes
