/*
 * Checks CIniFile and CTextFile against real files in temporary folders, comparing both the values
 * read and the exact bytes written. The INI tests share a fixture with a small file and an object
 * bound to it; some replace the file's content under the same object and expect the next call to
 * see it. Failures are told apart by return codes, and the text-file tests write first, close, and
 * then read back through a second object.
 */
#include "trelby/inifile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/testsupport.h"
#include "trelby/textfile.h"
#include "trelbytest.h"

namespace fs = std::filesystem;
using velmora::test::ReadFileBytes;
using velmora::test::TempDir;
using velmora::test::WriteFileBytes;

namespace {

using trelbytest::W;

class IniFileTest : public testing::Test {
 protected:
  // "Path" occurs twice, in different case and spacing. Reading it has to give C:\data from the
  // second line, without the trailing comment.
  void SetUp() override {
    path = dir / "opt.ini";
    WriteFileBytes(path, "[Opt]\r\nPath = x\r\npath=C:\\data # main\r\nMode=???\r\n");
    ini.SetFilename(W(path));
  }
  TempDir dir;
  fs::path path;
  qel::CIniFile ini;
};

TEST_F(IniFileTest, ReadEntry) {
  struct Case {
    const char* section;
    const char* key;
    int rc;
    const char* value;
  };
  const Case cases[] = {{"Opt", "Path", 0, "C:\\data"},
                        {"OPT", "mode", 1203, ""},
                        {"Opt", "Size", 1202, ""},
                        {"Other", "Path", 1201, ""}};
  for (const Case& c : cases) {
    std::string value = "junk";
    EXPECT_EQ(ini.ReadEntry(c.section, c.key, value), c.rc) << c.section << "/" << c.key;
    EXPECT_EQ(value, c.value);
  }
  int number = 4;
  // Text that isn't a number gives 1001 and, unlike the string form, leaves the caller's value
  // alone.
  EXPECT_EQ(ini.ReadEntry("Opt", "Path", number), 1001);
  EXPECT_EQ(number, 4);
  std::u16string wide;
  EXPECT_EQ(ini.ReadEntry("Opt", "Path", wide), 0);
  EXPECT_EQ(wide, u"C:\\data");

  qel::CIniFile missing;
  missing.SetFilename(W(dir / "none.ini"));
  std::string value;
  EXPECT_EQ(missing.ReadEntry("Opt", "Path", value), 1100);
}

TEST_F(IniFileTest, WriteEntryRewritesTheFile) {
  EXPECT_EQ(ini.WriteEntry("Opt", "Size", 5), 0);
  // The rewrite puts an empty line before each section header and leaves other lines as they were,
  // comments included. The later comparison shows that a second rewrite doesn't add another empty
  // line.
  EXPECT_EQ(ReadFileBytes(path), "\r\n[Opt]\r\nPath = x\r\npath=C:\\data # main\r\nMode=???\r\nSize=5\r\n");
  // Replaces the "Mode" line in place, taking over the caller's spelling of the key.
  EXPECT_EQ(ini.WriteEntry("Opt", "MODE", std::u16string(u"fast")), 0);
  EXPECT_EQ(ini.WriteEntry("New", "A", 1), 0);
  EXPECT_EQ(ReadFileBytes(path),
            "\r\n[Opt]\r\nPath = x\r\npath=C:\\data # main\r\nMODE=fast\r\nSize=5\r\n\r\n[New]\r\nA=1\r\n");
  // A section in the middle gets its new key before the next header.
  EXPECT_EQ(ini.WriteEntry("Opt", "Z", "z"), 0);
  std::string value;
  EXPECT_EQ(ini.ReadEntry("Opt", "Z", value), 0);
  EXPECT_EQ(value, "z");
  EXPECT_EQ(ini.ReadEntry("New", "A", value), 0);

  qel::CIniFile fresh;
  fresh.SetFilename(W(dir / "fresh.ini"));
  // A missing file is created, but a missing folder isn't: that gives 1101 below.
  EXPECT_EQ(fresh.WriteEntry("New", "A", 1), 0);
  EXPECT_EQ(ReadFileBytes(dir / "fresh.ini"), "\r\n[New]\r\nA=1\r\n");

  qel::CIniFile bad;
  bad.SetFilename(W(dir / "no" / "such.ini"));
  EXPECT_EQ(bad.WriteEntry("S", "K", 1), 1101);
}

TEST_F(IniFileTest, WriteEntryFindsHeadersAsTheReadersDo) {
  // The header carries a comment and its name occurs twice. Only the first section changes, and
  // reading finds the new value there.
  WriteFileBytes(path, "[Opt] ; main options\r\nA=1\r\n[Opt]\r\nB=2\r\n");
  EXPECT_EQ(ini.WriteEntry("opt", "A", 7), 0);
  EXPECT_EQ(ReadFileBytes(path), "\r\n[Opt] ; main options\r\nA=7\r\n\r\n[Opt]\r\nB=2\r\n");
  int a = 0;
  EXPECT_EQ(ini.ReadEntry("Opt", "A", a), 0);
  EXPECT_EQ(a, 7);

  // A section with no entries at the end of the file still gets its key below the header.
  WriteFileBytes(path, "[Opt]\r\n");
  EXPECT_EQ(ini.WriteEntry("Opt", "B", 2), 0);
  EXPECT_EQ(ReadFileBytes(path), "\r\n[Opt]\r\nB=2\r\n");
  int b = 0;
  EXPECT_EQ(ini.ReadEntry("Opt", "B", b), 0);
  EXPECT_EQ(b, 2);
}

TEST_F(IniFileTest, GetSection) {
  // Covers a bare line feed, a tab before a comment, comment lines and a line without '='. Spaces
  // go from the ends of key and value but stay in front, hence "  lead" and " v". Repeated keys
  // are kept in file order.
  WriteFileBytes(
      path, "[S]\nAttyID=10\t# comment\r\nAttyID=21\r\n; note\r\nx\r\n#a=b\r\n  lead = v \r\n[T]\r\nC=3\r\n");
  // The stale entry shows that the list is replaced, not added to; an unknown section leaves it
  // empty.
  std::vector<std::pair<std::string, std::string>> entries{{"old", "old"}};
  EXPECT_EQ(ini.GetSection("s", entries), 0);
  std::vector<std::pair<std::string, std::string>> expected{
      {"AttyID", "10"}, {"AttyID", "21"}, {"  lead", " v"}};
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(ini.GetSection("U", entries), 1201);
  EXPECT_TRUE(entries.empty());
}

TEST_F(IniFileTest, GetSectionsReadsEverySectionInOnePass) {
  // Entries before the first header are dropped. "[broken" has no closing bracket, yet it ends
  // section S, so L=2 belongs nowhere. "[s]" stays apart from "[S]", and the empty "[T]" is listed
  // too.
  WriteFileBytes(path, "A=0\r\n[S] main\r\nK=1 # c\r\n;x=y\r\n[broken\r\nL=2\r\n[T]\r\n[s]\r\nM=3\r\n");
  std::vector<std::pair<std::string, qel::CIniFile::Entries>> sections;
  EXPECT_EQ(ini.GetSections(sections), 0);
  const std::vector<std::pair<std::string, qel::CIniFile::Entries>> expected{
      {"S", {{"K", "1"}}}, {"T", {}}, {"s", {{"M", "3"}}}};
  EXPECT_EQ(sections, expected);

  qel::CIniFile missing;
  missing.SetFilename(W(dir / "none.ini"));
  EXPECT_EQ(missing.GetSections(sections), 1100);
  EXPECT_TRUE(sections.empty());
}

// A value longer than any line buffer stays one value; its tail never becomes an entry of its own.
TEST_F(IniFileTest, LongLinesAreReadWhole) {
  // "Long=" and 1018 letters make 1023 characters, just what a 1024-byte line buffer holds beside
  // its final zero. Reading in such pieces would make "evil=1" start a line of its own.
  const std::string value = std::string(1018, 'x') + "evil=1";
  WriteFileBytes(path, "[Opt]\r\nLong=" + value + "\r\n[" + std::string(1100, 'S') + "]\r\nK=v\r\n");
  std::string read;
  EXPECT_EQ(ini.ReadEntry("Opt", "Long", read), 0);
  EXPECT_EQ(read, value);
  EXPECT_EQ(ini.ReadEntry("Opt", "evil", read), 1202);
  EXPECT_EQ(ini.ReadEntry(std::string(1100, 'S'), "K", read), 0);
  EXPECT_EQ(read, "v");
  qel::CIniFile::Entries entries;
  EXPECT_EQ(ini.GetSection("Opt", entries), 0);
  EXPECT_EQ(entries, (qel::CIniFile::Entries{{"Long", value}}));

  // Rewriting the file for another entry keeps the long line whole.
  EXPECT_EQ(ini.WriteEntry("Opt", "Other", 1), 0);
  EXPECT_EQ(ReadFileBytes(path),
            "\r\n[Opt]\r\nLong=" + value + "\r\nOther=1\r\n\r\n[" + std::string(1100, 'S') + "]\r\nK=v\r\n");
  // Asked again after the rewrite, which would have made a split line permanent.
  EXPECT_EQ(ini.ReadEntry("Opt", "evil", read), 1202);
}

TEST(TextFile, Utf16LinesEndWithCrLfUnits) {
  TempDir dir;
  std::u16string name = W(dir / "w.txt");
  qel::CTextFile out;
  ASSERT_TRUE(out.Open(name.c_str(), qel::CTextFile::OM_Write, qel::CTextFile::TM_Unicode));
  EXPECT_TRUE(out.WriteLine(u"ab"));
  EXPECT_TRUE(out.WriteLine(-12));
  EXPECT_TRUE(out.WriteLine("\xe4"));
  out.Close();
  // The length of 24 is given because the text contains zero bytes. The literal is split after
  // "\0" where a digit follows, as "\01" would be read as one octal escape. The file starts
  // directly with 'a', with no byte order mark.
  EXPECT_EQ(ReadFileBytes(dir / "w.txt"), std::string("a\0b\0\r\0\n\0-\0"
                                                      "1\0"
                                                      "2\0\r\0\n\0\xe4\0\r\0\n\0",
                                                      24));

  qel::CTextFile in;
  ASSERT_TRUE(in.Open(name.c_str(), qel::CTextFile::OM_Read, qel::CTextFile::TM_Unicode));
  char16_t buf[16];
  EXPECT_TRUE(in.ReadLine(buf, 16));
  EXPECT_EQ(std::u16string(buf), u"ab");
  int n = 0;
  EXPECT_TRUE(in.ReadLine(n));
  EXPECT_EQ(n, -12);
  std::string narrow;
  EXPECT_TRUE(in.ReadLine(narrow));
  EXPECT_EQ(narrow, "\xe4");
  // The end of the file shows first as a failed read; IsEOF is checked after it.
  EXPECT_FALSE(in.ReadLine(narrow));
  EXPECT_TRUE(in.IsEOF());
}

TEST(TextFile, NarrowTextModeWritesAndReadsCrLf) {
  TempDir dir;
  std::u16string name = W(dir / "n.txt");
  qel::CTextFile out;
  ASSERT_TRUE(out.Open(name.c_str(), qel::CTextFile::OM_Write, qel::CTextFile::TM_Ansi));
  EXPECT_TRUE(out.WriteLine("one"));
  EXPECT_TRUE(out.WriteLine(true));
  // Larger than the int maximum of 2147483647, so it is written as unsigned but can't be read back
  // into an int below.
  EXPECT_TRUE(out.WriteLine(4000000000u));
  // The refused line leaves nothing in the file, not even a line end, as the byte comparison
  // shows.
  EXPECT_FALSE(out.WriteLine(u"\u4e2d"));  // not in the narrow code page
  out.Close();
  // The same object is opened again after Close, and append mode keeps the three lines already
  // there. The euro sign becomes the single byte 0x80.
  ASSERT_TRUE(out.Open(name.c_str(), qel::CTextFile::OM_Append, qel::CTextFile::TM_Ansi));
  EXPECT_TRUE(out.WriteLine(std::u16string(u"\u20ac")));
  out.Close();
  EXPECT_EQ(ReadFileBytes(dir / "n.txt"), "one\r\n1\r\n4000000000\r\n\x80\r\n");

  qel::CTextFile in;
  ASSERT_TRUE(in.Open(name.c_str(), qel::CTextFile::OM_Read, qel::CTextFile::TM_Ansi));
  char line[8];
  EXPECT_TRUE(in.ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "one");
  bool flag = false;
  EXPECT_TRUE(in.ReadLine(flag));
  EXPECT_TRUE(flag);
  int tooBig = 0;
  // The failed conversion still uses up the line, so the next read gets the euro sign.
  EXPECT_FALSE(in.ReadLine(tooBig));
  std::u16string euro;
  EXPECT_TRUE(in.ReadLine(euro));
  EXPECT_EQ(euro, u"\u20ac");
}

}  // namespace
