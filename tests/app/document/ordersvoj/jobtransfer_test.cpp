// What a job carries between a job file and the job database: names and labels of subjects and
// families, and the subjects' details.
#include "document/jobtransfer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../offers/offersfixture.h"
#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "registry/profile.h"

namespace {

class JobTransferTest : public ::testing::Test, protected OffersSqlJob {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found) {
    tag = CStringToUtf8(MakeRandomCode());
    return SqlSubjectsJob::Open(found, "JobTransfer");
  }
  // Also runs when a fatal assertion has ended the test body early, even the one on Open, so it
  // must cope with a job that did not open.
  void TearDown() override { Close(); }
  CString FilePath(const char* name) { return CString((dir.path() / name).u16string().c_str()); }
  velmora::test::TempDir dir;
};

TEST_F(JobTransferTest, ImportKeepsTheNamesOfSubjectsAndFamilies) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // The key comes before the write, so that the setting lands under the tests' own key and not
  // among other settings.
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  const CString file = FilePath("names.voj");
  {
    // The inner block ends the writing back end before the import begins. The job is saved and
    // closed there, so what the import finds can come from the file alone.
    CTheDocumentVOJ job(nullptr);
    ASSERT_TRUE(job.NewDocument(file.GetString(), 0, {}, true));
    const CObjectID room = job.AddFolderWithDetails(CString(), u"Room 9", CDetailValues());
    job.AddItemWithDetails(room, u"Ann Lee", CDetailValues());
    job.AddItemWithDetails(room, u"Bob Day", CDetailValues());
    FamilyRecord family;
    family.ID = u"fam";
    // Name and Label differ on purpose: if the import mixed up the two, or filled one from the
    // other, the checks at the end would show it.
    family.Name = u"Smiths";
    family.Label = u"Smith family";
    job.AddFamily(family, CString(), CString());
    ASSERT_TRUE(job.SaveDocument());
    job.CloseDocument();
  }
  CTheDocument target(DOCUMENT_TYPE_NONE);
  // The back end is kept under its own type as well as given to the document, because the import
  // and the checks below talk to it directly.
  auto imported = std::make_shared<CTheDocumentSQL>(Connect(), &target);
  target.SetImpl(imported);
  ASSERT_TRUE(CJobTransfer::ImportJobFile(*imported, file, true));
  std::vector<CString> names;
  for (const CObjectID& s : imported->GetAllItems()) names.push_back(imported->GetItemName(s));
  // Sorted because the test makes no claim about the order in which the database lists its
  // subjects.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<CString>{u"Ann Lee", u"Bob Day"}));
  // Reads the name by another road than GetItemName: the label search has to find the imported
  // subject as well, and just once.
  EXPECT_EQ(imported->FindItemsByLabel(u"Bob Day").size(), 1u) << "Find subject finds them";
  const CIdList families = imported->GetAllFamilies();
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(imported->GetFamilyName(families[0]), CString(u"Smiths"));
  EXPECT_EQ(imported->GetFamilyRecord(families[0]).Label, CString(u"Smith family"));
  imported->CloseDocument();
}

// Fills a database job, backs it up and opens the file with a separate back end. The file is then
// asked with the ids that the database gave out, so the test also requires that the backup keeps
// ids as they are.
TEST_F(JobTransferTest, BackupCarriesSubjectsNamesAndDetailsAndFamilies) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  CTheDocumentSQL& db = *backEnd;
  CDetailFields fields;
  CDetailField nickname;
  nickname.ID = u"NK";
  nickname.Name = u"Nickname";
  fields.Add(nickname);
  // Declares the field NK for subjects before Ann gets a value in it.
  db.HoldDetailFields(CDetailsSettings::FIELDS_SUBJECTS, fields);
  const CObjectID ann = db.AddItemWithDetails(CString(), u"Ann Lee", CDetailValues());
  // Ann alone gets a detail. Bob stays without one, which is why his value count is 0 and the
  // count of subject details is 1 further down.
  db.SetItemExtra(ann, u"NK", _variant_t(u"Annie"));
  const CObjectID bob = db.AddItemWithDetails(CString(), u"Bob Day", CDetailValues());
  const CObjectID school = db.AddFolderWithDetails(CString(), u"School", CDetailValues());
  // Nested in School so that the file has a parent link to carry: Room 9 must lead to School, and
  // School to an empty parent.
  const CObjectID room = db.AddFolderWithDetails(school, u"Room 9", CDetailValues());
  const CObjectID set = db.AddFamilySetNamed(u"Siblings");
  // The family hangs on both a set and a folder, two links that are checked separately after the
  // backup.
  const CObjectID family = db.AddFamilyWithDetails(set, room, u"Smiths", CDetailValues());
  db.AddFamilyMember(family, ann);
  db.AddFamilyMember(family, bob);

  const CString file = FilePath("backup.voj");
  ASSERT_TRUE(CJobTransfer::BackupToJobFile(db, file)) << "subjects with details no longer stop the backup";
  CTheDocumentVOJ held(nullptr);
  ASSERT_TRUE(held.OpenDocument(file, 2 | 4));
  EXPECT_EQ(held.GetItemName(ann), CString(u"Ann Lee"));
  EXPECT_EQ(held.GetItemName(bob), CString(u"Bob Day"));
  EXPECT_EQ(_variant_t(held.GetItemDetails(ann).GetValue(u"NK")), _variant_t(u"Annie"));
  EXPECT_EQ(held.GetItemDetails(bob).GetCount(), 0);
  EXPECT_EQ(held.GetFamilyName(family), CString(u"Smiths"));
  // Compared with what the database answers, since the database job made this key and the test has
  // no fixed value for it.
  EXPECT_EQ(held.GetFamilyKey(family), db.GetFamilyKey(family));
  EXPECT_EQ(held.GetFolderParent(room), school);
  EXPECT_TRUE(held.GetFolderParent(school).IsEmpty());
  EXPECT_EQ(held.GetFamilyFolder(family), room);
  EXPECT_EQ(held.GetFamilySet(family), set);
  EXPECT_EQ(held.GetFamilySetName(set), CString(u"Siblings"));
  CIdList members = held.GetFamilyMembers(family);
  // Both lists are sorted before they are compared, because neither the order of the members nor
  // that of the two new ids is known beforehand.
  std::sort(members.begin(), members.end());
  CIdList expected{ann, bob};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(members, expected);
  held.CloseDocument();
  const CJobRecordCounts counts = CJobTransfer::CountJobFileRecords(file);
  // Counts the file's records and the database's records by two separate functions and wants them
  // equal.
  EXPECT_EQ(counts, CJobTransfer::CountDatabaseRecords(db));
  // Pins one count to a number, because two counts of 0 would also pass the comparison above.
  EXPECT_EQ(counts.subjectDetails, 1);
}

}  // namespace
