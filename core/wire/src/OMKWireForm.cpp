/*
 * Joins three texts into one sealed text, splits it back, and adds or strips the kFormField prefix
 * of a body. The parts themselves must not hold kSeparator. What splitSealed and
 * sealedFromFormBody hand out are views into the caller's text, which must outlive them.
 */
#include "OMKWireForm.h"

namespace omk::wire {

bool splitSealed(std::string_view sealed, std::array<std::string_view, 3> &parts) {
  // Writing ; for the separator: a;b;c; splits like a;b;c, but a;b; shrinks to a;b and is refused.
  if (!sealed.empty() && sealed.back() == kSeparator) sealed.remove_suffix(1);
  std::array<std::string_view, 3> found;
  for (size_t i = 0; i < found.size(); ++i) {
    const size_t end = sealed.find(kSeparator);
    const bool last = i + 1 == found.size();
    // Too few parts when a separator is missing before the last; too many when one follows it.
    if (last != (end == std::string_view::npos)) return false;
    found[i] = sealed.substr(0, end);
    if (!last) sealed.remove_prefix(end + 1);
  }
  // Written only on success, so a refused text leaves the caller's array unchanged.
  parts = found;
  return true;
}

std::string joinSealed(std::string_view key, std::string_view payload, std::string_view check) {
  std::string sealed;
  sealed.reserve(key.size() + payload.size() + check.size() + 2);
  sealed.append(key).append(1, kSeparator).append(payload).append(1, kSeparator).append(check);
  return sealed;
}

std::string formBody(std::string_view sealed) {
  std::string body(kFormField);
  body.append(sealed);
  return body;
}

bool sealedFromFormBody(std::string_view body, std::string_view &sealed) {
  if (!body.starts_with(kFormField)) return false;
  sealed = body.substr(kFormField.size());
  return true;
}

}  // namespace omk::wire
