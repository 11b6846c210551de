// The tags of a database job: stored as bound texts whatever the server's quoting mode, compared
// byte for byte, and held only once stored.
#include <gtest/gtest.h>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

CString TagWide(const std::string& s) { return CStringFromUtf8(s); }

class JobTagsSqlTest : public ::testing::Test {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found) {
    EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    InitMySqlLibrary();
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    WriteProfileInt(u"Settings", u"FileOnNew", 0);
    conn = found;
    server = Connect();
    probe = Connect();
    if (!server || !probe) return false;
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
    document->SetImpl(backEnd);
    return backEnd->NewDocument(TagWide("Tags " + CStringToUtf8(MakeRandomCode())).GetString(), 0, {}, false);
  }

  std::shared_ptr<sql::MySql> Connect() const {
    auto s = std::make_shared<sql::MySql>();
    if (!s->Connect(TagWide(conn.host), conn.port, TagWide(conn.user), TagWide(conn.password),
                    TagWide(conn.database)))
      return nullptr;
    return s;
  }

  std::string Probe(const std::string& text) {
    sql::Value v;
    probe->Execute(text)->GetScalar(v);
    return v.IsNull() ? "NULL" : v.ToStdString();
  }

  std::string Job() const { return std::to_string(backEnd->GetJobID()); }

  CTagSet Reread() {
    backEnd->ResetJobState();
    EXPECT_TRUE(backEnd->OpenJobById(std::stoi(Job()), 0));
    return backEnd->GetJobTags();
  }

  velmora::test::MariaDbConnection conn;
  std::shared_ptr<sql::MySql> server;
  std::shared_ptr<sql::MySql> probe;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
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
