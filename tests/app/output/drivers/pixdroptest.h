// Shared set-up of the driver-sink tests: the scripted driver registered and reachable, a sink
// on a fixed job, pages of one colour, and a folder to work in.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/driversettings.h"
#include "fakepixdrop.h"
#include "output/cutter.h"
#include "output/pagecache.h"
#include "output/printsettings.h"
#include "output/printtopixdrop.h"
#include "outputtestenv.h"
#include "registry/profile.h"
#include "registrytools.h"
#include "render/rendertest.h"

namespace pixdroptest {

namespace fs = std::filesystem;

// The job name "Spring" comes back in the driver's StartJob call and in the job description text,
// so tests that compare those depend on it. Object strings are empty and there is no info source.
class FixedJob : public CPrintJobDocument {
 public:
  CString GetJobName() override { return CString(u"Spring"); }
  CString GetPathName() override { return CString(u"/jobs/Spring.voj"); }
  CString GetObjectString(const CTypedObjectID&) override { return CString(); }
  CInfoSource* GetInfoSource() override { return nullptr; }
};

// Passes a null first argument and makes a job of its own for each sink. The key is fixed so that
// a test can look for exactly "JOB-KEY" among the page texts.
class TestSink : public CPrintToPixdrop {
 public:
  TestSink() : CPrintToPixdrop(nullptr, std::make_shared<FixedJob>()) {}

 protected:
  CString GetJobKey() override { return CString(u"JOB-KEY"); }
};

class FlatPicture : public rendertest::ColorImage {
 public:
  using ColorImage::ColorImage;
  // The colour comes from the constructor, so the input is ignored and parsing succeeds whatever
  // is passed.
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override { return S_OK; }
};

// Left half one colour, right half another: shows mirroring and sharpening.
class TwoColourPicture : public rendertest::ColorImage {
 public:
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override { return S_OK; }
  STDMETHODIMP Render(HDC dc, void* a, void*, void*, LONG) override {
    return Paint(dc, static_cast<const RECT*>(a));
  }
  STDMETHODIMP DrawOnDevice(HDC dc, void* a, void*, void*) override {
    return Paint(dc, static_cast<const RECT*>(a));
  }
  STDMETHODIMP Draw(HDC dc, const RECT* target, const RECT*, DWORD) override { return Paint(dc, target); }

 private:
  // Render, DrawOnDevice and Draw all end here, so the picture looks the same whichever of them is
  // called. The target must not be null. At least two columns are made so that both colours appear
  // even on a narrower target; with 5 columns, 5 / 2 = 2, so columns 0 and 1 are red and 2 to 4
  // are blue.
  HRESULT Paint(HDC dc, const RECT* target) {
    QImage image(std::max<LONG>(2, target->right - target->left),
                 std::max<LONG>(1, target->bottom - target->top), QImage::Format_RGB32);
    image.fill(qRgb(200, 30, 30));
    for (int y = 0; y < image.height(); ++y)
      for (int x = image.width() / 2; x < image.width(); ++x) image.setPixel(x, y, qRgb(30, 30, 200));
    return afx::IcmDrawImage(dc, *target, image) ? S_OK : E_FAIL;
  }
};

// A page of a fixed size and title with one picture; cut positions, group answer and product
// fields as a test sets them.
class SinkPage : public rendertest::RecordingPage {
 public:
  SinkPage(CPageDesignInfo info, yvoImage::IImage* image, const char16_t* title = u"Anna")
      : RecordingPage(info), m_title(title) {
    picture = image;
  }
  CString GetTitle() override { return m_title; }
  CString GetKindTag() override { return CString(u"kind"); }
  CDesignOptions GetDesignOptions() override {
    // Filled in from the members at each call, so a test may change the cuts or the direction
    // after it has built the page.
    CDesignOptions options;
    *options.cuts = cuts;
    options.second = alongHeight ? 0 : 1;
    return options;
  }
  bool NeedsVersionChoice() override { return group; }
  // A "product" name is answered from the product map alone: a miss returns false without asking
  // the base class, so a page without product entries really has none. Unqualified names try the
  // page's own fields first and fall through to the base class, as does any other qualifier or a
  // null name.
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override {
    if (qualifier && std::u16string(qualifier) == u"product" && name) {
      const auto found = product.find(name);
      if (found == product.end()) return false;
      // Clearing releases what the variant held, so the caller has to pass an initialised one. The
      // new string then belongs to the caller.
      VariantClear(value);
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(found->second.c_str());
      return true;
    }
    if (!qualifier && name) {
      const auto found = fields.find(name);
      if (found != fields.end()) {
        VariantClear(value);
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(found->second.c_str());
        return true;
      }
    }
    return RecordingPage::LookupField(qualifier, name, flags, value, mode);
  }

  std::vector<double> cuts;
  bool alongHeight = false;
  bool group = false;
  std::map<std::u16string, std::u16string> product;
  // Fields of the page's own record, as a subject's page answers them.
  std::map<std::u16string, std::u16string> fields;

 private:
  CString m_title;
};

// Cuts each UTF-16 unit down to one char, so it suits ASCII texts only.
inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class PixdropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitialize(nullptr);
    // Registration comes before any sink is started, because the settings name the driver by its
    // class id only.
    ASSERT_EQ(0, drivertest::RunRegsvr(FAKE_PIXDROP_PATH));
    // The same library the runtime loads, kept loaded for the whole suite.
    s_library = dlopen(FAKE_PIXDROP_PATH, RTLD_NOW);
    ASSERT_NE(nullptr, s_library) << dlerror();
    // The lookup uses the plain name, so the library must export the function unmangled. The
    // pointer it returns leads to the state through which tests script the driver and read its
    // calls.
    auto control = reinterpret_cast<FakePixdropState* (*)()>(dlsym(s_library, "FakePixdropControl"));
    ASSERT_NE(nullptr, control);
    s_state = control();
  }
  static void TearDownTestSuite() { CoUninitialize(); }

  void SetUp() override {
    outputtest::ResetPrintProfile();
    rendertest::Gui();
    CPageCache::Destroy();
    // Process id and test name keep test processes that run side by side out of each other's
    // folders.
    folder = fs::temp_directory_path() / ("output-drivers-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Saved before the change of directory, since TearDown goes back to it. From here on relative
    // paths land in the test's folder.
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(folder.c_str()));
    // The driver state is shared by the whole suite; without this a test would begin with its
    // predecessor's script and calls.
    state().Reset();
    CPrint& print = CPrint::Settings();
    print.m_outputType = CPrint::kToPixdrop;
    print.m_driver = MakeDriverDescriptor(CLSID_FakePixdrop);
    print.m_mirror = false;
    print.m_cutMarksOn = true;
    print.m_toFileRerender = false;
    print.m_toFileCopies = false;
    print.m_filenameUse = 2;
    print.m_filenameNextNo = 1;
    print.m_filenamePre = CString();
    print.m_filenamePost = CString();
    print.m_filenameExt = CString(u"jpg");
    print.m_printCutter = false;
    print.m_backprintText = CString(u"@page");
  }
  void TearDown() override {
    CPageCache::Destroy();
    CPrint::Settings().m_printCutter = false;
    // Leaves the folder before deleting it, so the process does not stay in a directory that is
    // gone.
    ASSERT_EQ(0, chdir(previous));
    fs::remove_all(folder);
  }

  static FakePixdropState& state() { return *s_state; }
  static std::vector<std::string> Calls() { return state().calls; }
  // Matches at the very start of a call only. The prefix "StartOrder" also finds
  // "StartOrder2(...)"; add the bracket to tell them apart.
  static std::vector<std::string> CallsStarting(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : state().calls)
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
  }
  static std::string AppTitle() {
    CString title;
    title.LoadString(57344);
    return Narrow(title.GetStdString());
  }
  // Walks subfolders too and gives paths relative to the starting folder. Sorting is needed
  // because directory order is unspecified; a missing folder gives an empty list.
  std::vector<std::string> Files(const fs::path& where) const {
    std::vector<std::string> names;
    if (fs::exists(where))
      for (const auto& entry : fs::recursive_directory_iterator(where))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), where).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static QImage Read(const fs::path& file) { return QImage(QString::fromStdString(file.string())); }

  inline static void* s_library = nullptr;
  inline static FakePixdropState* s_state = nullptr;
  fs::path folder;
  char previous[4096];
  FlatPicture picture{qRgb(30, 160, 220)};
};

}  // namespace pixdroptest
