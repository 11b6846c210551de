// The job-description data: the file format byte for byte, the reader's edge cases and the
// hot-folder import, driven in-process on CJdsData with the library's header settings.
#include "ristow/jdsdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/testsupport.h"

using ristow::CJdsData;
using ristow::CJdsRecord;

namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as two bytes, which the byte-for-byte comparisons rely on. The stream
// is not checked, so a file that cannot be opened reads as an empty string and shows up as a
// failed comparison.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content, so a test can reuse a name. The stream closes on return, so the
// text is on disk before the next call reads it.
void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A record's fields are, in order: file name, resolution, copies, notch gap, end-of-order notch,
// cut, job name, backprint. Only the second record has slice indexes, hence its "3,7 <<<<||"
// prefix. The backprint comes last, so it may hold the comma of "Smith, Anna". The end mark has no
// line end after it.
const char kExample[] =
    "||>>>> * Start * Of * JDS * File * Header * <<<<||;\r\n"
    "Start Index = 0;\r\n"
    "Start Copy = 0;\r\n"
    "Trail Length = 60.00;\r\n"
    "Abs Cut Length = 12000.00;\r\n"
    "||>>>> * End * Of * JDS * File * Header * <<<<||;\r\n"
    "C:\\Images\\0412_1.jpg,200,1,6.00,0,0,Class 3A,;\r\n"
    "3,7 <<<<||C:\\Images\\0412_2.jpg,200,2,6.00,1,0,Class 3A,Smith, Anna;\r\n"
    "||>>>> * End * Of * JDS * File * <<<<||";

// HeaderSettings() hands out one shared object that the tests change in place. Resetting it both
// before and after each test keeps one test's settings from reaching the next, even when an
// assertion ends a test early.
class JdsDataTest : public ::testing::Test {
 protected:
  void SetUp() override { ristow::HeaderSettings() = ristow::JdsHeaderSettings(); }
  void TearDown() override { ristow::HeaderSettings() = ristow::JdsHeaderSettings(); }

  // Fills the example's two records through the setters, as a client of the control does.
  void FillExample(CJdsData& data) {
    data.ResetData();
    data.SetCurrentField(ristow::kFieldFileName, std::string("C:\\Images\\0412_1.jpg"));
    data.SetCurrentField(ristow::kFieldImageRes, LONG(200));
    data.SetCurrentField(ristow::kFieldCopies, LONG(1));
    data.SetCurrentField(ristow::kFieldNotchGapDistance, 6.0f);
    data.SetCurrentField(ristow::kFieldJobName, std::string("Class 3A"));
    data.InsertRecord(0);
    // InsertRecord leaves the current record's fields in place, so only what differs is set here.
    // Resolution 200, gap 6.00 and "Class 3A" carry over into the second line of kExample.
    data.SetCurrentField(ristow::kFieldFileName, std::string("C:\\Images\\0412_2.jpg"));
    data.SetCurrentField(ristow::kFieldCopies, LONG(2));
    data.SetCurrentField(ristow::kFieldEndOfOrderNotch, LONG(1));
    data.SetCurrentField(ristow::kFieldBackprint, std::string("Smith, Anna"));
    // The slices count inclusively: 3 to 7 is 7 - 3 + 1 = 5. This has to stand between the two
    // inserts, or the first record would get the prefix too.
    EXPECT_EQ(5, data.SetCurrentSlice(3, 7));
    data.InsertRecord(1);
  }

  // Error messages quote the path as it was passed in, so expected messages are built with this
  // same function.
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  // GoogleTest constructs a new fixture object for each test, so this member is constructed anew
  // for each one as well.
  velmora::test::TempDir m_dir;
};

TEST_F(JdsDataTest, ExampleWrittenByteForByteAndReadBack) {
  CJdsData data;
  FillExample(data);
  // Zero is already the default; the call matters because a setter is what turns the header on.
  // Without it the file would begin with the first record.
  data.SetStartIndex(0);
  ASSERT_TRUE(data.WriteJds(Path("a.jds")));
  EXPECT_EQ(kExample, ReadAll(m_dir / "a.jds"));

  CJdsData back;
  ASSERT_TRUE(back.ReadJds(Path("a.jds"), false));
  EXPECT_EQ(data.Records(), back.Records());
  // After a read the current record equals the last one read, so setters then go on from that
  // record.
  EXPECT_EQ(back.Records().back(), back.Current());
  EXPECT_EQ("Smith, Anna", back.Records()[1].backprint);
  // The header's values come back, but only a setter turns the header on again.
  EXPECT_FALSE(back.HeaderOn());
  EXPECT_DOUBLE_EQ(12000.0, back.AbsCutLength());
  ASSERT_TRUE(back.WriteJds(Path("b.jds")));
  // Position 0 means that nothing, and so no header line, comes before the first record.
  EXPECT_EQ(0u, ReadAll(m_dir / "b.jds").find("C:\\Images\\0412_1.jpg,"));
}

// Numbers are written as "%d" and "%0.2f" write them and read as atol, atoi and atof read them,
// whatever shape the field has.
TEST_F(JdsDataTest, NumbersAsTheCLibraryWritesAndReadsThem) {
  CJdsData data;
  data.SetCurrentField(ristow::kFieldFileName, std::string("a.jpg"));
  // The gaps include values that are awkward for two decimals: 0.125 is an exact tie, while 2.675f
  // and 0.005f are stored slightly below the decimal they are written as, giving 2.67 and 0.00.
  // 1e10f is exact and makes a long field.
  for (const float gap : {6.0f, 0.125f, 2.675f, 0.005f, -1.5f, 1e10f, 3.14159f, 3.14159f, 0.0f}) {
    data.SetCurrentField(ristow::kFieldNotchGapDistance, gap);
    // The smallest 32-bit value is spelled as a subtraction because 2147483648 does not fit a
    // 32-bit int, and the minus sign is applied only after the literal is read.
    data.SetCurrentField(ristow::kFieldImageRes, LONG(-2147483647 - 1));
    // An index equal to the size appends.
    data.InsertRecord(LONG(data.Records().size()));
  }
  std::string text;
  ASSERT_TRUE(data.FormatJds(text));
  std::string expected;
  for (const CJdsRecord& r : data.Records()) {
    // The longest line is 43 characters (11 for the resolution, 14 for "10000000000.00", 18 for
    // the rest), well within the buffer.
    char line[128];
    std::snprintf(line, sizeof line, "a.jpg,%d,0,%0.2f,0,0,,;\r\n", int(r.imageRes),
                  double(r.notchGapDistance));
    expected += line;
  }
  EXPECT_EQ(expected + "||>>>> * End * Of * JDS * File * <<<<||", text);

  // Signs, leading blanks, trailing letters, exponents and empty text are included because atol
  // and atof treat them differently: "2.5e1" is 2 to atol and 25 to atof, while "12abc" is 12 to
  // both.
  const char* const fields[] = {"7",  "-12", " 7",    "+3",          "12abc", "0x10", "2.5e1", "-0.50",
                                ".5", "5.",  "1.005", "99999999999", "",      "-",    "1.-5",  "007"};
  std::string list;
  // Each text goes into all five numeric fields of one record, so a single read covers the integer
  // and the float conversions.
  for (const char* f : fields)
    list += std::string("x.jpg,") + f + "," + f + "," + f + "," + f + "," + f + ",J,B;";
  WriteAll(m_dir / "n.jds", list);
  ASSERT_TRUE(data.ReadJds(Path("n.jds"), false));
  ASSERT_EQ(std::size(fields), data.Records().size());
  for (size_t i = 0; i < std::size(fields); ++i) {
    const CJdsRecord& r = data.Records()[i];
    EXPECT_EQ(LONG(std::atol(fields[i])), r.imageRes) << fields[i];
    EXPECT_EQ(LONG(std::atol(fields[i])), r.copies) << fields[i];
    // Compared exactly on purpose: the expected value is parsed as a double and then narrowed, and
    // parsing straight to float may round differently.
    EXPECT_EQ(float(std::atof(fields[i])), r.notchGapDistance) << fields[i];
    EXPECT_EQ(std::atoi(fields[i]), r.endOfOrderNotch) << fields[i];
    EXPECT_EQ(std::atoi(fields[i]), r.cut) << fields[i];
  }
}

TEST_F(JdsDataTest, HeaderValuesReadOrReset) {
  // There are no line ends here, so the semicolon alone must separate header entries and records.
  // The values all differ from the defaults 0, 0, 60 and 12000.
  WriteAll(m_dir / "h.jds",
           "||>>>> * Start * Of * JDS * File * Header * <<<<||;Start Index = 4;Start Copy = 2;"
           "Trail Length = 55.5;Abs Cut Length = 900.25;||>>>> * End * Of * JDS * File * Header * <<<<||;"
           "a.jpg,300,1,1.00,0,0,J,;");
  CJdsData data;
  ASSERT_TRUE(data.ReadJds(Path("h.jds"), false));
  EXPECT_EQ(4u, data.StartIndex());
  EXPECT_EQ(2u, data.StartCopy());
  EXPECT_DOUBLE_EQ(55.5, data.TrailLength());
  EXPECT_DOUBLE_EQ(900.25, data.AbsCutLength());
  EXPECT_FALSE(data.HeaderOn());
  ASSERT_EQ(1u, data.Records().size());

  // Read into the same object, which still holds 4, 2, 55.5 and 900.25. A file without a header
  // must bring back the defaults and not keep the previous file's values.
  WriteAll(m_dir / "plain.jds", "b.jpg,200,1,2.00,0,0,J,;\r\n||>>>> * End * Of * JDS * File * <<<<||");
  ASSERT_TRUE(data.ReadJds(Path("plain.jds"), false));
  EXPECT_EQ(0u, data.StartIndex());
  EXPECT_EQ(0u, data.StartCopy());
  EXPECT_DOUBLE_EQ(60.0, data.TrailLength());
  EXPECT_DOUBLE_EQ(12000.0, data.AbsCutLength());
  ASSERT_EQ(1u, data.Records().size());
  EXPECT_EQ("b.jpg", data.Records()[0].fileName);
}

TEST_F(JdsDataTest, ReaderEdgeCases) {
  CJdsData data;
  // No end signature, a comment first, a short line, text after the last terminator.
  WriteAll(m_dir / "e.jds",
           "//:note;a.jpg,300,2,1.50,1,1,Job,Back, print;short.jpg,150;last.jpg,100,1,0,0,0,X,Y");
  ASSERT_TRUE(data.ReadJds(Path("e.jds"), false));
  // Four entries give three records, since the one starting with "//:" is skipped and the
  // unterminated last one still counts.
  ASSERT_EQ(3u, data.Records().size());
  const CJdsRecord& a = data.Records()[0];
  EXPECT_EQ("a.jpg", a.fileName);
  EXPECT_EQ(300, a.imageRes);
  EXPECT_EQ(2, a.copies);
  EXPECT_FLOAT_EQ(1.5f, a.notchGapDistance);
  EXPECT_EQ(1, a.endOfOrderNotch);
  EXPECT_EQ(1, a.cut);
  // Everything after the seventh comma belongs to the backprint, including further commas.
  EXPECT_EQ("Back, print", a.backprint);
  const CJdsRecord& s = data.Records()[1];
  EXPECT_EQ(150, s.imageRes);
  // Fields missing from a short line are zero or empty; they do not repeat the 2 and "Job" of the
  // record before.
  EXPECT_EQ(0, s.copies);
  EXPECT_EQ("", s.jobName);
  EXPECT_EQ("last.jpg", data.Records()[2].fileName);
  EXPECT_EQ("Y", data.Records()[2].backprint);

  // A read that fails has emptied the list it was to replace; one that appends keeps it.
  WriteAll(m_dir / "short.jds", "a.jpg;");
  WriteAll(m_dir / "blank.jds", "");
  const struct {
    const char* file;
    std::string error;
  } failures[] = {{"short.jds", "JDS Error: JDS end of file signature is corrupted " + Path("short.jds")},
                  {"blank.jds", "JDS Error: JDS file is blank " + Path("blank.jds")},
                  {"none.jds", "JDS Error: Failed to open " + Path("none.jds")}};
  for (const auto& f : failures) {
    for (bool append : {false, true}) {
      SCOPED_TRACE(std::string(f.file) + (append ? " appended" : ""));
      // Reloads the three records so that each round starts from the same list, whatever the
      // previous failure did to it.
      ASSERT_TRUE(data.ReadJds(Path("e.jds"), false));
      EXPECT_FALSE(data.ReadJds(Path(f.file), append));
      EXPECT_EQ(f.error, data.LastError());
      EXPECT_EQ(append ? 3u : 0u, data.Records().size());
      // The current record survives a failed read in both modes, even when the list itself has
      // been emptied.
      EXPECT_EQ("last.jpg", data.Current().fileName);
    }
  }

  // Appending adds to the list.
  ASSERT_TRUE(data.ReadJds(Path("e.jds"), false));
  ASSERT_TRUE(data.ReadJds(Path("e.jds"), true));
  EXPECT_EQ(6u, data.Records().size());

  // The same file was read successfully above, so a missing signature does not by itself make a
  // list unreadable.
  EXPECT_FALSE(data.EndsWithJdsSignature(Path("e.jds")));
  // A line end after the signature does not count against it.
  WriteAll(m_dir / "sig.jds", "x;\r\n||>>>> * End * Of * JDS * File * <<<<||\r\n");
  EXPECT_TRUE(data.EndsWithJdsSignature(Path("sig.jds")));
}

// A list read over another takes nothing of the records it replaces, and the marks and line ends
// go wherever they stand, each mark once, left to right.
TEST_F(JdsDataTest, ReadOverAListKeepsNothingOfIt) {
  const std::string kEnd = "||>>>> * End * Of * JDS * File * <<<<||";
  // The first kEnd stands between records and the line ends split the name "b.jpg", so both must
  // be removed before the text is divided. Taking kEnd out of the third line's broken mark leaves
  // a complete mark followed by ",7".
  WriteAll(m_dir / "r.jds",
           "a.jpg,300,2,1.50,1,1,Job,Back;" + kEnd + "\r\nb.j\r\npg,150;\n"
           "2,4 <<<<||c.jpg,100,1,0,0,0,X,Y;||>>>> * End * Of" + kEnd + " * JDS * File * <<<<||,7;\r\n" + kEnd);
  CJdsData fresh;
  ASSERT_TRUE(fresh.ReadJds(Path("r.jds"), false));
  ASSERT_EQ(4u, fresh.Records().size());
  EXPECT_EQ("b.jpg", fresh.Records()[1].fileName);
  EXPECT_EQ(150, fresh.Records()[1].imageRes);
  EXPECT_EQ(2, fresh.Records()[2].sliceCurrent);
  EXPECT_EQ(4, fresh.Records()[2].sliceEnd);
  EXPECT_EQ("c.jpg", fresh.Records()[2].fileName);
  // A mark that only forms where another was taken out stays, and reads as a slice prefix.
  EXPECT_EQ("", fresh.Records()[3].fileName);
  // What follows the "<<<<||" of the newly formed mark is ",7": an empty name and resolution 7.
  // The text before it holds no numbers, so both indexes become 0.
  EXPECT_EQ(7, fresh.Records()[3].imageRes);
  EXPECT_EQ(0, fresh.Records()[3].sliceCurrent);
  EXPECT_EQ(0, fresh.Records()[3].sliceEnd);
  // Without a prefix the indexes are -1, which keeps "no slice" apart from a prefix that reads as
  // 0.
  EXPECT_EQ(-1, fresh.Records()[0].sliceCurrent);
  EXPECT_EQ(fresh.Records().back(), fresh.Current());

  // Over a longer list of sliced records with long texts, and over a shorter one.
  for (int before : {9, 1}) {
    // Nine records have to shrink to four and one has to grow to four. Cut 5 and slice 1 to 9
    // occur nowhere in r.jds, so any leftover would break the comparison with the fresh read.
    CJdsData data;
    for (int i = 0; i < before; ++i) {
      data.SetCurrentField(ristow::kFieldFileName, "C:\\A long folder name\\" + std::to_string(i) + ".jpg");
      data.SetCurrentField(ristow::kFieldJobName, std::string(40, 'j'));
      data.SetCurrentField(ristow::kFieldBackprint, std::string(40, 'b'));
      data.SetCurrentField(ristow::kFieldCut, LONG(5));
      data.SetCurrentSlice(1, 9);
      data.InsertRecord(i);
    }
    ASSERT_TRUE(data.ReadJds(Path("r.jds"), false));
    EXPECT_EQ(fresh.Records(), data.Records()) << before;
    EXPECT_EQ(fresh.Current(), data.Current()) << before;
    ASSERT_TRUE(data.ReadJds(Path("r.jds"), true));
    ASSERT_EQ(8u, data.Records().size());
    // The appended half must match a fresh read as well, not only the replaced list.
    EXPECT_TRUE(std::equal(fresh.Records().begin(), fresh.Records().end(), data.Records().begin() + 4));
  }
}

TEST_F(JdsDataTest, OneSliceIndexWritesNoPrefix) {
  CJdsData data;
  data.SetCurrentField(ristow::kFieldFileName, std::string("a.jpg"));
  // With only one index set the record is written without a prefix, so the 3 is lost in the file
  // and reads back as -1.
  data.SetCurrentSlice(3, -1);
  data.InsertRecord(0);
  ASSERT_TRUE(data.WriteJds(Path("s.jds")));
  EXPECT_EQ("a.jpg,0,0,0.00,0,0,,;\r\n||>>>> * End * Of * JDS * File * <<<<||", ReadAll(m_dir / "s.jds"));
  ASSERT_TRUE(data.ReadJds(Path("s.jds"), false));
  EXPECT_EQ(-1, data.Records()[0].sliceCurrent);
  EXPECT_EQ(-1, data.Records()[0].sliceEnd);
}

TEST_F(JdsDataTest, InsertAndRemoveIndexes) {
  CJdsData data;
  FillExample(data);
  data.SetCurrentField(ristow::kFieldFileName, std::string("x.jpg"));
  // The list holds two records, so inserting at 5 fills indexes 2 to 4 with default records and
  // makes the size 6.
  EXPECT_EQ(5, data.InsertRecord(5));
  ASSERT_EQ(6u, data.Records().size());
  for (int i = 2; i < 5; ++i) EXPECT_EQ(CJdsRecord(), data.Records()[size_t(i)]) << i;
  EXPECT_EQ("x.jpg", data.Records()[5].fileName);
  // The 3 and 7 set in FillExample do not stay in the current record after an insert, unlike its
  // other fields.
  EXPECT_EQ(-1, data.Current().sliceCurrent);

  EXPECT_EQ(-1, data.InsertRecord(-1));
  EXPECT_EQ("JDS Error: Invalid record index.", data.LastError());
  // Index 6 is one past the last record; the call is refused and the list stays as it was.
  EXPECT_EQ(-1, data.RemoveRecord(6));
  EXPECT_EQ(6u, data.Records().size());
  EXPECT_EQ(0, data.RemoveRecord(0));
  // Removing moves the later records down by one, so the former record 1 is now at 0.
  EXPECT_EQ("C:\\Images\\0412_2.jpg", data.Records()[0].fileName);
}

TEST_F(JdsDataTest, WriterRefusesTextsTheFormatCannotHold) {
  // The refused texts are those the reader would take apart: a comma ends every field but the
  // last, a semicolon ends the record, line ends and marks are removed, "<<<<||" ends a slice
  // prefix and "//:" starts a comment.
  struct Case {
    int field;
    const char* text;
    bool writable;
  } cases[] = {
      {ristow::kFieldJobName, "Smith, Anna", false},
      {ristow::kFieldFileName, "a,b.jpg", false},
      {ristow::kFieldBackprint, "a;b", false},
      {ristow::kFieldJobName, "a\r\nb", false},
      {ristow::kFieldBackprint, "a, b", true},
      {ristow::kFieldBackprint, "x||>>>> * End * Of * JDS * File * <<<<||", false},
      {ristow::kFieldJobName, "x||>>>> * End * Of * JDS * File * Header * <<<<||", false},
      {ristow::kFieldBackprint, "a <<<<||b", false},
      {ristow::kFieldFileName, "//:a.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CJdsData data;
    data.SetCurrentField(ristow::kFieldFileName, std::string("ok.jpg"));
    // A good record comes first so that the message has to name the offending one, counted from
    // zero.
    data.InsertRecord(0);
    data.SetCurrentField(c.field, std::string(c.text));
    data.InsertRecord(1);
    // The writable case leaves a file behind, which would spoil the existence check of the next
    // round. Removing a file that is not there is no error.
    fs::remove(m_dir / "w.jds");
    EXPECT_EQ(c.writable, data.WriteJds(Path("w.jds")));
    EXPECT_EQ(c.writable, fs::exists(m_dir / "w.jds"));
    if (!c.writable) {
      EXPECT_EQ("JDS Error: Record 1 holds a character the JDS format cannot hold.", data.LastError());
    }
  }
  CJdsData empty;
  EXPECT_FALSE(empty.WriteJds(Path("empty.jds")));
  EXPECT_EQ("JDS Error: There are no data to write to file.", empty.LastError());
  EXPECT_FALSE(fs::exists(m_dir / "empty.jds"));
  empty.SetCurrentField(ristow::kFieldFileName, std::string("a.jpg"));
  empty.InsertRecord(0);
  // The folder "missing" is never created, so the record is acceptable and it is the file creation
  // that fails.
  EXPECT_FALSE(empty.WriteJds(Path("missing/x.jds")));
  EXPECT_EQ("JDS Error: JDS file creation failure.", empty.LastError());
}

// ---- hot folder --------------------------------------------------------------------------

class HotFolderTest : public JdsDataTest {
 protected:
  // The trailing slash matters: the import's file names are expected to be exactly this text
  // followed by the name.
  std::string Folder(const std::string& name) {
    fs::create_directories(m_dir / name);
    return (m_dir / name).string() + "/";
  }
  // The content is no image, so these imports depend on name and time alone. The base is taken
  // from the clock on each call, but whole minutes between files outweigh that drift.
  void Touch(const std::string& folder, const std::string& name, int minute = 0) {
    WriteAll(fs::path(folder) / name, "x");
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(fs::path(folder) / name, base + std::chrono::minutes(minute));
  }
};

TEST_F(HotFolderTest, DefaultsAndSkippedFiles) {
  const std::string hot = Folder("hot");
  // The folder scan is stricter than the name parser: "d.t" and "e.jp" are skipped here, although
  // ParseImageName accepts an extension such as ".Jp".
  for (const char* name : {"a.jpg", "b.TIF", "c.png", "d.t", "e.jp", "noext"}) Touch(hot, name);
  CJdsData data;
  ASSERT_TRUE(data.ProcessHotFolder(hot, false));
  ASSERT_EQ(2u, data.Records().size());
  for (const CJdsRecord& r : data.Records()) {
    EXPECT_EQ(200, r.imageRes);
    EXPECT_EQ(1, r.copies);
    EXPECT_FLOAT_EQ(10.0f, r.notchGapDistance);
    EXPECT_EQ("Job1", r.jobName);
    EXPECT_EQ(0, r.cut);
    EXPECT_EQ(0, r.endOfOrderNotch);
  }
  EXPECT_EQ(hot + "a.jpg", data.Records()[0].fileName);
  EXPECT_EQ(hot + "b.TIF", data.Records()[1].fileName);
}

TEST_F(HotFolderTest, CustomFieldsParse) {
  ristow::JdsHeaderSettings& h = ristow::HeaderSettings();
  // With the defaults off, these values must come from the file name instead of the settings.
  h.useDefaultImageRes = h.useDefaultCopies = h.useDefaultNotchGapDistance = false;
  h.useDefaultCut = h.useDefaultEndOfOrderNotch = h.useDefaultJobName = false;
  CJdsData data;
  CJdsRecord r;
  std::string error;
  const std::string path = "C:\\Hot\\Portrait12~Res300~Copy2~Gap12.5~JobSmith~Cut.tif";
  ASSERT_TRUE(data.ParseImageName(path, r, error)) << error;
  EXPECT_EQ(path, r.fileName);
  EXPECT_EQ(300, r.imageRes);
  EXPECT_EQ(2, r.copies);
  EXPECT_FLOAT_EQ(12.5f, r.notchGapDistance);
  EXPECT_EQ("Smith", r.jobName);
  EXPECT_EQ(1, r.cut);
  // The name has no end-of-order field and still parses, giving 0. A missing resolution, by
  // contrast, is an error, as shown below.
  EXPECT_EQ(0, r.endOfOrderNotch);

  // A separator of several characters is compared whole.
  h.fieldSeparator = "##";
  // The single "#" in "P#1" must not split the name.
  ASSERT_TRUE(data.ParseImageName("P#1##Res150##Copy3##Gap2##JobAnn.jpg", r, error)) << error;
  EXPECT_EQ(150, r.imageRes);
  EXPECT_EQ(3, r.copies);
  EXPECT_EQ("Ann", r.jobName);

  h.fieldSeparator = "~";
  EXPECT_FALSE(data.ParseImageName("C:\\Hot\\Portrait12~Copy2.tif", r, error));
  EXPECT_EQ("JDS Error: Custom [Image Resolution] field not found in file: \nC:\\Hot\\Portrait12~Copy2.tif",
            error);

  // The same parser error must come through the folder import and end up in LastError with the
  // full path.
  const std::string hot = Folder("custom");
  Touch(hot, "x~Copy2.jpg");
  EXPECT_FALSE(data.ProcessHotFolder(hot, false));
  EXPECT_EQ("JDS Error: Custom [Image Resolution] field not found in file: \n" + hot + "x~Copy2.jpg",
            data.LastError());
}

// The name parser takes an extension found anywhere in the text ".tif .jpg", in any case.
TEST_F(HotFolderTest, ImageFormatsOfTheNameParser) {
  CJdsData data;
  const struct {
    const char* path;
    bool taken;
  } cases[] = {{"C:\\img\\a.jpg", true},   {"C:\\img\\a.TIF", true},  {"C:\\img\\a.Jp", true},
               {"C:\\img\\a.", true},      {"C:\\img\\a.png", false}, {"C:\\img\\a.tiff", false},
               {"C:\\img\\a.jpeg", false}, {"C:\\img\\a", false}};
  for (const auto& c : cases) {
    // Both are new for each case, so a message from a refused path cannot be mistaken for one from
    // the next.
    CJdsRecord r;
    std::string error;
    EXPECT_EQ(c.taken, data.ParseImageName(c.path, r, error)) << c.path;
    EXPECT_EQ(c.taken ? "" : "JDS Error: Image format not supported!  Please use tiff.", error) << c.path;
  }
}

TEST_F(HotFolderTest, AutomaticJobNameIsTheFolder) {
  ristow::HeaderSettings().autoJobName = true;
  CJdsData data;
  CJdsRecord r;
  std::string error;
  // Either kind of slash separates folders, and only the folder directly above the file counts.
  // The record is reused, so the last case also shows that "Top" is cleared when there is no
  // folder.
  for (const auto& [path, job] :
       std::vector<std::pair<std::string, std::string>>{{"C:\\Hot\\Class 3A\\p.jpg", "Class 3A"},
                                                        {"/hot/Class 3B/p.jpg", "Class 3B"},
                                                        {"Top\\p.jpg", "Top"},
                                                        {"p.jpg", ""}}) {
    ASSERT_TRUE(data.ParseImageName(path, r, error));
    EXPECT_EQ(job, r.jobName) << path;
  }
}

TEST_F(HotFolderTest, SortOrderAndEndOfFolderMarks) {
  const std::string hot = Folder("sorted");
  // The times run b, c, a, so sorting by time gives a different order from sorting by name.
  Touch(hot, "a.jpg", 2);
  Touch(hot, "b.jpg", 0);
  Touch(hot, "c.jpg", 1);
  CJdsData data;
  data.SetSortOrder(1);
  // A default cut of 1 marks only the last record, counted after sorting, which here is a.jpg.
  ristow::HeaderSettings().defaultCut = 1;
  ASSERT_TRUE(data.ProcessHotFolder(hot, false));
  ASSERT_EQ(3u, data.Records().size());
  EXPECT_EQ(hot + "b.jpg", data.Records()[0].fileName);
  EXPECT_EQ(hot + "c.jpg", data.Records()[1].fileName);
  EXPECT_EQ(hot + "a.jpg", data.Records()[2].fileName);
  EXPECT_EQ(0, data.Records()[0].cut);
  EXPECT_EQ(0, data.Records()[1].cut);
  EXPECT_EQ(1, data.Records()[2].cut);

  // A default cut of 2 leaves 0 in every record, the last included, while the end-of-order notch
  // still marks the last.
  ristow::HeaderSettings().defaultCut = 2;
  ristow::HeaderSettings().defaultEndOfOrderNotch = 1;
  data.SetSortOrder(0);
  ASSERT_TRUE(data.ProcessHotFolder(hot, false));
  for (const CJdsRecord& r : data.Records()) EXPECT_EQ(0, r.cut);
  EXPECT_EQ(1, data.Records()[2].endOfOrderNotch);
  EXPECT_EQ(0, data.Records()[1].endOfOrderNotch);

  ASSERT_TRUE(data.ProcessHotFolder(hot, true));
  EXPECT_EQ(6u, data.Records().size());
  // Sorted into a list that is out of time order: each goes before the first later record.
  data.SetSortOrder(1);
  ASSERT_TRUE(data.ProcessHotFolder(hot, true));
  std::string order;
  for (const CJdsRecord& r : data.Records()) order += r.fileName.substr(hot.size(), 1);
  // The list was "abcabc". Of the new files, b (minute 0) goes before the first a, c (minute 1)
  // goes behind that b but still before the a, and a (minute 2) finds no later record and goes to
  // the end.
  EXPECT_EQ("bcabcabca", order);
  // A folder that does not exist is not an error: the import succeeds and leaves an empty list.
  ASSERT_TRUE(data.ProcessHotFolder((m_dir / "missing").string() + "/", false));
  EXPECT_TRUE(data.Records().empty());
}

TEST_F(HotFolderTest, IntermediateFile) {
  ristow::JdsHeaderSettings& h = ristow::HeaderSettings();
  h.autoRes = true;
  h.autoNotch = true;
  h.backprintOption = 1;
  const std::string file = Path("list_KOBInterJDS_.txt");
  // Byte 1 starts an entry's fields, byte 2 ends the entry, and RES, NOTCH and BKPRINT end with
  // bytes 4, 3 and 5. The second entry orders its fields differently. The literals are split
  // before "BKPRINT" because B is a hex digit and would be taken into the escape before it.
  const std::string good =
      "C:\\img\\a.jpg\x01RES=300\x04NOTCH=600\x03"
      "BKPRINT=Anna\x05\x02\r\n"
      "C:\\img\\b.tif\x01"
      "BKPRINT=Ben\x05NOTCH=150\x03RES=150\x04\x02\r\n";
  WriteAll(file, good);
  CJdsData data;
  ASSERT_TRUE(data.ProcessHotFolder(file, false)) << data.LastError();
  // A list that was imported completely is deleted.
  EXPECT_FALSE(fs::exists(file));
  ASSERT_EQ(2u, data.Records().size());
  EXPECT_EQ("C:\\img\\a.jpg", data.Records()[0].fileName);
  EXPECT_EQ(300, data.Records()[0].imageRes);
  // The gap is the notch value divided by the resolution: 600 / 300 = 2. In the second entry NOTCH
  // comes before RES, so the division (150 / 150 = 1) has to wait until both are known.
  EXPECT_FLOAT_EQ(2.0f, data.Records()[0].notchGapDistance);
  EXPECT_EQ("Anna", data.Records()[0].backprint);
  EXPECT_EQ(150, data.Records()[1].imageRes);
  EXPECT_FLOAT_EQ(1.0f, data.Records()[1].notchGapDistance);
  EXPECT_EQ("Ben", data.Records()[1].backprint);

  // An entry that fails keeps the file, so that nothing of it is lost.
  WriteAll(file, good + "C:\\img\\c.png\x01RES=300\x04\x02\r\n");
  EXPECT_FALSE(data.ProcessHotFolder(file, false));
  EXPECT_EQ("JDS Error: Image format not supported!  Please use tiff.", data.LastError());
  EXPECT_TRUE(fs::exists(file));
  // The failing third entry adds no record.
  EXPECT_EQ(2u, data.Records().size());

  // Automatic notch needs the resolution it divides by.
  WriteAll(file, "C:\\img\\d.jpg\x01NOTCH=600\x03\x02\r\n");
  EXPECT_FALSE(data.ProcessHotFolder(file, false));
  EXPECT_EQ("JDS Error: Image resolution missing in file: \nC:\\img\\d.jpg", data.LastError());
  EXPECT_TRUE(fs::exists(file));

  EXPECT_FALSE(data.ProcessHotFolder(Path("gone_KOBInterJDS_.txt"), false));
  // This message gives only the file name, unlike the one from ReadJds, which quotes the whole
  // path.
  EXPECT_EQ("JDS Error: Failed to open gone_KOBInterJDS_.txt", data.LastError());

  // Without automatic resolution or notch the path is a folder.
  h.autoRes = h.autoNotch = false;
  // The folder's name contains the same marker as the list file, so the name alone does not select
  // the list format.
  const std::string prefix = Folder("scan_KOBInterJDS_");
  Touch(prefix, "1.jpg");
  ASSERT_TRUE(data.ProcessHotFolder(prefix, false));
  ASSERT_EQ(1u, data.Records().size());
  EXPECT_EQ(prefix + "1.jpg", data.Records()[0].fileName);
}

}  // namespace
