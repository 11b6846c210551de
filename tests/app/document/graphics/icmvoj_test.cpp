// Colour settings of a job file: the "@ICM" streams of the image-type storages, the root stream of
// older files, profiles waiting in temporary files, and the default space of new and opened jobs.
#include <vector>

#include "core/colormanagement.h"
#include "core/pathutils.h"
#include "document/colorprofilestreams.h"
#include "graphicstest.h"
#include "platform/icm/testprofiles.h"
#include "win32/lasterror.h"

namespace {

// A sound profile followed by a pattern up to size bytes.
std::string IcmVojProfile(size_t size) { return velmora::test::TestProfileBytes(size); }

// Each test starts on a new job file with its change counter at zero. The stream helpers go
// straight to the job's storage, past the setters, so a test can plant bytes that no setter would
// write and compare exactly what a save left behind.
class IcmVojTest : public GfxJobFile {
 protected:
  void SetUp() override {
    GfxJobFile::SetUp();
    ASSERT_TRUE(New());
    changes = 0;
    // Connected after New(), so the default settings of the new job are not counted as changes.
    job->icmChanged.Connect([this] { ++changes; });
  }

  // Opens the stream, creating it if needed, and cuts it to nothing first: a shorter text written
  // over a longer one would otherwise keep the old tail, and the tests depend on exact lengths.
  void WriteStream(IStorage* parent, const char16_t* name, const std::string& bytes) {
    CComPtr<IStream> stream = job->OpenStream(parent, name, true);
    ULARGE_INTEGER zero{};
    stream->SetSize(zero);
    ULONG written = 0;
    ASSERT_EQ(S_OK, stream->Write(bytes.data(), ULONG(bytes.size()), &written));
  }
  // Type -1 means the group images' storage; any other value goes to the individual images.
  void WriteIcm(int type, const std::string& bytes) {
    WriteStream(job->OpenStorage(job->storage, type == -1 ? u"@Images-Group" : u"@Images-Individual", true),
                u"@ICM", bytes);
  }
  // Opens storage and stream without creating them, so reading does not itself bring a setting
  // into being.
  std::string ReadIcm(int type) {
    CComPtr<IStorage> folder =
        job->OpenStorage(job->storage, type == -1 ? u"@Images-Group" : u"@Images-Individual", false);
    return GfxStreamBytes(job->OpenStream(folder, u"@ICM", false));
  }
  int changes = 0;
};

TEST_F(IcmVojTest, CodesAsStoredInTheTypeStreams) {
  struct Case {
    std::string stored;
    int code;
  } cases[] = {{GfxU32(uint32_t(-2)), 0},
               {std::string(), 0},
               {GfxU32(uint32_t(-1)), -1},
               {GfxU32(7), 7},
               {GfxU32(uint32_t(-2)) + IcmVojProfile(600), -2}};
  // A stream begins with a four-byte code, and profile bytes follow when that code is -2. A lone
  // -2 promises a profile that is not there and reads as 0, like an empty stream; -2 followed by a
  // profile reads as -2. Plain codes such as 7 are returned unchanged.
  for (const Case& c : cases) {
    WriteIcm(-1, c.stored);
    // Codes already read are held in the job, so they are dropped here to make the next call look
    // at the stream just written.
    job->ClearColorProfiles();
    EXPECT_EQ(job->GetColorProfile(-1), c.code) << c.stored.size();
  }
  // A cut code, a code no setting has and profile bytes that do not parse are damage: refused
  // with a message naming the setting, never taken as they are.
  const std::pair<std::string, std::string> damaged[] = {
      {std::string("\x01\x00\x00", 3),
       "The color setting stored for the job's group images could not be read."},
      {GfxU32(12345), "The color setting stored for the job's group images could not be read."},
      {GfxU32(uint32_t(-2)) + "P", "The color profile stored for the job's group images could not be read."}};
  // The three cases fail at different points: three bytes are too short for a code, 12345 is
  // complete but unknown, and -2 is a good code whose single profile byte "P" cannot be parsed.
  // The last one therefore gets the message about the profile, not the one about the setting.
  for (const auto& [stored, message] : damaged) {
    WriteIcm(-1, stored);
    job->ClearColorProfiles();
    try {
      job->GetColorProfile(-1);
      // Reached only if the damaged stream was accepted without an exception.
      ADD_FAILURE() << stored.size() << " bytes taken";
    } catch (const CMyException& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // Reading settings, good or damaged, raises no icmChanged.
  EXPECT_EQ(changes, 0);
}

TEST_F(IcmVojTest, TheRootStreamOfAnOlderFileServesIndividualImagesOnlyAndMovesAtSave) {
  const std::string profile = IcmVojProfile(600000);
  // The setting is planted in the root storage, outside both image-type storages, and its profile
  // is long enough to travel in three pieces.
  WriteStream(job->storage, u"@ICM", GfxU32(uint32_t(-2)) + profile);
  job->ClearColorProfiles();
  // Cleared so that the IsModified check below shows the effect of the reads alone.
  job->SetModified(false);
  // Group images do not fall back to the root stream and read as 0; individual images take its -2.
  EXPECT_EQ(job->GetColorProfile(-1), 0);
  EXPECT_EQ(job->GetColorProfile(-2), -2);
  EXPECT_FALSE(job->IsModified());
  EXPECT_EQ(changes, 0);
  // Reading the code has already copied the profile into a temporary file whose path the entry
  // holds; the file must exist before any profile data is asked for.
  const CString temp = job->colorEntries[-2].tempPath;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(temp.GetStdString())));
  GfxProfileSink sink;
  EXPECT_TRUE(job->GetColorProfileData(sink, -2));
  EXPECT_EQ(sink.bytes, profile);
  EXPECT_EQ(sink.pieces, (std::vector<ULONG>{262144, 262144, 75712}));

  ASSERT_TRUE(job->SaveDocument());
  // Saving moves the setting: the root stream goes, and the individual storage receives the same
  // code and bytes, 4 + 600,000 in all.
  EXPECT_FALSE(job->ProbeStream(job->storage, u"@ICM"));
  EXPECT_EQ(ReadIcm(-2), GfxU32(uint32_t(-2)) + profile);
  ASSERT_TRUE(Reopen());
  // The temporary file belongs to the job as it was open before and must not outlive it.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(temp.GetStdString())));
  GfxProfileSink again;
  // A refusing sink also stops a profile read from the job's own stream after one piece.
  again.accept = 0;
  EXPECT_FALSE(job->GetColorProfileData(again, -2));
  EXPECT_EQ(again.pieces.size(), 1u);
}

TEST_F(IcmVojTest, SettingProfilesAndSpaces) {
  ASSERT_TRUE(job->SetColorSpace(3, -1));
  EXPECT_EQ(changes, 1);
  // Setting the space already in force succeeds but raises no event, so changes stays at 1.
  EXPECT_TRUE(job->SetColorSpace(3, -1));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(job->SetColorSpace(0, -1));
  EXPECT_FALSE(job->SetColorSpace(-2, -1));
  EXPECT_EQ(job->GetColorProfile(-1), 3);

  GfxProfileSource first(IcmVojProfile(1000));
  ASSERT_TRUE(job->SetColorProfileData(first, -2));
  EXPECT_EQ(changes, 2);
  // Until the job is saved the profile waits in this file. The path is kept to tell later whether
  // a failed call replaced it and whether a successful one removed it.
  const CString firstTemp = job->colorEntries[-2].tempPath;
  EXPECT_TRUE(std::filesystem::exists(firstTemp.GetStdString()));

  // Nothing delivered: refused, the old profile and its file stay.
  GfxProfileSource empty("");
  EXPECT_EQ(ThrownHResult([&] { job->SetColorProfileData(empty, -2); }), HRESULT(0x800707DB));
  // A source failing part way stores nothing.
  GfxProfileSource failing(IcmVojProfile(600000));
  // 600,000 bytes need more than one piece, so the source breaks off after some data has arrived.
  // The entry must still point to the first profile's file, and no event may be raised.
  failing.failAfter = 1;
  EXPECT_FALSE(job->SetColorProfileData(failing, -2));
  EXPECT_EQ(job->colorEntries[-2].tempPath, firstTemp);
  EXPECT_TRUE(std::filesystem::exists(firstTemp.GetStdString()));
  EXPECT_EQ(changes, 2);

  GfxProfileSource second(IcmVojProfile(2000));
  ASSERT_TRUE(job->SetColorProfileData(second, -2));
  // A successful replacement deletes the temporary file of the profile it replaces.
  EXPECT_FALSE(std::filesystem::exists(firstTemp.GetStdString()));
  ASSERT_TRUE(job->SaveDocument());
  // Four bytes of code and 2,000 bytes of profile.
  EXPECT_EQ(ReadIcm(-2).size(), 2004u);
  // A code saved over the longer stream leaves exactly its four bytes.
  ASSERT_TRUE(job->SetColorSpace(-1, -2));
  ASSERT_TRUE(job->SaveDocument());
  EXPECT_EQ(ReadIcm(-2), GfxU32(uint32_t(-1)));

  // From a file: missing answers false, a bare name comes from the colour directory.
  EXPECT_FALSE(job->SetColorProfile(GfxWide(dir.path() / "missing.icc"), -1));
  // A path with a leading backslash but no drive is refused.
  EXPECT_FALSE(job->SetColorProfile(u"\\rooted.icc", -1));
  qputenv("VELMORA_COLOR_DIR", QByteArray::fromStdString(dir.path().string()));
  // A size of 0 asks for the sound profile alone, with no pattern after it.
  const std::string lab = IcmVojProfile(0);
  {
    std::ofstream out(dir.path() / "lab.icc", std::ios::binary);
    out << lab;
  }
  ASSERT_TRUE(job->SetColorProfile(u"lab.icc", -1));
  GfxProfileSink sink;
  EXPECT_TRUE(job->GetColorProfileData(sink, -1));
  EXPECT_EQ(sink.bytes, lab);
}

TEST_F(IcmVojTest, DamagedProfilesAreRefusedWithTheirMessageAndChangeNothing) {
  GfxProfileSource sound(IcmVojProfile(0));
  ASSERT_TRUE(job->SetColorProfileData(sound, -2));
  const CString kept = job->colorEntries[-2].tempPath;
  // Storing the sound profile above raised an event of its own; the counter restarts so that only
  // the refused ones are measured.
  changes = 0;
  GfxExpectDamagedProfilesRefused(*job, dir.path(), velmora::test::DamagedTestProfiles());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(job->GetColorProfile(-2), -2);
  // The same path shows that the entry still refers to the sound profile, not to a new copy.
  EXPECT_EQ(job->colorEntries[-2].tempPath, kept);
}

TEST_F(IcmVojTest, NewAndOpenedJobsGetTheDefaultSpaceWithoutBeingModified) {
  EXPECT_EQ(job->GetColorProfile(-2), 1);
  EXPECT_EQ(job->GetColorProfile(-1), 1);
  // The default is held as a setting but does not count as an edit. The save that follows writes
  // it all the same, as the plain code 1.
  EXPECT_FALSE(job->IsModified());
  ASSERT_TRUE(job->SaveDocument());
  EXPECT_EQ(ReadIcm(-1), GfxU32(1));

  // A file without settings, opened while colour management is on.
  job->DestroyChildElement(job->OpenStorage(job->storage, u"@Images-Group", false), u"@ICM");
  job->DestroyChildElement(job->OpenStorage(job->storage, u"@Images-Individual", false), u"@ICM");
  job->storage->Commit(STGC_DEFAULT);
  const bool was = ColorManagementSettings::Current().enabled;
  ColorManagementSettings::Current().enabled = true;
  // The default is given while the job is being opened, so the flag has to be on during this call;
  // the two reads after it run with the former value.
  ASSERT_TRUE(Reopen());
  ColorManagementSettings::Current().enabled = was;
  EXPECT_EQ(job->GetColorProfile(-2), 1);
  EXPECT_EQ(job->GetColorProfile(-1), 1);
  EXPECT_FALSE(job->IsModified());
}

}  // namespace

namespace {

TEST(IcmProfileFiles, ABareNameGetsTheColourDirectoryAndOddFormsAreRefused) {
  velmora::test::TempDir dir;
  qputenv("VELMORA_COLOR_DIR", QByteArray::fromStdString(dir.path().string()));
  struct Case {
    const char16_t* path;
    bool accepted;
    const char16_t* after;  // null: unchanged
  } cases[] = {{u"\\\\server\\share\\a.icc", true, nullptr},
               {u"\\\\?\\C:\\a.icc", true, nullptr},
               {u"/usr/share/color/a.icc", true, nullptr},
               {u"sub\\a.icc", true, nullptr},
               {u"C:\\a.icc", true, nullptr},
               {u"\\a.icc", false, nullptr},
               {u":a.icc", false, nullptr},
               {u"C:a.icc", false, nullptr},
               {u"C:", false, nullptr}};
  // Accepted are network paths, the long-path form, paths from a slash, relative paths with a
  // folder and full drive paths. Refused are a lone leading backslash, a leading colon, and a
  // drive with no backslash behind it, as in "C:a.icc" or plain "C:".
  for (const Case& c : cases) {
    CString path(c.path);
    // Cleared so that an error left by the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(CheckIcmProfileFile(path), c.accepted) << CStringToUtf8(c.path);
    // Every path in the table contains a separator or a colon, and none of them is rewritten,
    // accepted or not.
    EXPECT_EQ(path, CString(c.after ? c.after : c.path));
    if (!c.accepted) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME)) << CStringToUtf8(c.path);
    }
  }
  // A bare name is the form that gets rewritten in place. It is tested apart from the table
  // because its result depends on the temporary directory.
  CString bare(u"lab.icc");
  ASSERT_TRUE(CheckIcmProfileFile(bare));
  EXPECT_EQ(PathGetFileName(bare), CString(u"lab.icc"));
  // Only the end of the folder is compared, over the length of the directory's own name, so the
  // way the leading part is written does not matter.
  EXPECT_EQ(PathGetFolder(bare).Right(dir.path().filename().string().size()),
            CStringFromUtf8(dir.path().filename().string()));
}

}  // namespace
