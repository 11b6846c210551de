/*
 * Checks the structure of the written file byte by byte, from header and objects to
 * cross-reference table and trailer, and the errors reported when a file cannot be made, filled or
 * read. The tests finish or drop a writer, read the file back and compare it with text built from
 * Obj. The identifier is random, so TrailerIds takes it out of the file for use in the expected
 * text. ExpectXrefPointsAtObjects starts from the end of the file, as a reader does, and follows
 * each offset to its object. Failures of single calls are not checked on the spot but through
 * GetError or Finish.
 */
#include "output/pdf/pdfwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <locale>

#include "designs/compressedbuffer.h"
#include "pdftestsupport.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using pdftest::Obj;
using pdftest::ReadAll;

// The bytes above 0x7F in the second line mark the file as binary. The length of this text is also
// the offset of the first object.
const std::string kHeader = std::string("%PDF-1.5\r\n%\x7F\x80\x81\x82\r\n\r\n");

// The 16-byte identifier the trailer names twice, as hexadecimal digits.
std::string TrailerIds(const std::string& file) {
  // The marker is 7 characters long, and "> <" between the two identifiers is 3. Both found gives
  // 32 + 1 + 32 = 65 characters; no /ID gives an empty string.
  const size_t at = file.find("/ID [ <");
  if (at == std::string::npos) return std::string();
  return file.substr(at + 7, 32) + "|" + file.substr(at + 7 + 32 + 3, 32);
}

// Every cross-reference line is 20 bytes and points at its object.
void ExpectXrefPointsAtObjects(const std::string& file) {
  // The 11 skipped below is the length of "startxref" with its line end. The ASSERTs here leave
  // only this helper, so the calling test goes on after a failure.
  const size_t start = file.rfind("startxref\r\n");
  ASSERT_NE(start, std::string::npos);
  const size_t xref = std::stoul(file.substr(start + 11));
  ASSERT_EQ(file.compare(xref, 6, "xref\r\n"), 0);
  const size_t countAt = xref + 6;
  const size_t lineEnd = file.find("\r\n", countAt);
  ASSERT_EQ(file.compare(countAt, 2, "0 "), 0);
  // The count includes entry 0, the head of the free list, so objects run from 1 to count - 1.
  const size_t count = std::stoul(file.substr(countAt + 2, lineEnd - countAt - 2));
  const size_t lines = lineEnd + 2;
  ASSERT_EQ(file.compare(lines, 20, "0000000000 65535 f\r\n"), 0);
  for (size_t i = 1; i < count; ++i) {
    const std::string line = file.substr(lines + 20 * i, 20);
    ASSERT_EQ(line.substr(10), " 00000 n\r\n") << i;
    const size_t offset = std::stoul(line.substr(0, 10));
    // The 6 added to the digits is the length of " 0 obj". Comparing the number too catches
    // offsets that point at the wrong object.
    EXPECT_EQ(file.compare(offset, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0) << i;
  }
  // The trailer must start right after the last line, so the count can be neither too small nor
  // too large.
  EXPECT_EQ(file.compare(lines + 20 * count, 9, "trailer\r\n"), 0);
}

class PdfWriter : public ::testing::Test {
 protected:
  velmora::test::TempDir dir;
  std::string Path(const std::string& name = "out.pdf") const { return (dir / name).string(); }
};

TEST_F(PdfWriter, DocumentWithoutPagesGivesTheTreeANumberOfItsOwn) {
  {
    pdf::Writer writer(Path(), 1.5);
    EXPECT_EQ(writer.Finish(), S_OK);
  }
  const std::string file = ReadAll(Path());
  std::string expected = kHeader;
  // Each offset is the length of the expected text before the object is appended, so these lines
  // must keep their order.
  const size_t tree = expected.size();
  expected += Obj(1, "<<\r\n\t/Type /Pages\r\n\t/Kids [ ]\r\n\t/Count 0\r\n>>");
  const size_t catalog = expected.size();
  expected += Obj(2, "<<\r\n\t/Type /Catalog\r\n\t/Pages 1 0 R\r\n>>");
  expected += "\r\n";
  const size_t xref = expected.size();
  char lines[64];
  // Offsets are padded to 10 digits; two lines of 20 bytes and the closing zero fit into the
  // buffer.
  std::snprintf(lines, sizeof lines, "%010zu 00000 n\r\n%010zu 00000 n\r\n", tree, catalog);
  const std::string ids = TrailerIds(file);
  // Stops here if an identifier is missing, because substr(33) would throw on a shorter string.
  ASSERT_EQ(ids.size(), 65u);
  expected += "xref\r\n0 3\r\n0000000000 65535 f\r\n" + std::string(lines) +
              "trailer\r\n<<\r\n\t/Size 3\r\n\t/Root 2 0 R\r\n\t/ID [ <" + ids.substr(0, 32) + "> <" +
              ids.substr(33) + "> ]\r\n>>\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF";
  EXPECT_EQ(file, expected);
}

TEST_F(PdfWriter, IndirectObjectsAndStreams) {
  const fs::path data = dir / "data.bin";
  velmora::test::WriteFileBytes(data, "abc");
  const std::string known = "0123456789";
  {
    pdf::Writer writer(Path(), 1.5);
    pdf::Dictionary catalog("Catalog");
    catalog["Pages"] = pdf::ObjectRef(1);
    EXPECT_EQ(writer.AddObject(catalog), pdf::ObjectRef(1));

    // A file's length is known only once it is copied: an object right after the stream holds it.
    pdf::Dictionary fileStream;
    fileStream["Subtype"] = pdf::Name("Test");
    // The stream takes number 2 and its length object 3, so the next number reserved is 4.
    EXPECT_EQ(writer.WriteStream(writer.ReserveNumber(), fileStream, pdf::FileStreamObject(data.string())),
              pdf::ObjectRef(2));
    // A Length the caller set keeps its place.
    pdf::Dictionary withLength;
    // The wrong 99 is replaced by the real 10, while the entry stays ahead of After. The bytes are
    // in memory, so no length object follows.
    withLength["Length"] = int32_t(99);
    withLength["After"] = true;
    writer.WriteStream(writer.ReserveNumber(), withLength,
                       pdf::IndirectStreamObject(known.data(), known.size()));
    writer.WriteStream(writer.ReserveNumber(), pdf::Dictionary(), pdf::EmptyStreamObject());
    // Doubles keep at least one decimal: 842.0 is written as "842.0", unlike the integer 3 in the
    // length object.
    writer.AddObject(std::vector<pdf::Object>{842.0, 0.5, -3.0});
    EXPECT_EQ(writer.Finish(), S_OK);
  }
  const std::string file = ReadAll(Path());
  const std::string expected =
      kHeader + Obj(1, "<<\r\n\t/Type /Catalog\r\n\t/Pages 1 0 R\r\n>>") +
      Obj(2, "<<\r\n\t/Subtype /Test\r\n\t/Length 3 0 R\r\n>>\r\nstream\r\nabc\r\nendstream") + Obj(3, "3") +
      Obj(4, "<<\r\n\t/Length 10\r\n\t/After true\r\n>>\r\nstream\r\n0123456789\r\nendstream") +
      Obj(5, "<<\r\n\t/Length 0\r\n>>\r\nstream\r\nendstream") + Obj(6, "[ 842.0 0.5 -3.0 ]");
  // Only the beginning is compared, since Finish still adds objects of its own behind these.
  EXPECT_EQ(file.substr(0, expected.size()), expected);
  ExpectXrefPointsAtObjects(file);
}

TEST_F(PdfWriter, IdentifiersAreEqualWithinAFileAndDifferBetweenFiles) {
  { pdf::Writer(Path("a.pdf"), 1.5).Finish(); }
  { pdf::Writer(Path("b.pdf"), 1.5).Finish(); }
  const std::string a = TrailerIds(ReadAll(Path("a.pdf")));
  const std::string b = TrailerIds(ReadAll(Path("b.pdf")));
  ASSERT_EQ(a.size(), 65u);
  // Position 33 skips the bar that TrailerIds puts between the two halves.
  EXPECT_EQ(a.substr(0, 32), a.substr(33));
  EXPECT_NE(a, b);
}

TEST_F(PdfWriter, AbortLeavesNoFileAndTheDestructorFinishes) {
  {
    pdf::Writer writer(Path("aborted.pdf"), 1.5);
    writer.AddObject(int32_t(1));
    // The destructor still runs at the end of the block and must not finish the file again after
    // this.
    writer.Abort();
  }
  EXPECT_FALSE(fs::exists(Path("aborted.pdf")));
  {
    pdf::Writer writer(Path("dropped.pdf"), 1.5);
    writer.AddObject(int32_t(1));
  }
  const std::string file = ReadAll(Path("dropped.pdf"));
  // A file shorter than 5 bytes would make the subtraction below wrap around.
  ASSERT_GE(file.size(), 5u);
  EXPECT_EQ(file.substr(file.size() - 5), "%%EOF");
  ExpectXrefPointsAtObjects(file);
}

TEST_F(PdfWriter, FileNamesAreUtf8) {
  const std::string source = Path("Bild \xC3\xA4.bin");  // "Bild ä.bin"
  velmora::test::WriteFileBytes(source, "xyz");
  // The literal is split because a hex escape takes every hex digit that follows: the e of the
  // name would otherwise be read as part of \x9F.
  const std::string target = Path(
      "Gr\xC3\xB6\xC3\x9F"
      "e.pdf");  // "Größe.pdf"
  {
    pdf::Writer writer(target, 1.5);
    writer.WriteStream(writer.ReserveNumber(), pdf::Dictionary(), pdf::FileStreamObject(source));
    EXPECT_EQ(writer.Finish(), S_OK);
  }
  EXPECT_NE(ReadAll(target).find("stream\r\nxyz\r\nendstream"), std::string::npos);
  // Opens the existing file again, so that Abort must find it under its UTF-8 name to remove it.
  pdf::Writer aborted(target, 1.5);
  aborted.Abort();
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(PdfWriter, AFullDeviceIsReportedByFinish) {
  if (!fs::exists("/dev/full")) GTEST_FAIL() << "/dev/full is missing";
  // Opening this device succeeds, but writing to it fails for lack of space, so the error comes up
  // only after construction.
  pdf::Writer writer("/dev/full", 1.5);
  pdf::Page page(595, 842);
  page.Stream() << "0 0 m\r\n";
  writer.AddPage(page, 2);
  // Never Abort here: it would remove the device node.
  EXPECT_EQ(writer.Finish(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
}

TEST_F(PdfWriter, AFileThatCannotBeMadeIsReportedAndNotRemovedByAbort) {
  const fs::path folder = dir / "folder";
  fs::create_directory(folder);
  pdf::Writer writer(folder.string(), 1.5);
  // The error is already known after construction, without a call to Finish.
  EXPECT_TRUE(FAILED(writer.GetError()));
  writer.Abort();
  // The writer did not create the folder, so Abort must leave it alone.
  EXPECT_TRUE(fs::is_directory(folder));

  pdf::Writer missing((dir / "no" / "such.pdf").string(), 1.5);
  // The parent folder does not exist, which gives a different code from a full disk.
  EXPECT_EQ(missing.Finish(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST_F(PdfWriter, AMissingStreamSourceIsReported) {
  pdf::Writer writer(Path(), 1.5);
  // The source is missing when the stream is written; the error is kept and comes out of Finish.
  writer.WriteStream(writer.ReserveNumber(), pdf::Dictionary(), pdf::FileStreamObject(Path("gone.jpg")));
  EXPECT_EQ(writer.Finish(), STG_E_READFAULT);
}

// Acts like a normal page except that compression reports failure, which forces the writer onto
// its uncompressed path.
class FailingDeflatePage : public pdf::Page {
 public:
  using pdf::Page::Page;

 protected:
  std::optional<std::vector<BYTE>> Deflate(std::string_view) const override { return std::nullopt; }
};

TEST_F(PdfWriter, PageContentIsCompressedOrWrittenPlainWhenCompressionFails) {
  const std::string text = "q\r\n612 0 0 792 0 0 cm\r\n/Img1 Do\r\nQ\r\n";
  {
    pdf::Writer writer(Path(), 1.5);
    pdf::Page good(612, 792);
    good.Stream() << text;
    writer.AddPage(good, 1);  // tree 1, contents 2, page 3
    FailingDeflatePage bad(612, 792);
    bad.Stream() << text;
    writer.AddPage(bad, 1);  // contents 4, page 5
    EXPECT_EQ(writer.Finish(), S_OK);
  }
  const std::string file = ReadAll(Path());
  const std::string compressed = pdftest::StreamData(file, 2);
  // The compressed bytes are not compared with a fixed text; inflating them back to the original
  // is what counts.
  const auto inflated = InflateToVector(compressed.data(), DWORD(compressed.size()), size_t(1) << 30);
  ASSERT_TRUE(inflated);
  EXPECT_EQ(std::string(inflated->begin(), inflated->end()), text);
  EXPECT_NE(
      file.find(Obj(2, "<<\r\n\t/Length " + std::to_string(compressed.size()) +
                           "\r\n\t/Filter /FlateDecode\r\n>>\r\nstream\r\n" + compressed + "\r\nendstream")),
      std::string::npos);
  // The fallback gives the plain text's length and has no /Filter, so a reader does not try to
  // inflate it.
  EXPECT_NE(file.find(Obj(4, "<<\r\n\t/Length " + std::to_string(text.size()) + "\r\n>>\r\nstream\r\n" +
                                 text + "\r\nendstream")),
            std::string::npos);
}

TEST_F(PdfWriter, NumbersIgnoreTheUserLocale) {
  // With these settings 1234.5 would print as 1.234,5. The grouping is a byte with the value 3,
  // not the digit.
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The locale takes over the facet and deletes it. Setting it globally before the writer exists
  // means that streams created from here on start with it.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new Comma));
  {
    pdf::Writer writer(Path(), 1.5);
    pdf::Page page(595.3, 842);
    page.DrawXObject(pdf::ObjectRef(1234), 0, 0, 1234.5, 842, 0);
    writer.AddPage(page, 1);
    // The page uses 1 for the tree, 2 for its content and 3 for itself, so these take 4 to 1203
    // and the catalog 1204. With entry 0 the table counts 1205, enough for a thousands separator
    // to show.
    for (int i = 0; i < 1200; ++i) writer.AddObject(int32_t(i * 1000));
    writer.Finish();
  }
  // Restored before any ASSERT can leave the test, so that later tests do not inherit the changed
  // locale.
  std::locale::global(before);
  const std::string file = ReadAll(Path());
  EXPECT_EQ(file.substr(0, 8), "%PDF-1.5");
  EXPECT_NE(file.find("/MediaBox [ 0.0 0.0 595.3 842.0 ]"), std::string::npos);
  EXPECT_NE(file.find("/Img1 1234 0 R"), std::string::npos);
  EXPECT_NE(file.find("\r\n0 1205\r\n"), std::string::npos);
  EXPECT_NE(file.find(Obj(1203, "1199000")), std::string::npos);
  const std::string content = pdftest::StreamData(file, 2);
  const auto inflated = InflateToVector(content.data(), DWORD(content.size()), size_t(1) << 30);
  ASSERT_TRUE(inflated);
  EXPECT_EQ(std::string(inflated->begin(), inflated->end()),
            "q\r\n1234.5 0 0 842 0 0 cm\r\n/Img1 Do\r\nQ\r\n");
  ExpectXrefPointsAtObjects(file);
}

}  // namespace
