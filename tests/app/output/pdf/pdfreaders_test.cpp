// The written files as independent PDF readers see them.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "output/pdf/pdfwriter.h"
#include "pdftestsupport.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the pipe cannot be opened; otherwise it is what pclose returns, where 0
// means that the command ran and exited with 0.
struct ToolRun {
  int status = -1;
  std::string output;
};

// Output and error output of a reader; paths come from the test's own folder.
ToolRun RunTool(const std::string& command) {
  ToolRun run;
  // Error output is merged in, so that warnings can be searched for and shown in failure messages.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // The output has been read to its end by now, so the command cannot hang on a full pipe while
  // pclose waits for it.
  run.status = pclose(pipe);
  return run;
}

// A "Name:   value" line of pdfinfo, value trimmed.
std::string InfoField(const std::string& output, const std::string& name) {
  // The name must follow a line break, so that "Pages" does not match inside another field.
  // Callers therefore put a line break before the output, or its first line would not be found.
  // The 2 added below skips that break and the colon.
  const size_t at = output.find("\n" + name + ":");
  if (at == std::string::npos) return "<none>";
  const size_t start = output.find_first_not_of(' ', at + name.size() + 2);
  return output.substr(start, output.find('\n', start) - start);
}

bool HaveTool(const char* name) { return RunTool(std::string("command -v ") + name).status == 0; }

// The first save, without a buffer, only reports the size; the second fills a buffer of that size.
std::vector<uint8_t> SrgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Largest and mean channel difference of two pictures of one size.
std::pair<int, double> Difference(const QImage& a, const QImage& b) {
  // The loops follow the first picture's size, so callers compare the sizes beforehand; an empty
  // picture would divide by zero in the mean.
  int largest = 0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
        largest = std::max(largest, std::abs(d));
        sum += std::abs(d);
      }
    }
  return {largest, sum / (3.0 * a.width() * a.height())};
}

class PdfReaders : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing tool is reported once
  // by name and not as a string of failed checks.
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdfinfo", "pdftoppm", "pdfimages"})
      ASSERT_TRUE(HaveTool(tool)) << tool << " is missing (scripts/setup installs it)";
    pdftest::WriteJpeg(dir / "rgb.jpg", 160, 120, false, 95);
    pdftest::WriteJpeg(dir / "grey.jpg", 80, 60, true, 95);
    // A mask: white (paper shows) on the left half, black (picture shows) on the right.
    QImage mask(160, 120, QImage::Format_Grayscale8);
    mask.fill(0);
    // Columns 0 to 79 of 160 become white and the rest stay black. JPEG blurs the edge a little
    // even at quality 100, so the checks on rendered pages keep away from it.
    for (int y = 0; y < 120; ++y) std::fill_n(mask.scanLine(y), 80, uchar(255));
    mask.save(QString::fromStdString((dir / "mask.jpg").string()), "JPG", 100);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // At 72 dpi one point becomes one pixel, so a 160 by 120 page can be compared with its JPEG
  // pixel by pixel. With -singlefile the output is named after the prefix alone, without a page
  // number.
  QImage Render(const std::string& pdf, int page) {
    const std::string prefix = Path("page" + std::to_string(page));
    const ToolRun run = RunTool("pdftoppm -r 72 -png -singlefile -f " + std::to_string(page) + " -l " +
                                std::to_string(page) + " '" + pdf + "' '" + prefix + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    return QImage(QString::fromStdString(prefix + ".png")).convertToFormat(QImage::Format_RGB32);
  }

  velmora::test::TempDir dir;
  pdftest::ScopedBitmapEngine engine;
};

TEST_F(PdfReaders, AJobOfPicturesPassesEveryReader) {
  const std::string file = Path("job.pdf");
  const std::vector<uint8_t> profile = SrgbProfile();
  {
    pdf::Writer writer(file, 1.5);
    const pdf::ImageRef rgb = writer.AddImage(Path("rgb.jpg"), false);
    pdf::Page first(160, 120);
    first.DrawXObject(rgb.number, 0, 0, 160, 120, 0);
    // Three copies make pages 1 to 3, so the grey picture lands on page 4 and the two masked ones
    // on 5 and 6.
    writer.AddPage(first, 3);

    const pdf::ImageRef grey = writer.AddImage(Path("grey.jpg"), false);
    pdf::Page second(80, 60);
    second.DrawXObject(grey.number, 0, 0, 80, 60, 0);
    writer.AddPage(second, 1);

    const pdf::ImageRef mask = writer.AddMaskImage(Path("mask.jpg"));
    const pdf::ObjectRef space = writer.AddIccColorSpace(profile.data(), profile.size());
    const pdf::ImageRef masked = writer.AddImageXObject(Path("rgb.jpg"), false, space, mask.number);
    pdf::Page third(160, 120);
    third.DrawXObject(masked.number, 0, 0, 160, 120, 0);
    writer.AddPage(third, 1);

    // The same mask through a soft-mask graphics state.
    pdf::Page fourth(160, 120);
    fourth.SoftMaskNames()[mask.number] = "GS1";
    // A soft mask is placed by the matrix in force when gs runs. The mask form covers the unit
    // square, so the scale to 160 by 120 must come first; the picture is then drawn at 1 by 1, as
    // the scale already applies.
    fourth.Stream() << "q\r\n160 0 0 120 0 0 cm\r\n/GS1 gs\r\n";
    fourth.DrawXObject(rgb.number, 0, 0, 1, 1, 0);
    // Restores the state saved by q, which ends both the scale and the mask.
    fourth.Stream() << "Q\r\n";
    writer.AddPage(fourth, 1);
    ASSERT_EQ(writer.Finish(), S_OK);
  }

  const ToolRun check = RunTool("qpdf --check '" + file + "'");
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos)
      << check.output;

  // The added line break lets InfoField find a field on the very first line too.
  const std::string info = "\n" + RunTool("pdfinfo '" + file + "'").output;
  EXPECT_EQ(InfoField(info, "PDF version"), "1.5");
  EXPECT_EQ(InfoField(info, "Pages"), "6");
  // This is the size of the first page; the grey page is smaller.
  EXPECT_EQ(InfoField(info, "Page size"), "160 x 120 pts");

  // Page 2 repeats page 1 and is not checked. The mask shows up as smask on page 5, where the
  // image names it directly, but as an ordinary image on page 6, where it is drawn inside a form.
  const ToolRun list = RunTool("pdfimages -list '" + file + "'");
  // page num type width height color comp bpc enc interp object ...
  for (const char* row : {"   1     0 image     160   120  rgb     3   8  jpeg   yes",
                          "   3     2 image     160   120  rgb     3   8  jpeg   yes",
                          "   4     3 image      80    60  gray    1   8  jpeg   yes",
                          "   5     4 image     160   120  icc     3   8  jpeg   yes",
                          "   5     5 smask     160   120  gray    1   8  jpeg   yes",
                          "   6     6 image     160   120  gray    1   8  jpeg   yes",
                          "   6     7 image     160   120  rgb     3   8  jpeg   yes"})
    EXPECT_NE(list.output.find(row), std::string::npos) << row << "\n" << list.output;

  const QImage source(QString::fromStdString(Path("rgb.jpg")));
  const QImage sourceRgb = source.convertToFormat(QImage::Format_RGB32);
  // The first and the last of the three copies. Small differences are allowed, since two JPEG
  // decoders may round differently.
  for (int page : {1, 3}) {
    const QImage rendered = Render(file, page);
    ASSERT_EQ(rendered.size(), sourceRgb.size()) << page;
    const auto [largest, mean] = Difference(rendered, sourceRgb);
    EXPECT_LE(largest, 24) << page;
    EXPECT_LE(mean, 2.0) << page;
  }
  const QImage greyPage = Render(file, 4);
  const QImage greySource =
      QImage(QString::fromStdString(Path("grey.jpg"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(greyPage.size(), greySource.size());
  // Not a negative: the grey picture keeps its tones.
  EXPECT_LE(Difference(greyPage, greySource).second, 3.0);

  // Page 5 is masked through the image's /SMask, page 6 through the graphics state; both must look
  // the same.
  for (int page : {5, 6}) {
    const QImage rendered = Render(file, page);
    ASSERT_EQ(rendered.size(), sourceRgb.size()) << page;
    int paper = 0, picture = 0;
    for (int y = 10; y < 110; ++y) {
      // The comparison adds 1 for each pure white pixel. Columns 10 to 69 and rows 10 to 109 stay
      // clear of the page border and of the mask's edge at column 80.
      for (int x = 10; x < 70; ++x) paper += rendered.pixel(x, y) == qRgb(255, 255, 255);
      for (int x = 90; x < 150; ++x) {
        const QRgb p = rendered.pixel(x, y), q = sourceRgb.pixel(x, y);
        // The sum is compared before the result is added, so this counts matching pixels. Blue is
        // left out; the fixture gives it one constant value.
        picture += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) < 24;
      }
    }
    // 100 rows of 60 columns: not one of the 6000 pixels may be off.
    EXPECT_EQ(paper, 100 * 60) << page;
    EXPECT_EQ(picture, 100 * 60) << page;
  }
}

TEST_F(PdfReaders, EdgeDocumentsPassTheCheck) {
  const std::string empty = Path("empty.pdf");
  { pdf::Writer(empty, 1.5).Finish(); }
  const std::string dropped = Path("dropped.pdf");
  {
    // Finish is not called here, so the destructor has to complete the file.
    pdf::Writer writer(dropped, 1.5);
    pdf::Page page(595, 842);
    writer.AddPage(page, 2);
  }
  for (const std::string& file : {empty, dropped}) {
    const ToolRun check = RunTool("qpdf --check '" + file + "'");
    EXPECT_EQ(check.status, 0) << file << "\n" << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  }
  // pdfinfo refuses a document without pages outright, so the page tree is read through qpdf.
  EXPECT_EQ(RunTool("qpdf --show-npages '" + empty + "'").output, "0\n");
  const std::string info = "\n" + RunTool("pdfinfo '" + dropped + "'").output;
  EXPECT_EQ(InfoField(info, "Pages"), "2");
  EXPECT_EQ(InfoField(info, "Page size"), "595 x 842 pts (A4)");
}

}  // namespace
