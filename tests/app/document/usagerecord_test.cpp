// Who saved a job: the record's stream form and the version text of the program file.
#include "document/usagerecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/archive.h"
#include "win32/modules.h"
#include "win32/resources.h"

namespace {

// Registers a version resource for the test program for the life of the object.
class VersionResource {
 public:
  // m_entry points into m_bytes, so both are members. They stay in place until the destructor has
  // ended the registration.
  VersionResource(DWORD flags, std::vector<win32::VersionStringTable> tables) {
    VS_FIXEDFILEINFO fixed{};
    // The mask says which bits of the flags count; 0x3F includes VS_FF_PRIVATEBUILD, which is
    // 0x08.
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileFlags = flags;
    m_bytes = win32::BuildVersionResource(fixed, tables);
    m_entry = {RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), m_bytes.data(), m_bytes.size()};
    m_token = RegisterModuleResources(nullptr, nullptr, 0, &m_entry, 1);
  }
  ~VersionResource() { UnregisterModuleResources(m_token); }

 private:
  std::vector<BYTE> m_bytes;
  BinaryResourceEntry m_entry{};
  uintptr_t m_token;
};

CString ProgramPath() {
  char16_t path[4096];
  // A null module means the running program. The returned length sets how many characters are
  // copied.
  DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  return CString(path, int(n));
}

TEST(UsageRecord, StreamRoundTripAndEmptyFlag) {
  CUsageRecord record;
  EXPECT_TRUE(record.IsEmpty());
  record.Fill();
  EXPECT_FALSE(record.IsEmpty());
  EXPECT_FALSE(record.ComputerName.IsEmpty());
  EXPECT_GT(record.Time, 40000.0);
  // Fixed values replace those of the machine, so that the first bytes and the size can be worked
  // out. 45000.5 has an exact form in a double, which allows the plain comparison after reading.
  record.AppTitle = u"Orbin";
  record.Version = u"1.2";
  record.Time = 45000.5;

  ArchiveMemory memory(64);
  WriteUsageRecord(memory, record);
  const BYTE* data = memory.GetData();
  EXPECT_EQ(data[0], 0x00);
  EXPECT_EQ(data[1], 0x01);
  EXPECT_EQ(data[2], 5);  // "Orbin"
  // Two bytes of schema, then each text as one length byte and one byte per character: 6 for
  // "Orbin" and 4 for "1.2". The two names follow in the same form, and the time takes 8.
  ASSERT_EQ(memory.GetSize(),
            2 + 6 + 4 + 1 + record.ComputerName.GetLength() + 1 + record.UserName.GetLength() + 8u);

  ArchiveMemory reader(data, int(memory.GetSize()));
  CUsageRecord read;
  ReadUsageRecord(reader, read);
  EXPECT_FALSE(read.IsEmpty());
  EXPECT_EQ(read.AppTitle, record.AppTitle);
  EXPECT_EQ(read.Version, record.Version);
  EXPECT_EQ(read.UserName, record.UserName);
  EXPECT_EQ(read.Time, 45000.5);
  read.Clear();
  EXPECT_TRUE(read.IsEmpty());
  EXPECT_TRUE(read.AppTitle.IsEmpty());

  std::vector<BYTE> newer(data, data + memory.GetSize());
  // The schema is stored as 00 01, so a 2 in the second byte makes the record look newer than the
  // reader knows.
  newer[1] = 2;
  ArchiveMemory bad(newer.data(), int(newer.size()));
  try {
    ReadUsageRecord(bad, read);
    ADD_FAILURE() << "a newer record was read";
  } catch (const Archive::BadSchema& e) {
    // The message must also carry the source file and place of the throw, on a line of its own.
    EXPECT_NE(std::string(e.what()).find("]\nusagerecord.cpp("), std::string::npos) << e.what();
  }
  // Three bytes short cuts into the 8 bytes of the time, so the texts still read and the last
  // field runs out of data.
  ArchiveMemory cut(data, int(memory.GetSize()) - 3);
  EXPECT_THROW(ReadUsageRecord(cut, read), Archive::EndOfFile);
}

TEST(UsageRecord, VersionTextFromTheProgramFile) {
  {
    // Each block ends its registration before the next begins, so a single version resource is in
    // force at a time.
    VersionResource resource(0, {{0x0409, 1252, {{u"ProductVersion", u"4.2.1.3"}}}});
    CVersionInfo info;
    ASSERT_TRUE(info.Load(ProgramPath()));
    EXPECT_EQ(info.m_language, 0x0409);
    EXPECT_EQ(info.m_codePage, 1252);
    EXPECT_EQ(info.GetString(u"ProductVersion"), CString(u"4.2.1.3"));
    // A name that is not in the table gives an empty text and no failure.
    EXPECT_EQ(info.GetString(u"Missing"), CString());
    CUsageRecord record;
    record.Fill();
    EXPECT_EQ(record.Version, CString(u"4.2.1.3"));
  }
  {
    VersionResource resource(VS_FF_PRIVATEBUILD, {{0x0409,
                                                   1200,
                                                   {{u"ProductVersion", u"9"},
                                                    {u"BuildComputer", u"pc"},
                                                    {u"BuildUser", u"lab"},
                                                    {u"BuildDate", u"today"}}}});
    CUsageRecord record;
    record.Fill();
    // For a private build the version is computer, user and date joined by commas; the
    // ProductVersion "9" is not used.
    EXPECT_EQ(record.Version, CString(u"pc,lab,today"));
  }
  {
    VersionResource resource(0, {});  // no translations: nothing to find
    CVersionInfo info;
    // Loading succeeds even without a string table; only the lookup comes back empty.
    ASSERT_TRUE(info.Load(ProgramPath()));
    EXPECT_EQ(info.GetString(u"ProductVersion"), CString());
  }
}

}  // namespace
