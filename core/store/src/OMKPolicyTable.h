// The display names a certificate list shows: three text tables installed in the private
// folder's "config" folder, read afresh for every listing, and the expiry status of a certificate.
//
// Table files ("policy.tbl", "policy_en.tbl", "issuer.tbl") hold one entry per line:
//   key:display name[:extra]
// split at ":" the way strtok splits (runs of ":" count as one, a leading ":" is ignored). Key and
// display name lose leading and trailing blanks, TABs, CRs and LFs; extra is the rest of the line
// up to its LF, kept as read. Lines with an empty key or name are ignored, and so are lines
// without ":"; the first line of a key wins. Lines are read in pieces of at most 1023 bytes.
#pragma once

#include <map>
#include <string>

#include "OMKErrorState.h"

// A calendar date (month 1 to 12).
struct OMKDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

class OMKPolicyTable {
 public:
  struct Entry {
    std::string name;
    std::string extra;
  };
  using Table = std::map<std::string, Entry, std::less<>>;

  // Expiry status digits.
  enum Validity : int { kValid = 0, kExpiring = 1, kExpired = 2 };

  // configPath = <private folder>\config; loads the three tables (a table that cannot be read
  // stays empty).
  OMKPolicyTable();

  // Clears `table` and loads it from configPath\fileName. A missing file leaves it empty and
  // returns 0; OMK_ERR_ENCODE_WIDECHAR when the path is not valid text, OMK_ERR_ALLOCATE when memory runs out.
  int readFile(const std::string &fileName, Table &table);

  // The display name of a policy identifier, or "" when the table lacks it.
  void getPolicyName(const std::string &identifier, std::string &out) const;
  // The display name of an issuer's common name, or the common name itself.
  void getIssuerName(const std::string &commonName, std::string &out) const;

  // 2 expired before today, 1 expiring within 30 days (today included), 0 later; only the date
  // ("YYYY-MM-DD ...") of the expiry text counts. A certificate without an expiry text is
  // reported expired: nothing shows it is still good.
  static int getValidityStatus(const char *expiry);
  static int getValidityStatus(const char *expiry, const OMKDate &today);

  // The date getValidityStatus counts from: the local date, unless a test fixes it.
  using TodayFunction = OMKDate (*)();
  static void setTodayFunction(TodayFunction today);  // null: the local date again
  static OMKDate today();

  const std::string &configPath() const { return m_configPath; }
  const Table &policyTable() const { return m_policyTable; }
  const Table &policyEnTable() const { return m_policyEnTable; }
  const Table &issuerTable() const { return m_issuerTable; }

 private:
  Table m_policyTable;
  Table m_policyEnTable;  // loaded with the others; no lookup reads it
  Table m_issuerTable;
  std::string m_configPath;
  OMKErrorState *m_errorState;
};
