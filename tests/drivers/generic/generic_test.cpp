// The Generic driver in-process: the page paths it composes from its settings, the job and the
// host's named fields, what it records and deletes, its settings and its interfaces.
#include "generic/generic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <locale>

#include "framework/driverutil.h"
#include "framework/jobtools.h"
#include "oleaut/oleauto.h"
#include "support/testsupport.h"
#include "testhost.h"

using drivertest::ScriptedInfoSource;
using generic::GenericSettings;

namespace {

// A constant tick makes the driver's random seed the same in each run, so the numbers drawn by
// StartJob can be compared with fixed texts.
DWORD TickOne() { return 1; }

// After srand(1) the three level numbers are these, and the next seven-digit ones follow.
constexpr const char* kLevels[3] = {"56354", "80869", "47988"};

// The caller owns the returned string and frees it with SysFreeString.
BSTR Bstr(const std::string& text) { return pixdrop::AllocBstr(text); }

// Gives each test a new driver on empty stored settings. The helpers wrap the COM calls and free
// their strings, so a test body can compare plain std::string paths.
class GenericTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pixdrop::SetTickSourceForTesting(&TickOne);
    drivertest::ClearSettings(CLSID_Generic);
    ASSERT_EQ(S_OK, velmora::com::CreateObject<CGeneric>(nullptr, IID_IPixdrop,
                                                         reinterpret_cast<void**>(&m_driver)));
    // The cast holds because the object was just created as a CGeneric. It opens up GetSettings,
    // PutSettings and WrittenFiles, which the tests use beside the interface.
    m_generic = static_cast<CGeneric*>(m_driver.p);
  }
  void TearDown() override {
    // The tick source is set through a free function, not on the driver, so it would outlast this
    // fixture if it were left in place.
    pixdrop::SetTickSourceForTesting(nullptr);
    drivertest::ClearSettings(CLSID_Generic);
  }

  // Changes a copy of the current settings and puts the whole set back. Fields that the callback
  // leaves alone keep what an earlier Configure gave them, and several tests build on that.
  void Configure(const std::function<void(GenericSettings&)>& change) {
    GenericSettings s = m_generic->GetSettings();
    change(s);
    m_generic->PutSettings(s);
  }
  // Starts a job and its first order. The result expected from StartJob depends on the path set at
  // that moment, so a test that needs an accepted job must configure the path first.
  void StartJob(const std::string& document, const std::string& order = "Order 1") {
    BSTR application = Bstr("Studio"), doc = Bstr(document), desc = Bstr(order);
    // Without an output folder the job is refused; the path composition still answers.
    EXPECT_EQ(m_generic->GetSettings().path.empty() ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) : S_OK,
              m_driver->StartJob(application, doc));
    EXPECT_EQ(S_OK, m_driver->StartOrder(desc, 1));
    SysFreeString(application);
    SysFreeString(doc);
    SysFreeString(desc);
  }
  // Moves to another order within the running job, so the counters are not restarted.
  void StartOrder(const std::string& order) {
    BSTR desc = Bstr(order);
    EXPECT_EQ(S_OK, m_driver->StartOrder(desc, 1));
    SysFreeString(desc);
  }
  // Returns the path that NewPage composes. The call is not a mere query: it also records files
  // and advances the repeat and page counters, so asking twice for the same description gives a
  // "#2" name the second time.
  std::string Page(const std::string& description, int copies = 1, float width = 4, float height = 6) {
    BSTR desc = Bstr(description), base = Bstr("base"), back = Bstr("back"), path = nullptr;
    EXPECT_EQ(S_OK, m_driver->NewPage(desc, base, back, width, height, copies, &path));
    std::string text = pixdrop::Narrow(path);
    // The path handed back by NewPage belongs to the caller too. It stays null if the call fails,
    // which SysFreeString accepts.
    for (BSTR b : {desc, base, back, path}) SysFreeString(b);
    return text;
  }
  // Hands the source to the driver, which passes its format template to the source during this
  // call. Tests can therefore check the source's required list right afterwards, and must set the
  // template beforehand.
  void SetSource(IPixdropInfoSource* source) {
    CComPtr<IPixdropSetInfoSource> set;
    ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropSetInfoSource, reinterpret_cast<void**>(&set)));
    EXPECT_EQ(S_OK, set->Set(source));
  }

  CComPtr<IPixdrop> m_driver;
  // Borrowed from m_driver without a reference of its own, so it is valid only as long as m_driver
  // holds the object.
  CGeneric* m_generic = nullptr;
};

// The rows run in order on one driver, and the order matters: the second "Page A" gets "#2" only
// because the first row has already used that name.
TEST_F(GenericTest, WorkedExampleGivesTheTabledPathsAndRecordsEveryCopy) {
  Configure([](GenericSettings& s) { s.path = "C:\\Lab"; });
  StartJob("Spring");
  // With the default folder parts the first level is the first random number, the second is the
  // job name and the third adds nothing, which gives C:\Lab\56354\Spring\.
  const std::string folder = std::string("C:\\Lab\\") + kLevels[0] + "\\Spring\\";
  // One page request and its outcome: name is the file name NewPage returns, and recorded holds
  // the names it adds to WrittenFiles.
  struct Row {
    const char* description;
    int copies;
    LONG toFileCopies, omit;
    const char* name;
    std::vector<std::string> recorded;
  };
  // With one file per copy, three copies of "Page C" return a single name holding the #copy# mark
  // but record three names, numbered 1 to 3. The omit setting drops "(1)" for "Page B" and "(3)"
  // for "Page D", where each file stands for one copy, but "Page E" keeps "(3)" because its one
  // file stands for three.
  const Row rows[] = {
      {"Page A", 1, 0, 0, "Page A(1).jpg", {"Page A(1).jpg"}},
      {"Page A", 1, 0, 0, "Page A#2(1).jpg", {"Page A#2(1).jpg"}},
      {"Page B", 1, 0, 1, "Page B.jpg", {"Page B.jpg"}},
      {"Page C",
       3,
       1,
       0,
       "Page C(3)[#copy#].jpg",
       {"Page C(3)[1].jpg", "Page C(3)[2].jpg", "Page C(3)[3].jpg"}},
      {"Page D", 3, 1, 1, "Page D[#copy#].jpg", {"Page D[1].jpg", "Page D[2].jpg", "Page D[3].jpg"}},
      {"Page E", 3, 0, 1, "Page E(3).jpg", {"Page E(3).jpg"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both switches are written for each row, as they would otherwise carry over from the row
    // before.
    Configure([&](GenericSettings& s) {
      s.toFileCopies = row.toFileCopies;
      s.omitOneCopy = row.omit;
    });
    // WrittenFiles grows from page to page, so the old size marks where this row's entries begin.
    const size_t before = m_generic->WrittenFiles().size();
    EXPECT_EQ(folder + row.name, Page(row.description, row.copies));
    std::vector<std::string> recorded(m_generic->WrittenFiles().begin() + long(before),
                                      m_generic->WrittenFiles().end());
    for (std::string& path : recorded) path = path.substr(folder.size());
    EXPECT_EQ(row.recorded, recorded);
  }
}

// An empty path is refused with an error text that names the setting, while a relative folder such
// as "out" is accepted.
TEST_F(GenericTest, JobWithoutOutputFolderIsRefusedNamingTheSetting) {
  BSTR application = Bstr("Studio"), doc = Bstr("Job");
  for (const char* path : {"", "out"}) {
    SCOPED_TRACE(path);
    Configure([&](GenericSettings& s) { s.path = path; });
    // Clears the thread's error object, so that whatever is read below was set by this StartJob.
    SetErrorInfo(0, nullptr);
    const HRESULT hr = m_driver->StartJob(application, doc);
    CComPtr<IErrorInfo> info;
    // GetErrorInfo passes its reference to the caller, and the smart pointer releases it at the
    // end of the round.
    GetErrorInfo(0, &info);
    if (*path) {
      EXPECT_EQ(S_OK, hr);
      continue;
    }
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), hr);
    ASSERT_TRUE(info);
    BSTR description = nullptr;
    ASSERT_EQ(S_OK, info->GetDescription(&description));
    EXPECT_EQ("The Generic Bitmap driver has no output folder: enter the Path in the driver's settings.",
              pixdrop::Narrow(description));
    SysFreeString(description);
  }
  SysFreeString(application);
  SysFreeString(doc);
}

TEST_F(GenericTest, LevelsFileNamePartsAndSeparators) {
  // The path is still empty here, so the helper expects the refusal. The slash, colon, tab and
  // question mark are there to show up later as "_" in the folder levels.
  StartJob("A/B: test", "Order\t?");
  // One after the other: the repeat and page counters carry on.
  Configure([](GenericSettings& s) {
    // A path that already ends in a slash of either kind gets no further separator, unlike
    // "C:\\Lab" in the other tests.
    s.path = "out/";
    s.folderParts[0] = generic::fpNone;
    s.folderParts[1] = generic::fpNone;
    s.fileNamePart = generic::fnPageNumber;
  });
  // The page number is padded to six digits, and with both levels set to none the file lies
  // directly in the output folder.
  EXPECT_EQ("out/000001(1).jpg", Page("x"));
  Configure([](GenericSettings& s) {
    s.path = "out\\";
    s.folderParts[0] = generic::fpPageSize;
    s.fileNamePart = generic::fnBlank;
  });
  EXPECT_EQ("out\\8_10\\(1).jpg", Page("x", 1, 8, 10));
  Configure([](GenericSettings& s) {
    s.path = "";
    s.fileNamePart = 9;  // out of range: blank
  });
  // The blank name was already used by the page before, so this one is its second use and gets
  // "#2", although the folder has changed. The width 3.5 and height 5 give the level "3.5_5".
  EXPECT_EQ("3.5_5\\#2(1).jpg", Page("x", 1, 3.5f, 5));
  Configure([](GenericSettings& s) {
    s.folderParts[0] = generic::fpJobName;
    s.folderParts[1] = generic::fpOrderName;
    // The number 7 names no kind of level, so the third level adds nothing.
    s.folderParts[2] = 7;
    s.fileNamePart = generic::fnDescription;
  });
  // The tab and the question mark become "_", while the blank and the non-ASCII byte are kept.
  EXPECT_EQ("A_B_ test\\Order__\\caf\xe9 _x_(1).jpg", Page("caf\xe9 \tx?"));
  // Same file-name part in another folder still counts as a repeat.
  StartOrder("Other");
  EXPECT_EQ("A_B_ test\\Other\\caf\xe9 _x_#2(1).jpg", Page("caf\xe9 \tx?"));
  // One file per copy with a single copy: the copies text, no copy mark, the counter applies.
  Configure([](GenericSettings& s) { s.toFileCopies = 1; });
  EXPECT_EQ("A_B_ test\\Other\\caf\xe9 _x_#3(1).jpg", Page("caf\xe9 \tx?"));
}

// A decimal comma in the global locale must not reach the folder name: 3.5 stays "3.5".
TEST_F(GenericTest, PageSizeLevelIgnoresTheLocaleDecimalMark) {
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The new locale takes ownership of the Comma facet, so the facet is not deleted here.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
  Configure([](GenericSettings& s) {
    s.folderParts[0] = generic::fpPageSize;
    s.folderParts[1] = generic::fpNone;
  });
  StartJob("Job");
  const std::string path = Page("p", 1, 3.5f, 5);
  // Put back before the results are compared, so the changed locale covers only the composition of
  // the path.
  std::locale::global(previous);
  EXPECT_EQ("3.5_5\\p(1).jpg", path);
  // The texts are those of a general number format with six significant digits: the float nearest
  // to 8.3 prints as "8.3", and 1000000 needs seven digits and so switches to "1e+06".
  EXPECT_EQ("8.3_1e+06", generic::PageSizeText(8.3f, 1e6f));
}

TEST_F(GenericTest, RandomPartsAreReproducibleAndEmptyBeforeStartJob) {
  Configure([](GenericSettings& s) {
    s.folderParts[0] = s.folderParts[1] = s.folderParts[2] = generic::fpRandom;
    s.fileNamePart = generic::fnRandom;
  });
  // No numbers drawn yet: the levels add nothing.
  const std::string early = Page("p");
  EXPECT_EQ(std::string::npos, early.find('\\')) << early;
  StartJob("Job");
  // The level numbers are drawn once for the job and stay the same for both pages, while the file
  // name draws a new number for each page. The page asked for before StartJob does not shift the
  // sequence, because StartJob seeds it anew.
  EXPECT_EQ(std::string(kLevels[0]) + "\\" + kLevels[1] + "\\" + kLevels[2] + "\\8959152(1).jpg", Page("p"));
  EXPECT_EQ(std::string(kLevels[0]) + "\\" + kLevels[1] + "\\" + kLevels[2] + "\\7465766(1).jpg", Page("p"));
  // A second job draws the same levels again from the same seed and restarts the page count.
  Configure([](GenericSettings& s) {
    s.folderParts[1] = s.folderParts[2] = generic::fpNone;
    s.fileNamePart = generic::fnPageNumber;
  });
  StartJob("Job");
  EXPECT_EQ(std::string(kLevels[0]) + "\\000001(1).jpg", Page("p"));
}

// Follows a template from the driver to the source and back into the path. The driver swaps its
// own slashes for markers first, "/" for #b-slash# and "\" for #f-slash#, so that slashes coming
// from field values can still be told apart after expansion.
TEST_F(GenericTest, FormatTemplateThroughTheHostsNamedFields) {
  Configure([](GenericSettings& s) {
    s.path = "C:\\Lab";
    s.folderParts[0] = s.folderParts[1] = generic::fpNone;
    s.formatTemplate = "x/y/";
  });
  // The test holds the first reference itself and gives it back at the end, so it can inspect the
  // source while the driver uses it.
  auto* source = new ScriptedInfoSource;
  SetSource(source);
  ASSERT_EQ(std::vector<std::string>{"x#b-slash#y#b-slash#"}, source->required);
  StartJob("Job");
  EXPECT_EQ("C:\\Lab\\x/y/p(1).jpg", Page("p"));

  // A field value's slash becomes "_"; the template's own slashes stay separators.
  Configure([](GenericSettings& s) { s.formatTemplate = "@order@\\"; });
  // Emptied so that the comparison below sees only what the second registration adds.
  source->required.clear();
  SetSource(source);
  ASSERT_EQ(std::vector<std::string>{"@order@#f-slash#"}, source->required);
  EXPECT_EQ(3u, source->AddRef());  // ours, the driver's, this one: the earlier hold was given back
  source->Release();
  // The marker in the answer turns back into the template's backslash, while the slash in "1/2"
  // becomes "_", giving the level "1_2".
  source->expansions["@order@#f-slash#"] = "1/2#f-slash#";
  EXPECT_EQ("C:\\Lab\\1_2\\p#2(1).jpg", Page("p"));

  // A value that spells the markers cannot step out of the output folder.
  source->expansions["@order@#f-slash#"] = "#f-slash#..#f-slash#x#f-slash#..#b-slash#..#f-slash#";
  // The leading marker adds no second separator after C:\Lab\, and each ".." between markers
  // becomes "__", so no part can climb to a parent folder.
  EXPECT_EQ("C:\\Lab\\__\\x\\__/__\\p#3(1).jpg", Page("p"));
  source->expansions["@order@#f-slash#"] = ". .#f-slash#";
  // A level made up of only dots and blanks has its dots replaced as well, and the blank stays.
  EXPECT_EQ("C:\\Lab\\_ _\\p#4(1).jpg", Page("p"));

  // A failing source only empties the format text.
  source->valueFailure = E_FAIL;
  EXPECT_EQ("C:\\Lab\\p#5(1).jpg", Page("p"));
  source->Release();
}

TEST_F(GenericTest, JobAndLevelTextsCannotLeaveTheOutputFolder) {
  Configure([](GenericSettings& s) {
    s.path = "";
    s.folderParts[0] = generic::fpJobName;
    s.folderParts[1] = generic::fpOrderName;
  });
  StartJob("..", "..\\..");
  // The job name ".." is a whole level and becomes "__". In the order name the backslash turns
  // into "_" first, and the resulting ".._.." is an ordinary name whose dots can stay.
  EXPECT_EQ("__\\.._..\\p(1).jpg", Page("p"));
}

// A source built without named fields gets neither the template nor a request for values, and the
// format text adds nothing to the path.
TEST_F(GenericTest, SourceWithoutNamedFieldsIsNotAsked) {
  Configure([](GenericSettings& s) {
    s.folderParts[0] = s.folderParts[1] = generic::fpNone;
    s.formatTemplate = "@key@_";
  });
  auto* old = new ScriptedInfoSource(false);
  SetSource(old);
  StartJob("Job");
  EXPECT_EQ("p(1).jpg", Page("p"));
  EXPECT_TRUE(old->required.empty());
  EXPECT_TRUE(old->asked.empty());
  old->Release();
}

// The list of recorded files survives a successful EndJob and the start of a new job, so one
// failed end deletes the files of both jobs.
TEST_F(GenericTest, FailedJobDeletesEveryRecordedFileEvenFromEarlierJobs) {
  velmora::test::TempDir dir;
  Configure([&](GenericSettings& s) {
    s.path = dir.str() + "/";
    s.folderParts[0] = s.folderParts[1] = generic::fpNone;
    s.toFileCopies = 1;
  });
  auto* source = new ScriptedInfoSource;
  const drivertest::JobResult first = drivertest::RunJob(m_driver, "Job", {{"one", "", 4, 6, 1}}, source);
  ASSERT_TRUE(first.failedStep.empty());
  EXPECT_EQ(std::vector<std::string>{"one(1).jpg"}, drivertest::ListFolder(dir.path()));

  StartJob("Job");
  const std::string copies = Page("two", 2);
  // Plays the part of the host, which would write the pages: the #copy# mark is replaced by 1 and
  // 2, and an empty file is created at each resulting path.
  for (int k = 1; k <= 2; ++k) {
    const std::string path = drivertest::ReplaceAll(copies, "#copy#", std::to_string(k));
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f) << path;
    std::fclose(f);
  }
  EXPECT_EQ(S_OK, m_driver->EndJob(VARIANT_TRUE));
  // A successful end deletes nothing: there is one file from the first job and two copies from the
  // second.
  EXPECT_EQ(3u, drivertest::ListFolder(dir.path()).size());
  EXPECT_EQ(S_OK, m_driver->EndJob(VARIANT_FALSE));
  EXPECT_TRUE(drivertest::ListFolder(dir.path()).empty());
  // Ending as failed once more has no files left to delete and still succeeds.
  EXPECT_EQ(S_OK, m_driver->EndJob(VARIANT_FALSE));
  source->Release();
}

TEST_F(GenericTest, FileFormatAndSharpen) {
  struct Case {
    LONG format;
    short type, quality;
  };
  // An unlisted format number such as 7 reports the same type as format 0, but the default quality
  // of 2 is passed on for format 0 alone.
  for (const Case c : {Case{0, 10, 2}, Case{1, 3, 0}, Case{7, 10, 0}}) {
    Configure([&](GenericSettings& s) { s.imageFormat = c.format; });
    _FILE_FORMAT ff{};
    EXPECT_EQ(S_OK, m_driver->get_FileFormat(&ff));
    EXPECT_EQ(c.type, ff.type) << c.format;
    EXPECT_EQ(c.quality, ff.quality) << c.format;
    EXPECT_EQ(250, ff.dpi);
  }
  Configure([](GenericSettings& s) { s.sharpenKernel = 5; });
  CComPtr<IPixdropSettings> settings;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
  // The nines show which fields the call writes. With sharpening off the answer is S_FALSE, yet
  // the kernel and the strength are still filled in.
  _SHARPEN sharpen{9, 9, 9};
  EXPECT_EQ(S_FALSE, settings->get_Sharpen(&sharpen));
  EXPECT_EQ(0, sharpen.on);
  EXPECT_EQ(5, sharpen.kernel);
  EXPECT_EQ(50, sharpen.strength);
}

TEST_F(GenericTest, InterfacesAnsweredAndRefused) {
  // These interfaces are refused, and ISupportErrorInfo below has to agree by answering S_FALSE
  // for a refused one.
  for (REFIID iid : {IID_IPixdrop2, IID_IPixdropPaper, IID_IPixdropPaperPage, IID_IPixdropPaperPageDims}) {
    CComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, m_driver->QueryInterface(iid, reinterpret_cast<void**>(&none)));
  }
  CComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)));
  EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_IPixdropSettings));
  EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IPixdropPaperPage));
  BSTR description = nullptr;
  EXPECT_EQ(S_OK, m_driver->get_Description(&description));
  EXPECT_EQ("Generic Bitmap", pixdrop::Narrow(description));
  SysFreeString(description);
}

TEST_F(GenericTest, LoadKeepsDefaultsForAbsentOrUnreadableValuesAndSaveRoundTrips) {
  // A value unlike the default, so that the 250 expected below proves that loading starts from the
  // defaults and not from the current settings.
  Configure([](GenericSettings& s) { s.dpi = 1; });
  ASSERT_EQ(S_OK, drivertest::LoadSettings(m_driver));  // no key: nothing loaded
  drivertest::StoreText(CLSID_Generic, u"Omit Filename 1 Copy", "0");
  ASSERT_EQ(S_OK, drivertest::LoadSettings(m_driver));
  const GenericSettings defaults = m_generic->GetSettings();
  EXPECT_EQ(250, defaults.dpi);
  EXPECT_EQ(generic::fpRandom, defaults.folderParts[0]);
  EXPECT_EQ(generic::fpJobName, defaults.folderParts[1]);
  EXPECT_EQ(generic::fpNone, defaults.folderParts[2]);
  EXPECT_EQ(generic::fnDescription, defaults.fileNamePart);
  EXPECT_EQ(2, defaults.imageQuality);

  // Text that is not a number leaves the default of 250 in place.
  drivertest::StoreText(CLSID_Generic, u"DPI", "many");
  drivertest::StoreNumber(CLSID_Generic, u"Folder Name 2", 4);
  drivertest::StoreText(CLSID_Generic, u"File Format", "@a@/");
  // A number other than 1 also counts as on.
  drivertest::StoreNumber(CLSID_Generic, u"Sharpen On", 7);
  // Only the low 16 bits reach the setting, so 0x10009 loads as 9.
  drivertest::StoreNumber(CLSID_Generic, u"Sharpen Kernel", 0x10009);
  ASSERT_EQ(S_OK, drivertest::LoadSettings(m_driver));
  GenericSettings loaded = m_generic->GetSettings();
  EXPECT_EQ(250, loaded.dpi);
  EXPECT_EQ(4, loaded.folderParts[2]);
  EXPECT_EQ("@a@/", loaded.formatTemplate);
  EXPECT_TRUE(loaded.sharpenOn);
  EXPECT_EQ(9, loaded.sharpenKernel);

  loaded.path = "D:\\Out";
  loaded.omitOneCopy = 1;
  m_generic->PutSettings(loaded);
  ASSERT_EQ(S_OK, drivertest::SaveSettings(m_driver));
  CComPtr<IPersistPropertyBag> persist;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)));
  // InitNew puts the defaults back. The values seen after the next load must therefore come from
  // the saved settings and not from what the object still held.
  EXPECT_EQ(S_OK, persist->InitNew());
  EXPECT_EQ("", m_generic->GetSettings().path);
  ASSERT_EQ(S_OK, drivertest::LoadSettings(m_driver));
  EXPECT_EQ("D:\\Out", m_generic->GetSettings().path);
  EXPECT_EQ(1, m_generic->GetSettings().omitOneCopy);
  EXPECT_EQ(4, m_generic->GetSettings().folderParts[2]);
}

}  // namespace
