/*
 * Checks how print settings pass between the stored profile and a CPrint object: raw entries are
 * written or read through small helpers, and Load, Save and the accessors are judged by the
 * members or entries that result. The fixture resets the profile before a test starts, so one
 * test's entries do not reach the next. Legacy entries, out-of-range numbers and a driver's class
 * identifier have their own cases. The last test registers an in-process COM class, whose settings
 * object keeps its colour profile through a property bag, and follows that value into the profile
 * and back out through a second CPrint.
 */
#include "output/printsettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "com/combase.h"
#include "com/pixdropsettings.h"
#include "output/sharpenvalues.h"
#include "outputtestenv.h"
#include "registry/profile.h"
#include "registry/registry.h"

namespace {

constexpr CLSID kLabDriver = {0x6A2B0C01, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x01}};

// No test here stores -7, so getting it back means that the entry is absent rather than zero.
int Int(const char16_t* entry, int missing = -7, const char16_t* section = u"Print") {
  return int(GetProfileIntW(section, entry, missing));
}
// The fallback text tells an absent entry from one stored as an empty string.
std::u16string Text(const char16_t* entry, const char16_t* section = u"Print") {
  return GetProfileStringW(section, entry, u"<none>");
}
void PutInt(const char16_t* entry, int value, const char16_t* section = u"Print") {
  WriteProfileInt(section, entry, value);
}
void PutText(const char16_t* entry, const char16_t* value, const char16_t* section = u"Print") {
  WriteProfileStringW(section, entry, value);
}

// An output driver whose only setting is its colour profile, kept in its property bag.
class ProfileDriver : public IPersistPropertyBag, public IPixdropSettings {
 public:
  // IUnknown is answered from the IPersistPropertyBag base whichever interface the call came
  // through, so two IUnknown pointers to one driver compare equal. IPixdropSettings needs its own
  // cast because it is a separate base at another address.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IPersistPropertyBag || riid == IID_IPersist ||
        riid == IID_IPixdrop)
      *object = static_cast<IPersistPropertyBag*>(this);
    else if (riid == IID_IPixdropSettings)
      *object = static_cast<IPixdropSettings*>(this);
    else
      return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // The count is copied first because the object, and m_refs with it, may be gone by the time the
  // method returns.
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG refs = --m_refs;
    if (!refs) delete this;
    return refs;
  }
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = kLabDriver;
    return S_OK;
  }
  STDMETHODIMP InitNew() override { return S_OK; }
  // A missing or non-string value leaves m_profile as it was and still counts as success, so a
  // driver with nothing stored loads with an empty profile. The text is copied into m_profile
  // before VariantClear frees the BSTR.
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override {
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(bag->Read(u"ICMProfile", &v, nullptr)) && v.vt == VT_BSTR) m_profile = v.bstrVal;
    VariantClear(&v);
    return S_OK;
  }
  // The variant owns the allocated BSTR, so VariantClear frees it after Write whether or not the
  // write succeeded; only the result of Write is passed on.
  STDMETHODIMP Save(IPropertyBag* bag, BOOL, BOOL) override {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(m_profile.c_str());
    const HRESULT hr = bag->Write(u"ICMProfile", &v);
    VariantClear(&v);
    return hr;
  }
  STDMETHODIMP DoSettingsDialog(unsigned long) override { return E_NOTIMPL; }
  // The caller receives a fresh BSTR and must free it.
  STDMETHODIMP get_ICMProfile(BSTR* link) override {
    *link = SysAllocString(m_profile.c_str());
    return S_OK;
  }
  // A null BSTR is a valid way to pass an empty string in COM, so it is stored as empty text
  // instead of being dereferenced.
  STDMETHODIMP put_ICMProfile(BSTR link) override {
    m_profile = link ? link : u"";
    return S_OK;
  }
  STDMETHODIMP get_LUT(VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Sharpen(_SHARPEN*) override { return E_NOTIMPL; }

 private:
  // Private, so that the object ends through Release and cannot be deleted directly or placed on
  // the stack.
  virtual ~ProfileDriver() = default;
  std::u16string m_profile;
  // Starts at one for the creator, which has to give that reference up, as CreateInstance does.
  std::atomic<ULONG> m_refs{1};
};

// Lives on the test's stack, so its reference counts are constants and Release deletes nothing. It
// must stay in scope for as long as it is registered.
class ProfileDriverFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return *object = nullptr, E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The new driver starts with one reference, QueryInterface raises that to two, and Release
  // leaves one for the caller. If the interface is refused, the count is still one and the same
  // Release destroys the driver, so neither path leaks.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* driver = new ProfileDriver;
    const HRESULT hr = driver->QueryInterface(riid, object);
    driver->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// Writes the unnamed default value of a key under HKEY_CLASSES_ROOT, creating the key if needed. A
// failed ASSERT_EQ leaves only this helper, and the calling test carries on.
void SetClassDefault(const std::u16string& path, const char16_t* text) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), &key), ERROR_SUCCESS);
  const std::u16string value(text);
  // The size is in bytes and includes the terminator: "Lab Driver" has 10 characters, so (10 + 1)
  // * 2 = 22.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 DWORD((value.size() + 1) * 2));
  RegCloseKey(key);
}

class PrintSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { outputtest::ResetPrintProfile(); }
};

// Pins what Load gives when no entry exists. Other tests lean on the same fallbacks, for example
// batch count 20 and filename use 2.
TEST_F(PrintSettingsTest, EmptyProfileLoadsTheDefaults) {
  CPrint print;
  print.Load();
  EXPECT_EQ(print.m_outputType, 0);
  EXPECT_FALSE(print.m_driver.Valid);
  EXPECT_EQ(print.m_align, 1);
  EXPECT_TRUE(print.m_cutMarksOn);
  EXPECT_EQ(print.m_bitmapDpi, 300);
  EXPECT_EQ(print.m_bitmapFormat, 10);
  EXPECT_EQ(print.m_bitmapQuality, 2);
  EXPECT_EQ(print.m_filenameUse, 2);
  EXPECT_EQ(print.m_filenameExt, CString(u"jpg"));
  EXPECT_EQ(print.m_filenameNextNo, 1);
  EXPECT_EQ(print.m_backprintText, CString(u"@page"));
  EXPECT_TRUE(print.m_unprintedOnly);
  EXPECT_EQ(print.m_printDpi, -1);
  EXPECT_EQ(print.m_batchPrint, 0);
  EXPECT_EQ(print.m_batchCount, 20);
  EXPECT_EQ(print.m_setPrintBreak, 2);
  EXPECT_EQ(print.m_pdfDpi, 300);
  EXPECT_TRUE(print.m_pdfReferences);
  // A profile without the sharpen section reads the section's own defaults.
  EXPECT_FALSE(print.m_sharpen.On);
  EXPECT_EQ(print.m_sharpen.Kernel, 3);
  EXPECT_EQ(print.m_sharpen.Strength, 50);
}

TEST_F(PrintSettingsTest, SavedValuesSurviveARestartUnderTheirNames) {
  {
    // The first object is gone before the second loads, so the values must come from the profile.
    // Values such as align 9 and batch count 33 differ from the defaults 1 and 20, so an entry
    // that was not stored would show.
    CPrint print;
    print.m_outputType = 4;
    print.m_printer.m_name = u"Lab printer";
    print.m_printer.m_devMode = {1, 2, 3, 4};
    print.m_printer.m_colorProfile = u"paper.icc";
    print.m_profileScript = u"vpj.icc";
    print.m_profileBitmap = u"bmp.icc";
    print.m_profilePdf = u"pdf.icc";
    print.m_pickBestSize = 2;
    print.m_sendSeparatePages = true;
    print.m_align = 9;
    print.m_cutMarksOn = false;
    print.m_bitmapDpi = 600;
    print.m_bitmapFormat = 75;
    print.m_bitmapRotate = 3;
    print.m_toFile = 2;
    print.m_folderPrinter = u"/out/prn";
    print.m_folderScript = u"/out/vpj";
    print.m_folderBitmap = u"/out/bmp";
    print.m_folderPdf = u"/out/pdf";
    print.m_toFileRerender = true;
    print.m_filenamePre = u"pre-";
    print.m_filenameUse = 3;
    print.m_filenamePost = u"-post";
    print.m_filenameExt = u"tif";
    print.m_filenameNextNo = 41;
    print.m_mirror = true;
    print.m_backprintText = u"@owner";
    print.m_lutKey = u"lut-7";
    print.m_sharpen = SharpenValues{true, 5, 80};
    print.m_what = 3;
    print.m_unprintedOnly = false;
    print.m_useDraftsGroups = true;
    print.m_batchPrint = 2;
    print.m_batchCount = 33;
    print.m_printCutter = true;
    print.m_pdfDpi = 150;
    print.m_pdfReferences = false;
    print.Save();
  }
  // Reading raw entries pins their names and sections: if Save and Load were both changed to
  // another name they would still agree with each other, and only these lines would fail.
  EXPECT_EQ(Int(u"ToScript"), 4);
  EXPECT_EQ(Text(u"Name", u"Print\\Printer"), u"Lab printer");
  EXPECT_EQ(Text(u"ICMProfile", u"Print\\Printer"), u"paper.icc");
  EXPECT_EQ(Text(u"FilenamePathBitmap"), u"/out/bmp");
  EXPECT_EQ(Int(u"BatchCount"), 33);
  // Sharpening is kept in a section of its own, with the name of the owning section as the last
  // part.
  EXPECT_EQ(Int(u"On", -7, u"Sharpen\\Print"), 1);
  EXPECT_EQ(Int(u"Kernel", -7, u"Sharpen\\Print"), 5);
  EXPECT_EQ(Int(u"BitmapQuality"), -7) << "read only, never written";
  // Getting -7 back shows that Save wrote neither this entry nor Headers.
  EXPECT_EQ(Int(u"PrintDPI"), -7);
  EXPECT_EQ(Int(u"Headers"), -7);

  CPrint print;
  print.Load();
  EXPECT_EQ(print.m_outputType, 4);
  EXPECT_EQ(print.m_printer.m_name, CString(u"Lab printer"));
  EXPECT_EQ(print.m_printer.m_devMode, (std::vector<uint8_t>{1, 2, 3, 4}));
  // Set above through m_printer.m_colorProfile and stored as ICMProfile of the printer section,
  // the value is also expected in m_profilePrinter after Load.
  EXPECT_EQ(print.m_profilePrinter, CString(u"paper.icc"));
  EXPECT_EQ(print.m_profileScript, CString(u"vpj.icc"));
  EXPECT_EQ(print.m_profileBitmap, CString(u"bmp.icc"));
  EXPECT_EQ(print.m_profilePdf, CString(u"pdf.icc"));
  EXPECT_EQ(print.m_pickBestSize, 2);
  EXPECT_TRUE(print.m_sendSeparatePages);
  EXPECT_EQ(print.m_align, 9);
  EXPECT_FALSE(print.m_cutMarksOn);
  EXPECT_EQ(print.m_bitmapDpi, 600);
  EXPECT_EQ(print.m_bitmapFormat, 75);
  EXPECT_EQ(print.m_bitmapRotate, 3);
  EXPECT_EQ(print.m_toFile, 2);
  EXPECT_EQ(print.m_folderPrinter, CString(u"/out/prn"));
  EXPECT_EQ(print.m_folderScript, CString(u"/out/vpj"));
  EXPECT_EQ(print.m_folderPdf, CString(u"/out/pdf"));
  EXPECT_TRUE(print.m_toFileRerender);
  EXPECT_EQ(print.m_filenamePre, CString(u"pre-"));
  EXPECT_EQ(print.m_filenameUse, 3);
  EXPECT_EQ(print.m_filenamePost, CString(u"-post"));
  EXPECT_EQ(print.m_filenameExt, CString(u"tif"));
  EXPECT_EQ(print.m_filenameNextNo, 41);
  EXPECT_TRUE(print.m_mirror);
  EXPECT_EQ(print.m_backprintText, CString(u"@owner"));
  EXPECT_EQ(print.m_lutKey, CString(u"lut-7"));
  EXPECT_TRUE(print.m_sharpen.On);
  EXPECT_EQ(print.m_sharpen.Kernel, 5);
  EXPECT_EQ(print.m_sharpen.Strength, 80);
  EXPECT_EQ(print.m_what, 3);
  EXPECT_FALSE(print.m_unprintedOnly);
  EXPECT_TRUE(print.m_useDraftsGroups);
  EXPECT_EQ(print.m_batchPrint, 2);
  EXPECT_EQ(print.m_batchCount, 33);
  EXPECT_TRUE(print.m_printCutter);
  EXPECT_EQ(print.m_pdfDpi, 150);
  EXPECT_FALSE(print.m_pdfReferences);
}

TEST_F(PrintSettingsTest, OutOfRangeValuesLoadAsTheirDefaults) {
  struct Case {
    const char16_t* entry;
    int stored;
    // A pointer to member lets one loop check different fields of CPrint.
    int CPrint::*member;
    int loaded;
  } cases[] = {
      {u"ToScript", 7, &CPrint::m_outputType, 0},     {u"ToScript", -1, &CPrint::m_outputType, 0},
      {u"FilenameUse", 9, &CPrint::m_filenameUse, 2}, {u"BitmapRotate", 6, &CPrint::m_bitmapRotate, 2},
      {u"ToFile", 3, &CPrint::m_toFile, 0},           {u"What", 4, &CPrint::m_what, 0},
      {u"Headers", 3, &CPrint::m_headers, 0},         {u"What", 1, &CPrint::m_what, 1},
  };
  for (const Case& c : cases) {
    // Clears the entry of the row before, so a bad value is tested alone.
    outputtest::ResetPrintProfile();
    // A bad value is replaced by the entry's default, not clamped to the nearest limit:
    // BitmapRotate 6 loads as 2 and FilenameUse 9 as 2. The last row is the counter-check, where
    // What 1 is in range and stays 1.
    PutInt(c.entry, c.stored);
    CPrint print;
    print.Load();
    EXPECT_EQ(print.*c.member, c.loaded)
        << std::string(c.entry, c.entry + std::char_traits<char16_t>::length(c.entry)) << " " << c.stored;
  }
}

TEST_F(PrintSettingsTest, SharpenKernelOutsideThreeFiveSevenReadsThree) {
  // 4 becomes 3, and so does 9, which is odd but not an allowed size; 5 and 7 pass unchanged. The
  // first pair spells out its type so that the bare braces after it can take the same one.
  for (const auto& [stored, loaded] : {std::pair{4, 3}, {9, 3}, {5, 5}, {7, 7}}) {
    PutInt(u"Kernel", stored, u"Sharpen\\Print");
    SharpenValues values;
    LoadSharpenValues(u"Print", values);
    EXPECT_EQ(values.Kernel, loaded) << stored;
  }
}

// One old entry can feed several new ones: IcmProfile fills the script and bitmap profiles, and
// FilenamePath fills the four folders. Save then writes the new names and removes the old ones.
TEST_F(PrintSettingsTest, LegacyValuesFillTheNewOnesAndGoOnSave) {
  PutText(u"IcmProfile", u"legacy.icc");
  PutText(u"FilenamePath", u"/legacy/out");
  PutInt(u"UseDrafts", 1);
  PutInt(u"Batch", 50);
  // A new entry that already has a value wins over the legacy one, so the PDF profile stays
  // own.icc.
  PutText(u"IcmProfilePDF", u"own.icc");
  {
    CPrint print;
    print.Load();
    EXPECT_EQ(print.m_profileScript, CString(u"legacy.icc"));
    EXPECT_EQ(print.m_profileBitmap, CString(u"legacy.icc"));
    EXPECT_EQ(print.m_profilePdf, CString(u"own.icc"));
    EXPECT_EQ(print.m_folderPrinter, CString(u"/legacy/out"));
    EXPECT_EQ(print.m_folderScript, CString(u"/legacy/out"));
    EXPECT_EQ(print.m_folderBitmap, CString(u"/legacy/out"));
    EXPECT_EQ(print.m_folderPdf, CString(u"/legacy/out"));
    EXPECT_EQ(print.m_batchPrint, 1);
    EXPECT_EQ(print.m_batchCount, 50);
    print.Save();
  }
  for (const char16_t* gone : {u"IcmProfile", u"FilenamePath", u"UseDrafts", u"Batch"})
    EXPECT_EQ(Text(gone), u"<none>");
  EXPECT_EQ(Text(u"IcmProfileVPJ"), u"legacy.icc");
  EXPECT_EQ(Text(u"IcmProfileBitmap"), u"legacy.icc");
  EXPECT_EQ(Text(u"IcmProfilePDF"), u"own.icc");
  EXPECT_EQ(Text(u"FilenamePathPDF"), u"/legacy/out");
  EXPECT_EQ(Int(u"BatchPrint"), 1);
  EXPECT_EQ(Int(u"BatchCount"), 50);

  // A legacy Batch of 0 means no batch printing, and the count falls back to 20 instead of
  // becoming 0.
  outputtest::ResetPrintProfile();
  PutInt(u"Batch", 0);
  CPrint print;
  print.Load();
  EXPECT_EQ(print.m_batchPrint, 0);
  EXPECT_EQ(print.m_batchCount, 20);
}

TEST_F(PrintSettingsTest, HandSetQualitySurvivesSavesUntouched) {
  PutInt(u"BitmapQuality", 4);
  CPrint print;
  print.Load();
  EXPECT_EQ(print.m_bitmapQuality, 4);
  // The member is made to differ from the entry, so a Save that wrote it would leave 1 in the
  // profile instead of 4.
  print.m_bitmapQuality = 1;
  print.Save();
  EXPECT_EQ(Int(u"BitmapQuality"), 4);
}

TEST_F(PrintSettingsTest, DriverIsKeptByClassIdentifier) {
  // The same text serves as the registry key name and as the stored Current value, so both must
  // have the format that FormatClassID gives.
  const std::u16string id = FormatClassID(kLabDriver).GetStdString();
  // The default value of the class key is expected as DisplayName, and that of its ProgID subkey
  // as ProgId.
  SetClassDefault(u"CLSID\\" + id, u"Lab Driver");
  SetClassDefault(u"CLSID\\" + id + u"\\ProgID", u"Velmora.Pixdrop.Lab.1");
  PutText(u"Current", id.c_str(), u"Print\\Pixdrop");
  {
    CPrint print;
    print.Load();
    ASSERT_TRUE(print.m_driver.Valid);
    EXPECT_EQ(print.m_driver.DisplayName, CString(u"Lab Driver"));
    EXPECT_EQ(print.m_driver.ProgId, CString(u"Velmora.Pixdrop.Lab.1"));
    print.Save();
    EXPECT_EQ(Text(u"Current", u"Print\\Pixdrop"), id);
    // No driver chosen: the value goes.
    print.m_driver = DriverDescriptor();
    print.Save();
    EXPECT_EQ(Text(u"Current", u"Print\\Pixdrop"), u"<none>");
  }
  // A class no longer registered keeps its identifier; a text that is no identifier is ignored.
  const CLSID gone = {0x6A2B0C09, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x09}};
  PutText(u"Current", FormatClassID(gone), u"Print\\Pixdrop");
  CPrint print;
  print.Load();
  EXPECT_TRUE(print.m_driver.Valid);
  EXPECT_TRUE(print.m_driver.Clsid == gone);
  EXPECT_TRUE(print.m_driver.DisplayName.IsEmpty() && print.m_driver.ProgId.IsEmpty());
  PutText(u"Current", u"not a class", u"Print\\Pixdrop");
  CPrint other;
  other.Load();
  EXPECT_FALSE(other.m_driver.Valid);
}

TEST_F(PrintSettingsTest, FolderAndProfileFollowTheOutputType) {
  CPrint print;
  print.m_folderPrinter = u"p";
  print.m_folderScript = u"s";
  print.m_folderBitmap = u"b";
  print.m_folderPdf = u"f";
  // Indexed by output type. Types 3 and 5 have no folder, so they read as empty.
  const char16_t* folders[] = {u"p", u"s", u"b", u"", u"f", u""};
  for (int type = 0; type <= 5; ++type) {
    print.m_outputType = type;
    // The folder is read before it is replaced, which also catches a write to the wrong member: if
    // type 0 stored "new" in m_folderScript, type 1 would no longer read "s".
    EXPECT_EQ(print.GetOutputFolder(), CString(folders[type])) << type;
    print.SetOutputFolder(u"new");
    EXPECT_EQ(print.GetOutputFolder(), CString(type == 3 || type == 5 ? u"" : u"new")) << type;
  }
  print.m_outputType = 0;
  print.SetColorProfile(u"printer.icc");
  EXPECT_EQ(print.m_printer.m_colorProfile, CString(u"printer.icc"));
  print.m_outputType = 2;
  print.SetColorProfile(u"bitmap.icc");
  EXPECT_EQ(print.m_profileBitmap, CString(u"bitmap.icc"));
  EXPECT_EQ(print.GetColorProfile(), CString(u"bitmap.icc"));
  // A type beyond the known ones accepts the call without effect and reads back an empty profile.
  print.m_outputType = 7;
  print.SetColorProfile(u"none.icc");
  EXPECT_TRUE(print.GetColorProfile().IsEmpty());
}

TEST_F(PrintSettingsTest, DriverProfileReachesTheDriversOwnSettings) {
  ProfileDriverFactory factory;
  DWORD cookie = 0;
  // Registered before SetDriver, so that a request for kLabDriver in this process reaches the
  // factory above.
  ASSERT_EQ(CoRegisterClassObject(kLabDriver, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  CPrint print;
  print.SetDriver(MakeDriverDescriptor(kLabDriver));
  EXPECT_TRUE(print.m_profileDriver.IsEmpty());
  print.m_outputType = 3;
  // With type 3 the profile goes to the driver, and the driver's property bag ends up in a profile
  // section named after its class identifier. The entry is there without a call to Save on the
  // CPrint.
  print.SetColorProfile(u"driver.icc");
  EXPECT_EQ(GetProfileStringW((u"Print\\Pixdrop\\" + FormatClassID(kLabDriver).GetStdString()).c_str(),
                              u"ICMProfile", u""),
            u"driver.icc");
  // A second object has nothing in memory from the first, so the profile it reports must have been
  // loaded from the stored section. It shows only once the output type is 3.
  CPrint other;
  other.SetDriver(MakeDriverDescriptor(kLabDriver));
  EXPECT_EQ(other.GetColorProfile(), CString());  // type 0 here
  other.m_outputType = 3;
  EXPECT_EQ(other.GetColorProfile(), CString(u"driver.icc"));
  // The registration refers to a factory on this stack frame, so it has to end before the test
  // returns.
  CoRevokeClassObject(cookie);
}

}  // namespace
