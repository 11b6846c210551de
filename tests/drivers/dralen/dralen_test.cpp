// Dralen's settings record through a property bag, its paper, colour and sharpening answers,
// its interfaces, the error texts of the kit's failures and the binding of the kit's entries.
#include <dlfcn.h>

#include <map>

#include "dralenfixture.h"
#include "win32/codepage.h"
#include "win32/errors.h"

namespace dralentest {
namespace {

using dralen::ReadNumberList;

// A bag over a map that records what is written, in order, and can fail one key.
class MemoryBag final : public IPropertyBag {
 public:
  // The map destroys its VARIANTs without freeing the strings they own, so each one is cleared
  // here.
  ~MemoryBag() {
    for (auto& [key, value] : values) VariantClear(&value);
  }
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (iid != IID_IUnknown && iid != IID_IPropertyBag) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  // The counts are fixed because the bag lives on the test's stack and no Release may delete it. A
  // driver must therefore not keep the pointer beyond the call.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // A missing key gives E_INVALIDARG, which a load has to take as "keep the default". The type the
  // caller asks for in value is not looked at: the stored type comes back, so converting it is
  // left to the driver. VariantCopy gives the caller its own copy of a string.
  STDMETHODIMP Read(LPCOLESTR key, VARIANT* value, IErrorLog*) override {
    if (key == failKey) return failure;
    const auto found = values.find(key);
    if (found == values.end()) return E_INVALIDARG;
    return VariantCopy(value, &found->second);
  }
  STDMETHODIMP Write(LPCOLESTR key, VARIANT* value) override {
    // Checked before the key is recorded, so a failed write leaves no trace in written or values.
    if (key == failKey) return failure;
    written.push_back(key);
    // A new key gets a zeroed VARIANT, which is VT_EMPTY, so clearing it is valid; for an existing
    // key this frees the old string.
    VARIANT& slot = values[key];
    VariantClear(&slot);
    return VariantCopy(&slot, value);
  }

  // Puts a value in the bag without adding the key to written, which lists just the driver's own
  // writes. The slot takes over the new string and frees it when it is cleared.
  void Text(const char16_t* key, const std::string& text) {
    VARIANT& slot = values[key];
    VariantClear(&slot);
    slot.vt = VT_BSTR;
    slot.bstrVal = Bstr(text);
  }
  void Number(const char16_t* key, LONG number) {
    VARIANT& slot = values[key];
    VariantClear(&slot);
    slot.vt = VT_I4;
    slot.lVal = number;
  }

  std::map<std::u16string, VARIANT> values;
  // Kept beside the map because the map sorts its keys and would lose the order of writing.
  std::vector<std::u16string> written;
  // Applies to Read and Write alike, so one bag can break both a load and a save at the same key.
  std::u16string failKey;
  HRESULT failure = E_FAIL;
};

class DralenSettingsTest : public DralenTest {
 protected:
  // Asks the fixture's driver anew on each call; a pointer used as a temporary is released at the
  // end of its statement.
  CComPtr<IPersistPropertyBag> Persist() {
    CComPtr<IPersistPropertyBag> persist;
    EXPECT_EQ(S_OK, m_driver->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)));
    return persist;
  }
};

TEST_F(DralenSettingsTest, AnEmptyBagLoadsTheDefaults) {
  // Starts from values other than the defaults, so the test fails if loading an empty bag merely
  // leaves the settings alone.
  Configure([](DralenSettings& s) {
    s.port = 7;
    s.host = "old";
  });
  MemoryBag bag;
  ASSERT_EQ(S_OK, Persist()->Load(&bag, nullptr));
  const DralenSettings& s = m_dralen->GetSettings();
  EXPECT_EQ(s.host, "");
  EXPECT_EQ(s.port, 5001u);
  EXPECT_EQ(s.machineId, 200);
  EXPECT_EQ(s.machineType, 122);
  EXPECT_EQ(s.dealerNumber, "");
  EXPECT_EQ(s.imageFormat, 0);
  EXPECT_FLOAT_EQ(s.paperWidth, 12);
  EXPECT_TRUE(s.paperWidths.empty());
  EXPECT_EQ(s.paperSurface, 0);
  // The setting is an index into kPaperSurfaces, so the order of that table gives the saved
  // numbers their meaning.
  EXPECT_EQ(std::u16string(dralen::kPaperSurfaces[s.paperSurface]), u"Don't care");
  EXPECT_FALSE(s.imageEnhancement);
  EXPECT_EQ(s.endJobDelay, 5);
  EXPECT_EQ(s.icmProfile, "sRGB Color Space Profile.icm");
  EXPECT_FALSE(s.sharpenOn);
  EXPECT_EQ(s.sharpenKernel, 3);
  EXPECT_EQ(s.sharpenStrength, 50);
  // The file format follows from imageFormat: 0 gives BMP with quality 0, and 1, in the next test,
  // gives JPEG with quality 2. Both have 400 dpi.
  _FILE_FORMAT format{};
  ASSERT_EQ(S_OK, m_driver->get_FileFormat(&format));
  EXPECT_EQ(format.type, kFileFormatBmp);
  EXPECT_EQ(format.quality, 0);
  EXPECT_EQ(format.dpi, 400);
}

TEST_F(DralenSettingsTest, SavesTheFifteenKeysInOrderAndLoadsThemBack) {
  // Each of the fifteen values differs from its default, so a key that is not saved, or is saved
  // and not read back, shows up as a wrong value below.
  Configure([](DralenSettings& s) {
    s.host = "tarnel.lab";
    s.port = 6001;
    s.machineId = 7;
    s.machineType = 9;
    s.dealerNumber = "D-42";
    s.imageFormat = 1;
    s.paperWidth = 10.5f;
    s.paperWidths = {8, 10, 12};
    s.paperSurface = 4;
    s.imageEnhancement = true;
    s.endJobDelay = 9;
    s.icmProfile = "lab.icc";
    s.sharpenOn = true;
    s.sharpenKernel = 5;
    s.sharpenStrength = 70;
  });
  MemoryBag bag;
  ASSERT_EQ(S_OK, Persist()->Save(&bag, TRUE, TRUE));
  const std::vector<std::u16string> order = {
      u"Vrk Host",     u"Vrk Port",    u"Vrk MachineId", u"Vrk MachineType", u"Vrk DealerNo",
      u"Image Format", u"Paper Width", u"Paper Widths",  u"Paper Surface",   u"Repro Mode",
      u"EndJob Delay", u"ICMProfile",  u"Sharpen On",    u"Sharpen Kernel",  u"Sharpen Strength"};
  EXPECT_EQ(bag.written, order);
  // Widths are fractional, so they travel as text like the names do. The loop after this one
  // requires VT_I4 for the remaining ten keys.
  for (const char16_t* key : {u"Vrk Host", u"Vrk DealerNo", u"Paper Width", u"Paper Widths", u"ICMProfile"})
    EXPECT_EQ(bag.values[key].vt, VT_BSTR) << win32::Utf16ToMultiByte(key, CP_ACP);
  for (const auto& key : order)
    if (bag.values[key].vt != VT_BSTR) {
      EXPECT_EQ(bag.values[key].vt, VT_I4);
    }
  // The text has to use a decimal point: 10.5 must come out as "10.5".
  EXPECT_EQ(pixdrop::Narrow(bag.values[u"Paper Width"].bstrVal), "10.5");
  EXPECT_EQ(pixdrop::Narrow(bag.values[u"Paper Widths"].bstrVal), "8 10 12");
  // Switches are stored as 1 in a VT_I4, not as VARIANT_TRUE, which is -1.
  EXPECT_EQ(bag.values[u"Repro Mode"].lVal, 1);
  EXPECT_EQ(bag.values[u"Sharpen On"].lVal, 1);

  // A second driver is used because the first still holds the values in memory and would pass even
  // if Load did nothing.
  CComPtr<IPixdrop> other = NewDriver();
  CComPtr<IPersistPropertyBag> persist;
  ASSERT_EQ(S_OK, other->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)));
  ASSERT_EQ(S_OK, persist->Load(&bag, nullptr));
  const DralenSettings& s = static_cast<CDralen*>(other.p)->GetSettings();
  EXPECT_EQ(s.host, "tarnel.lab");
  EXPECT_EQ(s.port, 6001u);
  EXPECT_EQ(s.machineId, 7);
  EXPECT_EQ(s.machineType, 9);
  EXPECT_EQ(s.dealerNumber, "D-42");
  EXPECT_EQ(s.imageFormat, 1);
  EXPECT_FLOAT_EQ(s.paperWidth, 10.5f);
  EXPECT_EQ(s.paperWidths, (std::vector<float>{8, 10, 12}));
  EXPECT_EQ(s.paperSurface, 4);
  EXPECT_TRUE(s.imageEnhancement);
  EXPECT_EQ(s.endJobDelay, 9);
  EXPECT_EQ(s.icmProfile, "lab.icc");
  EXPECT_TRUE(s.sharpenOn);
  EXPECT_EQ(s.sharpenKernel, 5);
  EXPECT_EQ(s.sharpenStrength, 70);
  _FILE_FORMAT format{};
  ASSERT_EQ(S_OK, other->get_FileFormat(&format));
  EXPECT_EQ(format.type, kFileFormatJpeg);
  EXPECT_EQ(format.quality, 2);
  EXPECT_EQ(format.dpi, 400);
}

TEST_F(DralenSettingsTest, UnconvertibleValuesKeepTheirDefaultsAndOtherFailuresKeepTheOldSettings) {
  MemoryBag bag;
  // Text that is not a number does not fail the load: the port falls back to 5001, while the host
  // beside it is still taken over.
  bag.Text(u"Vrk Port", "not a port");
  bag.Text(u"Vrk Host", "lab");
  // 0x10007 is 65543, or 65536 + 7; a plain 32-bit conversion would keep the large number.
  bag.Number(u"Sharpen Kernel", 0x10007);
  ASSERT_EQ(S_OK, Persist()->Load(&bag, nullptr));
  EXPECT_EQ(m_dralen->GetSettings().port, 5001u);
  EXPECT_EQ(m_dralen->GetSettings().host, "lab");
  EXPECT_EQ(m_dralen->GetSettings().sharpenKernel, 7);  // low 16 bits

  MemoryBag broken;
  broken.Text(u"Vrk Host", "other");
  // The host is readable and differs from the current one, yet it must not reach the settings when
  // a later key fails. That holds if a load gathers its values first and stores them once all keys
  // are read.
  broken.failKey = u"Paper Surface";
  broken.failure = E_ACCESSDENIED;
  EXPECT_EQ(E_ACCESSDENIED, Persist()->Load(&broken, nullptr));
  EXPECT_EQ(m_dralen->GetSettings().host, "lab");

  // Saving stops at the failing key with the keys before it written.
  EXPECT_EQ(E_ACCESSDENIED, Persist()->Save(&broken, TRUE, TRUE));
  // Paper Surface is the ninth key in the saving order, so eight keys come before it.
  ASSERT_EQ(broken.written.size(), 8u);
  EXPECT_EQ(broken.written.back(), u"Paper Widths");

  // Moves the port off its default, so that the reset by InitNew can be seen.
  Configure([](DralenSettings& s) { s.port = 1; });
  EXPECT_EQ(S_OK, Persist()->InitNew());
  EXPECT_EQ(m_dralen->GetSettings().port, 5001u);
  CLSID clsid{};
  EXPECT_EQ(S_OK, Persist()->GetClassID(&clsid));
  EXPECT_TRUE(clsid == dralen::CLSID_Dralen);
}

TEST(DralenNumberList, ReadsEveryNumberInOrder) {
  // Whatever cannot be part of a number separates two numbers: "5x7" gives 5 and 7, and "x8.5y"
  // gives 8.5. Signs belong to the number, so " 3.5, -2 +4" gives 3.5, -2 and 4. A text without
  // digits gives an empty list, not an error.
  const struct {
    const char* text;
    std::vector<float> numbers;
  } cases[] = {
      {"8 10 12", {8, 10, 12}},       {"5x7", {5, 7}},   {"abc", {}},   {"", {}},
      {" 3.5, -2 +4", {3.5f, -2, 4}}, {"x8.5y", {8.5f}}, {"12 ", {12}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadNumberList(c.text), c.numbers) << c.text;
  // Whole numbers are written without a decimal part, which keeps "8 10 12" the same through a
  // save and a load.
  EXPECT_EQ(dralen::WriteNumberList({8, 10.5f, 12}), "8 10.5 12");
}

TEST_F(DralenSettingsTest, PaperAnswersFollowTheListedWidths) {
  Configure([](DralenSettings& s) {
    // The configured width is not among the listed ones, so an answer of 6 can come only from the
    // fallback.
    s.paperWidth = 6;
    s.paperWidths = {8, 10, 12};
  });
  CComPtr<IPixdropPaperPage> page;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropPaperPage, reinterpret_cast<void**>(&page)));
  // In the first two cases both dimensions are listed, and the second, which is also the smaller,
  // is answered. 5 by 7 matches nothing and falls back to 6 with S_FALSE. 8.0001 shows that widths
  // are compared without tolerance: it is not taken for 8.
  const struct {
    float dim1, dim2, size;
    HRESULT hr;
  } cases[] = {{10, 8, 8, S_OK}, {12, 10, 10, S_OK}, {5, 7, 6, S_FALSE}, {8.0001f, 7, 6, S_FALSE}};
  for (const auto& c : cases) {
    _PAPER_ORIENTATION po{};
    EXPECT_EQ(c.hr, page->get_PageOrientation(c.dim1, c.dim2, &po)) << c.dim1 << "x" << c.dim2;
    EXPECT_FLOAT_EQ(po.size, c.size);
    EXPECT_EQ(po.runs, psUpDown);
    EXPECT_EQ(po.rotate180, 0);
    EXPECT_EQ(po.rotate90, 0);
  }
  CComPtr<IPixdropPaper> paper;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropPaper, reinterpret_cast<void**>(&paper)));
  _PAPER_ORIENTATION po{};
  // This call is given no page size to compare with the list, so it answers the configured width.
  EXPECT_EQ(S_OK, paper->get_Orientation(&po));
  EXPECT_FLOAT_EQ(po.size, 6);
  EXPECT_EQ(po.runs, psUpDown);
}

TEST_F(DralenSettingsTest, ColourAndSharpeningAnswers) {
  CComPtr<IPixdropSettings> settings;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
  // Filled with nines to show that the answer is written even when sharpening is off: S_FALSE
  // comes with on set to 0 but with the configured kernel and strength.
  _SHARPEN sharpen{9, 9, 9};
  EXPECT_EQ(S_FALSE, settings->get_Sharpen(&sharpen));
  EXPECT_EQ(sharpen.on, 0);
  EXPECT_EQ(sharpen.kernel, 3);
  EXPECT_EQ(sharpen.strength, 50);
  Configure([](DralenSettings& s) { s.sharpenOn = true; });
  EXPECT_EQ(S_OK, settings->get_Sharpen(&sharpen));
  EXPECT_EQ(sharpen.on, 1);

  BSTR link = nullptr;
  ASSERT_EQ(S_OK, settings->get_ICMProfile(&link));
  EXPECT_EQ(pixdrop::Narrow(link), "sRGB Color Space Profile.icm");
  // The string was allocated for the caller, who has to free it.
  SysFreeString(link);
  // A null name is accepted and clears the profile instead of failing.
  EXPECT_EQ(S_OK, settings->put_ICMProfile(nullptr));
  EXPECT_EQ(m_dralen->GetSettings().icmProfile, "");
  VARIANT lut;
  VariantInit(&lut);
  // S_FALSE says there is no table, and the VARIANT stays empty, so there is nothing to clear.
  EXPECT_EQ(S_FALSE, settings->get_LUT(&lut));
  EXPECT_EQ(lut.vt, VT_EMPTY);
}

TEST_F(DralenSettingsTest, InterfacesAndDescription) {
  // Answering an interface and reporting rich errors for it are separate: IPersistPropertyBag is
  // answered but gives S_FALSE for error information. The last three rows are optional interfaces
  // the driver must refuse, so that a host does not call them.
  const struct {
    REFIID iid;
    bool answered;
    HRESULT errorInfo;
  } cases[] = {{IID_IPixdrop, true, S_OK},
               {IID_IPixdropPaper, true, S_OK},
               {IID_IPixdropPaperPage, true, S_OK},
               {IID_IPixdropSettings, true, S_OK},
               {IID_IPersistPropertyBag, true, S_FALSE},
               {IID_IPixdrop2, false, S_FALSE},
               {IID_IPixdropPaperPageDims, false, S_FALSE},
               {IID_IPixdropSetInfoSource, false, S_FALSE}};
  CComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)));
  for (const auto& c : cases) {
    CComPtr<IUnknown> unknown;
    // Any COM interface pointer can be held as IUnknown, so one smart pointer type releases
    // whichever interface was handed out.
    EXPECT_EQ(c.answered, SUCCEEDED(m_driver->QueryInterface(c.iid, reinterpret_cast<void**>(&unknown))));
    EXPECT_EQ(c.errorInfo, support->InterfaceSupportsErrorInfo(c.iid));
  }
  BSTR description = nullptr;
  ASSERT_EQ(S_OK, m_driver->get_Description(&description));
  EXPECT_EQ(pixdrop::Narrow(description), "Kormac Tarnel");
  SysFreeString(description);
  // S_FALSE still passes SUCCEEDED, so a host that tests for failure goes on.
  EXPECT_EQ(S_FALSE, m_driver->StartOrder(nullptr, 1));
  EXPECT_EQ(S_FALSE, m_driver->EndOrder(VARIANT_TRUE));
}

// What reaches the host for each kind of failure.
TEST(DralenErrors, EveryFailureBecomesItsCodeAndText) {
  using namespace dralen;
  const struct {
    std::exception_ptr failure;
    HRESULT hr;
    std::string text;
  } cases[] = {
      {std::make_exception_ptr(check_connection_error(10061, "lab", "5001")), E_DRALEN,
       "Unable to communicate with Tarnelflow on `lab:5001' (10061)"},
      {std::make_exception_ptr(set_atty_error("SetJobAtty", 40, 502)), E_DRALEN,
       "SetJobAtty(40) failed with error 502"},
      {std::make_exception_ptr(set_atty_error(nullptr, 91, 500)), E_DRALEN,
       "Set???Atty(91) failed with error 500"},
      {std::make_exception_ptr(kit_error("AddImage", 2)), E_DRALEN,
       "Internal Kormac Linkwell error (AddImage returned error 2)"},
      {std::make_exception_ptr(kit_error("SendBatch", 11)), E_DRALEN,
       "Failed to connect to the Vrk (SendBatch returned error 11)"},
      {std::make_exception_ptr(kit_error("SendBatch", 100)), E_DRALEN,
       "Kormac Linkwell driver error (SendBatch returned error 100)"},
      {std::make_exception_ptr(kit_error(nullptr, 1)), E_DRALEN,
       "Kormac Linkwell driver error (returned error 1)"},
      {std::make_exception_ptr(win32_error(ERROR_PROC_NOT_FOUND)), HRESULT(0x8007007F), ""},
      {std::make_exception_ptr(win32_error(0x12345)), HRESULT(0x80072345), ""},
      // A failed step without a last error is still a failure.
      {std::make_exception_ptr(win32_error(0)), E_FAIL, ""},
      {std::make_exception_ptr(std::bad_alloc()), E_OUTOFMEMORY, ""},
      {std::make_exception_ptr(std::runtime_error("x")), E_FAIL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The error object belongs to the thread, so one left by the case before is dropped; otherwise
    // a failure without text would seem to have one.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c.hr, ExceptionToHResult(c.failure));
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands the object over to the caller and takes it from the thread, which is why
    // it is released below.
    const bool hasInfo = GetErrorInfo(0, &info) == S_OK && info;
    // The text must be absent as well as present where expected: Windows errors, bad_alloc and
    // other standard exceptions give just their code.
    EXPECT_EQ(hasInfo, !c.text.empty());
    if (hasInfo) {
      BSTR description = nullptr;
      info->GetDescription(&description);
      EXPECT_EQ(pixdrop::Narrow(description), c.text);
      SysFreeString(description);
      info->Release();
    }
  }
}

using DralenBindingTest = DralenTest;

TEST_F(DralenBindingTest, MissingSettingsAreNamedWithTheLibrariesLoaded) {
  // Each row leaves out one setting. Host and port share a message, so the port of 0 in the second
  // row counts as not set even though the host is given.
  const struct {
    const char* host;
    std::uint32_t port;
    const char* dealer;
    const char* text;
  } cases[] = {{"", 5001, "D1", "Tarnelflow host name/port has not been set"},
               {"127.0.0.1", 0, "D1", "Tarnelflow host name/port has not been set"},
               {"127.0.0.1", 5001, "", "Tarnelflow dealer number has not been set"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Configure([&](DralenSettings& s) {
      s.host = c.host;
      s.port = c.port;
      s.dealerNumber = c.dealer;
    });
    EXPECT_EQ(dralen::E_DRALEN, StartJob());
    EXPECT_EQ(m_error, c.text);
    // The kit is loaded before the settings are checked, so it stays loaded although the job was
    // refused.
    EXPECT_TRUE(m_dralen->Kit().IsLoaded());
    for (int i = 0; i < dralen::CKitLibrary::kLibraryCount; ++i)
      EXPECT_NE(m_dralen->Kit().Library(i), nullptr);
    EXPECT_TRUE(Root().empty());
  }
  // Loaded but never started: ending the job asks a kit that is not running.
  EXPECT_EQ(dralen::E_DRALEN, EndJob(true));
  EXPECT_EQ(m_error, "Kormac Linkwell driver error (SendBatch returned error 4)");
  // Giving up the job succeeds even though the kit was never started, where finishing it fails in
  // SendBatch.
  EXPECT_EQ(S_OK, EndJob(false));
}

TEST_F(DralenBindingTest, AnInterfaceLackingOneEntryIsNotKept) {
  m_dralen->SetKitFolder("dralen-stub/Linkwell");
  // The settings are complete here, so the failure below comes from loading and not from the check
  // for missing settings.
  Configure([](DralenSettings& s) {
    s.host = "127.0.0.1";
    s.dealerNumber = "D1";
  });
  // 0x7F is 127, ERROR_PROC_NOT_FOUND: the library was found but an entry was not. As a Windows
  // error it carries no text, so m_error is empty.
  EXPECT_EQ(HRESULT(0x8007007F), StartJob());
  EXPECT_EQ(m_error, "");
  EXPECT_FALSE(m_dralen->Kit().IsLoaded());
  // The library that lacks the entry is given up, while the other one, which loaded in full, is
  // kept. IsLoaded therefore needs more than one library in place.
  EXPECT_EQ(m_dralen->Kit().Library(dralen::CKitLibrary::kLinkwell), nullptr);
  EXPECT_NE(m_dralen->Kit().Library(dralen::CKitLibrary::kVexaZyk), nullptr);
  // RTLD_NOLOAD loads nothing and gives a handle only if the library is already in the process, so
  // null proves that it was really unloaded and not just forgotten by the driver.
  EXPECT_EQ(dlopen(STUB_LINKWELL, RTLD_LAZY | RTLD_NOLOAD), nullptr);
  // Nothing was loaded, so there is nothing to end.
  EXPECT_EQ(S_FALSE, EndJob(true));

  m_dralen->SetKitFolder("NoSuchFolder");
  // The fixture's driver still holds a library from the attempt above, so the missing folder is
  // tried on a driver that has loaded nothing.
  CComPtr<IPixdrop> fresh = NewDriver();
  static_cast<CDralen*>(fresh.p)->SetKitFolder("NoSuchFolder");
  BSTR application = Bstr(std::string("Studio")), document = Bstr(std::string("Job"));
  // ERROR_MOD_NOT_FOUND is 126, which gives 0x8007007E: here the library itself is missing, not
  // one of its entries.
  EXPECT_EQ(HRESULT(0x80070000 | ERROR_MOD_NOT_FOUND), fresh->StartJob(application, document));
  SysFreeString(application);
  SysFreeString(document);
}

TEST_F(DralenBindingTest, PagesOutsideTheirOrder) {
  // No job was started, so a finished page has nothing to belong to and is refused before its null
  // argument matters.
  EXPECT_EQ(E_UNEXPECTED, m_driver->FinishedPage(nullptr, VARIANT_TRUE));
  // The kit was never loaded, so the answer is S_FALSE; with a loaded kit, the same call gives
  // S_OK in the first binding test.
  EXPECT_EQ(S_FALSE, EndJob(false));
}

}  // namespace
}  // namespace dralentest
