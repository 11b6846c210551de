// Tovane's settings and request-number dialogs, driven through their control identifiers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "afx/dialoghook.h"
#include "afx/keystate.h"
#include "dialogtools.h"
#include "fakeservice.h"
#include "framework/driverutil.h"
#include "testhost.h"
#include "tovane/tovane.h"

using namespace tovane;
using drivertest::EnsureApp;
using drivertest::FocusId;
using drivertest::OnNextModal;
using drivertest::Press;
using drivertest::Text;
using drivertest::Type;

namespace {

// While an instance is in scope it takes over the toolkit's message boxes: the constructor
// installs it and remembers the hook it replaced, and the destructor puts that one back, so
// instances must be destroyed in reverse order of creation. A box is recorded and answered with
// IDOK, which lets a script run on without anyone at the screen.
class Answers : public afx::DialogHook {
 public:
  Answers() { m_previous = afx::SetDialogHook(this); }
  ~Answers() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override {
    boxes.push_back(text);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(caption, u"");
    EXPECT_EQ(type, MB_OK | MB_TASKMODAL | MB_ICONWARNING);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::vector<std::u16string> boxes;

 private:
  afx::DialogHook* m_previous;
};

class TovaneDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_EQ(S_OK, velmora::com::CreateObject<CTovane>(nullptr, IID_IPixdrop,
                                                        reinterpret_cast<void**>(&m_driver)));
    m_tovane = static_cast<CTovane*>(m_driver.p);
    afx::SetBeepHook([this](UINT) { ++m_beeps; });
    // The value is copied into a string because a later setenv may invalidate the pointer getenv
    // returned.
    if (const char* previous = std::getenv("LC_ALL")) m_previousLocale = previous;
  }
  void TearDown() override {
    // The hook captures this fixture, so it has to go before the fixture is destroyed.
    afx::SetBeepHook(nullptr);
    // An empty optional means the variable was not set at all, which is restored with unsetenv
    // rather than with an empty value.
    if (m_previousLocale)
      setenv("LC_ALL", m_previousLocale->c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  HRESULT RunDialog(std::function<void(CWnd*)> script) {
    return drivertest::RunSettingsDialog(m_driver, script);
  }

  CComPtr<IPixdrop> m_driver;
  // Borrowed from m_driver and valid only as long as that reference is held.
  CTovane* m_tovane = nullptr;
  int m_beeps = 0;
  std::optional<std::string> m_previousLocale;
};

TEST_F(TovaneDialogTest, OpensWithTheSettingsAndConvertsWidths) {
  TovaneSettings s;
  s.host = "lab";
  s.port = 6000;
  s.autoPaper = false;
  s.paperWidth = 5;
  s.paperSurface = 3;
  s.imageFormat = 2;
  s.cutFlag = true;
  m_tovane->PutSettings(s);
  const HRESULT hr = RunDialog([](CWnd* d) {
    EXPECT_EQ(Text(d, IDC_HOST), u"lab");
    EXPECT_EQ(Text(d, IDC_PORT), u"6000");
    EXPECT_EQ(d->IsDlgButtonChecked(IDC_FIXED_PAPER), BST_CHECKED);
    // The test never sets autoRequest, so the checked box shows the default of TovaneSettings.
    EXPECT_EQ(d->IsDlgButtonChecked(IDC_AUTO_REQUEST), BST_CHECKED);
    EXPECT_EQ(d->IsDlgButtonChecked(IDC_FORMAT_JPEG), BST_CHECKED);
    EXPECT_EQ(d->IsDlgButtonChecked(IDC_CUT_FLAG), BST_CHECKED);
    EXPECT_EQ(d->IsDlgButtonChecked(IDC_CMS_FLAG), BST_UNCHECKED);
    EXPECT_EQ(Text(d, IDC_WIDTH_INCH), u"5.0");
    // Widths are stored in inches and the millimetres are derived: 5 x 25.4 = 127.0.
    EXPECT_EQ(Text(d, IDC_WIDTH_MM), u"127.0");
    // Surfaces count from one and the list from zero, so surface 3 is entry 2.
    EXPECT_EQ(static_cast<CComboBox*>(d->GetDlgItem(IDC_SURFACE))->GetCurSel(), 2);
    EXPECT_TRUE(d->GetDlgItem(IDC_WIDTH_MM)->IsWindowEnabled());

    // Typing in one width field rewrites the other: 152.4 / 25.4 = 6.00, and further down 8 x 25.4
    // = 203.2.
    Type(d, IDC_WIDTH_MM, u"152.4");
    EXPECT_EQ(Text(d, IDC_WIDTH_INCH), u"6.00");
    // A width this small is not carried over, so the inch field keeps the result of the previous
    // entry.
    Type(d, IDC_WIDTH_MM, u"0.5");
    EXPECT_EQ(Text(d, IDC_WIDTH_INCH), u"6.00");
    Type(d, IDC_WIDTH_INCH, u"8");
    EXPECT_EQ(Text(d, IDC_WIDTH_MM), u"203.2");

    // Both radio buttons are set by hand before the press, so that the handler finds a consistent
    // pair when it disables the paper fields.
    d->CheckDlgButton(IDC_AUTO_PAPER, BST_CHECKED);
    d->CheckDlgButton(IDC_FIXED_PAPER, BST_UNCHECKED);
    Press(d, IDC_AUTO_PAPER);
    EXPECT_FALSE(d->GetDlgItem(IDC_WIDTH_INCH)->IsWindowEnabled());
    EXPECT_FALSE(d->GetDlgItem(IDC_SURFACE)->IsWindowEnabled());
    Type(d, IDC_HOST, u" \tnew-host \t");
    Press(d, IDC_DEFAULT_PORT);
    EXPECT_EQ(Text(d, IDC_PORT), u"5000");
    Press(d, IDOK);
  });
  EXPECT_EQ(hr, S_OK);
  const TovaneSettings& after = m_tovane->GetSettings();
  EXPECT_EQ(after.host, "new-host");
  EXPECT_EQ(after.port, 5000u);
  EXPECT_TRUE(after.autoPaper);
  // The inch field last held 8, so finding 5 here shows that OK does not store the disabled width.
  EXPECT_FLOAT_EQ(after.paperWidth, 5);  // kept while the magazine is chosen per page
  EXPECT_EQ(after.paperSurface, 3u);
}

TEST_F(TovaneDialogTest, OkRefusesMissingValuesWithBeepAndFocus) {
  TovaneSettings s;
  s.host = "lab";
  s.autoPaper = false;
  s.paperWidth = 0;
  m_tovane->PutSettings(s);
  for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    // The locale has to be in place before the dialog runs, since it decides which width field
    // receives the focus.
    setenv("LC_ALL", locale, 1);
    const bool us = UsesUsMeasurement();
    EXPECT_EQ(us, std::string(locale) == "en_US.UTF-8");
    m_beeps = 0;
    const HRESULT hr = RunDialog([&](CWnd* d) {
      // The surface is filled in along with a width of 0.9 inch, so the refusal can be pinned on
      // the width.
      Type(d, IDC_WIDTH_INCH, u"0.9");
      static_cast<CComboBox*>(d->GetDlgItem(IDC_SURFACE))->SetCurSel(1);
      Press(d, IDOK);
      EXPECT_EQ(m_beeps, 1);
      EXPECT_EQ(FocusId(), us ? IDC_WIDTH_INCH : IDC_WIDTH_MM);
      // The width is corrected in the same step; otherwise the focus would return there and the
      // port would not be reached.
      Type(d, IDC_PORT, u"0");
      Type(d, IDC_WIDTH_INCH, u"6");
      Press(d, IDOK);
      EXPECT_EQ(FocusId(), IDC_PORT);
      Type(d, IDC_PORT, u"x");
      Press(d, IDOK);
      EXPECT_EQ(FocusId(), IDC_PORT);
      Type(d, IDC_PORT, u"5001");
      Type(d, IDC_HOST, u"  ");
      Press(d, IDOK);
      EXPECT_EQ(FocusId(), IDC_HOST);
      // One beep for each refused OK: the width, port 0, port x and the blank host.
      EXPECT_EQ(m_beeps, 4);
      // A refused OK leaves the dialog open, so the script must cancel to end it. Nothing typed is
      // stored, and the second locale starts from the same settings.
      Press(d, IDCANCEL);
    });
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(m_tovane->GetSettings().host, "lab");
  }
}

TEST_F(TovaneDialogTest, OkDropsTheConnection) {
  tovanetest::FakeService service;
  service.magazines = {tovanetest::FakeService::Magazine(1520)};
  TovaneSettings s;
  s.host = "127.0.0.1";
  s.port = service.Port();
  m_tovane->PutSettings(s);
  _FILE_FORMAT ff{};
  ASSERT_EQ(S_OK, m_driver->get_FileFormat(&ff));
  // The repeated call shows that a connection is reused, so the second connection counted below
  // can only come from the OK, although no setting was changed.
  ASSERT_EQ(S_OK, m_driver->get_FileFormat(&ff));
  EXPECT_EQ(service.Server().Connections(), 1);
  ASSERT_EQ(S_OK, RunDialog([](CWnd* d) { Press(d, IDOK); }));
  ASSERT_EQ(S_OK, m_driver->get_FileFormat(&ff));
  EXPECT_EQ(service.Server().Connections(), 2);
}

// The limit is nineteen digits, not the range of the type: 12345678901234567890 would fit in 64
// bits but has twenty digits and is refused. 4294967296 is one more than 32 bits can hold, so it
// catches a truncated result.
TEST(TovaneRequestNumber, AcceptsOnlyShortNonZeroDigits) {
  const struct {
    const char* text;
    bool accepted;
    std::uint64_t value;
  } cases[] = {
      {"4294967296", true, 4294967296ull},
      {"1", true, 1},
      {"9999999999999999999", true, 9999999999999999999ull},
      {"12345678901234567890", false, 0},
      {"12a", false, 0},
      {"12 3", false, 0},
      {"0", false, 0},
      {"000", false, 0},
      {"", false, 0},
      {"-5", false, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t value = 0;
    EXPECT_EQ(ParseRequestNumber(c.text, value), c.accepted) << c.text;
    // What a refused text leaves in the output is not part of the contract checked here.
    if (c.accepted) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST_F(TovaneDialogTest, StartJobAsksForTheRequestNumber) {
  tovanetest::FakeService service;
  service.magazines = {tovanetest::FakeService::Magazine(1520)};
  TovaneSettings s;
  s.host = "127.0.0.1";
  s.port = service.Port();
  s.autoRequest = false;
  m_tovane->PutSettings(s);
  _FILE_FORMAT ff{};
  ASSERT_EQ(S_OK, m_driver->get_FileFormat(&ff));
  Answers answers;
  BSTR none = nullptr;

  // The script is queued before StartJob, because that call does not return until the modal dialog
  // has closed. A bad number brings up a box and returns the focus to the field, with the dialog
  // still open for the next attempt.
  OnNextModal(nullptr, [](CWnd* d) {
    EXPECT_EQ(FocusId(), IDC_REQUEST_NUMBER);
    for (const char16_t* bad : {u"12345678901234567890", u"12a", u"12 3", u"0"}) {
      Type(d, IDC_REQUEST_NUMBER, bad);
      Press(d, IDOK);
      EXPECT_EQ(FocusId(), IDC_REQUEST_NUMBER);
    }
    Type(d, IDC_REQUEST_NUMBER, u"4294967296");
    Press(d, IDOK);
  });
  ASSERT_EQ(S_OK, m_driver->StartJob(none, none));
  EXPECT_EQ(answers.boxes, std::vector<std::u16string>(4, u"Invalid Request Number"));
  EXPECT_EQ(m_tovane->RequestNumber(), 4294967296ull);
  // The job is ended so that the next StartJob begins afresh and asks again.
  ASSERT_EQ(S_OK, m_driver->EndJob(VARIANT_FALSE));

  OnNextModal(nullptr, [](CWnd* d) { Press(d, IDCANCEL); });
  EXPECT_EQ(HRESULT(0x800704C7), m_driver->StartJob(none, none));
  EXPECT_FALSE(m_tovane->Started());
}

}  // namespace
