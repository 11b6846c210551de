// The effects sheet over effect records: what each page shows for a record and its page size,
// the unit list and its conversions, the angle, the On box, and that every change is written at
// once and reported.
#include "editor/designeffectsdlg.h"

#include <gtest/gtest.h>

#include "dialogdriver.h"

using namespace yvoImage;

namespace {

// Change callback handed to the sheet; data must point to an int, here the fixture's counter.
void Count(void* data) { ++*static_cast<int*>(data); }

class DesignEffectsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { EditorApp(); }

  // Opens the page through the sheet and answers it.
  static CDesignEffectPpg& Page(CDesignEffectsDlg& sheet, int index) {
    sheet.SetActivePage(index);
    PumpFor(5);
    return *sheet.GetEffectPage(index);
  }
  // A missing control, or one that isn't a CMenuList, yields an empty list, so the comparison
  // fails without a null pointer being followed.
  static std::vector<CString> UnitTexts(CDesignEffectPpg& page) {
    std::vector<CString> texts;
    auto* list = dynamic_cast<CMenuList*>(page.GetDlgItem(IDC_EFFECT_UNITS));
    if (list)
      for (const MenuListItem& item : list->Items()) texts.push_back(item.text);
    return texts;
  }

  // Each test gets a fresh fixture, so counting starts at zero every time.
  int changes = 0;
};

TEST_F(DesignEffectsDlgTest, TheSheetIsEffectsWithFourPagesInTheirOrder) {
  CDesignEffects effects(TYvoSize{Inch, 8, 10, 0});
  CDesignEffectsDlg sheet(effects, nullptr, nullptr, nullptr);
  RunScripted(sheet, [&] {
    EXPECT_EQ(sheet.GetWindowTextString(), CString(u"Effects"));
    ASSERT_EQ(sheet.GetPageCount(), 4);
    const char16_t* titles[] = {u"Drop shadow", u"Outer glow", u"Inner glow", u"Outine"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sheet.GetPage(i)->GetTitle(), CString(titles[i])) << i;
    ClickControl(sheet, IDCANCEL);
  });
}

// One record and what the page must show for it. Unit 3 is inches, 4 millimetres and 2 relative.
// Distance and size are stored in that unit, while the fields show whole steps: hundredths of an
// inch, tenths of a millimetre or hundredths of the relative value.
struct ShownCase {
  const char* name;
  TYvoSize page;
  LONG units;
  float distance, size;
  std::vector<const char16_t*> unitTexts;
  const char16_t* distanceShown;
  const char16_t* sizeShown;
  int distanceRange, sizeRange;
};

TEST_F(DesignEffectsDlgTest, TheDropShadowPageShowsTheRecordInItsUnit) {
  // The distance range follows the longer page side and the size range is a tenth of it. A 4 x 2
  // inch page gives 400 and 40 steps of inch/100; 10 inches are 254 mm, so 2540 and 254 steps of
  // mm/10. Relative units give 100 and 10 whatever the page.
  const ShownCase cases[] = {
      {"inch", {Inch, 4, 2, 0}, 3, 0.16f, 0.05f, {u"inch/100", u"mm/10"}, u"16", u"5", 400, 40},
      {"relative", {Inch, 4, 2, 0}, 2, 0.1f, 0.02f, {u"relative"}, u"10", u"2", 100, 10},
      {"unit 1 opens as relative", {Inch, 4, 2, 0}, 1, 0.1f, 0.02f, {u"relative"}, u"10", u"2", 100, 10},
      {"mm on an 8 x 10 inch page",
       {Inch, 8, 10, 0},
       4,
       2.5f,
       1.0f,
       {u"inch/100", u"mm/10"},
       u"25",
       u"10",
       2540,
       254},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDesignEffects effects(c.page);
    effects.DropShadow.on = true;
    effects.DropShadow.units = c.units;
    effects.DropShadow.distance = c.distance;
    effects.DropShadow.size = c.size;
    effects.DropShadow.opacity = 0.5f;
    // The angle is a fraction of a full turn: 0.875 x 360 = 315 degrees, which the page shows as
    // -45.
    effects.DropShadow.angle = 0.875f;
    CDesignEffectsDlg sheet(effects, nullptr, nullptr, nullptr);
    RunScripted(sheet, [&] {
      CDesignEffectPpg& page = Page(sheet, 0);
      std::vector<CString> expected;
      for (const char16_t* text : c.unitTexts) expected.push_back(CString(text));
      EXPECT_EQ(UnitTexts(page), expected);
      EXPECT_EQ(TextOf(page, IDC_EFFECT_DISTANCE), CString(c.distanceShown));
      EXPECT_EQ(TextOf(page, IDC_EFFECT_SIZE), CString(c.sizeShown));
      EXPECT_EQ(TextOf(page, IDC_EFFECT_OPACITY), CString(u"50%"));
      EXPECT_EQ(TextOf(page, IDC_EFFECT_ANGLE), CString(u"-45\u00B0"));
      EXPECT_EQ(page.GetUpperRange(IDC_EFFECT_DISTANCE), c.distanceRange);
      EXPECT_EQ(page.GetUpperRange(IDC_EFFECT_SIZE), c.sizeRange);
      EXPECT_EQ(page.GetUpperRange(IDC_EFFECT_SPREAD), c.sizeRange);
      ClickControl(sheet, IDCANCEL);
    });
    // Opening writes nothing but the relative unit's own code.
    EXPECT_EQ(effects.DropShadow.units, c.units == 1 ? 2 : c.units);
    // Compared exactly, since merely showing the angle in whole degrees must not rewrite the
    // stored fraction.
    EXPECT_EQ(effects.DropShadow.angle, 0.875f);
  }
}

TEST_F(DesignEffectsDlgTest, SwitchingInchToMillimetresConvertsAndStores) {
  CDesignEffects effects(TYvoSize{Inch, 4, 2, 0});
  effects.DropShadow.on = true;
  effects.DropShadow.units = 3;
  effects.DropShadow.distance = 0.16f;
  effects.DropShadow.angle = 0.875f;
  CDesignEffectsDlg sheet(effects, nullptr, &Count, &changes);
  RunScripted(sheet, [&] {
    CDesignEffectPpg& page = Page(sheet, 0);
    // 0.16 inch is 4.064 mm, or 40.64 steps of mm/10. The field shows 40, and the record takes
    // that shown value, exactly 4.0 mm. The range converts too: 4 inches are 101.6 mm, so 1016
    // steps.
    ASSERT_TRUE(ChooseFromMenuList(page, IDC_EFFECT_UNITS, u"mm/10"));
    EXPECT_EQ(TextOf(page, IDC_EFFECT_DISTANCE), CString(u"40"));
    EXPECT_EQ(page.GetUpperRange(IDC_EFFECT_DISTANCE), 1016);
    EXPECT_EQ(effects.DropShadow.units, 4);
    EXPECT_EQ(effects.DropShadow.distance, 4.0f);
    // Switching the unit changes both the unit code and the distance, yet is reported once.
    EXPECT_EQ(changes, 1);
    // The angle typed again is stored as the fraction it showed.
    TypeInto(page, IDC_EFFECT_ANGLE, "-45");
    ClickControl(sheet, IDOK);
  });
  EXPECT_EQ(effects.DropShadow.angle, 0.875f);
  EXPECT_EQ(effects.DropShadow.distance, 4.0f);
}

TEST_F(DesignEffectsDlgTest, TypedValuesAreWrittenAtOnceAndAnEmptiedFieldReadsAsOpened) {
  CDesignEffects effects(TYvoSize{Inch, 4, 2, 0});
  effects.InnerGlow.on = true;
  effects.InnerGlow.units = 3;
  effects.InnerGlow.size = 0.2f;
  effects.InnerGlow.choke = 0.1f;
  effects.InnerGlow.opacity = 1.0f;
  CDesignEffectsDlg sheet(effects, nullptr, &Count, &changes);
  RunScripted(sheet, [&] {
    CDesignEffectPpg& page = Page(sheet, 2);
    // The choke limit matches the glow's own size, 0.2 inch or 20 steps, not the 40 that a size
    // field gets on this page.
    EXPECT_EQ(page.GetUpperRange(IDC_EFFECT_CHOKE), 20);
    TypeInto(page, IDC_EFFECT_OPACITY, "30");
    EXPECT_FLOAT_EQ(effects.InnerGlow.opacity, 0.3f);
    TypeInto(page, IDC_EFFECT_SIZE, "7");
    EXPECT_FLOAT_EQ(effects.InnerGlow.size, 0.07f);
    // An emptied field falls back to the value the page opened with, 0.1, and not to zero, even
    // though the size has since dropped to 0.07.
    TypeInto(page, IDC_EFFECT_CHOKE, "");
    EXPECT_FLOAT_EQ(effects.InnerGlow.choke, 0.1f);
    // Only a lower bound, because typing into a field may report more than once.
    EXPECT_GE(changes, 3);
    ClickControl(sheet, IDCANCEL);
  });
  // Cancel leaves the record as last written; restoring it is the caller's business.
  EXPECT_FLOAT_EQ(effects.InnerGlow.size, 0.07f);
}

TEST_F(DesignEffectsDlgTest, UncheckingOnDisablesThePageAndWritesAtOnce) {
  CDesignEffects effects(TYvoSize{Inch, 4, 2, 0});
  effects.Outline.on = true;
  effects.Outline.units = 3;
  CDesignEffectsDlg sheet(effects, nullptr, &Count, &changes);
  RunScripted(sheet, [&] {
    CDesignEffectPpg& page = Page(sheet, 3);
    const int controls[] = {IDC_EFFECT_OPACITY, IDC_EFFECT_COLOR, IDC_EFFECT_SIZE, IDC_EFFECT_UNITS};
    for (int id : controls) EXPECT_TRUE(IsEnabled(page, id)) << id;
    ClickControl(page, IDC_EFFECT_ON);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_EFFECT_ON), UINT(BST_UNCHECKED));
    EXPECT_FALSE(effects.Outline.on);
    EXPECT_EQ(changes, 1);
    for (int id : controls) EXPECT_FALSE(IsEnabled(page, id)) << id;
    // The On box has to stay enabled while the rest is greyed, or the effect could not be switched
    // back on from the page.
    EXPECT_TRUE(IsEnabled(page, IDC_EFFECT_ON));
    ClickControl(page, IDC_EFFECT_ON);
    EXPECT_TRUE(effects.Outline.on);
    for (int id : controls) EXPECT_TRUE(IsEnabled(page, id)) << id;
    ClickControl(sheet, IDCANCEL);
  });
}

TEST_F(DesignEffectsDlgTest, TheInstalledHookAnswersOkTrueAndCancelFalse) {
  // EditDesignEffects reaches the dialog through this installed function, so the test covers the
  // hook and its return value as well as the sheet.
  SetDesignEffectsDialog(&RunDesignEffectsDlg);
  for (const int button : {IDOK, IDCANCEL}) {
    CDesignEffects effects(TYvoSize{Inch, 4, 2, 0});
    // Queued before the call because EditDesignEffects blocks until the dialog closes; the timer
    // fires inside its modal loop. Capturing by reference works since the locals outlive that
    // call.
    QTimer::singleShot(0, [&] {
      // Waits up to five seconds for the dialog to become the active modal widget; the check below
      // stops the lambda before a null window is used.
      velmora::test::PumpEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
      CWnd* shown = CWnd::FromHandle((HWND)QApplication::activeModalWidget());
      ASSERT_NE(shown, nullptr);
      ClickControl(*shown, button);
    });
    EXPECT_EQ(EditDesignEffects(effects, nullptr, nullptr, nullptr), button == IDOK) << button;
  }
  // The hook outlives this test, so it is cleared to keep later tests in the process from opening
  // a real dialog.
  SetDesignEffectsDialog(nullptr);
}

}  // namespace
