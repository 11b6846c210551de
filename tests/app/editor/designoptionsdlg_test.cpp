// The designer options sheet: what the grid page opens with, its enable rules under real clicks,
// and that only OK writes the settings.
#include "editor/designoptionsdlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "editor/designersettings.h"
#include "editortestenv.h"

namespace {

// The settings live in one process-wide object that GetDesignerSettings() returns by reference, so
// each case puts it back to default-constructed values before and after itself; otherwise one
// case's clicks would decide what the next sheet opens with. Cases act on the Qt widgets behind
// the page's CWnd controls and then read back the controls or that object.
class DesignOptionsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EditorApp();
    GetDesignerSettings() = DesignerSettings();
  }
  void TearDown() override { GetDesignerSettings() = DesignerSettings(); }

  static QWidget* Control(CWnd* page, int id) { return page->GetDlgItem(id)->GetWidget(); }
  static bool Enabled(CWnd* page, int id) { return page->GetDlgItem(id)->IsWindowEnabled() != FALSE; }
  // With nothing selected, GetCurSel() is negative and the result stays empty, so a missing
  // selection shows up as a text mismatch.
  static CString ListText(CWnd* page, int id) {
    auto* list = static_cast<CComboBox*>(page->GetDlgItem(id));
    CString text;
    if (list->GetCurSel() >= 0) list->GetLBText(list->GetCurSel(), text);
    return text;
  }
  // Selecting the old text first makes the typed keys replace it. The ASSERT leaves only this
  // helper, so after a failed cast the calling test still runs on.
  static void Type(CWnd* page, int id, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(Control(page, id));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
};

TEST_F(DesignOptionsDlgTest, TheSheetIsOptionsWithTheGridPageAndItsTexts) {
  CDesignOptionsDlg sheet;
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(sheet.GetWindowTextString(), CString(u"Options"));
  ASSERT_EQ(sheet.GetPageCount(), 1);
  CDesignOptionsGridPpg* page = sheet.GridPage();
  EXPECT_EQ(page->GetTitle(), CString(u"Grid"));
  EXPECT_EQ(page->GetDlgItemTextString(IDC_GRID_ABSOLUTE_AUTO), CString(u"Automatic spacing"));
  auto* absolute = qobject_cast<QComboBox*>(Control(page, IDC_GRID_ABSOLUTE_UNITS));
  auto* abstract = qobject_cast<QComboBox*>(Control(page, IDC_GRID_ABSTRACT_UNITS));
  ASSERT_TRUE(absolute && abstract);
  // The order of the items matters as well as their texts: OkWritesTheEightValues picks its units
  // by stepping down one item.
  ASSERT_EQ(absolute->count(), 3);
  EXPECT_EQ(absolute->itemText(0), "Inche(s)");
  EXPECT_EQ(absolute->itemText(1), "Cm");
  EXPECT_EQ(absolute->itemText(2), "Percent");
  ASSERT_EQ(abstract->count(), 2);
  EXPECT_EQ(abstract->itemText(0), "Units");
  EXPECT_EQ(abstract->itemText(1), "Percent");
  sheet.DestroyWindow();
}

TEST_F(DesignOptionsDlgTest, TheStoredAbsoluteUnitsChooseTheListItem) {
  // Stored 2 and 3 select the second and third items, while 7 matches no unit and falls back to
  // the first, Inche(s).
  const std::pair<int, const char16_t*> cases[] = {{3, u"Percent"}, {7, u"Inche(s)"}, {2, u"Cm"}};
  for (const auto& [stored, shown] : cases) {
    SCOPED_TRACE(stored);
    CWinAppProfile profile;
    profile.SetRegistryKey(u"Velmora");
    profile.SetProfileName(u"DesignOptionsDlgTest");
    // A null key deletes the whole section, so the value written next is the only one
    // LoadDesignerSettings can find there.
    profile.WriteProfileString(u"Designer Settings", nullptr, nullptr);
    profile.WriteProfileInt(u"Designer Settings", u"GridAbsoluteUnits", stored);
    LoadDesignerSettings(profile);
    // The values are already in memory, so the section can go before the sheet opens, and no
    // stored value outlives the case.
    profile.WriteProfileString(u"Designer Settings", nullptr, nullptr);
    CDesignOptionsDlg sheet;
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(ListText(sheet.GridPage(), IDC_GRID_ABSOLUTE_UNITS), CString(shown));
    sheet.DestroyWindow();
  }
}

TEST_F(DesignOptionsDlgTest, AutomaticSpacingDisablesOnlyItsGroup) {
  // Both groups start on manual spacing, so every field begins enabled and each click has a
  // visible effect.
  GetDesignerSettings().GridAbsoluteAuto = false;
  GetDesignerSettings().GridAbstractAuto = false;
  CDesignOptionsDlg sheet;
  ASSERT_TRUE(sheet.Create());
  CDesignOptionsGridPpg* page = sheet.GridPage();
  const int layouts[] = {IDC_GRID_ABSOLUTE_SPACING, IDC_GRID_ABSOLUTE_UNITS, IDC_GRID_ABSOLUTE_SUBDIVISIONS};
  const int items[] = {IDC_GRID_ABSTRACT_SPACING, IDC_GRID_ABSTRACT_UNITS, IDC_GRID_ABSTRACT_SUBDIVISIONS};
  for (int id : layouts) EXPECT_TRUE(Enabled(page, id)) << id;
  QTest::mouseClick(Control(page, IDC_GRID_ABSOLUTE_AUTO), Qt::LeftButton);
  EXPECT_EQ(page->IsDlgButtonChecked(IDC_GRID_ABSOLUTE_AUTO), UINT(BST_CHECKED));
  for (int id : layouts) EXPECT_FALSE(Enabled(page, id)) << id;
  for (int id : items) EXPECT_TRUE(Enabled(page, id)) << id;
  QTest::mouseClick(Control(page, IDC_GRID_ABSTRACT_AUTO), Qt::LeftButton);
  for (int id : items) EXPECT_FALSE(Enabled(page, id)) << id;
  // The second click frees the absolute fields while the abstract ones stay disabled, which shows
  // that neither check box touches the other's group.
  QTest::mouseClick(Control(page, IDC_GRID_ABSOLUTE_AUTO), Qt::LeftButton);
  for (int id : layouts) EXPECT_TRUE(Enabled(page, id)) << id;
  for (int id : items) EXPECT_FALSE(Enabled(page, id)) << id;
  sheet.DestroyWindow();
}

TEST_F(DesignOptionsDlgTest, CancelChangesNothing) {
  CDesignOptionsDlg sheet;
  // DoModal() blocks in its own event loop, so the steps are queued beforehand and run from inside
  // that loop.
  QTimer::singleShot(0, [&] {
    CDesignOptionsGridPpg* page = sheet.GridPage();
    // Spacing starts as automatic, which disables the field; this click clears the box so that the
    // 3 can be typed.
    QTest::mouseClick(Control(page, IDC_GRID_ABSOLUTE_AUTO), Qt::LeftButton);
    Type(page, IDC_GRID_ABSOLUTE_SPACING, "3");
    sheet.PressButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  const DesignerSettings& s = GetDesignerSettings();
  EXPECT_TRUE(s.GridAbsoluteAuto);
  EXPECT_EQ(s.GridAbsoluteSpacing, 1.0f);
}

TEST_F(DesignOptionsDlgTest, OkWritesTheEightValues) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    // RunDesignerOptionsDialog creates its own sheet, so the test has to find it as the active
    // modal widget and map the handle back to the CWnd object.
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    auto* sheet = dynamic_cast<CDesignOptionsDlg*>(CWnd::FromHandle((HWND)modal));
    ASSERT_NE(sheet, nullptr);
    CDesignOptionsGridPpg* page = sheet->GridPage();
    // Both boxes start checked, and both must be cleared before the spacing and subdivision fields
    // accept keys.
    QTest::mouseClick(Control(page, IDC_GRID_ABSOLUTE_AUTO), Qt::LeftButton);
    QTest::mouseClick(Control(page, IDC_GRID_ABSTRACT_AUTO), Qt::LeftButton);
    Type(page, IDC_GRID_ABSOLUTE_SPACING, "2.5");
    Type(page, IDC_GRID_ABSOLUTE_SUBDIVISIONS, "5");
    Type(page, IDC_GRID_ABSTRACT_SPACING, "10");
    Type(page, IDC_GRID_ABSTRACT_SUBDIVISIONS, "3");
    QWidget* absolute = Control(page, IDC_GRID_ABSOLUTE_UNITS);
    absolute->setFocus();
    // One step down moves from Inche(s) to Cm here, and from Units to Percent in the abstract list
    // below.
    QTest::keyClick(absolute, Qt::Key_Down);
    QWidget* abstract = Control(page, IDC_GRID_ABSTRACT_UNITS);
    abstract->setFocus();
    QTest::keyClick(abstract, Qt::Key_Down);
    // This is set only once every step has been carried out, so an ASSERT that leaves the lambda
    // early is also caught by the check on ran.
    ran = true;
    sheet->PressButton(PSBTN_OK);
  });
  EXPECT_TRUE(RunDesignerOptionsDialog(nullptr));
  EXPECT_TRUE(ran);
  const DesignerSettings& s = GetDesignerSettings();
  EXPECT_FALSE(s.GridAbsoluteAuto);
  EXPECT_EQ(s.GridAbsoluteSpacing, 2.5f);
  EXPECT_EQ(s.GridAbsoluteSubdivisions, 5);
  EXPECT_EQ(s.GridAbsoluteUnits, DesignerSettings::AbsoluteUnitsCentimetres);
  EXPECT_FALSE(s.GridAbstractAuto);
  EXPECT_EQ(s.GridAbstractSpacing, 10.0f);
  EXPECT_EQ(s.GridAbstractSubdivisions, 3);
  EXPECT_EQ(s.GridAbstractUnits, DesignerSettings::AbstractUnitsPercent);
  // What the sheet does not show stays as it was.
  EXPECT_TRUE(s.ShowRulers);
  EXPECT_DOUBLE_EQ(s.NudgeAbsoluteX, 0.1);
}

}  // namespace
