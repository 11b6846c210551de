// Graphics of a database job: one row per content with its draft copy, the full picture in the
// auxiliary cache or the source file, the file loader for names that are no key, and a new job's
// graphic field default.
#include "../sqlcachejobfixture.h"
#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/graphicrecord.h"
#include "graphicstest.h"

namespace {

using yvoImage::IRaster;

// Drives the database back end through AddGraphic and LoadGraphic, then checks the stored rows
// with plain SQL through Probe, so a wrong row shows even when the back end's own answer looks
// right.
class GraphicsSqlTest : public SqlCacheJobTest {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found, bool withFile) {
    return OpenWithCache(found, "Graphics", u"graphics", withFile);
  }

  // The test folder's "art" as the job's graphics folder.
  std::filesystem::path UseArtFolder() {
    // The Paths row is needed just while LoadJobFolders reads it. Deleting it at once leaves no
    // trace in the table, and the back end goes on with the list it has loaded. A later reload of
    // the folders would no longer find "art".
    const std::filesystem::path art = dir.path() / "art";
    std::filesystem::create_directories(art);
    probe->Execute("INSERT INTO Paths (Type,Path,Sequence,Used,SeasonID) VALUES (2,'" + art.string() +
                   "',0,1," + std::to_string(season) + ")");
    backEnd->LoadJobFolders(false);
    probe->Execute("DELETE FROM Paths WHERE Type=2 AND Path='" + art.string() + "'");
    return art;
  }

  // Counts the auxiliary cache's rows for a key, as text. The cache knows a graphic by the main
  // database's GraphicID and not by its key, so the key is translated first. "no cache" can equal
  // neither "0" nor "1", so a missing cache fails the comparison with a readable message.
  std::string AuxRows(const CString& key) {
    const CString id = CStringFromUtf8(Probe("SELECT GraphicID FROM Graphics WHERE GraphicKey='" +
                                             CStringToUtf8(key) + "' AND JobID=" + Job()));
    auto cache = backEnd->GetAuxiliary(false, false);
    if (!cache) return "no cache";
    auto select = cache->Prepare("SELECT COUNT(*) FROM Graphics WHERE ExtGraphicID=?");
    select->Bind(0, sql::Value(id));
    auto rows = select->Execute();
    sql::Value count;
    rows->GetScalar(count);
    return count.ToStdString();
  }
};

TEST_F(GraphicsSqlTest, OneRowPerContentAndTheMaskIsPartOfIt) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, true));
  const CString key = backEnd->AddGraphic(CGraphic(GfxPicture(5, 3, 0x204060), RECT{}), nullptr);
  EXPECT_EQ(key.GetLength(), 22);
  // A second raster object with the same pixels must give the same key and add no row: content
  // decides, not the object.
  EXPECT_EQ(backEnd->AddGraphic(CGraphic(GfxPicture(5, 3, 0x204060), RECT{}), nullptr), key);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Graphics WHERE JobID=" + Job()), "1");
  EXPECT_EQ(backEnd->GetAllGraphics(), std::vector<CString>{key});
  // The pixels are those of the first graphic and just the mask colour differs, so a key made from
  // the pixels alone would merge these rows.
  const CString masked = backEnd->AddGraphic(
      CGraphic(GfxPicture(5, 3, 0x204060), CGraphic::Mask{0xFF00FF, nullptr}, RECT{}), nullptr);
  const CString otherMask = backEnd->AddGraphic(
      CGraphic(GfxPicture(5, 3, 0x204060), CGraphic::Mask{0x00FF00, nullptr}, RECT{}), nullptr);
  EXPECT_NE(masked, key);
  EXPECT_NE(masked, otherMask);
  // The colour is stored as a plain decimal number, here 16711935 for 0xFF00FF.
  EXPECT_EQ(Probe("SELECT MaskColor FROM Graphics WHERE GraphicKey='" + CStringToUtf8(masked) + "'"),
            std::to_string(0xFF00FF));
  // Removal is not a database job's: nothing changes.
  backEnd->RemoveGraphic(key);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Graphics WHERE JobID=" + Job()), "3");
  // Resetting and reopening makes the back end read the keys and the mask from the database again,
  // instead of answering with what it held from the adds.
  backEnd->ResetJobState();
  ASSERT_TRUE(backEnd->OpenJobById(std::stoi(Job()), 0));
  EXPECT_EQ(backEnd->GetAllGraphics().size(), 3u);
  EXPECT_EQ(backEnd->LoadGraphic(masked, false).graphic.GetMaskValue(), 0xFF00FF);
}

TEST_F(GraphicsSqlTest, ADraftInTheJobAndTheFullPictureInTheCache) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, true));
  // At three bytes a pixel this picture takes 3,000,000 bytes, well over the draft limit of 524288
  // checked below, so the draft has to be a reduced copy.
  const CString key = backEnd->AddGraphic(CGraphic(GfxPicture(1000, 1000, 0x00AA00), RECT{}), nullptr);
  EXPECT_EQ(AuxRows(key), "1");
  // The adding drops what the back end held of the key: both answers are read from the stores.
  const CGraphicRecord draft = backEnd->LoadGraphic(key, false);
  ASSERT_EQ(draft.graphic.GetKind(), CGraphic::kRaster);
  CComPtr<IRaster> raster;
  draft.graphic.GetRaster()->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&raster));
  LONG width = 0, height = 0;
  raster->get_Width(&width);
  raster->get_Height(&height);
  // The limit allows 174762 pixels, which for a square picture is about 418 on a side.
  EXPECT_LE(double(width) * height * 3, 524288.0);
  // Draft and full picture have different pixels under one key, so their identities use different
  // prefixes. With equal ones, whoever stores by identity would mix them up.
  EXPECT_EQ(draft.identity, MakeGraphicIdentity("graphic/", key));
  const CGraphicRecord full = backEnd->LoadGraphic(key, true);
  EXPECT_EQ(GfxWidth(full.graphic.GetRaster()), 1000);
  EXPECT_EQ(full.identity, MakeGraphicIdentity("sql/graphic/aux/", key));
  // The same raster pointer shows that the second request is served from memory and not decoded
  // again.
  EXPECT_EQ(backEnd->LoadGraphic(key, true).graphic.GetRaster(), full.graphic.GetRaster());
}

TEST_F(GraphicsSqlTest, ASourceIsReadFromTheGraphicsFoldersWithTheStoredMask) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, true));
  const std::filesystem::path art = UseArtFolder();
  const CString path = GfxWriteImage(art / "crest.png", 0x0000FF, "PNG", 30);
  // The folder of the source does not exist. Just the file name "crest.png" can match, and it is
  // looked up in the job's graphics folders.
  const CString source(u"/elsewhere/crest.png");
  const CString key = backEnd->AddGraphic(
      CGraphic(GfxPicture(30, 4, 0x0000FF), CGraphic::Mask{0x0000FF, nullptr}, RECT{}), &source);
  // A graphic that names its source gets no copy in the cache, because the full picture can be
  // read from the file.
  EXPECT_EQ(AuxRows(key), "0");
  // Name holds the file name without folder and extension, while GetGraphicName returns the source
  // exactly as it was given.
  EXPECT_EQ(Probe("SELECT Name FROM Graphics WHERE GraphicKey='" + CStringToUtf8(key) + "'"), "crest");
  EXPECT_EQ(backEnd->GetGraphicName(key), source);
  EXPECT_EQ(backEnd->GetGraphicFile(key), path);
  const CGraphicRecord full = backEnd->LoadGraphic(key, true);
  ASSERT_EQ(full.graphic.GetKind(), CGraphic::kRaster);
  EXPECT_EQ(GfxWidth(full.graphic.GetRaster()), 30);
  // The PNG itself carries no mask colour, so this value must have been joined to it from the row.
  EXPECT_EQ(full.graphic.GetMaskValue(), 0x0000FF);
  // The full picture's identity follows the path of the file it was read from, not the key.
  EXPECT_EQ(full.identity, MakeGraphicIdentity("graphic/file/", path));

  // A name that is no key is a file of the folders.
  GfxWriteImage(art / "stamp.JPG", 0x333333, "JPG", 11);
  const CGraphicRecord file = backEnd->LoadGraphic(u"stamp", true);
  EXPECT_EQ(GfxWidth(file.graphic.GetRaster()), 11);
  EXPECT_EQ(file.identity, MakeGraphicIdentity("graphic/", GfxWide(art / "stamp.JPG")));
}

TEST_F(GraphicsSqlTest, WithoutCacheOrSourceTheDraftAnswersAndALateKeyLoads) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  ASSERT_TRUE(backEnd->GetAuxiliaryFlag());
  const CGraphic graphic(GfxPicture(8, 8, 0x999999), RECT{});
  // The key is computed from the content without storing anything, which lets the test ask for a
  // graphic before its row exists.
  const CString key = backEnd->MakeGraphicKey(graphic);
  // Asked for before it exists: the empty answer must not outlive the add.
  EXPECT_EQ(backEnd->GetGraphicRecord(key).graphic.GetKind(), CGraphic::kEmpty);
  EXPECT_EQ(backEnd->AddGraphic(graphic, nullptr), key);
  EXPECT_EQ(backEnd->LoadGraphic(key, false).graphic.GetKind(), CGraphic::kRaster);

  // The companion's copy gone: the full request shows the draft.
  const std::string companion = CStringToUtf8(backEnd->GetCompanionDatabaseName());
  probe->Execute("DELETE FROM `" + companion + "`.Graphics");
  // Records held in memory are dropped, so the full request has to go to the tables, where the
  // draft is now the one copy left.
  backEnd->ResetJobState();
  ASSERT_TRUE(backEnd->OpenJobById(std::stoi(Job()), 0));
  const CGraphicRecord full = backEnd->LoadGraphic(key, true);
  ASSERT_EQ(full.graphic.GetKind(), CGraphic::kRaster);
  // The picture needs 192 bytes at three a pixel, far below the draft limit, so its draft keeps
  // the width of 8.
  EXPECT_EQ(GfxWidth(full.graphic.GetRaster()), 8);
}

TEST_F(GraphicsSqlTest, DeletingACompanionJobLeavesNoGraphicRows) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  const CString key = backEnd->AddGraphic(CGraphic(GfxPicture(3, 3, 0xABCDEF), RECT{}), nullptr);
  // The id must be read before DeleteJob, which removes the row that links the key to it. The
  // companion's rows can be counted by id alone.
  const std::string id =
      Probe("SELECT GraphicID FROM Graphics WHERE GraphicKey='" + CStringToUtf8(key) + "'");
  const std::string companion = CStringToUtf8(backEnd->GetCompanionDatabaseName());
  const std::string count = "SELECT COUNT(*) FROM `" + companion + "`.Graphics WHERE GraphicID=" + id;
  EXPECT_EQ(Probe(count), "1");
  // The job's number is also taken while the job is still open.
  const std::string job = Job();
  ASSERT_TRUE(backEnd->DeleteJob());
  EXPECT_EQ(Probe(count), "0");
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Graphics WHERE JobID=" + job), "0");
}

TEST_F(GraphicsSqlTest, ANewJobStoresItsGraphicFieldDefault) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Attach(conn));
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  // The random tag keeps the season code and the field name apart from rows of other runs.
  const std::string tag = CStringToUtf8(MakeRandomCode());
  server->Execute("INSERT INTO Seasons (Code) VALUES ('G" + tag + "')");
  // This local hides the fixture's season: the folder and the field below belong to a season of
  // the test's own.
  const std::string season = std::to_string(server->LastInsertId());
  const std::filesystem::path art = dir.path() / "art";
  std::filesystem::create_directories(art);
  GfxWriteImage(art / "logo.png", 0x4080C0, "PNG", 12);
  // Folder and field must be in place before NewJob, which resolves the default "logo" to
  // art/logo.png while it creates the job.
  server->Execute("INSERT INTO Paths (Type,Path,Sequence,Used,SeasonID) VALUES (2,'" + art.string() +
                  "',0,1," + season + ")");
  server->Execute("INSERT INTO Fields (SeasonID,FieldSet,Sequence,Name,Type,Value) VALUES (" + season +
                  ",1,1,'Logo" + tag + "',6,'logo')");
  CNewJobOptions options;
  options[u"Season"] = _variant_t(long(std::stol(season)));
  ASSERT_TRUE(NewJob(CStringFromUtf8("Graphic default " + tag), options));
  const std::vector<CString> keys = backEnd->GetAllGraphics();
  ASSERT_EQ(keys.size(), 1u);
  // Source keeps the default as it was written in the field, not the path it was found under.
  EXPECT_EQ(Probe("SELECT Source FROM Graphics WHERE JobID=" + Job()), "logo");
  // The job's details are stored by field ID, so the ID is looked up by the field's name first.
  // The value under it must be the graphic's key and no longer the text "logo".
  const CDetailFields& fields = backEnd->GetDetailFields().fields[CDetailsSettings::FIELDS_JOB];
  const CString field = fields.GetField(CStringFromUtf8("Logo" + tag)).ID;
  EXPECT_EQ(CString(static_cast<const WCHAR*>(_bstr_t(backEnd->GetJobDetails().GetValue(field)))), keys[0]);
  server->Execute("DELETE FROM Paths WHERE SeasonID=" + season);
}

}  // namespace
