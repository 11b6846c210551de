/*
 * Pins the exact text of the SQL scope conditions, the splitting and joining of job paths, and the
 * cleaning of text for file names. The functions are called directly with literal input, so no
 * database is needed.
 */
#include <gtest/gtest.h>

#include "document/thedocumentsql.h"

TEST(ScopeFilter, WrittenConditions) {
  // An id of 0 means none is given, and its column is then tested with IS NULL.
  EXPECT_EQ(BuildScopeFilter(0, 0, 0, 0),
            "(SeasonID IS NULL AND WorkspaceID IS NULL AND AccountID IS NULL) AND JobID IS NULL");
  EXPECT_EQ(BuildScopeFilter(0, 0, 0, 9),
            "(SeasonID IS NULL AND WorkspaceID IS NULL AND AccountID IS NULL) AND JobID IS NULL OR JobID=9");
  // Season 3 and account 7 give four pairings, each id either matching or NULL. AND binds tighter
  // than OR, so the trailing JobID=12 accepts that job's rows whatever their scope; a caller
  // adding another AND must put the whole filter in parentheses.
  EXPECT_EQ(
      BuildScopeFilter(3, 0, 7, 12),
      "(((SeasonID=3 AND AccountID=7) OR (SeasonID IS NULL AND AccountID IS NULL) OR (SeasonID=3 AND "
      "AccountID IS "
      "NULL) OR (SeasonID IS NULL AND AccountID=7)) AND WorkspaceID IS NULL) AND JobID IS NULL OR JobID=12");
  EXPECT_EQ(BuildScopeFilter(0, 4, 0, 0),
            "(SeasonID IS NULL AND (WorkspaceID=4 OR WorkspaceID IS NULL) AND AccountID IS NULL) AND JobID "
            "IS NULL");
}

TEST(ScopeFilter, ExactScope) {
  EXPECT_EQ(BuildExactScope(true, false, true, false), "SeasonID=? AND WorkspaceID IS NULL AND AccountID=?");
  EXPECT_EQ(BuildExactScope(false, false, false, true),
            "SeasonID IS NULL AND WorkspaceID IS NULL AND AccountID IS NULL AND JobID=?");
}

TEST(JobPath, ParseAndBuild) {
  struct Case {
    const char16_t* path;
    const char16_t* name;
    const char16_t* key;
  };
  // The part after the last colon is a key only when it has eight characters. Thus Team: A keeps
  // its own colon, while the four characters of AB12 stay in the name.
  const Case cases[] = {
      {u"SQL:Spring:AB12CD34", u"Spring", u"AB12CD34"},
      {u"SQL:Team: A:AB12CD34", u"Team: A", u"AB12CD34"},
      {u"SQL:Spring:AB12", u"Spring:AB12", u""},
      {u"Spring:AB12CD34", u"Spring", u"AB12CD34"},
      {u"SQL::ABCDEFGH", u"", u"ABCDEFGH"},
  };
  for (const Case& c : cases) {
    CString name, key;
    ParseJobPath(c.path, name, key);
    EXPECT_EQ(name, CString(c.name)) << CStringToUtf8(c.path);
    EXPECT_EQ(key, CString(c.key)) << CStringToUtf8(c.path);
  }
  // Building does not check the key's length, so this path would parse back as the name
  // Spring:AB12 with no key.
  EXPECT_EQ(BuildJobPath(u"Spring", u"AB12"), CString(u"SQL:Spring:AB12"));
  EXPECT_EQ(BuildJobPath(u"Spring", u""), CString(u"SQL:Spring"));
}

TEST(FileSafeText, SeparatorsAndClimbingOut) {
  // Dots are replaced when they are the whole text, as in . and .., but kept inside v1..2.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"2024/25: Smith?", u"2024_25_ Smith_"},
      {u"a\\b|c<d>e*f\"g", u"a_b_c_d_e_f_g"},
      {u"..", u"__"},
      {u".", u"_"},
      {u"v1..2", u"v1..2"},
      {u"", u""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MakeFileSafeText(in), CString(out)) << CStringToUtf8(in);
}
