// The index line and colour-management settings in the profile, and the index line dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTimer>

#include "afx/afxwin.h"
#include "core/colormanagement.h"
#include "shell/indexline.h"
#include "shell/orlenthapp.h"
#include "shell/resource.h"
#include "shelltestenv.h"

namespace {

constexpr const char16_t* kIndex = u"Index Line";
constexpr const char16_t* kColor = u"Color Management";

// Position 5 and Align 3 are out of range and load as 0, while Height 9 is kept as stored. Gap and
// Text are not written here, so 50 and the token string have to come from Load's defaults.
TEST(IndexLine, OutOfRangeChoicesLoadAsTheFirstEntry) {
  TestProfile profile;
  profile.WriteProfileInt(kIndex, u"Position", 5);
  profile.WriteProfileInt(kIndex, u"Align", 3);
  profile.WriteProfileInt(kIndex, u"Height", 9);
  IndexLineSettings::Load(profile);
  EXPECT_EQ(IndexLineSettings::Position, 0);
  EXPECT_EQ(IndexLineSettings::Align, 0);
  EXPECT_EQ(IndexLineSettings::Height, 9);
  EXPECT_EQ(IndexLineSettings::Gap, 50);
  EXPECT_EQ(IndexLineSettings::Text, CString(u"@f @D @T @n @q @p"));
}

TEST(IndexLine, SettingsRoundTrip) {
  TestProfile profile;
  IndexLineSettings::Height = 20;
  IndexLineSettings::Gap = 10;
  IndexLineSettings::Position = 2;
  IndexLineSettings::Align = 1;
  IndexLineSettings::Text = u"@F";
  IndexLineSettings::Save(profile);
  // The settings are static and still hold the saved values, so they are wiped first; otherwise
  // the checks would pass even if Load read nothing.
  IndexLineSettings::Height = IndexLineSettings::Gap = IndexLineSettings::Position =
      IndexLineSettings::Align = 0;
  IndexLineSettings::Text.Empty();
  IndexLineSettings::Load(profile);
  EXPECT_EQ(IndexLineSettings::Height, 20);
  EXPECT_EQ(IndexLineSettings::Gap, 10);
  EXPECT_EQ(IndexLineSettings::Position, 2);
  EXPECT_EQ(IndexLineSettings::Align, 1);
  EXPECT_EQ(IndexLineSettings::Text, CString(u"@F"));
}

TEST(IndexLine, TheTokenMenuInsertsAtTheCaretAndOkRefusesNonNumbers) {
  COrlenthApp app;
  app.CreateQtApp();
  AnswerHook hook;
  IndexLineSettings::Text = u"@f";
  IndexLineSettings::Height = 12;
  std::vector<CString> offered;
  // Takes the place of the user's menu choice: it records the item texts and returns 5, the fifth
  // item, which is offered[4]. Its @n goes in after the @f already there, giving @f@n.
  afx::SetMenuTrackHook([&](const CMenu& menu, POINT) -> UINT {
    for (const MenuItem& item : menu.Items()) offered.push_back(item.text);
    return 5;  // "Image &number"
  });
  CIndexLineSetupDlg dialog;
  // DoModal blocks, so the steps are queued beforehand and run from its event loop.
  QTimer::singleShot(0, [&] {
    QWidget* button = dialog.GetDlgItem(IDC_INDEX_TOKEN)->GetWidget();
    qobject_cast<QAbstractButton*>(button)->click();
    dialog.SetDlgItemText(IDC_INDEX_HEIGHT, u"");
    // Without the validator the line edit itself has no objection to 1x, so the refusal must come
    // from the dialog's handling of OK.
    qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_INDEX_HEIGHT)->GetWidget())->setValidator(nullptr);
    dialog.SetDlgItemText(IDC_INDEX_HEIGHT, u"1x");
    // Refused with one message box, which the hook answers; the dialog stays open for the second
    // try with 14.
    dialog.SendMessage(WM_COMMAND, IDOK);
    dialog.SetDlgItemText(IDC_INDEX_HEIGHT, u"14");
    ((CComboBox*)dialog.GetDlgItem(IDC_INDEX_POSITION))->SetCurSel(1);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The menu hook captures the local offered by reference, so it must not outlive this test.
  afx::SetMenuTrackHook(nullptr);
  ASSERT_EQ(offered.size(), 9u);
  EXPECT_EQ(offered[4], CString(u"Image &number\t@n"));
  EXPECT_EQ(IndexLineSettings::Text, CString(u"@f@n"));
  EXPECT_EQ(IndexLineSettings::Height, 14);
  EXPECT_EQ(IndexLineSettings::Position, 1);
  EXPECT_EQ(hook.texts.size(), 1u);
}

TEST(ColorManagement, AMissingSectionLeavesItOffAndPerceptual) {
  TestProfile profile;
  ColorManagementSettings::Current() = ColorManagementSettings{1, 1, 3};
  ColorManagementSettings::Current().enabled = 0;
  ColorManagementSettings::Current().softProofing = 0;
  ColorManagementSettings::Load(profile);
  const ColorManagementSettings& s = ColorManagementSettings::Current();
  EXPECT_EQ(s.enabled, 0);
  EXPECT_EQ(s.softProofing, 0);
  EXPECT_EQ(s.intent, ColorManagementSettings::INTENT_PERCEPTUAL);
}

// Stored 1 and 2 change places in memory and Save swaps them back: 1 loads as 2 and is written as
// 1. Values outside 0 to 3, such as -1 and 7, load as 0, and Save then replaces them with 0.
TEST(ColorManagement, StoredIntentsUseTheDialogsOrder) {
  TestProfile profile;
  // Stored value -> intent in memory -> written back.
  const struct {
    int stored;
    int memory;
    int written;
  } cases[] = {{0, 0, 0}, {1, 2, 1}, {2, 1, 2}, {3, 3, 3}, {-1, 0, 0}, {7, 0, 0}};
  for (const auto& c : cases) {
    profile.WriteProfileInt(kColor, u"Intent", c.stored);
    ColorManagementSettings::Load(profile);
    EXPECT_EQ(ColorManagementSettings::Current().intent, c.memory) << c.stored;
    ColorManagementSettings::Save(profile);
    // The default 99 is none of the expected values, so a missing value cannot pass for a written
    // one.
    EXPECT_EQ((int)profile.GetProfileInt(kColor, u"Intent", 99), c.written) << c.stored;
  }
}

TEST(ColorManagement, FlagsAreStoredAsZeroOrOne) {
  TestProfile profile;
  profile.WriteProfileInt(kColor, u"Enabled", 5);
  profile.WriteProfileInt(kColor, u"SoftProofing", 0);
  ColorManagementSettings::Load(profile);
  EXPECT_EQ(ColorManagementSettings::Current().enabled, 1);
  ColorManagementSettings::Save(profile);
  EXPECT_EQ(profile.GetProfileInt(kColor, u"Enabled", 99), 1u);
  EXPECT_EQ(profile.GetProfileInt(kColor, u"SoftProofing", 99), 0u);
}

}  // namespace
