/*
 * Covers the two jobs of OMKPolicyTable: looking up names in table files of the profile's config
 * folder, and rating an expiry date against today. The table tests put their files in place before
 * they construct the object. The date test replaces the function that supplies today and puts the
 * default back at its end, because that setting is static and outlives the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "OMKPolicyTable.h"
#include "machine_profile.h"
#include "store_fixture.h"

namespace {

const std::string kConfig = "C:\\Users\\kim\\AppData\\LocalLow\\Brennic\\.brennic\\config";

void writeTable(const std::string &name, const std::string &content) {
  // ASSERT_TRUE leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_TRUE(omk::fixture::writeFile(kConfig + "\\" + name, omk::test::Bytes(content.begin(), content.end())));
}

TEST(PolicyTable, ReadsTheLineFormat) {
  omk::test::MachineProfile machine;
  // The first piece of 1023 bytes holds the 4 characters "1.9:" and 1019 of the x's, which become
  // the name. The other 481 have no colon and give no entry. The line of p's fills one piece
  // exactly, so "2.0:tail" starts the next piece and is read as a line of its own.
  const std::string longName(1500, 'x');
  writeTable("policy.tbl",
             "# comment without a colon\n"
             "1.1: 개인 범용 \n"
             " \t1.2\t:\tname two\r\n"
             "1.3:name:extra part:more\n"
             ":1.4:leading colon\n"
             "1.5::::runs of colons\n"
             "1.6:   \n"           // blank name
             "1.7\n"               // no name
             "  :name\n"           // blank key
             "1.1:second\n"        // a later line of a key
             "1.9:" + longName + "\n"  // read in pieces of 1023 bytes
             + std::string(1023, 'p') + "2.0:tail\n");
  const OMKPolicyTable tables;
  // Runs of colons act as one separator and leading ones are skipped, but after the name the rest
  // stays whole, as in "extra part:more". Blanks around key and name are trimmed. For the repeated
  // key 1.1 the first line wins.
  const OMKPolicyTable::Table expected = {
      {"1.1", {"개인 범용", ""}},
      {"1.2", {"name two", ""}},
      {"1.3", {"name", "extra part:more"}},
      {"1.4", {"leading colon", ""}},
      {"1.5", {"runs of colons", ""}},
      {"1.9", {longName.substr(0, 1023 - 4), ""}},
      {"2.0", {"tail", ""}},
  };
  // The loop looks only for expected keys, so the size check is what reveals a malformed line that
  // was taken as an entry.
  ASSERT_EQ(tables.policyTable().size(), expected.size());
  for (const auto &[key, entry] : expected) {
    SCOPED_TRACE(key);
    const auto it = tables.policyTable().find(key);
    ASSERT_NE(it, tables.policyTable().end());
    EXPECT_EQ(it->second.name, entry.name);
    EXPECT_EQ(it->second.extra, entry.extra);
  }
  std::string name;
  tables.getPolicyName("1.2", name);
  EXPECT_EQ(name, "name two");
  // A lookup needs the whole key: "1.2.3" does not fall back to "1.2", and the earlier result is
  // replaced by an empty name.
  tables.getPolicyName("1.2.3", name);
  EXPECT_EQ(name, "");
}

TEST(PolicyTable, MissingTablesFallBack) {
  omk::test::MachineProfile machine;
  writeTable("issuer.tbl", "yessignCA Class 2:금융결제원\n");
  const OMKPolicyTable tables;
  EXPECT_TRUE(tables.policyTable().empty());
  EXPECT_TRUE(tables.policyEnTable().empty());
  // The preset shows that a failed policy lookup clears the output. A failed issuer lookup
  // differs: it hands back the name it was asked for.
  std::string name = "preset";
  tables.getPolicyName("1.2.410.200005.1.1.1", name);
  EXPECT_EQ(name, "");
  tables.getIssuerName("yessignCA Class 2", name);
  EXPECT_EQ(name, "금융결제원");
  tables.getIssuerName("Unknown CA", name);
  EXPECT_EQ(name, "Unknown CA");
}

// The injected function takes no arguments, so the date reaches it through this global, which must
// be set before each call.
OMKDate g_fixedToday;
OMKDate fixedToday() { return g_fixedToday; }

TEST(ValidityStatus, CountsWholeDaysFromAnInjectedToday) {
  OMKPolicyTable::setTodayFunction(fixedToday);
  // Status 1 means 0 to 30 days are left, 0 means more, and 2 means expired or no date. From 1
  // March, 31 March is 30 days away and gives 1, while 1 April is 31 and gives 0. The time of day
  // is not counted. From 28 February 2012, the leap day makes 29 March the thirtieth day.
  const struct {
    OMKDate today;
    const char *expiry;
    int status;
  } cases[] = {
      {{2010, 3, 1}, "2010-03-31 10:00:00", 1},
      {{2010, 3, 1}, "2010-04-01 00:00:00", 0},
      {{2010, 3, 1}, "2010-02-28 23:59:59", 2},
      {{2010, 3, 1}, "2010-03-01 00:00:01", 1},  // expires later today
      {{2010, 12, 15}, "2011-01-14 12:00:00", 1},  // 30 days across the year's end
      {{2010, 12, 15}, "2011-01-15 12:00:00", 0},
      {{2012, 2, 28}, "2012-03-29 09:00:00", 1},  // the leap day counts
      {{2012, 2, 28}, "2012-03-30 09:00:00", 0},
      {{2010, 3, 1}, "", 2},  // no expiry: nothing shows it is good
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.expiry) + " from " + std::to_string(c.today.year) + "-" + std::to_string(c.today.month) +
                 "-" + std::to_string(c.today.day));
    g_fixedToday = c.today;
    EXPECT_EQ(OMKPolicyTable::getValidityStatus(c.expiry), c.status);
  }
  OMKPolicyTable::setTodayFunction(nullptr);
  // With the default function back in place, these dates lie so far in the past and the future
  // that the result does not depend on the day of the run.
  EXPECT_EQ(OMKPolicyTable::getValidityStatus("1999-01-01 00:00:00"), 2);
  EXPECT_EQ(OMKPolicyTable::getValidityStatus("9999-01-01 00:00:00"), 0);
}

// The tables shipped in the distribution's config folder, installed as a fresh profile gets them.
TEST(InstalledTables, NameTheKnownPoliciesAndAuthorities) {
  omk::test::MachineProfile machine;
  // A fatal failure inside the helper would only end the helper; this wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(omk::test::installTables(machine));
  const OMKPolicyTable tables;

  const std::pair<const char *, const char *> policies[] = {
      {"1.2.410.200005.1.1.1", "개인 범용"},      {"1.2.410.200005.1.1.2", "법인 용도제한"},
      {"1.2.410.200005.1.1.4", "은행/보험용 개인"}, {"1.2.410.200005.1.1.5", "법인 범용"},
      {"1.2.410.200004.5.1.1.5", "범용 개인"},    {"1.2.410.200004.5.1.1.7", "범용 법인"},
      {"1.2.410.200004.5.1.1.9", "증권/보험용 개인"}, {"1.2.410.200004.5.2.1.1", "법인"},
      {"1.2.410.200004.5.2.1.2", "범용 개인"},    {"1.2.410.200004.5.2.1.7.1", "은행/보험용"},
      {"1.2.410.200004.5.3.1.1", "기관/단체"},    {"1.2.410.200004.5.3.1.2", "법인"},
      {"1.2.410.200004.5.3.1.9", "개인"},         {"1.2.410.200004.5.4.1.1", "범용 개인"},
      {"1.2.410.200004.5.4.1.2", "범용 법인"},    {"1.2.410.200012.1.1.1", "개인 범용"},
      {"1.2.410.200012.1.1.3", "법인 범용"},      {"1.2.410.100001.2.1.1", "전자관인"},
      {"1.2.410.100001.2.1.2", "컴퓨터용"},       {"1.2.410.100001.2.2.1", "공무원 개인"},
  };
  // Equal sizes together with the loop below show that the installed table holds these policies
  // and no others.
  EXPECT_EQ(tables.policyTable().size(), std::size(policies));
  for (const auto &[oid, name] : policies) {
    SCOPED_TRACE(oid);
    std::string shown;
    tables.getPolicyName(oid, shown);
    EXPECT_EQ(shown, name);
    // For the English table only the presence of a nonempty name is required, not its wording.
    const auto english = tables.policyEnTable().find(oid);
    ASSERT_NE(english, tables.policyEnTable().end());
    EXPECT_FALSE(english->second.name.empty());
  }
  EXPECT_EQ(tables.policyEnTable().size(), std::size(policies));

  for (const std::string &authority : omk::fixture::npkiAuthorities()) {
    SCOPED_TRACE(authority);
    const std::string commonName = authority + "CA Class 2";
    std::string shown;
    tables.getIssuerName(commonName, shown);
    // An unknown issuer comes back unchanged, so a different text shows that the table has an
    // entry for it.
    EXPECT_NE(shown, commonName);
  }
  std::string shown;
  tables.getIssuerName("GPKI Test CA", shown);
  EXPECT_NE(shown, "GPKI Test CA");
}

}  // namespace
