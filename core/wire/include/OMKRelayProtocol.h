// The relay protocol as both ends speak it: the relay's paths, the fields of a sealed request and
// of its answer, the request types, the signed text of an upload and the relay's result codes.
// The client, the relay and the fuzz targets take them from here alone.
#pragma once

#include <cstddef>
#include <string_view>

namespace omk::wire {

// Paths below the relay's address; a page may give them an extension (".jsp": "/OMKService.jsp").
inline constexpr std::string_view kServicePath = "/OMKService";
inline constexpr std::string_view kServerCertificatePath = "/OMKServerCertificate";

// Request types, sent in field 0 as decimal text.
inline constexpr int kUploadRequest = 0;
inline constexpr int kDownloadRequest = 3;
inline constexpr std::string_view kUploadRequestText = "0";
inline constexpr std::string_view kDownloadRequestText = "3";

// Fields of a request.
inline constexpr int kRequestFieldCount = 5;
inline constexpr int kFieldType = 0;
inline constexpr int kFieldHashCode = 2;
inline constexpr int kFieldPkcs12 = 3;      // upload
inline constexpr int kFieldSignedData = 4;  // upload
// Fields of an answer.
inline constexpr int kFieldResultPkcs12 = 2;  // download
inline constexpr int kFieldResultCode = 3;
inline constexpr int kFieldResultMessage = 4;

// An upload signs the signer's subject name, cut to this many bytes.
inline constexpr std::size_t kMaxSignText = 255;

// Result codes the relay puts in the answer's result field, with its message. 0 is success; the
// others lie outside every range the client itself uses (core, envelope, toolkit, SSL), so a page
// can tell the relay's refusals from local failures.
enum RelayResult : int {
  kResultOk = 0,
  kResultUnknownType = 470001,
  kResultBadHashCode = 470002,
  kResultNoCertificate = 470003,
  kResultFieldTooLarge = 470004,
  kResultBadSignature = 470005,
  kResultSignerMismatch = 470006,
  kResultCodeInUse = 470007,
  kResultNotFound = 470008,
  kResultTooManyFailures = 470009,
  kResultStoreUnavailable = 470010,  // try again later
  kResultDamagedItem = 470011,
  kResultTooManyUploads = 470012,  // try again later
};

}  // namespace omk::wire
