#include "failure.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "OMKErrorCodes.h"
#include "OMKICoreError.h"
#include "OMKRelayProtocol.h"
#include "OMKSecureInput.h"
#include "VortaAcError.h"
#include "VortaAcPKI.h"
#include "commands.h"

namespace ommica {
namespace {

struct CodeEntry {
  int code;
  int status;
  const char *words;  // null: the recorded text, or "error" when that is only the table's generic one
  bool step;          // says only that a step failed because of the code before it
};

// Every code the command line words itself. Codes of the core by name, the toolkits' by theirs.
constexpr CodeEntry kCodes[] = {
    {OMKSecureInput::kMalformed, kRefused, "the secure text cannot be decoded", false},
    {OMK_ERR_INVALID_PARAMETER, kRefused, "invalid input", false},
    {OMK_ERR_ALLOCATE, kInternal, "out of memory", false},
    {OMK_ERR_ENCODE_MULTIBYTE, kInternal, "a text cannot be converted", false},
    {OMK_ERR_ENCODE_WIDECHAR, kInternal, "a text cannot be converted", false},
    {OMK_ERR_INVALID_SECURE_INPUT, kRefused, "not a valid secure text", false},
    {OMK_ERR_PASSWORD_NOT_EQUAL, kRefused, "the passwords differ", false},
    {OMK_ERR_PASSWORD_FORMAT, kRefused, "the password does not follow the password rules", false},
    {OMK_ERR_INTERNAL, kInternal, "internal error", false},
    {OMK_ERR_UPLOAD_SIGN, kInternal, "cannot sign with the key", true},
    {OMK_ERR_UPLOAD_GET_PKCS12, kInternal, "cannot pack the certificate", true},
    {OMK_ERR_UPLOAD_SEND_REQUEST, kNetwork, "no answer from the relay", true},
    {OMK_ERR_UPLOAD_INIT_CHANNEL, kNetwork, "cannot reach the relay or trust its certificate", true},
    {OMK_ERR_DOWNLOAD_SEND_REQUEST, kNetwork, "no answer from the relay", true},
    {OMK_ERR_DOWNLOAD_GET_PKCS12, kNetwork, "the relay sent no certificate", true},
    {OMK_ERR_DOWNLOAD_SET_PKCS12, kInternal, "cannot open the certificate the relay sent", true},
    {OMK_ERR_DOWNLOAD_INIT_CHANNEL, kNetwork, "cannot reach the relay or trust its certificate", true},
    {OMK_ERR_SERVICE_MEDIA_LIST, kInternal, "cannot list the media", true},
    {OMK_ERR_SERVICE_GET_CERTIFICATE, kNotFound, "no such certificate", false},
    {OMK_ERR_SERVICE_CERTIFICATE_LIST, kInternal, "cannot list the certificates", true},
    {OMK_ERR_SERVICE_SAVE_CERTIFICATE, kIoError, "cannot save the certificate", true},
    {OMK_ERR_CERT_SET_CERTIFICATE_DER, kRefused, "not a valid certificate", true},
    {OMK_ERR_CERT_SET_KEY_DER, kInternal, "cannot store the key", true},
    {OMK_ERR_CERT_INITIALIZE, kRefused, "not a valid certificate set", true},
    {OMK_ERR_CERT_EXTRACT, kRefused, "not a valid certificate", true},
    {OMK_ERR_STORE_NPKI_PATH, kNotFound, "no such medium or certificate folder", false},
    {OMK_ERR_STORE_READ_CERTIFICATE_AND_KEY, kIoError, "cannot read the certificate and key", true},
    {OMK_ERR_STORE_READ_FILE, kIoError, "cannot read a file", true},
    {OMK_ERR_STORE_NO_CERTIFICATE_DER, kNotFound, "no signing certificate", false},
    {OMK_ERR_STORE_NEED_SIGN_PAIR, kNotFound, "no signing key", false},
    {OMK_ERR_STORE_INIT_CERTIFICATE, kRefused, "not a valid certificate set", true},
    {OMK_ERR_STORE_GET_CERTIFICATE, kInternal, "cannot look the certificate up", true},
    {OMK_ERR_STORE_INSTALL_PATH, kRefused, "no folder for the certificate on the medium", true},
    {OMK_ERR_STORE_DELETE_CERTIFICATE, kIoError, "cannot delete the stored copy", true},
    {OMK_ERR_STORE_REMOVE_DIRECTORY, kIoError, "cannot remove the folder", false},
    {OMK_ERR_STORE_MAKE_DIRECTORY, kIoError, "cannot make the folder", false},
    {OMK_ERR_STORE_SAVE_CERTIFICATE, kIoError, "cannot write the certificate and key", true},
    {OMK_ERR_STORE_SAVE_FILE, kIoError, "cannot write a file", true},
    {OMK_ERR_STORE_DELETE_FILE, kIoError, "cannot delete a file", false},
    {OMK_ERR_STORE_GPKI_PATH, kNotFound, "no GPKI folder", false},
    {OMK_ERR_FS_SYSTEM_DIRECTORY, kInternal, "no system folder", false},
    {OMK_ERR_FS_OPEN_DIRECTORY, kNotFound, "cannot open the folder", false},
    {OMK_ERR_FS_STAT_FILE, kNotFound, "no such file or folder", false},
    {OMK_ERR_FS_MAKE_DIRECTORY, kIoError, "cannot make the folder", false},
    {OMK_ERR_FS_REMOVE_DIRECTORY, kIoError, "cannot remove the folder", false},
    {OMK_ERR_FS_COPY_FILE, kIoError, "cannot copy a file", false},
    {OMK_ERR_FS_READ_BUFFER, kIoError, "cannot read a file", false},
    {OMK_ERR_FILE_STAT, kNotFound, "no such file or folder", false},
    {OMK_ERR_LOG_MAKE_DIRECTORY, kIoError, "cannot make the private folder", false},
    {VLT_ERR_IO_NO_MEMORY, kInternal, "out of memory", false},
    {VLT_ERR_IO_TOO_LONG, kRefused, "too large", false},
    {VLT_ERR_IO_BAD_HEX, kRefused, "not a hex text", false},
    {VLT_ERR_IO_NOT_FOUND, kNotFound, "no such file", false},
    {VLT_ERR_IO_OPEN, kIoError, "cannot open the file", false},
    {VLT_ERR_IO_READ, kIoError, "cannot read the file", false},
    {VLT_ERR_IO_WRITE, kIoError, "cannot write the file", false},
    {VLT_ERR_IO_BAD_PATH, kRefused, "not a path this machine has", false},
    {VLT_ERR_IO_SOCKET, kNetwork, "network failure", false},
    {VLT_ERR_IO_TIMEOUT, kNetwork, "no answer in time", false},
    {VLT_ERR_PKI_NO_MEMORY, kInternal, "out of memory", false},
    {VLT_ERR_PKI_UNSUPPORTED_ALGORITHM, kRefused, "an algorithm this system does not offer", false},
    {VLT_ERR_PKI_BAD_ENCODING, kRefused, "damaged certificate or key", false},
    {VLT_ERR_PKI_BAD_PASSWORD, kWrongPassword, "wrong password", false},
    {VLT_ERR_PKI_BAD_KEY, kRefused, "unusable key", false},
    {VLT_ERR_PKI_BAD_CERTIFICATE, kRefused, "not a certificate", false},
    {VLT_ERR_PKI_PATH_UNTRUSTED, kNetwork, "the relay's certificate is not trusted", false},
    {VLT_ERR_PKI_PATH_EXPIRED, kNetwork, "the relay's certificate has expired", false},
    {VLT_ERR_PKI_PFX_MAC, kWrongPassword, "wrong password", false},
    // The relay's store is down for a moment: a condition of the relay, worth trying again, not a
    // refusal of this certificate. Its own words stand.
    {omk::wire::kResultStoreUnavailable, kNetwork, nullptr, false},
};

// The SSL library's codes and the envelope's statuses: the relay could not be reached or spoke
// something else.
constexpr int kFirstSslCode = 39001;
constexpr int kLastSslCode = 39217;
constexpr int kFirstEnvelopeStatus = 410000;
constexpr int kLastEnvelopeStatus = 410099;
// The core's own codes; a code outside them that came with a text of its own is the relay's answer.
constexpr int kFirstCoreCode = 450000;
constexpr int kLastCoreCode = 451199;

bool isGenericText(const std::string &text) { return text.empty() || text == "KIX Error" || text == "Undefined Error"; }

bool isRelayAnswer(const RecordedError &error) {
  return (error.code < kFirstCoreCode || error.code > kLastCoreCode) && !isGenericText(error.text);
}

const CodeEntry *entryOf(int code) {
  const auto it = std::find_if(std::begin(kCodes), std::end(kCodes), [&](const CodeEntry &e) { return e.code == code; });
  return it == std::end(kCodes) ? nullptr : &*it;
}

bool isStep(int code) {
  const CodeEntry *entry = entryOf(code);
  return entry != nullptr && entry->step;
}

// Codes a listing records on its way (a missing tree, a folder that did not read) and that the
// failure of a later step does not stem from.
bool isListingNote(int code) {
  return code == OMK_ERR_STORE_NPKI_LIST || code == OMK_ERR_STORE_GPKI_LIST ||
         code == OMK_ERR_STORE_SET_FULL_PATH || code == OMK_ERR_STORE_SCAN_DIRECTORY;
}

bool isTransportDetail(const RecordedError &error) {
  const bool transportCode = error.code == VLT_ERR_IO_SOCKET || error.code == VLT_ERR_IO_TIMEOUT ||
                             (error.code >= kFirstSslCode && error.code <= kLastSslCode);
  return transportCode && !isGenericText(error.text);
}

std::string wordsOf(const RecordedError &error) {
  if (const CodeEntry *entry = entryOf(error.code); entry != nullptr && entry->words != nullptr) return entry->words;
  if (error.code >= kFirstSslCode && error.code <= kLastSslCode) return "SSL failure";
  if (error.code >= kFirstEnvelopeStatus && error.code <= kLastEnvelopeStatus) return "the relay's answer cannot be opened";
  if (!isGenericText(error.text)) return error.text;
  return "error";
}

std::vector<std::string> linesOf(const char *text) {
  std::vector<std::string> lines;
  std::string_view rest = text != nullptr ? text : "";
  for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
    lines.emplace_back(rest.substr(0, end));
  }
  return lines;
}

}  // namespace

std::string Cause::text() const { return words + " (" + std::to_string(code) + ")"; }

int statusOfCode(int code) {
  if (const CodeEntry *entry = entryOf(code)) return entry->status;
  if (code >= kFirstSslCode && code <= kLastSslCode) return kNetwork;
  if (code >= kFirstEnvelopeStatus && code <= kLastEnvelopeStatus) return kNetwork;
  return kInternal;
}

Cause causeOf(const std::vector<RecordedError> &recorded, int result) {
  std::vector<RecordedError> chain = recorded;
  if (chain.empty() || chain.back().code != result) chain.push_back({result, ""});
  // Walk inward over the step codes; the first code that is not one is the cause, unless it is a
  // note of a listing that ran before the step (then the innermost step code stands).
  size_t at = chain.size() - 1;
  while (at > 0 && isStep(chain[at].code)) --at;
  // The transport's words for a failed exchange (refused, timed out, TLS, HTTP status) say which
  // way the step failed; the step's code stays the one shown. A known cause inside them (an
  // untrusted certificate under the TLS failure) says more and stands.
  if (isTransportDetail(chain[at]) && at + 1 < chain.size()) {
    if (at > 0 && entryOf(chain[at - 1].code) != nullptr) {
      --at;
    } else {
      const RecordedError &step = chain[at + 1];
      return {wordsOf(step) + ": " + chain[at].text, step.code, kNetwork};
    }
  }
  if (isListingNote(chain[at].code) && at + 1 < chain.size()) ++at;
  const RecordedError &cause = chain[at];
  int status = statusOfCode(cause.code);
  if (status == kInternal && entryOf(cause.code) == nullptr && isRelayAnswer(cause)) status = kRefused;
  return {wordsOf(cause), cause.code, status};
}

CoreFailure::CoreFailure() { OMKICoreError().resetError(); }

std::vector<RecordedError> CoreFailure::chain() const {
  OMKICoreError error;
  char *codes = nullptr;
  char *texts = nullptr;
  error.getDetailErrorCode(&codes);
  error.getDetailErrorMessage(&texts);
  const std::vector<std::string> codeLines = linesOf(codes);
  const std::vector<std::string> textLines = linesOf(texts);
  std::free(codes);
  std::free(texts);
  // The texts start at the reset; the codes reach further back. A relay's message can hold a line
  // end of its own, so the count is taken from the shorter side.
  const size_t count = std::min(codeLines.size(), textLines.size());
  std::vector<RecordedError> chain;
  for (size_t i = 0; i < count; ++i) {
    RecordedError entry;
    entry.code = std::atoi(codeLines[codeLines.size() - count + i].c_str());
    entry.text = textLines[textLines.size() - count + i];
    chain.push_back(std::move(entry));
  }
  return chain;
}

int CoreFailure::report(const char *command, const std::string &doing, int result) const {
  const Cause found = cause(result);
  return fail(command, doing + ": " + found.text(), found.status);
}

int fail(const char *command, const std::string &message, int status) {
  std::fprintf(stderr, "ommica %s: %s\n", command, message.c_str());
  return status;
}

}  // namespace ommica
