// Colour settings of a database job: codes as the rows hold them, profiles once per content,
// pieces of 262,144 bytes, refused and failing sources, and icmChanged after each change.
#include "../subjectssql/subjectssqlfixture.h"
#include "core/sql/mysql.h"
#include "document/colorprofilestreams.h"
#include "graphicstest.h"
#include "platform/icm/testprofiles.h"

namespace {

// Colour settings of a database job are exercised from both ends: the back end's own calls on one
// side, plain SQL through probe on the other. A test either plants rows and reads them back as
// codes, or sets a space or profile and counts the rows it left. Between the two, Forget() resets
// the back end's job state, so the next answer has to come from the tables. The changes counter
// starts once the job is open and shows whether a call raised icmChanged.
class IcmSqlTest : public ::testing::Test, protected SqlSubjectsJob {
 protected:
  void TearDown() override { Close(); }
  bool Open(const velmora::test::MariaDbConnection& found) {
    if (!SqlSubjectsJob::Open(found, "Colour")) return false;
    // Connected after the job is open, so whatever opening does to the settings is not counted;
    // the first successful setter brings changes to 1.
    backEnd->icmChanged.Connect([this] { ++changes; });
    return true;
  }
  void Forget() { backEnd->ResetJobState(); }
  std::string Rows() { return Probe("SELECT COUNT(*) FROM ImageDefaultColors WHERE JobID=" + Job()); }
  int changes = 0;
};

TEST_F(IcmSqlTest, CodesAsTheRowsHoldThem) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // With no row at all for the job, the code read back is 0, not the 1 a new job starts with.
  probe->Execute("DELETE FROM ImageDefaultColors WHERE JobID=" + Job());
  Forget();
  EXPECT_EQ(backEnd->GetColorProfile(-1), 0);
  // The three bytes 'ICC' are no real profile. The code -2 is still expected for the row that
  // refers to them, so reading a code must not depend on reading the profile.
  probe->Execute("INSERT INTO ColorProfiles (JobID,ColorProfileKey,Image) VALUES (" + Job() + ",'k','ICC')");
  const std::string profile = std::to_string(probe->LastInsertId());
  struct Case {
    const char* space;
    const char* profileId;
    int code;
  } cases[] = {{"3", "NULL", 3},  {"3", profile.c_str(), -2}, {"0", "NULL", 0},
               {"10", "NULL", 0}, {"NULL", "NULL", 0},        {"-1", "NULL", -1}};
  // A profile reference outranks the space: space 3 alone reads as 3, but space 3 with a profile
  // id reads as -2. Space 10 and NULL both come back as 0, while -1 is kept as it is.
  for (const Case& c : cases) {
    probe->Execute("REPLACE INTO ImageDefaultColors (JobID,ImageType,ColorSpace,ColorProfileID) VALUES (" +
                   Job() + ",-1," + c.space + "," + c.profileId + ")");
    Forget();
    EXPECT_EQ(backEnd->GetColorProfile(-1), c.code) << c.space << " " << c.profileId;
  }
}

TEST_F(IcmSqlTest, SpacesAreStoredAndRefusedCodesChangeNothing) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  EXPECT_EQ(backEnd->GetColorProfile(-2), 1);  // the new job's default
  ASSERT_TRUE(backEnd->SetColorSpace(-1, -2));
  EXPECT_EQ(changes, 1);
  // 0 and -2 are codes a read can return but not spaces to set: -2 reports a stored profile, which
  // needs its bytes. Both calls answer false and raise no event, so changes stays at 1.
  EXPECT_FALSE(backEnd->SetColorSpace(0, -2));
  EXPECT_FALSE(backEnd->SetColorSpace(-2, -2));
  EXPECT_EQ(changes, 1);
  Forget();
  // Colour management off stays off.
  EXPECT_EQ(backEnd->GetColorProfile(-2), -1);
  GfxProfileSink sink;
  // A setting of -1 has no profile behind it, so the call answers false and the sink is not handed
  // a single piece.
  EXPECT_FALSE(backEnd->GetColorProfileData(sink, -2));
  EXPECT_TRUE(sink.pieces.empty());
}

TEST_F(IcmSqlTest, AnOpenedJobWithoutSettingsGetsTheDefaultSpaceWhenColourManagementIsOn) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  probe->Execute("DELETE FROM ImageDefaultColors WHERE JobID=" + Job());
  ASSERT_TRUE(WriteProfileInt(u"Color Management", u"Enabled", 1));
  backEnd->ResetJobState();
  const bool opened = backEnd->OpenJobById(std::stoi(Job()), 0);
  // Put back before the result is asserted: a failed ASSERT_TRUE leaves the test at once and would
  // otherwise leave the setting on for later tests.
  WriteProfileInt(u"Color Management", u"Enabled", 0);
  ASSERT_TRUE(opened);
  // Two rows are expected, one for each image type, each holding space 1; a missing row would
  // shorten the joined text to "1".
  EXPECT_EQ(Probe("SELECT GROUP_CONCAT(ColorSpace ORDER BY ImageType) FROM ImageDefaultColors WHERE JobID=" +
                  Job()),
            "1,1");
}

TEST_F(IcmSqlTest, ProfilesTravelInPiecesAndAreStoredOnce) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // The size is chosen to end in a short piece: 600,000 = 262,144 + 262,144 + 75,712.
  const std::string bytes = velmora::test::TestProfileBytes(600000);
  GfxProfileSource individual(bytes), group(bytes);
  ASSERT_TRUE(backEnd->SetColorProfileData(individual, -2));
  ASSERT_TRUE(backEnd->SetColorProfileData(group, -1));
  EXPECT_EQ(changes, 2);
  // Both settings were given the same bytes, so one profile row serves them and both refer to the
  // same id.
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ColorProfiles WHERE JobID=" + Job()), "1");
  EXPECT_EQ(Probe("SELECT COUNT(DISTINCT ColorProfileID) FROM ImageDefaultColors WHERE JobID=" + Job()), "1");
  Forget();
  EXPECT_EQ(backEnd->GetColorProfile(-1), -2);
  GfxProfileSink sink;
  EXPECT_TRUE(backEnd->GetColorProfileData(sink, -1));
  EXPECT_EQ(sink.pieces, (std::vector<ULONG>{262144, 262144, 75712}));
  EXPECT_EQ(sink.bytes, bytes);
  GfxProfileSink refusing;
  // A sink that refuses its first piece ends the transfer: the answer is false and two of the
  // three pieces are not offered.
  refusing.accept = 0;
  EXPECT_FALSE(backEnd->GetColorProfileData(refusing, -1));
  EXPECT_EQ(refusing.pieces.size(), 1u);

  // An empty source and a failing one store nothing.
  GfxProfileSource empty("");
  // Delivering nothing is an exception, whereas the source that fails part way below makes the
  // call answer false.
  EXPECT_EQ(ThrownHResult([&] { backEnd->SetColorProfileData(empty, -2); }), HRESULT(0x800707DB));
  GfxProfileSource failing(bytes, 1);
  EXPECT_FALSE(backEnd->SetColorProfileData(failing, -2));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ColorProfiles WHERE JobID=" + Job()), "1");
  Forget();
  // The individual setting still reads -2 from the rows, so the two failed attempts left the
  // earlier profile in place.
  EXPECT_EQ(backEnd->GetColorProfile(-2), -2);
}

TEST_F(IcmSqlTest, ProfilesFromFiles) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  velmora::test::TempDir dir;
  EXPECT_FALSE(backEnd->SetColorProfile(GfxWide(dir.path() / "missing.icc"), -1));
  // A drive letter without a backslash after the colon is refused, and the group setting keeps its
  // default of 1.
  EXPECT_FALSE(backEnd->SetColorProfile(u"C:lab.icc", -1));
  EXPECT_EQ(backEnd->GetColorProfile(-1), 1);
  qputenv("VELMORA_COLOR_DIR", QByteArray::fromStdString(dir.path().string()));
  const std::string lab = velmora::test::TestProfileBytes();
  {
    // The inner block closes the stream, so the bytes are on disk before SetColorProfile reads the
    // file.
    std::ofstream out(dir.path() / "lab.icc", std::ios::binary);
    out << lab;
  }
  ASSERT_TRUE(backEnd->SetColorProfile(u"lab.icc", -1));
  Forget();
  GfxProfileSink sink;
  EXPECT_TRUE(backEnd->GetColorProfileData(sink, -1));
  EXPECT_EQ(sink.bytes, lab);
}

TEST_F(IcmSqlTest, DamagedProfilesAreRefusedWithTheirMessageAndStoreNothing) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  velmora::test::TempDir dir;
  GfxExpectDamagedProfilesRefused(*backEnd, dir.path(), velmora::test::DamagedTestProfiles());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ColorProfiles WHERE JobID=" + Job()), "0");
  Forget();
  // The default space is read again from the rows, which shows that the refused profiles did not
  // replace it.
  EXPECT_EQ(backEnd->GetColorProfile(-2), 1);
}

}  // namespace
