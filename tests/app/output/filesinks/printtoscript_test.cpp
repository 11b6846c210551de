/*
 * Prints jobs through CPrintToScript and compares the compound file they leave with records built
 * by hand. ScriptPage supplies the composed image, the source picture and an image file to store;
 * TestScriptSink supplies the job and the colour profiles; PrintToScriptTest holds the settings,
 * the folder and the shared images. Expect assembles a stream field by field, so its calls must
 * follow the order of the stream. The results are read back through Python's olefile, the gsf tool
 * and the storage API. Other tests cover names already taken, dropped and failed jobs, and a
 * commit that runs out of room.
 */
#include "output/printtoscript.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/appname.h"
#include "core/pathutils.h"
#include "document/colorprofilestreams.h"
#include "output/printsettings.h"
#include "outputtestenv.h"
#include "registry/registry.h"
#include "render/rendertest.h"
#include "storage/storage.h"
#include "win32/misc.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Reads by byte count rather than by line, because gsf cat returns a binary stream whose zero
// bytes must survive.
std::string ScriptShell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

// Cuts each UTF-16 unit down to one char, so it holds for plain ASCII text only.
std::string Ascii(const CString& text) {
  std::string out;
  for (const char16_t c : text.GetStdString()) out += char(c);
  return out;
}

// The expected bytes of a record, written the way the Archive format lays them out.
class Expect {
 public:
  Expect& u8(uint8_t v) { return raw(&v, 1); }
  // Numbers go in with the byte order of the machine running the test.
  Expect& u16(uint16_t v) { return raw(&v, 2); }
  // Takes a signed value so that profile kinds and entries such as -1 and -2 can be passed as they
  // are.
  Expect& u32(int32_t v) { return raw(&v, 4); }
  Expect& f64(double v) { return raw(&v, 8); }
  Expect& text(const std::string& s) {  // short plain text: a count byte and the characters
    // The length has to fit this one byte; "Class" gives 5 and then its five characters.
    u8(uint8_t(s.size()));
    return raw(s.data(), s.size());
  }
  Expect& raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
  // Values the file chooses itself (the job's identifier, the time): taken from the file.
  Expect& from(const Bytes& actual, size_t n) {
    // Copies from the offset reached so far, so every field before it must already have its right
    // size. If the stream is too short, zeros are added instead of reading past its end, and the
    // comparison then reports the difference.
    if (bytes.size() + n <= actual.size()) return raw(actual.data() + bytes.size(), n);
    bytes.resize(bytes.size() + n);
    return *this;
  }
  Bytes bytes;
};

// A page with a composed image and a source picture; rendering it "copies" one image file into
// the image store, as a page does.
class ScriptPage : public rendertest::RecordingPage {
 public:
  ScriptPage(CPageDesignInfo info, yvoImage::IImage* composed, yvoImage::IImage* source, CString title,
             bool composite = false)
      : RecordingPage(info), m_composed(composed), m_source(source), m_title(title), m_composite(composite) {}
  CComPtr<yvoImage::IImage> GetImage(int kind) override {
    // Kind 2 asks for the composed image, and only that request stores the image file. Every page
    // uses the name IMG0001, so three pages should leave a single entry in @Bitmaps.
    if (kind == 2 && GetImageStorage() && imageFile) StoreFinalPicture(imageFile, CString(u"IMG0001"));
    return kind == 2 ? m_composed : m_source;
  }
  CString GetTitle() override { return m_title; }
  bool IsComposite() override { return m_composite; }
  CDesignOptions GetDesignOptions() override {
    CDesignOptions options;
    *options.cuts = cuts;
    return options;
  }

  std::vector<double> cuts;
  // A plain pointer without a reference of its own; the fixture's file member keeps the object
  // alive.
  IUnknown* imageFile = nullptr;

 private:
  CComPtr<yvoImage::IImage> m_composed;
  CComPtr<yvoImage::IImage> m_source;
  CString m_title;
  bool m_composite;
};

class ScriptJob : public CPrintJobDocument {
 public:
  CString GetJobName() override { return CString(u"/jobs/Spring Portraits.vmj"); }
  CString GetPathName() override { return GetJobName(); }
  CString GetObjectString(const CTypedObjectID& object) override { return object.id; }
  CInfoSource* GetInfoSource() override { return nullptr; }
};

class TestScriptSink : public CPrintToScript {
 public:
  TestScriptSink() : CPrintToScript(nullptr, std::make_shared<ScriptJob>()) {}
  std::map<int, int> entries;     // image type to profile entry
  std::map<int, Bytes> profiles;  // image type to stored profile bytes

 protected:
  // Tests with count first, since operator[] alone would add an entry for every kind asked about.
  int GetColorProfile(int kind) override { return entries.count(kind) ? entries[kind] : 0; }
  bool GetColorProfileData(ColorProfileStreamOut& out, int kind) override {
    // Throws for a kind without bytes, so a test that uses entry -2 for a kind must fill profiles
    // for it too.
    const Bytes& bytes = profiles.at(kind);
    return out.Write(bytes.data(), ULONG(bytes.size()));
  }
};

class PrintToScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::ResetPrintProfile();
    rendertest::Gui();
    root = fs::temp_directory_path() / ("filesinks-script-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    // None of these directories exists yet, so the sink has to create them.
    folder = root / "made" / "vpj";
    CPrint& print = CPrint::Settings();
    print.m_outputType = CPrint::kToScript;
    print.m_folderScript = CString(folder.u16string());
    print.m_printCutter = false;
    print.m_align = 5;
    // The registry outlives the temporary folder. A NoPreview value left by an earlier run would
    // switch the previews off, so the key is deleted both before and after each test.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\PrintJobFlags");

    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use composed
    // and file without checking them.
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(yvoImage::CLSID_DesignTemplate, nullptr, CLSCTX_ALL,
                                           uuidof<yvoImage::IImage>(), reinterpret_cast<void**>(&composed))));
    const yvoImage::ImageSize size{yvoImage::Inch, 8, 10, 0};
    ASSERT_TRUE(SUCCEEDED(composed->SetSize(&size)));
    source.size = size;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL,
                                           uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&file))));
    ASSERT_TRUE(SUCCEEDED(file->Create(4, 3, 24, 0)));
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\PrintJobFlags");
    fs::remove_all(root);
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (fs::exists(folder))
      for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Gives an empty string for no file and for several alike, so a test that gets a path also knows
  // that the job left exactly one file.
  std::string OnlyFile() const {
    const auto names = Files();
    return names.size() == 1 ? (folder / names[0]).string() : std::string();
  }
  // Three pages, the second a composite with a cut; all three draw on one image file.
  bool PrintThree(CPrintToScript& sink, std::vector<std::unique_ptr<ScriptPage>>* keep = nullptr) {
    std::vector<std::unique_ptr<ScriptPage>> pages;
    const CPageDesignInfo inches{yvoImage::Inch, 8, 10, 0};
    pages.push_back(std::make_unique<ScriptPage>(inches, composed, &source, CString(u"Portrait")));
    // 203.2 x 254 mm is 8 x 10 inches at 25.4 mm an inch. The expected records hold 8.0 and 10.0
    // for this page too, which checks the conversion.
    pages.push_back(std::make_unique<ScriptPage>(CPageDesignInfo{yvoImage::Millimetre, 203.2, 254, 0},
                                                 composed, &source, CString(u"Class"), true));
    pages.push_back(std::make_unique<ScriptPage>(inches, composed, &source, CString(u"Strip")));
    pages[1]->cuts = {3.0};
    for (auto& page : pages) page->imageFile = file;
    if (!sink.Start(nullptr, 3)) return false;
    // The copy count is i + 1, so the three pages are printed once, twice and three times and
    // their records can be told apart.
    for (int i = 0; i < 3; ++i)
      if (!sink.PrintOnePage(pages[size_t(i)].get(), i + 1, -1)) return false;
    // Moved out before Stop, so the pages are alive while Stop runs, whether the caller keeps them
    // or not.
    if (keep) *keep = std::move(pages);
    return sink.Stop(true);
  }
  // A stream of the file as the independent reader sees it.
  static Bytes OleStream(const std::string& path, const std::string& stream) {
    // The bytes travel as hex text, two digits each, so the pipe carries no binary data. If the
    // reader fails, nothing is written and the result is empty.
    const std::string out = ScriptShell(
        "/usr/bin/python3 -c \"import olefile,sys; "
        "sys.stdout.write(olefile.OleFileIO(sys.argv[1]).openstream(sys.argv[2])"
        ".read().hex())\" '" +
        path + "' '" + stream + "'");
    Bytes bytes;
    for (size_t i = 0; i + 1 < out.size(); i += 2)
      bytes.push_back(uint8_t(std::stoi(out.substr(i, 2), nullptr, 16)));
    return bytes;
  }
  static std::string OleList(const std::string& path) {
    // Lists storages as well as streams. Sorting makes the printed Python list independent of the
    // order in the file.
    return ScriptShell(
        "/usr/bin/python3 -c \"import olefile,sys; "
        "print(sorted('/'.join(e) for e in olefile.OleFileIO(sys.argv[1]).listdir(storages=True)))\" '" +
        path + "'");
  }
  // The header up to the page count, as this test expects it.
  static Expect HeaderHead(const Bytes& actual, uint16_t schema) {
    // The 16 and 8 bytes taken from the file differ from job to job and are not checked. All other
    // fields here are fixed or come from the same name functions of the running system, so the
    // test holds on any machine.
    Expect e;
    // The mark goes in through raw because no count byte precedes it, unlike the text after it.
    e.raw("@vmx@", 5).text("<print>").u16(schema).from(actual, 16).u32(0);
    e.text(Ascii(GetUserNameString())).text(Ascii(GetComputerNameString()));
    e.from(actual, 8).text(Ascii(ApplicationName()));
    e.text("/jobs/Spring Portraits.vmj").u16(0);
    return e;
  }

  fs::path root;
  fs::path folder;
  CComPtr<yvoImage::IImage> composed;
  rendertest::ColorImage source{qRgb(40, 120, 200)};
  CComPtr<yvoImage::IRaster> file;
};

TEST_F(PrintToScriptTest, HeaderAndPageRecordsByteForByte) {
  TestScriptSink sink;
  ASSERT_TRUE(PrintThree(sink));
  const std::string path = OnlyFile();
  ASSERT_FALSE(path.empty()) << ::testing::PrintToString(Files());
  // Searching backwards from position 0 can only match at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(0, path.rfind((folder / "@Spring Portraits_").string(), 0)) << path;
  EXPECT_EQ(".vpj", fs::path(path).extension().string());

  const Bytes actual = OleStream(path, "@Header");
  // A job without colour profiles carries schema 0x0200; with profiles it is 0x0400.
  Expect e = HeaderHead(actual, 0x0200);
  e.u32(3);  // the page count, right after the reserved field
  const char* titles[] = {"Portrait", "Class", "Strip"};
  for (int i = 0; i < 3; ++i) {
    const bool composite = i == 1;
    // For the second page this gives 0x0300, 1 and "Class", followed by "Page1", 2 copies and the
    // size 8.0 x 10.0. The other pages start with 0x0200 and 0.
    e.u16(composite ? 0x0300 : 0x0200).u32(composite ? 1 : 0).text(titles[i]);
    e.text("Page" + std::to_string(i)).u32(i + 1).f64(8.0).f64(10.0);
    e.u16(0x0100).u8(1).u32(composite ? 4 : 3).u32(composite ? 1 : 0);
    // Only the composite page has a cut, so its count above is 1 and one position with a flag byte
    // follows. For the other pages the count is 0 and nothing is added.
    if (composite) e.f64(3.0).u8(1);
    e.u32(5).u32(0).u16(0);
  }
  // Compares the whole stream, so surplus bytes at the end fail as well.
  EXPECT_EQ(e.bytes, actual);

  // Both independent readers list the same entries.
  EXPECT_EQ(
      "['@Bitmaps', '@Bitmaps/IMG0001', '@Header', '@Images', '@Images/Page0', '@Images/Page1', "
      "'@Images/Page2']\n",
      OleList(path));
  const std::string listed = ScriptShell("gsf list '" + path + "' 2>&1");
  for (const char* name : {"@Header", "@Images", "@Bitmaps"})
    EXPECT_NE(std::string::npos, listed.find(name)) << listed;
  // Reads the header with the second tool too, so the check does not rest on one reader alone.
  const std::string cat = ScriptShell("gsf cat '" + path + "' @Header 2>/dev/null");
  EXPECT_EQ(actual, Bytes(cat.begin(), cat.end()));
}

TEST_F(PrintToScriptTest, ColourProfilesGoBeforeThePageCount) {
  const Bytes stored = {'I', 'C', 'C', 1, 2, 3};
  const Bytes second = {'x', 'y'};
  struct Case {
    // Maps an image type to its entry. Entry -2 means that the profile's own bytes are written,
    // with their length in front; a number such as 4 is written alone. A single type is recorded
    // as 0, whether it was -2 or -1, while two types keep their own numbers, -2 first.
    std::map<int, int> entries;
    std::function<void(Expect&)> profiles;
  } cases[] = {
      {{{-2, -2}}, [&](Expect& e) { e.u32(1).u32(0).u32(-2).u32(6).raw(stored.data(), 6); }},
      {{{-1, 4}}, [&](Expect& e) { e.u32(1).u32(0).u32(4); }},
      {{{-2, -2}, {-1, -2}},
       [&](Expect& e) {
         // Count 2, then for each type its number, its entry, the length and the bytes: -2, -2, 6
         // and "ICC" 1 2 3, then -1, -2, 2 and "xy".
         e.u32(2).u32(-2).u32(-2).u32(6).raw(stored.data(), 6).u32(-1).u32(-2).u32(2).raw(second.data(), 2);
       }},
  };
  for (const Case& c : cases) {
    // Each case needs the folder to itself, because OnlyFile gives no path once a second file is
    // there.
    fs::remove_all(folder);
    TestScriptSink sink;
    sink.entries = c.entries;
    sink.profiles = {{-2, stored}, {-1, second}};
    ScriptPage page({yvoImage::Inch, 8, 10, 0}, composed, &source, CString(u"P"));
    ASSERT_TRUE(sink.Start(nullptr, 1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
    ASSERT_TRUE(sink.Stop(true));
    const Bytes actual = OleStream(OnlyFile(), "@Header");
    Expect e = HeaderHead(actual, 0x0400);
    c.profiles(e);
    e.u32(1);
    // Guards the iterator arithmetic below, which would run past the end of a shorter stream.
    ASSERT_LE(e.bytes.size(), actual.size());
    // Compares only up to the page count; the page records behind it have their own test.
    EXPECT_EQ(e.bytes, Bytes(actual.begin(), actual.begin() + long(e.bytes.size())));
  }
}

TEST_F(PrintToScriptTest, ImageSetHoldsEveryPageWithItsPreview) {
  // NoPreview counts only as a DWORD. The same 1 stored as a string must leave the previews on, so
  // both forms are tried.
  for (const bool asDword : {false, true}) {
    fs::remove_all(folder);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\PrintJobFlags", 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const DWORD one = 1;
    const char16_t text[] = u"1";
    if (asDword)
      RegSetValueExW(key, u"NoPreview", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    else
      RegSetValueExW(key, u"NoPreview", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    // Closed before the job starts, with the value already in place when the sink looks for it.
    RegCloseKey(key);

    TestScriptSink sink;
    ASSERT_TRUE(PrintThree(sink));
    CComPtr<IStorage> rootStorage, images;
    const std::u16string path = fs::path(OnlyFile()).u16string();
    ASSERT_TRUE(SUCCEEDED(
        StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &rootStorage)));
    ASSERT_TRUE(SUCCEEDED(rootStorage->OpenStorage(u"@Images", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                                   nullptr, 0, &images)));
    CComPtr<yvoImage::IImageSets> set;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(yvoImage::CLSID_ImageSet, nullptr, CLSCTX_ALL,
                                           uuidof<yvoImage::IImageSets>(), reinterpret_cast<void**>(&set))));
    // Loads the pages through the image set itself, which shows that @Images can be used by a
    // reader and not only listed.
    ASSERT_TRUE(SUCCEEDED(set->Load(images)));
    CComQIPtr<yvoImage::IImageSetsEx> previews(set);
    ASSERT_TRUE(previews);
    for (const char16_t* name : {u"Page0", u"Page1", u"Page2"}) {
      _variant_t key(name);
      EXPECT_EQ(S_OK, set->Contains(key));
      CComPtr<IUnknown> image;
      ASSERT_TRUE(SUCCEEDED(set->Item(key, &image)));
      CComQIPtr<yvoImage::IImage> pageImage(image);
      ASSERT_TRUE(pageImage);
      yvoImage::ImageSize size{};
      pageImage->GetSize(&size);
      EXPECT_EQ(8.0, size.width);
      CComPtr<IUnknown> preview;
      const HRESULT hr = previews->Preview(key, &preview);
      if (asDword) {
        // With previews off the call still succeeds, but with S_FALSE and no object; the size
        // checks below do not apply then.
        EXPECT_EQ(S_FALSE, hr);
        EXPECT_FALSE(preview);
        continue;
      }
      CComQIPtr<yvoImage::IRaster> raster(preview);
      ASSERT_TRUE(raster) << std::hex << hr;
      LONG width = 0, height = 0;
      raster->get_Width(&width);
      raster->get_Height(&height);
      // The 373 x 467 preview box, the 8 x 10 picture fitted into it.
      EXPECT_EQ(373, width);
      EXPECT_EQ(466, height);
    }
  }
  LONG width = 0, height = 0;
  // This is the box and not the fitted picture, hence 467 here and 466 above.
  CPrintToScript::PreviewSize(8, 10, width, height);
  EXPECT_EQ(373, width);
  EXPECT_EQ(467, height);
}

TEST_F(PrintToScriptTest, CutterStreamHoldsItsBatches) {
  // Set before Start, because the test reads the page number for the first batch right after it.
  CPrint::Settings().m_printCutter = true;
  TestScriptSink sink;
  ScriptPage page({yvoImage::Inch, 8, 10, 0}, composed, &source, CString(u"P"));
  using Fields = std::map<std::u16string, std::u16string>;
  // Two subjects with one page each, so that the stream should hold two batches.
  outputtest::FieldTable first(Fields{{u"name", u"Ann"}}), second(Fields{{u"name", u"Ben"}});
  ASSERT_TRUE(sink.Start(nullptr, 2));
  const int head = sink.GetPageNumber();  // the cutter's header page, when it has one
  ASSERT_TRUE(sink.BeginSubject(&first));
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
  ASSERT_TRUE(sink.BeginSubject(&second));
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
  CPrint::CCutter* cutter = CPrint::Settings().GetCutter();
  // Fetched while the job is still open, to be compared with what Stop leaves in the stream.
  const std::string parameters = Ascii(cutter->GetParameters());
  ASSERT_TRUE(sink.Stop(true));
  const Bytes actual = OleStream(OnlyFile(), "@Cutter");
  Expect e;
  e.text("SCR").text(parameters).u32(2);
  e.u32(head);
  // The batch text is copied from the file with its count byte: a count of 10 takes 11 bytes. The
  // size check avoids reading the count past the end of a short stream. What this test pins down
  // is the framing and the page numbers, not the text.
  e.from(actual, actual.size() > e.bytes.size() ? size_t(actual[e.bytes.size()]) + 1 : 0);
  // The second batch belongs to the next page, one after the number noted following Start.
  e.u32(head + 1);
  e.from(actual, actual.size() > e.bytes.size() ? size_t(actual[e.bytes.size()]) + 1 : 0);
  EXPECT_EQ(e.bytes, actual);
}

TEST_F(PrintToScriptTest, SameNameNeverOverwritesAndAFullFolderFails) {
  ms_srand(11);
  {
    TestScriptSink sink;
    ASSERT_TRUE(PrintThree(sink));
  }
  // The same seed starts the same sequence of random numbers again, and still there must be two
  // files afterwards.
  ms_srand(11);
  {
    TestScriptSink sink;
    ASSERT_TRUE(PrintThree(sink));
  }
  EXPECT_EQ(2u, Files().size());

  fs::remove_all(folder);
  fs::create_directories(folder);
  // Takes every number from 0001 to 9999, so Start finds no free name. It has to fail instead of
  // replacing a file, and the count stays at 9999.
  for (int n = 1; n <= 9999; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "@Spring Portraits_%04d.vpj", n);
    std::ofstream(folder / name) << "x";
  }
  TestScriptSink sink;
  // Created before Start, so it is in place when the job fails.
  outputtest::BoxRecorder boxes;
  EXPECT_FALSE(sink.Start(nullptr, 1));
  EXPECT_TRUE(sink.HasFailed());
  EXPECT_EQ(9999u, Files().size());
}

TEST_F(PrintToScriptTest, AbortedOrFailedJobsLeaveNoFile) {
  {
    TestScriptSink sink;
    ScriptPage page({yvoImage::Inch, 8, 10, 0}, composed, &source, CString(u"P"));
    ASSERT_TRUE(sink.Start(nullptr, 1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
    // The file is already in the output folder while the job runs, so Stop(false) has to remove
    // it.
    EXPECT_EQ(1u, Files().size());
    EXPECT_TRUE(sink.Stop(false));
  }
  EXPECT_TRUE(Files().empty());

  // A page without its pictures fails the job with no text of its own.
  TestScriptSink sink;
  // The composed image is null while the source picture is there, so the failure comes from the
  // missing composed image.
  ScriptPage empty({yvoImage::Inch, 8, 10, 0}, nullptr, &source, CString(u"P"));
  ASSERT_TRUE(sink.Start(nullptr, 1));
  EXPECT_FALSE(sink.PrintOnePage(&empty, 1, -1));
  EXPECT_TRUE(sink.HasFailed());
  EXPECT_EQ(CString(u"Print Error"), sink.GetErrorMessage());
  sink.Stop(false);
  EXPECT_TRUE(Files().empty());

  // A composed image the image set cannot store: one failure, naming the page, and no box of
  // its own before the job's.
  {
    outputtest::BoxRecorder boxes;
    rendertest::ColorImage unsaveable;
    TestScriptSink failing;
    ScriptPage page({yvoImage::Inch, 8, 10, 0}, &unsaveable, &source, CString(u"Class photo"));
    ASSERT_TRUE(failing.Start(nullptr, 1));
    EXPECT_FALSE(failing.PrintOnePage(&page, 1, -1));
    // The title given to the page is part of the message, so the user can find the page that
    // failed.
    EXPECT_EQ(CString(u"Can't save.\nPage: Class photo"), failing.GetErrorMessage());
    EXPECT_TRUE(boxes.texts.empty());
    failing.Stop(false);
    EXPECT_TRUE(Files().empty());
  }

  // A folder that cannot be made.
  std::ofstream(root / "blocker") << "x";
  CPrint::Settings().m_folderScript = CString((root / "blocker" / "vpj").u16string());
  TestScriptSink blocked;
  EXPECT_FALSE(blocked.Start(nullptr, 1));
  // Position 0 means that the message begins with this text; the path after it is not compared.
  EXPECT_EQ(0, blocked.GetErrorMessage().Find(u"Unable to create directory "));
}

// A full disk during the commit, played by a file-size limit in a child process.
TEST_F(PrintToScriptTest, FailedCommitFailsTheJobAndLeavesNoFile) {
  // This style runs the test binary anew for the child instead of going on in a bare fork, which
  // matters when the parent may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Returns one bit per broken expectation: 1 the job did not get as far as Stop, 2 Stop claimed
  // success, 4 no failure was recorded, 8 a file was left. So 6 would mean a failed commit that
  // went unnoticed, and 0 is the only good result.
  const auto job = [this]() -> int {
    TestScriptSink sink;
    ScriptPage page({yvoImage::Inch, 8, 10, 0}, composed, &source, CString(u"P"));
    page.imageFile = file;
    const bool started =
        sink.Start(nullptr, 2) && sink.PrintOnePage(&page, 1, -1) && sink.PrintOnePage(&page, 1, -1);
    // By default this signal ends the process at the limit. Ignored, it lets the write fail with
    // an error that the sink can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    // Set only after both pages are printed, so that the commit is what runs into the 2048 bytes.
    // An ordinary process cannot raise a lowered hard limit again, one more reason to do this in a
    // child.
    limit.rlim_cur = limit.rlim_max = 2048;
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool stopped = sink.Stop(true);
    return (started ? 0 : 1) | (stopped ? 2 : 0) | (sink.HasFailed() ? 0 : 4) | (Files().empty() ? 0 : 8);
  };
  // Leaves the child at once with the bits as its exit code, without exit handlers or static
  // destructors.
  EXPECT_EXIT(std::_Exit(job()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
