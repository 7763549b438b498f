#include "OMKPolicyTable.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "OMKErrorCodes.h"
#include "OMKLogger.h"
#include "OMKUtil.h"
#include "platform/platform.h"

namespace {

// A line is read in pieces of at most this many bytes, the terminator included.
constexpr int kLineBuffer = 1024;
// 30 days of 86400 seconds: the expiry status counts whole days.
constexpr int64_t kExpiringDays = 30;

OMKPolicyTable::TodayFunction g_today = nullptr;

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// strtok over a text: each call skips leading delimiters and returns the token up to the next
// delimiter, which it consumes; nothing once the text is used up.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : m_rest(text) {}
  std::optional<std::string_view> next(std::string_view delimiters) {
    const size_t start = m_rest.find_first_not_of(delimiters);
    if (start == std::string_view::npos) {
      m_rest = {};
      return std::nullopt;
    }
    m_rest.remove_prefix(start);
    const size_t end = m_rest.find_first_of(delimiters);
    const std::string_view token = m_rest.substr(0, end);
    m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
    return token;
  }

 private:
  std::string_view m_rest;
};

void insertLine(std::string_view line, OMKPolicyTable::Table &table) {
  Tokenizer tokens(line);
  const auto key = tokens.next(":");
  const auto name = tokens.next(":");
  if (!key || !name) return;
  const std::string_view trimmedKey = trim(*key);
  const std::string_view trimmedName = trim(*name);
  if (trimmedKey.empty() || trimmedName.empty()) return;
  const auto extra = tokens.next("\n");
  // emplace keeps the first line of a key.
  table.emplace(std::string(trimmedKey),
                OMKPolicyTable::Entry{std::string(trimmedName), extra ? std::string(*extra) : std::string()});
}

// The leading decimal number of a text, as atoi reads it (blanks and a sign first); far too many
// digits saturate instead of overflowing.
int64_t leadingNumber(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (value < 100000000) value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar; months and days outside
// their range carry over as the C library's mktime carries them.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  const int64_t zeroBased = month - 1;
  const int64_t carry = zeroBased >= 0 ? zeroBased / 12 : -((11 - zeroBased) / 12);  // floor
  year += carry;
  const int64_t mm = zeroBased - carry * 12 + 1;  // 1 to 12
  const int64_t y = mm <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (mm > 2 ? mm - 3 : mm + 9) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + (day - 1);
}

}  // namespace

OMKPolicyTable::OMKPolicyTable() : m_errorState(getErrorState()) {
  MethodTrace trace(__FILE__, "OMKPolicyTable::OMKPolicyTable", __LINE__);
  const std::string privatePath = OMKUtil::getPrivatePath();
  // Without a private folder there is no table to read (the path would name a folder of the
  // current directory).
  if (privatePath.empty()) return;
  m_configPath = privatePath + "\\config";
  readFile("policy.tbl", m_policyTable);
  readFile("policy_en.tbl", m_policyEnTable);
  readFile("issuer.tbl", m_issuerTable);
}

int OMKPolicyTable::readFile(const std::string &fileName, Table &table) {
  MethodTrace trace(__FILE__, "OMKPolicyTable::readFile", __LINE__);
  table.clear();
  const std::string path = m_configPath + "\\" + fileName;
  try {
    std::u16string wide;
    if (!platform::ansiToWide(path, wide)) return trace.fail(OMK_ERR_ENCODE_WIDECHAR, "Fail to encode widechar");
  } catch (const std::bad_alloc &) {
    return trace.fail(OMK_ERR_ALLOCATE, OMK_LOG_FATAL, "%s", "Fail to allocate memory");
  }
  platform::File file = platform::File::open(path, "r");
  if (!file) return 0;
  char line[kLineBuffer];
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    insertLine(std::string_view(line, std::strlen(line)), table);
  }
  return 0;
}

void OMKPolicyTable::getPolicyName(const std::string &identifier, std::string &out) const {
  MethodTrace trace(__FILE__, "OMKPolicyTable::getPolicyName", __LINE__);
  const auto it = m_policyTable.find(identifier);
  out = it == m_policyTable.end() ? std::string() : it->second.name;
}

void OMKPolicyTable::getIssuerName(const std::string &commonName, std::string &out) const {
  MethodTrace trace(__FILE__, "OMKPolicyTable::getIssuerName", __LINE__);
  const auto it = m_issuerTable.find(commonName);
  out = it == m_issuerTable.end() ? commonName : it->second.name;
}

int OMKPolicyTable::getValidityStatus(const char *expiry) { return getValidityStatus(expiry, today()); }

int OMKPolicyTable::getValidityStatus(const char *expiry, const OMKDate &today) {
  MethodTrace trace(__FILE__, "OMKPolicyTable::getValidityStatus", __LINE__);
  if (expiry == nullptr || expiry[0] == '\0') return kExpired;
  // Year before the first "-", month after it, day after the second; the time of day plays no
  // part.
  const int64_t year = leadingNumber(expiry);
  const char *monthText = std::strchr(expiry, '-');
  const int64_t month = monthText != nullptr ? leadingNumber(monthText + 1) : 0;
  const char *dayText = monthText != nullptr ? std::strchr(monthText + 1, '-') : nullptr;
  const int64_t day = dayText != nullptr ? leadingNumber(dayText + 1) : 0;
  const int64_t days = daysFromCivil(year, month, day) - daysFromCivil(today.year, today.month, today.day);
  if (days < 0) return kExpired;
  if (days <= kExpiringDays) return kExpiring;
  return kValid;
}

void OMKPolicyTable::setTodayFunction(TodayFunction today) { g_today = today; }

OMKDate OMKPolicyTable::today() {
  if (g_today != nullptr) return g_today();
  const platform::LocalTime now = platform::localTime();
  return OMKDate{now.year, now.month, now.day};
}
