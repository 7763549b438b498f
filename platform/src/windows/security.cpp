// The integrity level of the process token.
#include "platform/security.h"

#include <vector>

#include "wide.h"

namespace platform {

bool processIntegrityLevel(uint32_t &rid) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const detail::Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
  // The call without a buffer is expected to fail; what counts is the size it reports.
  if (size == 0) return false;
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) return false;
  const auto *label = reinterpret_cast<const TOKEN_MANDATORY_LABEL *>(buffer.data());
  // The SID lies inside buffer, so it is valid only while buffer lives.
  PSID sid = label->Label.Sid;
  if (sid == nullptr || !::IsValidSid(sid)) return false;
  const UCHAR count = *::GetSidSubAuthorityCount(sid);
  if (count == 0) return false;
  // The level is the last sub-authority: S-1-16-8192, medium, has a count of 1, so index 0 gives
  // 8192.
  rid = static_cast<uint32_t>(*::GetSidSubAuthority(sid, count - 1u));
  return true;
}

}  // namespace platform
