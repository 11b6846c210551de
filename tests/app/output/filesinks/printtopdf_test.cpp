/*
 * Runs CPrintToPdf on a temporary folder and judges the finished file with outside tools (qpdf,
 * pdfinfo, pdfimages, pdftoppm) started through a shell. PrintToPdfTest resets the process-wide
 * CPrint::Settings() for each test, TestPdfSink supplies the job document and the colour profiles,
 * and KeyedPage supplies a flat picture and the object key that can end up in the file name. A job
 * is Start, then PrintOnePage with a copy count, then Stop(true) to keep the file or Stop(false)
 * to drop it. The tests then check pages, shared objects, names, error texts and that no temporary
 * file is left.
 */
#include "output/printtopdf.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "document/colorprofilestreams.h"
#include "imaging/raster.h"
#include "output/printsettings.h"
#include "outputtestenv.h"
#include "render/rendertest.h"
#include "win32/paths.h"

namespace {

namespace fs = std::filesystem;

fs::path PdfOsPath(const CString& path) { return fs::path(win32::ToOsPath(path.GetStdString())); }

// Returns standard output only. The exit status from pclose is dropped, so a caller that needs it
// lets the command echo $? itself. A pipe that cannot be opened gives an empty string.
std::string PdfShell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // A line longer than the buffer arrives in pieces, which the appending joins again.
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// One colour and no items of its own: every page showing it digests alike.
class PdfFlatPicture : public rendertest::ColorImage {
 public:
  using ColorImage::ColorImage;
  // Accepts every call and ignores the fields, so the picture cannot change from one page to the
  // next.
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override { return S_OK; }
};

class KeyedPage : public rendertest::RecordingPage {
 public:
  // Without a key argument the page hands out a value-initialised key; the tests that pass none do
  // not look at the file name.
  KeyedPage(CPageDesignInfo info, yvoImage::IImage* image, CTypedObjectID key = {})
      : RecordingPage(info), m_key(std::move(key)) {
    picture = image;
  }
  CTypedObjectID GetTypedKey() override { return m_key; }

 private:
  CTypedObjectID m_key;
};

class NamedJob : public CPrintJobDocument {
 public:
  // Has a directory and an extension on purpose: the expected file names hold just "Spring
  // Portraits".
  CString GetJobName() override { return CString(u"/jobs/Spring Portraits.vmj"); }
  CString GetPathName() override { return CString(u"/jobs/Spring Portraits.vmj"); }
  // Makes the key's part of the name recognisable: id "S1" becomes "Obj S1", seen in the file name
  // in brackets.
  CString GetObjectString(const CTypedObjectID& object) override { return CString(u"Obj ") + object.id; }
  CInfoSource* GetInfoSource() override { return nullptr; }
};

// Builds a profile from the sRGB primaries and the D65 white point but with a plain power curve,
// so two gammas give two profiles with different bytes.
std::vector<uint8_t> SrgbProfileBytes(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  // The three channels share one curve, which is why it is freed just once below.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  // With a null buffer this call only reports the size; the second call fills the vector sized
  // from it.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return bytes;
}

class TestPdfSink : public CPrintToPdf {
 public:
  TestPdfSink() : CPrintToPdf(nullptr, std::make_shared<NamedJob>()) {}
  std::map<int, std::vector<uint8_t>> profiles;  // kind to stored bytes

 protected:
  // Answers -2 for a kind with bytes in the map and 0 for the others. GetColorProfileData looks
  // the kind up with at(), which throws for a missing one, so it may only be reached for kinds
  // that got -2 here.
  int GetColorProfile(int kind) override { return profiles.count(kind) ? -2 : 0; }
  bool GetColorProfileData(ColorProfileStreamOut& out, int kind) override {
    const auto& bytes = profiles.at(kind);
    return out.Write(bytes.data(), ULONG(bytes.size()));
  }
};

class PrintToPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::ResetPrintProfile();
    rendertest::Gui();
    // Process id and test name keep the folders of parallel runs and of different tests apart.
    root = fs::temp_directory_path() / ("filesinks-pdf-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    // Nothing of this path exists yet, not even root, so Start has to create the whole chain.
    folder = root / "made" / "pdf";
    CPrint& print = CPrint::Settings();
    print.m_outputType = CPrint::kToPdf;
    print.m_folderPdf = CString(folder.u16string());
    print.m_pdfDpi = 50;
    print.m_cutMarksOn = true;
    print.m_printCutter = false;
    print.m_toFileRerender = false;
    // With 0 the name is built from the job and the key; the numbered names are tested with 2.
    print.m_filenameUse = 0;
    print.m_filenameNextNo = 1;
    print.m_batchPrint = 0;
  }
  void TearDown() override { fs::remove_all(root); }

  // A missing folder and an empty one both give an empty list. Sorting is needed because
  // directory_iterator promises no order.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (fs::exists(folder))
      for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Distinct image objects that "pdfimages -list" shows on the pages.
  int EmbeddedImages(const fs::path& file) const {
    // The awk filter skips the two heading lines and takes the object number from column 11. A
    // picture shown on three pages gives three rows with the same number, which sort -u reduces to
    // one.
    const std::string count = PdfShell("pdfimages -list '" + file.string() +
                                       "' 2>/dev/null | awk 'NR>2{print $11}' | sort -u | wc -l");
    return std::stoi(count);
  }

  fs::path root;
  fs::path folder;
  // Pages are given the address of this object, so it is a fixture member and outlives the pages
  // local to a test.
  PdfFlatPicture picture{qRgb(30, 160, 220)};
};

// Prints one page as 2 + 1 copies, so the file has 3 pages. At 72 points an inch, 6 x 4 inches
// must come out as 432 x 288 points.
TEST_F(PrintToPdfTest, RepeatedPageEmbedsOnePictureUnlessRenderedAnew) {
  KeyedPage page({yvoImage::Inch, 6, 4, 0}, &picture, {OBJECT_KIND_SUBJECT, CObjectID(CString(u"S1"))});
  for (const bool rerender : {false, true}) {
    CPrint::Settings().m_toFileRerender = rerender;
    TestPdfSink sink;
    // The count given to Start matches the number of PrintOnePage calls, 2, and not the 3 pages
    // that the copies add up to.
    ASSERT_TRUE(sink.Start(nullptr, 2));
    ASSERT_TRUE(sink.PrintOnePage(&page, 2, -1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
    ASSERT_TRUE(sink.Stop(true));
    const fs::path file = PdfOsPath(sink.GetResultPath());
    ASSERT_TRUE(fs::exists(file)) << rerender;
    // Both output streams are discarded, so the echoed exit status is all that comes back. A
    // status other than 0 fails the test.
    EXPECT_EQ(PdfShell("qpdf --check '" + file.string() + "' >/dev/null 2>&1; echo $?"), "0\n");
    const std::string info = PdfShell("pdfinfo '" + file.string() + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+3\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size:\\s+432 x 288 pts\n"))) << info;
    // Rendered anew, the same pixels still make one image: images are kept by their content.
    EXPECT_EQ(EmbeddedImages(file), 1);
    // Copies within one call share a rendering. The second call reuses the first one's unless
    // m_toFileRerender is set, hence 1 against 2.
    EXPECT_EQ(sink.GetRenderCount(), rerender ? 2 : 1);
    // The sink still reports the temporary path after Stop, though the file itself must be gone.
    EXPECT_FALSE(fs::exists(PdfOsPath(sink.GetTempFilePath())));
  }
  // The same single key twice: the second file takes "2" before the extension.
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"Spring Portraits (Obj S1).pdf", "Spring Portraits (Obj S1)2.pdf"}));
}

TEST_F(PrintToPdfTest, TwoKeysGiveARandomNumberAndNumberedNamesSkipExistingFiles) {
  KeyedPage first({yvoImage::Inch, 1, 1, 0}, &picture, {OBJECT_KIND_SUBJECT, CObjectID(CString(u"A"))});
  KeyedPage second({yvoImage::Inch, 1, 1, 0}, &picture, {OBJECT_KIND_SUBJECT, CObjectID(CString(u"B"))});
  {
    TestPdfSink sink;
    ASSERT_TRUE(sink.Start(nullptr, 2));
    ASSERT_TRUE(sink.PrintOnePage(&first, 1, -1));
    ASSERT_TRUE(sink.PrintOnePage(&second, 1, -1));
    ASSERT_TRUE(sink.Stop(true));
    // With two different keys neither goes into the name; an underscore and four digits take their
    // place.
    const std::string name = PdfOsPath(sink.GetResultPath()).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("Spring Portraits_[0-9]{4}\\.pdf"))) << name;
  }
  CPrint::Settings().m_filenameUse = 2;
  CPrint::Settings().m_filenameNextNo = 7;
  // Relies on the first job having created the folder, as ofstream makes no directories.
  std::ofstream(folder / "7.pdf") << "taken";
  TestPdfSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&first, 1, -1));
  ASSERT_TRUE(sink.Stop(true));
  // Counting starts at 7, finds 7.pdf taken and uses 8. The stored next number then becomes 9, one
  // past the number used.
  EXPECT_EQ(PdfOsPath(sink.GetResultPath()).filename(), "8.pdf");
  EXPECT_EQ(CPrint::Settings().m_filenameNextNo, 9);
}

TEST_F(PrintToPdfTest, FailedOrAbortedJobLeavesNothing) {
  KeyedPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  CString temp;
  {
    TestPdfSink sink;
    ASSERT_TRUE(sink.Start(nullptr, 1));
    // Kept outside the block because the file is checked again after the sink is destroyed.
    temp = sink.GetTempFilePath();
    // The temporary file exists as soon as Start returns, before any page.
    ASSERT_TRUE(fs::exists(PdfOsPath(temp)));
    ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
    // Dropping a job returns false here, whereas the script sink's tests expect true from the same
    // call.
    EXPECT_FALSE(sink.Stop(false));
  }
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(fs::exists(PdfOsPath(temp)));
  // A companion file, named by adding .bits to the temporary path, has to go as well.
  EXPECT_FALSE(fs::exists(PdfOsPath(temp + u".bits")));
  {
    // Dropped without an end, as an abort unwinding the print loop does.
    TestPdfSink sink;
    ASSERT_TRUE(sink.Start(nullptr, 1));
    temp = sink.GetTempFilePath();
    ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
  }
  // No Stop was called, so the clean-up has to come from the sink's destructor.
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(fs::exists(PdfOsPath(temp)));
}

// Zero copies of a page adds no page and draws nothing; a job of nothing but such pages leaves
// no file, since a PDF without pages is no valid PDF.
TEST_F(PrintToPdfTest, ZeroCopiesAddNoPageAndAJobWithoutPagesLeavesNoFile) {
  // The two pages differ in key and width, so the file name shows which of them was printed.
  KeyedPage kept({yvoImage::Inch, 1, 1, 0}, &picture, {OBJECT_KIND_SUBJECT, CObjectID(CString(u"K"))});
  KeyedPage skipped({yvoImage::Inch, 2, 1, 0}, &picture, {OBJECT_KIND_SUBJECT, CObjectID(CString(u"Z"))});
  {
    TestPdfSink sink;
    ASSERT_TRUE(sink.Start(nullptr, 2));
    ASSERT_TRUE(sink.PrintOnePage(&skipped, 0, -1));
    ASSERT_TRUE(sink.PrintOnePage(&kept, 1, -1));
    ASSERT_TRUE(sink.Stop(true));
    EXPECT_EQ(sink.GetRenderCount(), 1);
    const fs::path file = PdfOsPath(sink.GetResultPath());
    // Named after the one page printed, not the one skipped.
    EXPECT_EQ(file.filename(), "Spring Portraits (Obj K).pdf");
    const std::string info = PdfShell("pdfinfo '" + file.string() + "' 2>&1");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+1\n"))) << info;
  }
  // Clears the first job's file, so that an empty list below speaks for the second job alone.
  fs::remove_all(folder);
  TestPdfSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  const CString temp = sink.GetTempFilePath();
  ASSERT_TRUE(sink.PrintOnePage(&kept, 0, -1));
  // A job without pages still counts as a success; the caller learns from the empty result path
  // that there is no file.
  EXPECT_TRUE(sink.Stop(true));
  EXPECT_EQ(sink.GetRenderCount(), 0);
  EXPECT_TRUE(sink.GetResultPath().IsEmpty());
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(fs::exists(PdfOsPath(temp)));
}

TEST_F(PrintToPdfTest, FirstPrintWithColourManagementAndNoProfileChosenPrints) {
  outputtest::ColourManagementOn on;
  CPrint::Settings().m_profilePdf.Empty();
  KeyedPage page({yvoImage::Inch, 2, 1, 0}, &picture);
  TestPdfSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1)) << CStringToUtf8(sink.GetErrorMessage());
  ASSERT_TRUE(sink.Stop(true));
  const fs::path file = PdfOsPath(sink.GetResultPath());
  ASSERT_TRUE(fs::exists(file));
  // With -singlefile pdftoppm adds only .png to this name and no page number, so the picture is
  // read from seen.png.
  const fs::path seen = root / "seen";
  PdfShell("pdftoppm -r 50 -singlefile -png '" + file.string() + "' '" + seen.string() + "'");
  const QImage image(QString::fromStdString(seen.string() + ".png"));
  ASSERT_FALSE(image.isNull());
  // At 50 dpi the 2 x 1 inch page is about 100 x 50 pixels. The middle is read to stay away from
  // the edges.
  const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
  // A tolerance of 6 allows for small rounding in the colour conversion, yet swapped channels
  // would miss by far: red and blue are 190 apart.
  EXPECT_NEAR(qRed(centre), 30, 6);
  EXPECT_NEAR(qGreen(centre), 160, 6);
  EXPECT_NEAR(qBlue(centre), 220, 6);
}

TEST_F(PrintToPdfTest, ProfilesAreEmbeddedOncePerContent) {
  KeyedPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  // Runs a whole job with the given profiles and counts the colour spaces based on a profile. It
  // uses EXPECT because the fatal ASSERT macros return void, which a lambda returning int cannot
  // do.
  auto iccObjects = [&](std::map<int, std::vector<uint8_t>> profiles) {
    TestPdfSink sink;
    sink.profiles = std::move(profiles);
    EXPECT_TRUE(sink.Start(nullptr, 1));
    EXPECT_TRUE(sink.PrintOnePage(&page, 1, -1));
    EXPECT_TRUE(sink.Stop(true));
    const std::string json = PdfShell("qpdf --json '" + PdfOsPath(sink.GetResultPath()).string() + "'");
    const std::regex icc("/ICCBased");
    return int(std::distance(std::sregex_iterator(json.begin(), json.end(), icc), std::sregex_iterator()));
  };
  const auto a = SrgbProfileBytes(2.2), b = SrgbProfileBytes(1.8);
  EXPECT_EQ(iccObjects({}), 0);
  // Two kinds with the same bytes share one entry; in the next line different bytes give two.
  EXPECT_EQ(iccObjects({{-2, a}, {-1, a}}), 1);
  EXPECT_EQ(iccObjects({{-2, a}, {-1, b}}), 2);
}

TEST_F(PrintToPdfTest, FolderThatCannotBeMadeFailsBegin) {
  fs::create_directories(root);
  // A regular file stands where a directory is needed, so creating "pdf" below it has to fail.
  // SetUp leaves root missing, hence the create_directories call first.
  std::ofstream(root / "plain") << "x";
  CPrint::Settings().m_folderPdf = CString((root / "plain" / "pdf").u16string());
  TestPdfSink sink;
  EXPECT_FALSE(sink.Start(nullptr, 1));
  EXPECT_EQ(sink.GetErrorMessage(), CString(u"Unable to create directory ") + CPrint::Settings().m_folderPdf);
}

}  // namespace

namespace {

TEST_F(PrintToPdfTest, FailureWhenNamingTheFileCarriesTheSinksName) {
  KeyedPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  TestPdfSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
  const CString temp = sink.GetTempFilePath();
  // The pages are already drawn, so removing the folder now makes Stop the step that fails, when
  // it puts the file in place.
  fs::remove_all(folder);
  EXPECT_FALSE(sink.Stop(true));
  EXPECT_NE(sink.GetErrorMessage().GetStdString().find(u"printtopdf"), std::u16string::npos)
      << CStringToUtf8(sink.GetErrorMessage());
  EXPECT_FALSE(fs::exists(PdfOsPath(temp)));
}

}  // namespace

namespace {

// Makes AddImage public, so that a test can add pictures without a page around them.
class MaskingPdfSink : public TestPdfSink {
 public:
  using CPrintToPdf::AddImage;
};

// Pixels of one colour whose left half is transparent.
CComPtr<yvoImage::IRaster> PdfHalfTransparent(QRgb color) {
  CComPtr<yvoImage::IRaster> raster;
  EXPECT_TRUE(SUCCEEDED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL,
                                         uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&raster))));
  // This format does not premultiply, so the transparent pixels keep their colour. Columns 0 to 7
  // get alpha 0 and 8 to 15 get 255, the same mask for every colour.
  QImage pixels(16, 8, QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x)
      pixels.setPixel(x, y, qRgba(qRed(color), qGreen(color), qBlue(color), x < 8 ? 0 : 255));
  yvoImage::CRaster::FromInterface(raster)->SetPixels(pixels);
  return raster;
}

// Searches the raw bytes, so it sees names written as plain text and none inside compressed
// streams.
size_t PdfCount(const std::string& bytes, const std::string& what) {
  size_t count = 0;
  for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++count;
  return count;
}

TEST_F(PrintToPdfTest, MaskIsEmbeddedOncePerDigest) {
  KeyedPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  MaskingPdfSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  const pdf::ImageRef blue = sink.AddImage(PdfHalfTransparent(qRgb(0, 0, 255)), pdf::ObjectRef());
  const pdf::ImageRef again = sink.AddImage(PdfHalfTransparent(qRgb(0, 0, 255)), pdf::ObjectRef());
  // Same alpha as the blue picture but other colours: a new image object that can share the
  // existing mask.
  const pdf::ImageRef red = sink.AddImage(PdfHalfTransparent(qRgb(255, 0, 0)), pdf::ObjectRef());
  EXPECT_EQ(blue.number, again.number);
  EXPECT_NE(blue.number, red.number);
  // An opaque picture has no mask.
  CComPtr<yvoImage::IRaster> opaque;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL,
                                         uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&opaque))));
  // 24 bits a pixel leave no room for alpha, so GetMask answers S_FALSE and leaves the pointer
  // null.
  ASSERT_TRUE(SUCCEEDED(opaque->Create(4, 4, 24, 0)));
  CComQIPtr<yvoImage::IRasterMask> query(opaque);
  ASSERT_TRUE(query);
  CComPtr<yvoImage::IRaster> none;
  EXPECT_EQ(S_FALSE, query->GetMask(&none));
  EXPECT_FALSE(none);
  sink.AddImage(opaque, pdf::ObjectRef());
  // A job without pages leaves no file, so one page is printed to have something to inspect.
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
  ASSERT_TRUE(sink.Stop(true));
  const fs::path file = PdfOsPath(sink.GetResultPath());
  EXPECT_EQ(PdfShell("qpdf --check '" + file.string() + "' >/dev/null 2>&1; echo $?"), "0\n");
  std::ifstream in(file, std::ios::binary);
  // The extra brackets around the first argument keep this from being read as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(1u, PdfCount(bytes, "/Alpha"));  // the one mask object, a grey picture
  EXPECT_EQ(1u, PdfCount(bytes, "/DeviceGray"));
  EXPECT_EQ(2u, PdfCount(bytes, "/SMask"));  // both masked pictures point at it
}

}  // namespace
