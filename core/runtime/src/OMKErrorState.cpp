#include "OMKErrorState.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

struct CodeText {
  int code;
  const char *text;
};

// The core's codes and their texts, in ascending order. Codes of groups 0 to 11 that are missing
// here read "Undefined Error".
constexpr CodeText kCodeTexts[] = {
    {450001, "Invalid input parameter"},
    {450002, "Fail to allocate memory"},
    {450003, "Fail to encode multibyte"},
    {450004, "Fail to encode widechar"},
    {450005, "Invalid secure input"},
    {450006, "The password do not equal"},
    {450007, "The password format is invalid"},
    {450101, "Fail to sign"},
    {450102, "Fail to get PKCS12"},
    {450103, "Fail to send secure request"},
    {450104, "Fail to set hashcode"},
    {450105, "Fail to make hashcode"},
    {450107, "Fail copy from resource file"},
    {450201, "Fail to set hashcode"},
    {450202, "Fail to send secure request"},
    {450203, "Fail to get PKCS12"},
    {450204, "Fail to get PKCS12 password"},
    {450205, "Fail to set PKCS12"},
    {450206, "Fail to make hashcode"},
    {450301, "Fail to sign"},
    {450302, "Fail to get PKCS12"},
    {450303, "Fail to send secure request"},
    {450304, "Fail to make authentication code"},
    {450305, "Fail to get error code"},
    {450306, "Fail to make hashcode"},
    {450307, "Fail to set hashcode"},
    {450401, "Fail to send secure request"},
    {450402, "Fail to make authentication code"},
    {450403, "Fail to get PKCS12"},
    {450404, "Fail to get PKCS12 password"},
    {450405, "Fail to set PKCS12"},
    {450406, "Fail to make hashcode"},
    {450407, "Fail to set hashcode"},
    {450501, "Fail to get media list"},
    {450502, "Fail to get certificate"},
    {450503, "Fail to get certificate list"},
    {450504, "Fail to save certificate"},
    {450601, "Fail to set certificate der"},
    {450602, "Fail to set key der"},
    {450603, "Fail to initialize"},
    {450604, "Fail to extract certificate"},
    {450605, "Fail to encode utf-8"},
    {450701, "Fail to get media list"},
    {450702, "Fail to get certificate"},
    {450703, "Fail to get certificate list"},
    {450801, "Fail to get USB list"},
    {450802, "Fail to get NPKI path"},
    {450803, "Fail to set file full path"},
    {450804, "Fail to scan directory"},
    {450805, "Fail to read certificate and key"},
    {450806, "Fail to create media list"},
    {450807, "Fail to create certificate list"},
    {450810, "Fail to extract RDN"},
    {450811, "Fail to read file"},
    {450812, "No certificate DER data"},
    {450813, "Need sign certificate and key"},
    {450814, "Fail to initialize certificate"},
    {450815, "Fail to get certificate"},
    {450816, "Fail to get certificate install path"},
    {450817, "Fail to delete certificate and key"},
    {450818, "Fail to remove directory"},
    {450819, "Fail to make directory"},
    {450820, "Fail to save certificate and key"},
    {450821, "Fail to save file"},
    {450822, "Fail to delete file"},
    {450823, "Fail to get GPKI path"},
    {450901, "Fail to scan directory"},
    {450902, "Fail to get system directory"},
    {450903, "Fail to open directory"},
    {450904, "Fail to stat file"},
    {450905, "Fail to make directory"},
    {450906, "Fail to remove directory"},
    {450907, "Invalid resource file path"},
    {450908, "Fail to copy file"},
    {450909, "Fail to fread buffer"},
    {451001, "Fail to set attribute"},
    {451002, "Fail to stat file"},
    {451101, "Fail to initialize"},
    {451102, "Fail to make directory"},
};

static_assert(std::is_sorted(std::begin(kCodeTexts), std::end(kCodeTexts),
                             [](const CodeText &a, const CodeText &b) { return a.code < b.code; }));

constexpr int kCodeBase = 450000;
constexpr int kLastGroup = 11;

}  // namespace

OMKErrorState *getErrorState() {
  // Never destroyed: objects that outlive main may still record errors.
  static OMKErrorState *const state = new OMKErrorState;
  return state;
}

int setError(OMKErrorState *state, int code) { return setError(state, code, errorMessageOf(code)); }

int setError(OMKErrorState *state, int code, const char *text) {
  if (state == nullptr) return 0;
  const char *message = text != nullptr ? text : "";
  state->codeHistory += std::to_string(code);
  state->codeHistory += '\n';
  state->lastCode = code;
  state->messageHistory += message;
  state->messageHistory += '\n';
  state->lastMessage = message;
  return 0;
}

const char *errorMessageOf(int code) {
  // The group is taken toward zero, so 449901 to 449999 fall in group 0 with the core's codes.
  const long long group = (static_cast<long long>(code) - kCodeBase) / 100;
  if (group < 0) return "KIX Error";
  if (group > kLastGroup) return "Undefined Error";
  const auto it = std::lower_bound(std::begin(kCodeTexts), std::end(kCodeTexts), code,
                                   [](const CodeText &entry, int c) { return entry.code < c; });
  if (it != std::end(kCodeTexts) && it->code == code) return it->text;
  return "Undefined Error";
}
