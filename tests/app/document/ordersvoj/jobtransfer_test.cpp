// What a job carries between a job file and the job database: names and labels of subjects and
// families, and the subjects' details.
#include <gtest/gtest.h>

#include <algorithm>

#include "../offers/offersfixture.h"
#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/jobtransfer.h"
#include "registry/profile.h"

namespace {

class JobTransferTest : public ::testing::Test, protected OffersSqlJob {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found) {
    tag = CStringToUtf8(MakeRandomCode());
    return SqlSubjectsJob::Open(found, "JobTransfer");
  }
  void TearDown() override { Close(); }
  CString FilePath(const char* name) { return CString((dir.path() / name).u16string().c_str()); }
  velmora::test::TempDir dir;
};

TEST_F(JobTransferTest, ImportKeepsTheNamesOfSubjectsAndFamilies) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  const CString file = FilePath("names.voj");
  {
    CTheDocumentVOJ job(nullptr);
    ASSERT_TRUE(job.NewDocument(file.GetString(), 0, {}, true));
    const CObjectID room = job.AddFolderWithDetails(CString(), u"Room 9", CDetailValues());
    job.AddItemWithDetails(room, u"Ann Lee", CDetailValues());
    job.AddItemWithDetails(room, u"Bob Day", CDetailValues());
    FamilyRecord family;
    family.ID = u"fam";
    family.Name = u"Smiths";
    family.Label = u"Smith family";
    job.AddFamily(family, CString(), CString());
    ASSERT_TRUE(job.SaveDocument());
    job.CloseDocument();
  }
  CTheDocument target(DOCUMENT_TYPE_NONE);
  auto imported = std::make_shared<CTheDocumentSQL>(Connect(), &target);
  target.SetImpl(imported);
  ASSERT_TRUE(CJobTransfer::ImportJobFile(*imported, file, true));
  std::vector<CString> names;
  for (const CObjectID& s : imported->GetAllItems()) names.push_back(imported->GetItemName(s));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<CString>{u"Ann Lee", u"Bob Day"}));
  EXPECT_EQ(imported->FindItemsByLabel(u"Bob Day").size(), 1u) << "Find subject finds them";
  const CIdList families = imported->GetAllFamilies();
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(imported->GetFamilyName(families[0]), CString(u"Smiths"));
  EXPECT_EQ(imported->GetFamilyRecord(families[0]).Label, CString(u"Smith family"));
  imported->CloseDocument();
}

}  // namespace
