// Dralen's settings dialog, driven through its control identifiers.
#include <gtest/gtest.h>

#include "afx/keystate.h"
#include "dialogtools.h"
#include "dralen/dralen.h"
#include "framework/driverutil.h"
#include "win32/codepage.h"

using namespace dralen;
using drivertest::EnsureApp;
using drivertest::FocusId;
using drivertest::OnNextModal;
using drivertest::Press;
using drivertest::Text;
using drivertest::Type;

namespace {

// The cast is unchecked, so IDC_SURFACE has to stay a combo box for the calls made through it.
CComboBox* Surface(CWnd* dialog) { return static_cast<CComboBox*>(dialog->GetDlgItem(IDC_SURFACE)); }

// Each test starts with a new driver whose settings differ from what the default buttons fill in
// (6001 against 5001, 7 and 9 against 200 and 122), so a value that was reset or stored by mistake
// shows.
class DralenDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_EQ(S_OK, velmora::com::CreateObject<CDralen>(nullptr, IID_IPixdrop,
                                                        reinterpret_cast<void**>(&m_driver)));
    // A borrowed pointer to the object behind m_driver, good only while m_driver holds it.
    m_dralen = static_cast<CDralen*>(m_driver.p);
    // Beeps are counted through this hook. It captures the fixture, so TearDown has to take it out
    // before the fixture goes away.
    afx::SetBeepHook([this](UINT type) {
      ++m_beeps;
      m_beepType = type;
    });
    DralenSettings s;
    s.host = "lab";
    s.port = 6001;
    s.machineId = 7;
    s.machineType = 9;
    s.dealerNumber = "D-1";
    s.paperWidth = 10.5f;
    s.paperWidths = {8, 10, 12};
    s.paperSurface = 3;
    s.endJobDelay = 8;
    m_dralen->PutSettings(s);
  }
  void TearDown() override { afx::SetBeepHook(nullptr); }
  // Runs the script against the open dialog and returns the dialog's result: S_OK after OK,
  // S_FALSE after Cancel.
  HRESULT RunDialog(std::function<void(CWnd*)> script) {
    return drivertest::RunSettingsDialog(m_driver, script);
  }

  CComPtr<IPixdrop> m_driver;
  CDralen* m_dralen = nullptr;
  int m_beeps = 0;
  // Starts at a value other than the expected 0, so a hook that did not run cannot pass for a beep
  // of type 0.
  UINT m_beepType = 99;
};

TEST_F(DralenDialogTest, OpensWithTheSettingsAndStoresTheEditedCopyOnOk) {
  const HRESULT hr = RunDialog([](CWnd* d) {
    EXPECT_EQ(d->GetWindowTextString(), CString(u"Setup"));
    EXPECT_EQ(Text(d, IDC_HOST), u"lab");
    EXPECT_EQ(Text(d, IDC_PORT), u"6001");
    EXPECT_EQ(Text(d, IDC_MACHINE_ID), u"7");
    EXPECT_EQ(Text(d, IDC_MACHINE_TYPE), u"9");
    EXPECT_EQ(Text(d, IDC_DEALER), u"D-1");
    EXPECT_EQ(Text(d, IDC_PAPER_WIDTH), u"10.5");
    EXPECT_EQ(Text(d, IDC_PAPER_WIDTHS), u"8 10 12");
    EXPECT_EQ(d->IsDlgButtonChecked(IDC_FORMAT_BMP), BST_CHECKED);
    EXPECT_EQ(d->IsDlgButtonChecked(IDC_FORMAT_JPEG), BST_UNCHECKED);
    EXPECT_EQ(d->IsDlgButtonChecked(IDC_IMAGE_ENHANCEMENT), BST_UNCHECKED);
    EXPECT_EQ(Text(d, IDC_IMAGE_ENHANCEMENT), u"Disable Lumarq");
    CComboBox* surface = Surface(d);
    ASSERT_EQ(surface->GetCount(), kPaperSurfaceCount);
    // The list position is the stored number (setting 3 opens as selection 3), so the entries must
    // keep the order of kPaperSurfaces.
    for (int i = 0; i < kPaperSurfaceCount; ++i) {
      CString text;
      surface->GetLBText(i, text);
      EXPECT_EQ(std::u16string(text.GetString()), kPaperSurfaces[i]);
    }
    EXPECT_EQ(surface->GetCurSel(), 3);

    Type(d, IDC_HOST, u" \tnew-host\t ");
    // The length limit applies after trimming: sixteen characters are typed, twelve remain and are
    // accepted, while the refusal test shows thirteen failing.
    Type(d, IDC_DEALER, u"  ABCDEFGHIJKL  ");  // twelve between the blanks
    // An x, a comma and a blank each separate numbers, giving 5, 7 and 6 in typed order, without
    // sorting.
    Type(d, IDC_PAPER_WIDTHS, u"5x7, 6");
    Type(d, IDC_PAPER_WIDTH, u"8");
    // CheckDlgButton changes just the button it names, so BMP is cleared by hand to leave a single
    // format checked.
    d->CheckDlgButton(IDC_FORMAT_BMP, BST_UNCHECKED);
    d->CheckDlgButton(IDC_FORMAT_JPEG, BST_CHECKED);
    d->CheckDlgButton(IDC_IMAGE_ENHANCEMENT, BST_CHECKED);
    surface->SetCurSel(11);
    Press(d, IDOK);
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(m_beeps, 0);
  const DralenSettings& s = m_dralen->GetSettings();
  EXPECT_EQ(s.host, "new-host");
  EXPECT_EQ(s.port, 6001u);
  EXPECT_EQ(s.dealerNumber, "ABCDEFGHIJKL");
  EXPECT_EQ(s.paperWidths, (std::vector<float>{5, 7, 6}));
  EXPECT_FLOAT_EQ(s.paperWidth, 8);
  EXPECT_EQ(s.imageFormat, 1);
  EXPECT_TRUE(s.imageEnhancement);
  EXPECT_EQ(s.paperSurface, 11);
  EXPECT_EQ(s.endJobDelay, 8);  // not in the dialog
}

// A refused OK beeps once, puts the focus on the bad field and leaves the dialog open, which is
// what lets one dialog serve all the cases.
TEST_F(DralenDialogTest, OkRefusesEachBadFieldWithBeepAndFocus) {
  const struct {
    UINT id;
    const char16_t* text;
  } cases[] = {{IDC_HOST, u" \t "},
               {IDC_PORT, u"0"},
               {IDC_PORT, u"port"},
               {IDC_MACHINE_ID, u"0"},
               {IDC_MACHINE_TYPE, u""},
               {IDC_DEALER, u""},
               {IDC_DEALER, u"ABCDEFGHIJKLM"},
               {IDC_PAPER_WIDTH, u"0.5"}};
  const HRESULT hr = RunDialog([&](CWnd* d) {
    for (const auto& c : cases) {
      SCOPED_TRACE(win32::Utf16ToMultiByte(c.text, CP_ACP));
      // The valid text is put back after each case; otherwise the next OK could stop at this field
      // instead of its own.
      const std::u16string before = Text(d, c.id);
      Type(d, c.id, c.text);
      m_beeps = 0;
      Press(d, IDOK);
      EXPECT_EQ(m_beeps, 1);
      EXPECT_EQ(m_beepType, 0u);
      EXPECT_EQ(FocusId(), int(c.id));
      Type(d, c.id, before.c_str());
    }
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(m_dralen->GetSettings().host, "lab");
}

TEST_F(DralenDialogTest, DefaultButtonsFillTheEditsOnlyAndCancelStoresNothing) {
  const HRESULT hr = RunDialog([](CWnd* d) {
    // Typed values that differ from both the stored settings and the defaults show which fields
    // each button writes: the port button must leave the machine number at 2.
    Type(d, IDC_PORT, u"1");
    Type(d, IDC_MACHINE_ID, u"2");
    Type(d, IDC_MACHINE_TYPE, u"3");
    Press(d, IDC_DEFAULT_PORT);
    EXPECT_EQ(Text(d, IDC_PORT), u"5001");
    EXPECT_EQ(Text(d, IDC_MACHINE_ID), u"2");
    Press(d, IDC_DEFAULT_MACHINE);
    EXPECT_EQ(Text(d, IDC_MACHINE_ID), u"200");
    EXPECT_EQ(Text(d, IDC_MACHINE_TYPE), u"122");
    Type(d, IDC_HOST, u"changed");
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(hr, S_FALSE);
  const DralenSettings& s = m_dralen->GetSettings();
  EXPECT_EQ(s.port, 6001u);
  EXPECT_EQ(s.machineId, 7);
  EXPECT_EQ(s.machineType, 9);
  EXPECT_EQ(s.host, "lab");
}

}  // namespace
