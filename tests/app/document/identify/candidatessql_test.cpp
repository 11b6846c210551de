// The candidates of an identification in the job database: the iterator over a result, and the
// subjects, families and folders that the customer's texts find.
#include <gtest/gtest.h>

#include <algorithm>

#include "identifyfixture.h"

namespace {

using Iterator = CTheDocumentSQL::CMyOrderItemIdentifyIterator;

// Feeds the iterator literal rows from plain SELECT statements, so each test decides the exact
// ids, NULLs and column counts without storing anything.
class IdentifyIteratorTest : public IdentifySqlTest {
 protected:
  // An iterator of subjects over the rows of a plain statement, with the subject formats.
  std::unique_ptr<Iterator> Over(const std::string& select) {
    // The iterator receives both the result and the statement that produced it, so nothing the
    // later walk reads stays behind in this function.
    auto statement = server->Prepare(select);
    auto result = statement->Execute();
    // The first column is the id; each later column goes into the format at the same position. The
    // row 7, Smith, John, 1234, 5B therefore reads "Smith, John (1234) [5B]".
    return std::make_unique<Iterator>(OBJECT_KIND_SUBJECT, std::move(result),
                                      std::vector<CString>{u"%,", u"%", u"(%)", u"[%]"},
                                      std::move(statement));
  }
};

TEST_F(IdentifyIteratorTest, EmptyResultAndEmptyIterator) {
  // WHERE FALSE yields a result that has columns but no rows, unlike the default-constructed
  // iterator below, which has no result at all. Both must answer with an empty object and an empty
  // description, and a further Next after the end must still return false.
  auto empty = Over("SELECT 1,'a' FROM DUAL WHERE FALSE");
  EXPECT_FALSE(empty->Next());
  EXPECT_EQ(empty->Current(), CTypedObjectID());
  EXPECT_EQ(empty->Description(), u"");
  EXPECT_FALSE(empty->Next());
  Iterator none;
  EXPECT_FALSE(none.Next());
  EXPECT_EQ(none.Current().kind, OBJECT_KIND_NONE);
  EXPECT_EQ(none.Description(), u"");
}

TEST_F(IdentifyIteratorTest, DescriptionsKindsAndTheRepeatedCandidate) {
  // A NULL column drops its whole format, punctuation included: row 8 reads "Ann [6A]" without a
  // comma or empty brackets, and row 9 has an empty description. The row with id 0 is still
  // returned once, with kind 0, an empty id and its own text. The rows with 10 and 11 are not
  // reached.
  auto it = Over(
      "SELECT 7,'Smith','John','1234','5B' UNION ALL SELECT 8,NULL,'Ann',NULL,'6A' UNION ALL SELECT "
      "9,NULL,NULL,"
      "NULL,NULL UNION ALL SELECT 0,'Zero',NULL,NULL,NULL UNION ALL SELECT NULL,'Null',NULL,NULL,NULL UNION "
      "ALL "
      "SELECT 10,'Ten',NULL,NULL,NULL UNION ALL SELECT 10,'Again',NULL,NULL,NULL UNION ALL SELECT "
      "11,'Late',NULL,"
      "NULL,NULL");
  // An id of 0 or NULL is no candidate; NULL after 0 repeats it and ends the walk there.
  EXPECT_EQ(Walk(*it), "2/7:Smith, John (1234) [5B]|2/8:Ann [6A]|2/9:|0/:Zero,");
  // Once Next has returned false, the last candidate is no longer readable.
  EXPECT_EQ(it->Current(), CTypedObjectID());
  EXPECT_EQ(it->Description(), u"");

  // The second row repeats the id 10, so the walk stops there and 11 is not reached. The id alone
  // decides this; the differing text "Again" does not make it a new candidate.
  auto repeated = Over("SELECT 10,'Ten' UNION ALL SELECT 10,'Again' UNION ALL SELECT 11,'Late'");
  EXPECT_EQ(Walk(*repeated), "2/10:Ten,");
  // Columns beyond the formats are left out; formats beyond the columns too.
  auto wide = Over("SELECT 3,'a','b','c','d','e'");
  EXPECT_EQ(Walk(*wide), "2/3:a, b (c) [d]");
}

// Searches through the back end's own factory, so the tests cover the statement it builds from the
// job's field definitions as well as the walk over its result.
class IdentifyCandidatesTest : public IdentifySqlTest {
 protected:
  // The search learns from these definitions which details column holds which text: Special 3
  // stands for the last name, 2 for the first name and 6 for the number. They must exist before a
  // search is made.
  void DefineSubjectFields(bool withId = true) {
    AddField(3, 3, "IdfLast");
    AddField(3, 2, "IdfFirst");
    if (withId) AddField(3, 6, "IdfNumber");
  }
  std::unique_ptr<COrderItemIdentifyIterator> Subjects(const CString& last, const CString& first,
                                                       const CString& id, const CString& folder,
                                                       const CString& extra = u"") {
    return backEnd->CreateOrderItemIdentifyIterator(
        COrderItemIdentifiySubject(last, first, id, folder, extra));
  }
};

TEST_F(IdentifyCandidatesTest, SubjectsByFolderSortedByNamesFolderAndId) {
  DefineSubjectFields();
  // "5B" is added before "51", yet the subject in "51" is expected first: the two equal names are
  // ordered by folder name, not by folder id. "6A" does not begin with "5", so Brown stays out.
  const std::string five = AddFolder("5B");
  const std::string fiftyOne = AddFolder("51");
  const std::string six = AddFolder("6A");
  const std::string smith = AddNamedSubject("a", "'Smith'", "'John'", "'1234'", five);
  const std::string adams = AddNamedSubject("b", "'Adams'", "'Zoe'", "NULL", fiftyOne);
  const std::string adams2 = AddNamedSubject("c", "'Adams'", "'Zoe'", "NULL", five);
  AddNamedSubject("d", "'Brown'", "'Al'", "'1'", six);
  auto found = Subjects(u"", u"", u"", u"5");
  EXPECT_EQ(Walk(*found), "2/" + adams + ":Adams, Zoe [51]|2/" + adams2 + ":Adams, Zoe [5B]|2/" + smith +
                              ":Smith, John (1234) [5B]");
  // The texts given must all match, each as the beginning of its column: "12" fits the number
  // 1234, whereas "9" in the next line does not and rules Smith out although "Sm" fits.
  EXPECT_EQ(Ids(Subjects(u"Sm", u"J", u"12", u"5")), smith);
  EXPECT_EQ(Ids(Subjects(u"Sm", u"", u"9", u"")), "");
  // The extra text takes part in no condition.
  const int64_t before = Executions();
  EXPECT_FALSE(Subjects(u"", u"", u"", u"", u"Smith")->Next());
  EXPECT_FALSE(Subjects(u"", u"", u"", u"")->Next());
  // An unchanged count shows that a search without a usable text is answered without running a
  // statement, instead of listing every subject of the job.
  EXPECT_EQ(Executions(), before);
}

TEST_F(IdentifyCandidatesTest, WithoutAnIdFieldTheIdTextIsIgnored) {
  DefineSubjectFields(false);
  const std::string folder = AddFolder("7C");
  const std::string smith = AddNamedSubject("a", "'Smith'", "'John'", "'1234'", folder);
  // The number is the one text given and there is no field to compare it with, so no condition is
  // left and nothing is found, although a subject with 1234 exists.
  EXPECT_FALSE(Subjects(u"", u"", u"1234", u"")->Next());
  // The number 999 differs from the stored 1234 but does not exclude Smith, because the last name
  // alone decides. The description also lacks the "(1234)" part.
  EXPECT_EQ(Walk(*Subjects(u"Smith", u"", u"999", u"")), "2/" + smith + ":Smith, John [7C]");
}

// The customer's text goes to LIKE as it stands, followed by "%": its own "%" and "_" match as
// wildcards do.
TEST_F(IdentifyCandidatesTest, WildcardsInTextsKeepTheirLikeMeaning) {
  DefineSubjectFields();
  const std::string folder = AddFolder("8D");
  // Both stored names contain wildcard characters themselves, so this row shows that they are
  // ordinary characters on the column's side of LIKE.
  const std::string odd = AddNamedSubject("a", "'Sm_th'", "'100%'", "NULL", folder);
  const std::string smith = AddNamedSubject("b", "'Smith'", "'1000'", "NULL", folder);
  const std::string smyth = AddNamedSubject("c", "'Smyth'", "'2'", "NULL", folder);
  // Splits a comma-joined id list and sorts the parts as text, so the comparison does not depend
  // on the order in which the search lists them. With "12,7" the first pass takes "12" and moves
  // to position 3, the second takes "7" and moves past the end. Empty parts are skipped, so an
  // empty list gives an empty vector.
  auto sorted = [](std::string ids) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= ids.size();) {
      const size_t comma = std::min(ids.find(',', at), ids.size());
      if (comma > at) parts.push_back(ids.substr(at, comma - at));
      at = comma + 1;
    }
    std::sort(parts.begin(), parts.end());
    return parts;
  };
  const std::vector<std::string> all = sorted(odd + "," + smith + "," + smyth);
  // The first name "100%" becomes the pattern "100%%", which fits "100%" and "1000" but not "2".
  // "Smi" contains no wildcard and finds Smith alone, while "Sm_" accepts any third character and
  // finds all three.
  const struct {
    const char16_t* last;
    const char16_t* first;
    std::vector<std::string> found;
  } cases[] = {
      {u"Sm_", u"", all},
      {u"%", u"", all},
      {u"_", u"", all},
      {u"Smi", u"", {smith}},
      {u"", u"100%", sorted(odd + "," + smith)},
      {u"S%h", u"", all},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sorted(Ids(Subjects(c.last, c.first, u"", u""))), c.found) << CStringToUtf8(c.last);
}

// A field name reaches the statement quoted as a column name; one that the details table lacks
// fails in the database instead of becoming SQL or being left out.
TEST_F(IdentifyCandidatesTest, FieldNamesThatAreNoColumnFailInTheDatabase) {
  // The backtick would end a quoted column name if it were not escaped, and the "--" after it
  // would turn the rest of the statement into a comment.
  AddField(3, 3, "x` OR 1=1 -- ");
  AddField(3, 2, "IdfFirst");
  const std::string folder = AddFolder("9E");
  const std::string smith = AddNamedSubject("a", "'Smith'", "'John'", "NULL", folder);
  // Next is not called here: the statement already runs while the iterator is being created, so
  // that is where the error surfaces.
  EXPECT_THROW(Subjects(u"Nobody", u"Jo", u"", u""), sql::ServerError);
  // The first-name condition alone still names the unknown column in the selected columns.
  EXPECT_THROW(Subjects(u"", u"Jo", u"", u""), sql::ServerError);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SubjectDetails WHERE SubjectID=" + smith), "1");
}

TEST_F(IdentifyCandidatesTest, FamiliesWithTheirMembersAndFolders) {
  // Families take their number from field set 5, with the same Special value 6 that subjects use.
  AddField(5, 6, "IdfNumber");
  Exec("INSERT INTO FamilySets (JobID,Name) VALUES ({job},'Spring')");
  const std::string set = LastId();
  Exec("INSERT INTO Families (JobID,Name,FamilySetID) VALUES ({job},'Lee'," + set + ")");
  const std::string lee = LastId();
  Exec("INSERT INTO FamilyDetails (FamilyID,IdfNumber) VALUES (" + lee + ",'F1')");
  // "Leeds" shares the prefix "Lee" but has no details, set or members, so its description must be
  // the bare name. "Moore" must not be found.
  Exec("INSERT INTO Families (JobID,Name) VALUES ({job},'Leeds')");
  const std::string leeds = LastId();
  Exec("INSERT INTO Families (JobID,Name) VALUES ({job},'Moore')");
  const std::string a = AddSubject("ma");
  const std::string b = AddSubject("mb");
  Exec("INSERT INTO FamilyMembers (FamilyID,SubjectID) VALUES (" + lee + "," + a + "),(" + lee + "," + b +
       ")");
  // The expected member text comes from the database's own SubjectIdentity function, so the test
  // fixes the " / " between members but not how one subject is written.
  const std::string members = Scalar(
      "SELECT GROUP_CONCAT(SubjectIdentity(SubjectID) SEPARATOR ' / ') FROM "
      "Subjects WHERE SubjectID IN (" +
      a + "," + b + ")");
  auto found =
      backEnd->CreateOrderItemIdentifyIterator(COrderItemIdentifiyFamily(u"Lee", u"x", u"", u"", u""));
  // The members text "x" fits neither subject, yet both families are found by their name.
  EXPECT_EQ(Walk(*found), "4/" + lee + ":Lee - " + members + " (F1) [Spring]|4/" + leeds + ":Leeds");
  // Without a name, the number "F" and the set name "Spr" must both match as prefixes, which
  // leaves Lee alone.
  auto byId =
      backEnd->CreateOrderItemIdentifyIterator(COrderItemIdentifiyFamily(u"", u"", u"F", u"Spr", u""));
  EXPECT_EQ(Ids(std::move(byId)), lee);
  // Members take part in no condition.
  EXPECT_FALSE(backEnd->CreateOrderItemIdentifyIterator(COrderItemIdentifiyFamily(u"", u"Lee", u"", u"", u""))
                   ->Next());
}

TEST_F(IdentifyCandidatesTest, FoldersWithTheirParent) {
  AddField(2, 6, "IdfNumber");
  const std::string school = AddFolder("School");
  const std::string five = AddFolder("5A", school);
  Exec("INSERT INTO FolderDetails (FolderID,IdfNumber) VALUES (" + five + ",'K5')");
  const std::string fifty = AddFolder("50");
  // Has the same parent as "5A" but neither the prefix "5" nor a number, so it must stay out of
  // both searches below.
  AddFolder("6A", school);
  auto found = backEnd->CreateOrderItemIdentifyIterator(COrderItemIdentifiyFolder(u"5", u"", u"", u""));
  // Sorted by name: "50" comes before "5A" although it was added later.
  EXPECT_EQ(Walk(*found), "1/" + fifty + ":50|1/" + five + ":5A (K5) [School]");
  // "Sch" is compared with the parent's name and would fit both "5A" and "6A"; the number prefix
  // "K" narrows this to "5A".
  auto byParent = backEnd->CreateOrderItemIdentifyIterator(COrderItemIdentifiyFolder(u"", u"K", u"Sch", u""));
  EXPECT_EQ(Ids(std::move(byParent)), five);
  // An identification of no kind still yields an iterator that can be asked, and it is simply
  // empty.
  EXPECT_FALSE(backEnd->CreateOrderItemIdentifyIterator(COrderItemIdentifiyNone())->Next());
}

}  // namespace
