// Real drivers behind the sink: the Generic driver and one hot-folder driver, registered into
// the test registry, write what their own fixtures expect; a failed run leaves nothing.
#include <regex>

#include "pixdroptest.h"

namespace {

using pixdroptest::PixdropTest;
using pixdroptest::SinkPage;
using pixdroptest::TestSink;
namespace fs = std::filesystem;

DEFINE_GUID_TEXT(CLSID_EndToEndGeneric, "AFCFAA8E-0F49-48A4-BF58-BA754B7423BD");
DEFINE_GUID_TEXT(CLSID_EndToEndMabry, "16B519C2-DA87-4BAC-B8E4-0776DB589D43");

class PixdropEndToEndTest : public PixdropTest {
 protected:
  // The test framework calls only the most derived class's static function, and this one hides the
  // base's, so the base set-up has to be called by hand before the libraries are registered.
  static void SetUpTestSuite() {
    PixdropTest::SetUpTestSuite();
    for (const char* library : {GENERIC_PATH, MABRY_PATH})
      ASSERT_EQ(0, drivertest::RunRegsvr(library)) << library;
  }
  // Each driver's settings sit in a section of their own, "Print\Pixdrop\" plus the class ID as
  // text, so a value stored for one driver does not reach the other. Store them before calling
  // Print.
  static void Store(REFCLSID clsid, const char16_t* name, const char16_t* text) {
    WriteProfileStringW(CString(u"Print\\Pixdrop\\") + FormatClassID(clsid), name, text);
  }
  // Prints two subjects' pages; true when the whole job went through.
  bool Print(REFCLSID clsid, bool commit) {
    CPrint::Settings().m_driver = MakeDriverDescriptor(clsid);
    CPrint::Settings().m_filenameUse = 3;
    TestSink sink;
    if (!sink.Start(nullptr, 2)) return false;
    SinkPage anna({yvoImage::Inch, 4, 6, 0}, &picture, u"Anna");
    SinkPage ben({yvoImage::Inch, 4, 6, 0}, &picture, u"Ben");
    anna.fields = {{u"key", u"K/7"}};
    ben.fields = {{u"key", u"K8"}};
    outputtest::FieldTable first({{u"key", u"K/7"}, {u"lastname", u"Berg"}});
    bool ok = sink.BeginSubject(&first) && sink.PrintOnePage(&anna, 2, -1);
    outputtest::FieldTable second({{u"key", u"K8"}, {u"lastname", u"Dahl"}});
    ok = ok && sink.BeginSubject(&second) && sink.PrintOnePage(&ben, 1, -1);
    // Stop also runs after a failed page, and then gets false, as it does for an uncommitted job.
    // With commit false the result is false even when both pages went through.
    return sink.Stop(commit && ok) && ok && commit;
  }
};

TEST_F(PixdropEndToEndTest, GenericDriverWritesItsPageFiles) {
  Store(CLSID_EndToEndGeneric, u"Path", u"out");
  // The slash in the format stays a separator and gives each key its own folder, while a slash
  // inside the value becomes an underscore: K/7 leads to K_7/Anna(2).jpg.
  Store(CLSID_EndToEndGeneric, u"File Format", u"@key@/");
  ASSERT_TRUE(Print(CLSID_EndToEndGeneric, true));
  const auto files = Files(folder / "out");
  ASSERT_EQ(2u, files.size());
  // Sorted: "K8" before "K_7".
  EXPECT_TRUE(std::regex_match(files[0], std::regex("[0-9]{5}/Spring/K8/Ben\\(1\\)\\.jpg"))) << files[0];
  EXPECT_TRUE(std::regex_match(files[1], std::regex("[0-9]{5}/Spring/K_7/Anna\\(2\\)\\.jpg"))) << files[1];
  const QImage image = Read(folder / "out" / files[1]);
  ASSERT_FALSE(image.isNull());
  // For a page of 4 x 6 inches, 4 * 3 equals 6 * 2, so the check holds at any resolution and fails
  // if the page was turned.
  EXPECT_EQ(image.width() * 3, image.height() * 2);

  // Emptied first, so that a file found below can only come from the uncommitted job.
  fs::remove_all(folder / "out");
  ASSERT_FALSE(Print(CLSID_EndToEndGeneric, false));
  EXPECT_TRUE(Files(folder / "out").empty());
}

TEST_F(PixdropEndToEndTest, GenericDriverWithoutOutputFolderRefusesTheJobNamingIt) {
  outputtest::BoxRecorder boxes;
  EXPECT_FALSE(Print(CLSID_EndToEndGeneric, true));
  EXPECT_EQ(boxes.texts,
            (std::vector<std::u16string>{
                u"The Generic Bitmap driver has no output folder: enter the Path in the driver's "
                u"settings."}));
  // Nothing lands in the folder the program runs in.
  EXPECT_TRUE(Files(folder).empty());
}

TEST_F(PixdropEndToEndTest, HotFolderDriverWritesImagesAndItsCommandFile) {
  fs::create_directories(folder / "hot");
  Store(CLSID_EndToEndMabry, u"Path", u"hot");
  Store(CLSID_EndToEndMabry, u"Paper Widths", u"102 152");
  ASSERT_TRUE(Print(CLSID_EndToEndMabry, true));
  const auto files = Files(folder / "hot");
  ASSERT_FALSE(files.empty());
  int images = 0;
  for (const std::string& name : files) {
    EXPECT_TRUE(
        std::regex_match(name, std::regex("[0-9]+_Spring_[^/]*\\.r/([0-9]{4}\\.jpg|command\\.mabry)")))
        << name;
    // The length test keeps size() - 4 from wrapping round on a name of fewer than four
    // characters.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg") ++images;
  }
  // Three prints were ordered, two of Anna and one of Ben, yet two images are expected: copies do
  // not become further image files here.
  EXPECT_EQ(2, images);

  fs::remove_all(folder / "hot");
  fs::create_directories(folder / "hot");
  ASSERT_FALSE(Print(CLSID_EndToEndMabry, false));
  EXPECT_TRUE(Files(folder / "hot").empty());
}

}  // namespace
