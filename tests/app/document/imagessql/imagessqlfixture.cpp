/*
 * Gives each test a new job on the test database, with helpers that fill and inspect it through
 * plain SQL. The back end and the writing helpers share one connection, while Probe reads on a
 * second and sees only what has reached the tables. Rows written here bypass the document, so
 * lists and records it has already cached do not change.
 */
#include "imagessqlfixture.h"

#include "document/documentruntime.h"
#include "registry/profile.h"

namespace {
CString ImgFixtureWide(const std::string& s) { return CStringFromUtf8(s); }

std::shared_ptr<sql::MySql> ImgFixtureConnect(const velmora::test::MariaDbConnection& conn) {
  auto s = std::make_shared<sql::MySql>();
  if (!s->Connect(ImgFixtureWide(conn.host), conn.port, ImgFixtureWide(conn.user),
                  ImgFixtureWide(conn.password), ImgFixtureWide(conn.database)))
    return nullptr;
  return s;
}
}  // namespace

void ImagesSqlTest::SetUp() {
  VELMORA_REQUIRE_MARIADB(found);
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  InitMySqlLibrary();
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  conn = found;
  server = ImgFixtureConnect(conn);
  probe = ImgFixtureConnect(conn);
  ASSERT_TRUE(server && probe);
  document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
  // The back end needs the document's pointer and the document its back end, so NewDocument can
  // come only after both are joined.
  backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
  document->SetImpl(backEnd);
  const CString name = ImgFixtureWide("Images " + CStringToUtf8(MakeRandomCode()));
  ASSERT_TRUE(backEnd->NewDocument(name.GetString(), 0, CNewJobOptions(), false));
}

// The services belong to the class, so they would otherwise carry over into the next test.
void ImagesSqlTest::TearDown() { CTheDocumentSQL::SetImageServices({}); }

CObjectID ImagesSqlTest::AddImage(const std::string& columns, const std::string& values) {
  Exec("INSERT INTO Images (JobID," + columns + ") VALUES (" + Job() + "," + values + ")");
  sql::Value id;
  // The last id is kept per connection, so it must be asked on the one that inserted.
  server->Execute("SELECT LAST_INSERT_ID()")->GetScalar(id);
  return CObjectID(id.ToString());
}

void ImagesSqlTest::Exec(const std::string& text) { server->Execute(text); }

std::string ImagesSqlTest::Probe(const std::string& text) {
  sql::Value v;
  probe->Execute(text)->GetScalar(v);
  return v.IsNull() ? "NULL" : v.ToStdString();
}

int64_t ImagesSqlTest::Executions() {
  auto result = server->Execute("SHOW SESSION STATUS LIKE 'Com_stmt_execute'");
  if (!result->Next()) return -1;
  sql::Value v;
  // Column 0 is the variable's name, column 1 its value.
  result->GetValue(1, &v);
  return v.ToInt64();
}

CComPtr<yvoImage::IRaster> ImagesSqlTest::Picture(LONG width, LONG height) {
  CComPtr<yvoImage::IRaster> raster;
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                   reinterpret_cast<void**>(&raster)));
  if (raster) {
    EXPECT_EQ(S_OK, raster->Create(width, height, 24, 0));
  }
  return raster;
}

std::pair<LONG, LONG> ImagesSqlTest::SizeOf(yvoImage::IRaster* raster) {
  LONG w = 0, h = 0;
  if (raster) {
    raster->get_Width(&w);
    raster->get_Height(&h);
  }
  return {w, h};
}
