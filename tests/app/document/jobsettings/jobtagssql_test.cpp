// The tags of a database job: stored as bound texts whatever the server's quoting mode, compared
// byte for byte, and held only once stored.
#include <gtest/gtest.h>

#include "../subjectssql/subjectssqlfixture.h"
#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

CString TagWide(const std::string& s) { return CStringFromUtf8(s); }

class JobTagsSqlTest : public ::testing::Test, protected SqlSubjectsJob {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found) {
    EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    return SqlSubjectsJob::Open(found, "Tags");
  }

  CTagSet Reread() {
    backEnd->ResetJobState();
    EXPECT_TRUE(backEnd->OpenJobById(std::stoi(Job()), 0));
    return backEnd->GetJobTags();
  }
};

TEST_F(JobTagsSqlTest, QuotesBackslashesWideTextAndCaseSurvive) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  EXPECT_TRUE(backEnd->GetJobTags().empty());
  const CTagSet tags{u"a'b", u"c\\d", TagWide("Zürich"), u"Tag", u"tag"};
  // Either quoting mode of the server: the texts never stand in the statement.
  for (const char* mode : {"", "NO_BACKSLASH_ESCAPES"}) {
    server->Execute(std::string("SET SESSION sql_mode='") + mode + "'");
    backEnd->SetJobTags(CTagSet{u"old"});
    backEnd->SetJobTags(tags);
    EXPECT_EQ(Probe("SELECT COUNT(*) FROM JobTags WHERE JobID=" + Job()), "5") << mode;
    EXPECT_EQ(backEnd->GetJobTags(), tags);
    EXPECT_EQ(Reread(), tags) << mode;
  }
  backEnd->SetJobTags(CTagSet{u"c\\d"});
  EXPECT_EQ(Reread(), CTagSet{u"c\\d"});
  backEnd->SetJobTags(CTagSet{});
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM JobTags WHERE JobID=" + Job()), "0");
  EXPECT_TRUE(Reread().empty());
}

TEST_F(JobTagsSqlTest, AFailedStoreLeavesTheHeldTags) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  backEnd->SetJobTags(CTagSet{u"kept"});
  // Longer than the column: the server refuses the row and the whole store rolls back.
  const CTagSet failing{u"new", CString(std::u16string(300, u'x').c_str())};
  EXPECT_ANY_THROW(backEnd->SetJobTags(failing));
  EXPECT_EQ(backEnd->GetJobTags(), CTagSet{u"kept"});
  EXPECT_EQ(Probe("SELECT GROUP_CONCAT(Tag) FROM JobTags WHERE JobID=" + Job()), "kept");
}

}  // namespace
