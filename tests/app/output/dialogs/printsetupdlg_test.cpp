/*
 * Checks the print setup dialog, the bitmap setup it opens, and the colour profile sheet, against
 * test printers and output drivers. Drivers are registered once per process, in the registry and
 * as class factories, and the fixture gives each test fresh settings with the printer velmora-z.
 * Nested modal windows are operated by a timer queued before the click that opens them, since that
 * click returns after they close. Most tests that need printer queues start with
 * REQUIRE_PRINT_SERVER. Hooks and the colour management switch are shared by the whole process, so
 * tests put them back when they are done.
 */
#include "output/printsetupdlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QString>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "afx/keystate.h"
#include "afx/propsheet.h"
#include "com/combase.h"
#include "com/pixdropsettings.h"
#include "controls/colormanagementdlg.h"
#include "core/colormanagement.h"
#include "dialogstestenv.h"
#include "icm/icm.h"
#include "output/bitmapsetupdlg.h"
#include "output/output_resource.h"
#include "output/printsettings.h"
#include "outputtestenv.h"
#include "registry/registry.h"
#include "support/testsupport.h"
#include "win32/paths.h"

namespace {

using dialogtest::Checked;
using dialogtest::Click;
using dialogtest::Enabled;
using dialogtest::RunModal;
using dialogtest::Text;

constexpr CLSID kDialogDriver = {
    0x5E1F0B01, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x01}};
constexpr CLSID kPlainDriver = {0x5E1F0B02, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x02}};
// Gets registry entries but no class factory, so the driver is listed and yet can't be created.
constexpr CLSID kMissingDriver = {
    0x5E1F0B03, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x03}};

// An output driver whose settings dialog answers S_OK and changes its profile, kept in its bag.
class SetupDriver : public IPersistPropertyBag, public IPixdropSettings {
 public:
  explicit SetupDriver(bool hasSettings) : m_hasSettings(hasSettings) {}
  // Both bases derive from IUnknown, so one of them is picked for it; the same pointer is then
  // answered each time, which COM uses to tell whether two interfaces belong to one object. The
  // settings interface is offered only if the flag is set, and that is the whole difference
  // between the two drivers.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IPersistPropertyBag || riid == IID_IPersist ||
        riid == IID_IPixdrop)
      *object = static_cast<IPersistPropertyBag*>(this);
    else if (riid == IID_IPixdropSettings && m_hasSettings)
      *object = static_cast<IPixdropSettings*>(this);
    else
      return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local, because the member is gone after delete.
    const ULONG refs = --m_refs;
    if (refs == 0) delete this;
    return refs;
  }
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = m_hasSettings ? kDialogDriver : kPlainDriver;
    return S_OK;
  }
  STDMETHODIMP InitNew() override { return S_OK; }
  // Takes the profile from the bag if one is stored there. On a failed read the current profile
  // stays and the bag's error is returned; a null string counts as an empty one.
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override {
    VARIANT v;
    VariantInit(&v);
    const HRESULT hr = bag->Read(u"ICMProfile", &v, nullptr);
    if (SUCCEEDED(hr) && v.vt == VT_BSTR) profile = v.bstrVal ? v.bstrVal : u"";
    VariantClear(&v);
    return hr;
  }
  STDMETHODIMP Save(IPropertyBag* bag, BOOL, BOOL) override {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // The variant owns this string, and VariantClear frees it after the write.
    v.bstrVal = SysAllocString(profile.c_str());
    const HRESULT hr = bag->Write(u"ICMProfile", &v);
    VariantClear(&v);
    return hr;
  }
  STDMETHODIMP DoSettingsDialog(unsigned long) override {
    ++s_dialogs;
    // Changed in this object alone. It lasts beyond the object only if the caller saves it to the
    // bag, which PropertiesOfDrivers checks.
    profile = u"from-dialog.icc";
    return S_OK;
  }
  STDMETHODIMP get_ICMProfile(BSTR* link) override {
    *link = SysAllocString(profile.c_str());
    return S_OK;
  }
  STDMETHODIMP put_ICMProfile(BSTR link) override {
    profile = link ? link : u"";
    return S_OK;
  }
  STDMETHODIMP get_LUT(VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Sharpen(_SHARPEN*) override { return E_NOTIMPL; }

  // The value of a new driver until Load finds another one in the bag.
  std::u16string profile = u"driver.icc";
  // Static because the dialog creates and releases its own driver objects, which a test can't
  // reach. A test that counts has to set it to 0 first.
  static inline int s_dialogs = 0;

 private:
  // Private, so the object can't live on the stack or be deleted from outside; Release is the way
  // to end it.
  virtual ~SetupDriver() = default;
  bool m_hasSettings;
  // Starts at 1, the reference held by whoever calls new.
  std::atomic<ULONG> m_refs{1};
};

class SetupDriverFactory : public IClassFactory {
 public:
  explicit SetupDriverFactory(bool hasSettings) : m_hasSettings(hasSettings) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return *object = nullptr, E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  // The factories are static objects and are not freed by their count, so fixed non-zero answers
  // will do.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* driver = new SetupDriver(m_hasSettings);
    const HRESULT hr = driver->QueryInterface(riid, object);
    // Gives up the creator's reference. On success the count went from 1 to 2 and is now 1, owned
    // by the caller; if the interface was refused, it drops from 1 to 0 and the object deletes
    // itself.
    driver->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  bool m_hasSettings;
};

// Creates the key and, if a text is given, sets its default value. With a null text the bare key
// is all that is wanted.
void SetupRegistryText(const std::u16string& path, const char16_t* text) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), &key), ERROR_SUCCESS);
  if (text) {
    const std::u16string value(text);
    // The size is in bytes and includes the closing null: "Lab.Plain.1" has 11 characters, so (11
    // + 1) * 2 = 24.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * 2));
  }
  RegCloseKey(key);
}

// Three registered drivers of the output category: one with a settings dialog, one without
// settings, and one whose class cannot be made.
void RegisterSetupDrivers() {
  // SetUp calls this for each test, but the registrations last for the whole process.
  static bool done = false;
  if (done) return;
  done = true;
  // Static, because the class table goes on using the factories after this function has returned.
  static SetupDriverFactory withSettings(true), withoutSettings(false);
  DWORD cookie = 0;
  CoRegisterClassObject(kDialogDriver, &withSettings, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  CoRegisterClassObject(kPlainDriver, &withoutSettings, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  // The plain driver has an empty name, so the dialog has to list it by its ProgID; the tests look
  // for it as "Lab.Plain.1".
  const struct {
    CLSID clsid;
    const char16_t *name, *progId;
  } drivers[] = {{kDialogDriver, u"Dialog Driver", u"Lab.Dialog.1"},
                 {kPlainDriver, u"", u"Lab.Plain.1"},
                 {kMissingDriver, u"Missing Driver", nullptr}};
  for (const auto& d : drivers) {
    const std::u16string key = u"CLSID\\" + FormatClassID(d.clsid).GetStdString();
    SetupRegistryText(key, d.name);
    if (d.progId) SetupRegistryText(key + u"\\ProgID", d.progId);
    // A class belongs to a category by the mere presence of this key, so no value is written.
    SetupRegistryText(key + u"\\Implemented Categories\\{914F440B-AE0A-4D4A-A311-1391147D09FA}", nullptr);
  }
}

bool HavePrintServer() {
  const char* server = std::getenv("CUPS_SERVER");
  return server && *server;
}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// which has to be the test itself. Without a server the test is skipped, or fails where the
// services are required.
#define REQUIRE_PRINT_SERVER()                                                 \
  if (!HavePrintServer()) {                                                    \
    if (velmora::test::ServicesRequired()) FAIL() << "CUPS_SERVER is not set"; \
    GTEST_SKIP() << "no private print server (run through scripts/test)";      \
  }

QComboBox* Combo(CWnd& dialog, int id) {
  return qobject_cast<QComboBox*>(dialog.GetDlgItem(id)->GetWidget());
}

// Chooses the name list's entry with this text as the user does.
void ChooseName(CPrintSetupDlg& dialog, const char16_t* text) {
  auto* list = (CComboBox*)dialog.GetDlgItem(IDC_SETUP_NAME);
  const int at = list->FindStringExact(-1, text);
  ASSERT_GE(at, 0) << "no entry";
  Combo(dialog, IDC_SETUP_NAME)->setCurrentIndex(at);
  // Qt emits activated when the user picks an entry, not when the index is set in code, so the
  // signal is emitted by hand to let the dialog react.
  Combo(dialog, IDC_SETUP_NAME)->activated(at);
}

std::vector<CString> NameItems(CPrintSetupDlg& dialog) {
  auto* list = (CComboBox*)dialog.GetDlgItem(IDC_SETUP_NAME);
  std::vector<CString> items(list->GetCount());
  for (int i = 0; i < list->GetCount(); ++i) list->GetLBText(i, items[i]);
  return items;
}

class PrintSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::ResetPrintProfile();
    RegisterSetupDrivers();
    // The switch is shared by the whole process. It is cleared here and again in TearDown, so a
    // test that turns it on affects no other.
    ColorManagementSettings::Current().enabled = 0;
    settings.m_outputType = CPrint::kToPrinter;
    settings.m_printer.m_name = u"velmora-z";
    settings.m_printer.m_colorProfile = u"printer.icc";
  }
  void TearDown() override { ColorManagementSettings::Current().enabled = 0; }
  CPrint settings;
  // Gathers the message texts of the whole test; several tests require that there are none.
  outputtest::BoxRecorder boxes;
};

TEST_F(PrintSetupTest, NameListHoldsTheQueuesAndTheDriversWithTheCurrentOneSelected) {
  REQUIRE_PRINT_SERVER();
  struct Case {
    int type;
    bool driverCurrent;
    const char16_t* selected;  // null: none
  } cases[] = {
      {CPrint::kToPrinter, false, u"velmora-z"},   {CPrint::kToPixdrop, true, u"Dialog Driver"},
      {CPrint::kToPixdrop, false, nullptr},         // a driver output never selects a printer
      {CPrint::kToBitmap, true, u"Dialog Driver"},  // both apply; the drivers come later
      {CPrint::kToPrinter, true, u"velmora-z"},     // the printer comes first, a printer output no driver
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", driver " << c.driverCurrent);
    settings.m_outputType = c.type;
    // A default descriptor stands for no chosen driver.
    settings.m_driver = c.driverCurrent ? DriverDescriptor(kDialogDriver) : DriverDescriptor();
    CPrintSetupDlg dialog(settings, nullptr);
    RunModal(dialog, [&] {
      const std::vector<CString> items = NameItems(dialog);
      // Looks for each name on its own instead of comparing the whole list, so other entries and
      // the order don't matter.
      for (const char16_t* name :
           {u"velmora-plain", u"velmora-z", u"Dialog Driver", u"Lab.Plain.1", u"Missing Driver"})
        EXPECT_NE(std::find(items.begin(), items.end(), CString(name)), items.end())
            << QString::fromUtf16(name).toStdString();
      const CPrintSetupDlg::NameEntry* entry = dialog.GetSelectedEntry();
      if (!c.selected) {
        EXPECT_EQ(entry, nullptr);
      } else {
        ASSERT_NE(entry, nullptr);
        CString shown;
        dialog.GetDlgItemText(IDC_SETUP_NAME, shown);
        EXPECT_EQ(shown, CString(c.selected));
        // Kind 0 is a printer. The name "printer.icc" was put into the settings by the fixture, so
        // finding it here shows that the entry carries the printer from the settings.
        if (entry->kind == 0) {
          EXPECT_EQ(entry->printer.m_colorProfile, CString(u"printer.icc"));  // the current copy
        }
      }
      dialog.EndDialog(IDCANCEL);
    });
  }
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(PrintSetupTest, EnablingFollowsTheOutputKind) {
  REQUIRE_PRINT_SERVER();
  // name, properties, bitmap setup, dpi, paper radios + to-file boxes, cut marks, align, file
  // copies, prefix (individual file off), separate pages
  struct Case {
    int radio;
    const char16_t* entry;
    std::vector<bool> enabled;
  } cases[] = {
      {IDC_SETUP_JOB_FILE, nullptr, {false, false, false, false, false, false, true, false, false, false}},
      {IDC_SETUP_PRINTER, u"velmora-plain", {true, true, false, false, true, true, true, true, false, true}},
      {IDC_SETUP_PRINTER,
       u"Dialog Driver",
       {true, true, false, false, false, true, true, true, false, false}},
      {IDC_SETUP_BITMAP, nullptr, {false, false, true, false, false, true, false, true, true, false}},
      {IDC_SETUP_PDF, nullptr, {false, false, false, true, false, true, false, true, true, false}},
  };
  // The flags follow the order given above. A job file leaves only the alignment usable, for
  // example. A driver picked under the printer radio differs from a real queue in two flags: the
  // paper and to-file group and the separate pages are off.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radio " << c.radio);
    CPrintSetupDlg dialog(settings, nullptr);
    RunModal(dialog, [&] {
      Click(dialog, c.radio);
      // Comes after the radio click, because the name list is enabled for printer output alone.
      if (c.entry) ChooseName(dialog, c.entry);
      // Where controls are joined by "and", true means that the whole group is enabled, while
      // false means that at least one of them is not.
      const std::vector<bool> enabled = {
          Enabled(dialog, IDC_SETUP_NAME),
          Enabled(dialog, IDC_SETUP_PROPERTIES),
          Enabled(dialog, IDC_SETUP_BITMAP_SETUP),
          Enabled(dialog, IDC_SETUP_PDF_DPI),
          Enabled(dialog, IDC_SETUP_PAPER_BEST) && Enabled(dialog, IDC_SETUP_TO_FILE) &&
              Enabled(dialog, IDC_SETUP_INDIVIDUAL_FILE),
          Enabled(dialog, IDC_SETUP_CUT_MARKS) && Enabled(dialog, IDC_SETUP_MIRROR),
          Enabled(dialog, IDC_SETUP_ALIGN),
          Enabled(dialog, IDC_SETUP_FILE_COPIES),
          Enabled(dialog, IDC_SETUP_PREFIX) && Enabled(dialog, IDC_SETUP_EXTENSION),
          Enabled(dialog, IDC_SETUP_SEPARATE_PAGES)};
      EXPECT_EQ(enabled, c.enabled);
      dialog.EndDialog(IDCANCEL);
    });
  }
}

TEST_F(PrintSetupTest, ToFileBoxesClearEachOtherAndCustomSizesNeedPaperModeOne) {
  REQUIRE_PRINT_SERVER();
  settings.m_toFile = 1;
  settings.m_pickBestSize = 0;
  CPrintSetupDlg dialog(settings, nullptr);
  std::vector<bool> states;
  RunModal(dialog, [&] {
    states.push_back(Enabled(dialog, IDC_SETUP_CUSTOM_ONLY));
    states.push_back(Enabled(dialog, IDC_SETUP_SEPARATE_PAGES));
    Click(dialog, IDC_SETUP_PAPER_BEST);
    states.push_back(Enabled(dialog, IDC_SETUP_CUSTOM_ONLY));
    Click(dialog, IDC_SETUP_INDIVIDUAL_FILE);
    states.push_back(Checked(dialog, IDC_SETUP_TO_FILE));
    states.push_back(Enabled(dialog, IDC_SETUP_PREFIX));
    Click(dialog, IDC_SETUP_TO_FILE);
    states.push_back(Checked(dialog, IDC_SETUP_INDIVIDUAL_FILE));
    // A second click on the same box unticks it, so neither to-file box is set; separate pages
    // become available and 0 is stored at OK.
    Click(dialog, IDC_SETUP_TO_FILE);
    states.push_back(Enabled(dialog, IDC_SETUP_SEPARATE_PAGES));
    Click(dialog, IDC_SETUP_JOB_FILE);
    states.push_back(Enabled(dialog, IDC_SETUP_CUSTOM_ONLY));
    Click(dialog, IDC_SETUP_PRINTER);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  // In order: custom sizes and separate pages as opened, custom sizes with best paper, the to-file
  // box and the prefix after the individual box was ticked, the individual box after to-file was
  // ticked, separate pages with both off, and custom sizes for a job file.
  EXPECT_EQ(states, (std::vector<bool>{false, false, true, false, true, false, true, false}));
  EXPECT_EQ(settings.m_toFile, 0);
  EXPECT_EQ(settings.m_pickBestSize, 1);
}

TEST_F(PrintSetupTest, ProfileFieldShowsTheProfileInForceWithColourManagement) {
  REQUIRE_PRINT_SERVER();
  {
    CPrintSetupDlg dialog(settings, nullptr);
    RunModal(dialog, [&] {
      EXPECT_EQ(Text(dialog, IDC_SETUP_PROFILE), CString(u"Color Management is not enabled"));
      EXPECT_FALSE(Enabled(dialog, IDC_SETUP_PROFILE_PICK));
      dialog.EndDialog(IDCANCEL);
    });
  }
  // Turned on before the second dialog is made, so that it opens with colour management in force.
  ColorManagementSettings::Current().enabled = 1;
  settings.m_profileBitmap = u"bitmap.icc";
  CPrintSetupDlg dialog(settings, nullptr);
  std::vector<CString> fields;
  INT_PTR result = RunModal(dialog, [&] {
    fields.push_back(Text(dialog, IDC_SETUP_PROFILE));
    Click(dialog, IDC_SETUP_BITMAP);
    fields.push_back(Text(dialog, IDC_SETUP_PROFILE));
    Click(dialog, IDC_SETUP_JOB_FILE);
    fields.push_back(Text(dialog, IDC_SETUP_PROFILE));
    Click(dialog, IDC_SETUP_PRINTER);
    ChooseName(dialog, u"velmora-plain");  // a new selection of a queue without a profile
    fields.push_back(Text(dialog, IDC_SETUP_PROFILE));
    dialog.SendMessage(WM_COMMAND, IDOK);  // it prints through the standard profile
  });
  EXPECT_EQ(result, IDOK);
  const CString standard = CString(ICM_STANDARD_PROFILE_NAME) + u" (none chosen)";
  // The field changes with the output: the printer's profile, the bitmap's, then the standard one
  // for a job file and for a queue that has none.
  EXPECT_EQ(fields, (std::vector<CString>{u"printer.icc", u"bitmap.icc", standard, standard}));
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(settings.m_outputType, CPrint::kToPrinter);
  EXPECT_EQ(settings.m_printer.m_name, CString(u"velmora-plain"));
  // The name alone; "(none chosen)" is added for display and isn't part of the profile.
  EXPECT_EQ(settings.GetColorProfileInForce(), CString(ICM_STANDARD_PROFILE_NAME));
}

TEST_F(PrintSetupTest, DriverOrPrinterEntryDecidesWhatTheSettingsHold) {
  REQUIRE_PRINT_SERVER();
  settings.m_align = 1;
  {
    CPrintSetupDlg dialog(settings, nullptr);
    RunModal(dialog, [&] {
      EXPECT_EQ(Text(dialog, IDC_SETUP_ALIGN), CString(u"centered"));
      ChooseName(dialog, u"Dialog Driver");
      // The stored alignment is the list index plus one: 1 is shown as the first entry, and index
      // 8 is stored as 9.
      Combo(dialog, IDC_SETUP_ALIGN)->setCurrentIndex(8);  // "bottom centered"
      dialog.SendMessage(WM_COMMAND, IDOK);
    });
  }
  // The printer radio was still set; the entry picked under it turns the output into a driver
  // output. Printer and driver exclude each other, so OK empties the printer here, and the second
  // run makes the driver invalid.
  EXPECT_EQ(settings.m_outputType, CPrint::kToPixdrop);
  EXPECT_TRUE(settings.m_driver.Clsid == kDialogDriver);
  EXPECT_TRUE(settings.m_printer.m_name.IsEmpty());
  EXPECT_EQ(settings.m_align, 9);
  {
    CPrintSetupDlg dialog(settings, nullptr);
    RunModal(dialog, [&] {
      ChooseName(dialog, u"velmora-plain");
      dialog.SendMessage(WM_COMMAND, IDOK);
    });
  }
  EXPECT_EQ(settings.m_outputType, CPrint::kToPrinter);
  EXPECT_EQ(settings.m_printer.m_name, CString(u"velmora-plain"));
  EXPECT_EQ(settings.m_driver.Valid, 0);
}

TEST_F(PrintSetupTest, PropertiesOfDrivers) {
  REQUIRE_PRINT_SERVER();
  // The counter is static and may still hold calls from other tests.
  SetupDriver::s_dialogs = 0;
  CPrintSetupDlg dialog(settings, nullptr);
  RunModal(dialog, [&] {
    ChooseName(dialog, u"Missing Driver");
    Click(dialog, IDC_SETUP_PROPERTIES);
    ChooseName(dialog, u"Lab.Plain.1");
    Click(dialog, IDC_SETUP_PROPERTIES);  // no settings interface: nothing
    ChooseName(dialog, u"Dialog Driver");
    Click(dialog, IDC_SETUP_PROPERTIES);
    // The setup is cancelled, yet the driver's new profile is expected to last, because the
    // driver's settings are saved as soon as its own dialog is accepted.
    dialog.EndDialog(IDCANCEL);
  });
  // One message for the driver that can't be created, and none for the one without settings.
  EXPECT_EQ(boxes.texts, (std::vector<std::u16string>{u"Cannot create printer plug-in."}));
  EXPECT_EQ(SetupDriver::s_dialogs, 1);
  // Saved through the bag: a new object reads what the dialog set.
  EXPECT_EQ(GetDriverColorProfile(DriverDescriptor(kDialogDriver)), CString(u"from-dialog.icc"));
}

// "..." on each kind of output: the sheet's page chooses a profile of the colour folder.
TEST_F(PrintSetupTest, TheChosenProfileGoesWhereTheOutputKeepsIt) {
  REQUIRE_PRINT_SERVER();
  velmora::test::TempDir colours;
  // The standard profile is made in this test's own colour folder: the user's is shared with
  // every other program and test running now.
  setenv("VELMORA_COLOR_DIR", colours.str().c_str(), 1);
  // Asked for after the variable is set, so that the path lies in the temporary folder.
  const std::filesystem::path standard = win32::ToOsPath(icm::StandardProfilePath());
  // A copy under another name gives the list a usable profile that can't be mistaken for the
  // standard one.
  std::filesystem::copy_file(standard, colours / "press.icc");
  std::filesystem::remove(standard);
  const CString press(u"press.icc");  // profiles of the colour folder go by their name
  ColorManagementSettings::Current().enabled = 1;
  settings.m_profilePdf = CString();
  std::vector<CString> fields, shownInForce;
  // Opens the profile sheet from the given dialog and picks press.icc in it. The timer is queued
  // first, as the click on "..." doesn't return until the sheet has closed; for the same reason
  // the captured references are still valid when the timer runs.
  auto pickPress = [&](CPrintSetupDlg& dialog) {
    QTimer::singleShot(0, [&] {
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::GetActiveWindow());
      ASSERT_NE(sheet, nullptr);
      auto* page = dynamic_cast<CColorManagementPrinterPpg*>(sheet->GetActivePage());
      ASSERT_NE(page, nullptr);
      CString line;
      page->GetDlgItemText(IDC_CM_PATH, line);
      // The line is read before anything is picked, so it tells which profile was in force when
      // the sheet opened.
      shownInForce.push_back(line);
      // Stays -1 if the profile isn't listed, which the assertion below catches before the index
      // is used.
      int index = -1;
      for (size_t i = 0; i < page->m_entries.size(); ++i)
        if (page->m_entries[i].path.Find(u"press.icc") >= 0) index = (int)i;
      ASSERT_GE(index, 0);
      static_cast<CComboBox*>(page->GetDlgItem(IDC_CM_PROFILES))->SetCurSel(index);
      // Setting the selection in code sends no notification, so the one a user's choice would
      // cause is sent by hand.
      page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CM_PROFILES, CBN_SELCHANGE), 0);
      sheet->SendMessage(WM_COMMAND, IDOK);
    });
    Click(dialog, IDC_SETUP_PROFILE_PICK);
    fields.push_back(Text(dialog, IDC_SETUP_PROFILE));
  };
  CPrintSetupDlg dialog(settings, nullptr);
  RunModal(dialog, [&] {
    ChooseName(dialog, u"Dialog Driver");
    pickPress(dialog);  // written into the driver's own settings at once
    ChooseName(dialog, u"velmora-plain");
    pickPress(dialog);
    Click(dialog, IDC_SETUP_PDF);
    pickPress(dialog);
    // Back to printer output, where velmora-plain is still the chosen name. The profile picked for
    // PDF must be stored at OK all the same, although PDF isn't the final output.
    Click(dialog, IDC_SETUP_PRINTER);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  unsetenv("VELMORA_COLOR_DIR");
  EXPECT_EQ(fields, (std::vector<CString>{press, press, press}));
  const CString noneChosen =
      CString(u"In use while none is chosen: ") + ICM_STANDARD_PROFILE_NAME + u" (none chosen)";
  // The driver came with a profile of its own; the new printer and the PDF file had none.
  ASSERT_EQ(shownInForce.size(), 3u);
  // Entry 0 belongs to the driver and isn't compared, as its text depends on the profile the
  // driver brings along.
  EXPECT_EQ(shownInForce[1], noneChosen);
  EXPECT_EQ(shownInForce[2], noneChosen);
  // One choice ends up in three places: in the driver's own stored settings, with the printer, and
  // in the PDF field of the print settings.
  EXPECT_EQ(GetDriverColorProfile(DriverDescriptor(kDialogDriver)), press);
  EXPECT_EQ(settings.m_printer.m_name, CString(u"velmora-plain"));
  EXPECT_EQ(settings.m_printer.m_colorProfile, press);
  EXPECT_EQ(settings.m_profilePdf, press);
  EXPECT_TRUE(boxes.texts.empty());
}

// Stands in for a categories manager that cannot be made.
class FailingFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return *object = nullptr, E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The out pointer is cleared before the error is returned, as COM callers expect of a failed
  // creation.
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** object) override {
    *object = nullptr;
    return E_OUTOFMEMORY;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

TEST_F(PrintSetupTest, AFailingCategoriesManagerListsNoDriver) {
  FailingFactory failing;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_StdComponentCategoriesMgr, &failing, CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  // Made after the failing factory is registered, so filling the name list runs into it.
  CPrintSetupDlg dialog(settings, nullptr);
  std::vector<CString> items;
  RunModal(dialog, [&] {
    items = NameItems(dialog);
    dialog.EndDialog(IDCANCEL);
  });
  // The factory is a local object, so its registration has to end before the test returns.
  CoRevokeClassObject(cookie);
  EXPECT_EQ(boxes.texts, (std::vector<std::u16string>{u"Can't create Component Categories Manager"}));
  // Printer queues may still be in the list; what must be missing are the names and ProgIDs of the
  // registered drivers.
  for (const CString& item : items) EXPECT_TRUE(item.Find(u"Driver") < 0 && item.Find(u"Lab.") < 0);
}

TEST_F(PrintSetupTest, AcceptedPrinterPropertiesKeepTheDeviceModeAndDropTheStoredProfile) {
  REQUIRE_PRINT_SERVER();
  ColorManagementSettings::Current().enabled = 1;
  int shown = 0;
  // Replaces the printer's own properties window, which no test could operate. The function
  // captures local variables, so it is removed again below before they go out of scope.
  CPrintSetupDlg::s_printerProperties = [&](CWnd*, PrinterSelection& printer) {
    // Written on both calls, the cancelled one included; the return value tells the dialog whether
    // to accept it.
    printer.m_devMode = {1, 2, 3};
    return ++shown == 2;  // cancelled first, accepted then
  };
  CPrintSetupDlg dialog(settings, nullptr);
  std::vector<CString> fields;
  RunModal(dialog, [&] {
    fields.push_back(Text(dialog, IDC_SETUP_PROFILE));
    Click(dialog, IDC_SETUP_PROPERTIES);
    fields.push_back(Text(dialog, IDC_SETUP_PROFILE));
    Click(dialog, IDC_SETUP_PROPERTIES);
    fields.push_back(Text(dialog, IDC_SETUP_PROFILE));
    const CPrintSetupDlg::NameEntry* entry = dialog.GetSelectedEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->printer.m_devMode, (std::vector<uint8_t>{1, 2, 3}));
    dialog.EndDialog(IDCANCEL);
  });
  CPrintSetupDlg::s_printerProperties = nullptr;
  EXPECT_EQ(shown, 2);
  // The profile outlasts the cancelled call. The accepted one brings new device settings, so the
  // stored profile is dropped and the standard one shows.
  EXPECT_EQ(fields, (std::vector<CString>{u"printer.icc", u"printer.icc",
                                          CString(ICM_STANDARD_PROFILE_NAME) + u" (none chosen)"}));
  EXPECT_EQ(settings.m_printer.m_colorProfile, CString(u"printer.icc"));  // cancelled setup
}

// The colour-management sheet learns the current output and its profile in force from the print
// settings, and its choice goes back there.
TEST(PrintColorManagementOutput, SheetReadsTheOutputAndSetsItsProfile) {
  outputtest::ResetPrintProfile();
  // The real shared settings are used here, not a local copy, because the installed functions take
  // no settings and work on these.
  CPrint& print = CPrint::Settings();
  print.m_outputType = CPrint::kToBitmap;
  print.m_profileBitmap.Empty();
  InstallPrintColorManagementOutput();
  ColorManagementOutput output = CColorManagementDlg::s_readOutput();
  EXPECT_EQ(output.type, CPrint::kToBitmap);
  EXPECT_TRUE(output.profile.IsEmpty());
  // The profile in force is given only while none is chosen. Once press.icc is set, the profile is
  // filled and this text is empty.
  EXPECT_EQ(output.profileInForce, CString(ICM_STANDARD_PROFILE_NAME) + u" (none chosen)");
  CColorManagementDlg::s_setProfile(u"press.icc");
  EXPECT_EQ(print.m_profileBitmap, CString(u"press.icc"));
  output = CColorManagementDlg::s_readOutput();
  EXPECT_EQ(output.profile, CString(u"press.icc"));
  EXPECT_TRUE(output.profileInForce.IsEmpty());
  // The settings and both functions are static state, so they are cleared for the tests that
  // follow.
  print.m_profileBitmap.Empty();
  CColorManagementDlg::s_readOutput = nullptr;
  CColorManagementDlg::s_setProfile = nullptr;
}

// The same preparation under a suite name of its own.
class BitmapSetupTest : public PrintSetupTest {};

TEST_F(BitmapSetupTest, FormatChangeSetsTheExtensionUnlessCancelled) {
  settings.m_outputType = CPrint::kToBitmap;
  settings.m_bitmapFormat = 10;
  settings.m_filenameExt = u"jpg";
  std::vector<CString> extensions;
  CPrintSetupDlg dialog(settings, nullptr);
  RunModal(dialog, [&] {
    // The first round cancels the bitmap setup and the second accepts it, with the same change of
    // format in both.
    for (const bool accept : {false, true}) {
      QTimer::singleShot(0, [&, accept] {
        auto* bitmap = dynamic_cast<CPrintBitmapSetupDlg*>(CWnd::GetActiveWindow());
        ASSERT_NE(bitmap, nullptr);
        auto* format = dynamic_cast<CMenuList*>(bitmap->GetDlgItem(IDC_BITMAP_FORMAT));
        ASSERT_NE(format, nullptr);
        // 75 is the format that brings the extension "png"; the settings start with 10 and "jpg".
        format->SelectValue(_variant_t(75L));
        bitmap->SendMessage(WM_COMMAND, accept ? IDOK : IDCANCEL);
      });
      Click(dialog, IDC_SETUP_BITMAP_SETUP);
      extensions.push_back(Text(dialog, IDC_SETUP_EXTENSION));
    }
    dialog.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(extensions, (std::vector<CString>{u"jpg", u"png"}));
  EXPECT_EQ(settings.m_bitmapFormat, 75);  // the bitmap setup's own OK stays
  // The new extension was only in the field of the print setup, which was cancelled, so the stored
  // one is unchanged.
  EXPECT_EQ(settings.m_filenameExt, CString(u"jpg"));
}

TEST_F(BitmapSetupTest, ResolutionLutsAndSharpening) {
  CLutRecord first, second;
  first.id = u"lut-1";
  first.name = u"Warm";
  second.id = u"lut-2";
  second.name = u"Cool";
  settings.m_luts.Add(first);
  settings.m_luts.Add(second);
  settings.m_lutKey = u"lut-2";
  // Sharpening is off at first, with a kernel of 5 and a strength of 80.
  settings.m_sharpen = SharpenValues{false, 5, 80};
  int beeps = 0;
  // Counts the beeps instead of sounding them. It captures a local variable and is therefore
  // removed after the modal run.
  afx::SetBeepHook([&](UINT) { ++beeps; });
  CPrintBitmapSetupDlg dialog(settings, nullptr);
  std::vector<bool> states;
  std::vector<CString> luts;
  RunModal(dialog, [&] {
    auto* list = (CComboBox*)dialog.GetDlgItem(IDC_BITMAP_LUT);
    for (int i = 0; i < list->GetCount(); ++i) {
      CString text;
      list->GetLBText(i, text);
      luts.push_back(text);
    }
    // The text shown goes last, after the entries: the selected table is "Cool", because the key
    // is "lut-2".
    luts.push_back(Text(dialog, IDC_BITMAP_LUT));
    states = {Enabled(dialog, IDC_BITMAP_KERNEL), Enabled(dialog, IDC_BITMAP_STRENGTH)};
    Click(dialog, IDC_BITMAP_SHARPEN);
    states.insert(states.end(), {Enabled(dialog, IDC_BITMAP_KERNEL), Enabled(dialog, IDC_BITMAP_STRENGTH)});
    dialog.SetDlgItemText(IDC_BITMAP_DPI, u"0");
    dialog.SendMessage(WM_COMMAND, IDOK);  // refused with a beep
    CWnd* focus = CWnd::GetFocus();
    // The refused OK has to leave the dialog open with the focus on the resolution field.
    states.push_back(focus && focus->GetDlgCtrlID() == IDC_BITMAP_DPI);
    dialog.SetDlgItemText(IDC_BITMAP_DPI, u"240");
    Click(dialog, IDC_BITMAP_ROTATE_270);
    dialog.SetDlgItemText(IDC_BITMAP_STRENGTH, u"120");
    // Entry 0 is "[none]", so OK has to empty the stored key.
    Combo(dialog, IDC_BITMAP_LUT)->setCurrentIndex(0);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  afx::SetBeepHook(nullptr);
  EXPECT_EQ(luts, (std::vector<CString>{u"[none]", u"Warm", u"Cool", u"Cool"}));
  // Kernel and strength are disabled while sharpening is off and enabled after the click; the last
  // value is the focus check.
  EXPECT_EQ(states, (std::vector<bool>{false, false, true, true, true}));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(settings.m_bitmapDpi, 240);
  // The rotation is stored in quarter turns: 270 / 90 = 3.
  EXPECT_EQ(settings.m_bitmapRotate, 3);
  EXPECT_TRUE(settings.m_lutKey.IsEmpty());
  EXPECT_TRUE(settings.m_sharpen.On);
  EXPECT_EQ(settings.m_sharpen.Kernel, 5);
  EXPECT_EQ(settings.m_sharpen.Strength, 120);
}

}  // namespace
