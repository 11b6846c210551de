// The designer settings in the profile: defaults of an empty section, the unit codes, numbers
// kept as one-decimal text, and values that survive a restart.
#include "editor/designersettings.h"

#include <gtest/gtest.h>

namespace {

// The tests write raw entries here and expect the load and save functions to see them, so this
// must stay the very section name those functions use.
constexpr const char16_t* kSection = u"Designer Settings";

class DesignerSettingsTest : public ::testing::Test {
 protected:
  // The registry key and profile name come first because they decide where the following write
  // goes. A null entry name removes the whole section, so each test starts with no keys at all,
  // whatever an earlier run left behind.
  void SetUp() override {
    profile.SetRegistryKey(u"Velmora");
    profile.SetProfileName(u"DesignerSettingsTest");
    profile.WriteProfileString(kSection, nullptr, nullptr);
  }
  void TearDown() override { profile.WriteProfileString(kSection, nullptr, nullptr); }

  CWinAppProfile profile;
};

TEST_F(DesignerSettingsTest, AnEmptyProfileGivesTheDefaults) {
  // Values that absent keys must not keep (all but the bools and the subdivisions).
  DesignerSettings s;
  // These values all differ from the defaults, so the checks below can pass only if the load
  // itself wrote each field.
  s.GridAbstractUnits = 1;
  s.GridAbstractSpacing = 7;
  s.GridAbsoluteUnits = 2;
  s.GridAbsoluteSpacing = 7;
  s.NudgeAbstractX = s.NudgeAbstractY = s.NudgeAbsoluteX = s.NudgeAbsoluteY = 5;
  s.NudgeAbsoluteUnits = 1;
  LoadDesignerSettings(s, profile);
  const DesignerSettings d;
  EXPECT_TRUE(s.ShowRulers);
  EXPECT_TRUE(s.ShowCutMarks);
  EXPECT_FALSE(s.ShowGrid);
  EXPECT_TRUE(s.SnapToGrid);
  EXPECT_TRUE(s.GridAbstractAuto);
  EXPECT_TRUE(s.GridAbsoluteAuto);
  EXPECT_EQ(s.GridAbstractUnits, DesignerSettings::AbstractUnitsUnits);
  EXPECT_EQ(s.GridAbsoluteUnits, DesignerSettings::AbsoluteUnitsInches);
  EXPECT_EQ(s.GridAbstractSpacing, 1.0f);
  EXPECT_EQ(s.GridAbsoluteSpacing, 1.0f);
  EXPECT_EQ(s.GridAbstractSubdivisions, 2);
  EXPECT_EQ(s.GridAbsoluteSubdivisions, 4);
  // The nudges held 5 before the load, so 0.1 here shows that an absent number key resets its
  // field instead of leaving it alone.
  EXPECT_DOUBLE_EQ(s.NudgeAbstractX, 0.1);
  EXPECT_DOUBLE_EQ(s.NudgeAbstractY, 0.1);
  EXPECT_DOUBLE_EQ(s.NudgeAbsoluteX, 0.1);
  EXPECT_DOUBLE_EQ(s.NudgeAbsoluteY, 0.1);
  EXPECT_EQ(s.NudgeAbsoluteUnits, 0);
  // An absent bool or subdivision count keeps the value in force.
  DesignerSettings kept;
  kept.ShowGrid = true;
  kept.ShowRulers = false;
  kept.GridAbsoluteSubdivisions = 9;
  LoadDesignerSettings(kept, profile);
  EXPECT_TRUE(kept.ShowGrid);
  EXPECT_FALSE(kept.ShowRulers);
  EXPECT_EQ(kept.GridAbsoluteSubdivisions, 9);
}

TEST_F(DesignerSettingsTest, UnitCodesAreReadAndWrittenBackByTheirTables) {
  // One stored code goes under both unit keys. The fields give the index expected after loading
  // and the code expected after saving, for the absolute and the abstract table in turn.
  struct Case {
    int stored;
    int absoluteIndex;
    int absoluteWritten;
    int abstractIndex;
    int abstractWritten;
  };
  // Code 3 loads as absolute index 2 and is saved as 3, but the abstract table has no 3, so it
  // loads as index 1 and is saved as 2. Unknown codes such as 7 and 0 fall back to absolute index
  // 0 (saved as 1) and abstract index 1 (saved as 2).
  const Case cases[] = {
      {1, 0, 1, 0, 1}, {2, 1, 2, 1, 2}, {3, 2, 3, 1, 2}, {7, 0, 1, 1, 2}, {0, 0, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Written directly, not through a save, because a save would never produce codes such as 7.
    profile.WriteProfileInt(kSection, u"GridAbsoluteUnits", c.stored);
    profile.WriteProfileInt(kSection, u"GridAbstractUnits", c.stored);
    DesignerSettings s;
    LoadDesignerSettings(s, profile);
    EXPECT_EQ(s.GridAbsoluteUnits, c.absoluteIndex);
    EXPECT_EQ(s.GridAbstractUnits, c.abstractIndex);
    SaveDesignerSettings(s, profile);
    // The fallback of -1 differs from every expected code, so a key that was not written cannot
    // pass for one that was. The cast lets the unsigned result compare with the int field.
    EXPECT_EQ(int(profile.GetProfileInt(kSection, u"GridAbsoluteUnits", -1)), c.absoluteWritten);
    EXPECT_EQ(int(profile.GetProfileInt(kSection, u"GridAbstractUnits", -1)), c.abstractWritten);
  }
  // A unit index outside the lists is written as 0.
  DesignerSettings odd;
  odd.GridAbsoluteUnits = 5;
  odd.GridAbstractUnits = -1;
  SaveDesignerSettings(odd, profile);
  // An absent key would give the unsigned form of -1, so 0u proves that a 0 was really stored. By
  // the last case above, that 0 would load as absolute index 0 and abstract index 1.
  EXPECT_EQ(profile.GetProfileInt(kSection, u"GridAbsoluteUnits", -1), 0u);
  EXPECT_EQ(profile.GetProfileInt(kSection, u"GridAbstractUnits", -1), 0u);
}

TEST_F(DesignerSettingsTest, NumbersAreOneDecimalTextAndNonNumbersReadZero) {
  DesignerSettings s;
  s.NudgeAbsoluteX = 0.25;  // an exact tie: rounded to even
  s.NudgeAbsoluteY = 0.35;  // single precision lies below the tie
  s.NudgeAbstractX = 2.0;
  // 1.25 is exact in binary, so it is a true tie as well, and the even digit wins: 1.2, not 1.3.
  s.GridAbsoluteSpacing = 1.25f;
  SaveDesignerSettings(s, profile);
  EXPECT_EQ(profile.GetProfileStringU(kSection, u"NudgeAbsoluteX"), u"0.2");
  EXPECT_EQ(profile.GetProfileStringU(kSection, u"NudgeAbsoluteY"), u"0.3");
  EXPECT_EQ(profile.GetProfileStringU(kSection, u"NudgeAbstractX"), u"2.0");
  EXPECT_EQ(profile.GetProfileStringU(kSection, u"GridAbsoluteSpacing"), u"1.2");
  DesignerSettings back;
  LoadDesignerSettings(back, profile);
  // Saving loses precision: 0.25 became the text 0.2, and that is what the next load returns.
  EXPECT_DOUBLE_EQ(back.NudgeAbsoluteX, 0.2);
  EXPECT_EQ(back.GridAbsoluteSpacing, 1.2f);

  // Text without a leading number gives 0, not the default of 1.0, which is kept for an absent
  // key.
  profile.WriteProfileString(kSection, u"GridAbsoluteSpacing", u"wide");
  // The leading blank is skipped and reading stops at the first letter, so this gives 1.5.
  profile.WriteProfileString(kSection, u"NudgeAbstractY", u" 1.5mm");
  // The stored 4 is not kept as it stands: the load turns it into 1.
  profile.WriteProfileInt(kSection, u"NudgeAbsoluteUnits", 4);
  LoadDesignerSettings(back, profile);
  EXPECT_EQ(back.GridAbsoluteSpacing, 0.0f);
  EXPECT_DOUBLE_EQ(back.NudgeAbstractY, 1.5);
  EXPECT_EQ(back.NudgeAbsoluteUnits, 1);
}

TEST_F(DesignerSettingsTest, ValuesSurviveARestart) {
  DesignerSettings s;
  // Every value differs from its default, so a field left out of the save or the load shows up.
  // The fractions have a single decimal, since 12.5 survives the one-decimal text and 12.55 would
  // not.
  s.ShowRulers = false;
  s.ShowCutMarks = false;
  s.ShowGrid = true;
  s.SnapToGrid = false;
  s.GridAbstractAuto = false;
  s.GridAbstractUnits = DesignerSettings::AbstractUnitsPercent;
  s.GridAbstractSpacing = 12.5f;
  s.GridAbstractSubdivisions = 5;
  s.GridAbsoluteAuto = false;
  s.GridAbsoluteUnits = DesignerSettings::AbsoluteUnitsCentimetres;
  s.GridAbsoluteSpacing = 0.5f;
  s.GridAbsoluteSubdivisions = 3;
  s.NudgeAbstractX = 0.5;
  s.NudgeAbstractY = 1.5;
  s.NudgeAbsoluteUnits = 1;
  s.NudgeAbsoluteX = 2.5;
  s.NudgeAbsoluteY = 0.5;
  // The overloads without a settings argument work on the shared object that GetDesignerSettings
  // returns, so the values have to be placed there first.
  GetDesignerSettings() = s;
  SaveDesignerSettings(profile);
  // This plays the restart. Without it the shared object would still hold the saved values, and a
  // load that did nothing would pass.
  GetDesignerSettings() = DesignerSettings();
  LoadDesignerSettings(profile);
  const DesignerSettings& r = GetDesignerSettings();
  EXPECT_EQ(r.ShowRulers, s.ShowRulers);
  EXPECT_EQ(r.ShowCutMarks, s.ShowCutMarks);
  EXPECT_EQ(r.ShowGrid, s.ShowGrid);
  EXPECT_EQ(r.SnapToGrid, s.SnapToGrid);
  EXPECT_EQ(r.GridAbstractAuto, s.GridAbstractAuto);
  EXPECT_EQ(r.GridAbstractUnits, s.GridAbstractUnits);
  EXPECT_EQ(r.GridAbstractSpacing, s.GridAbstractSpacing);
  EXPECT_EQ(r.GridAbstractSubdivisions, s.GridAbstractSubdivisions);
  EXPECT_EQ(r.GridAbsoluteAuto, s.GridAbsoluteAuto);
  EXPECT_EQ(r.GridAbsoluteUnits, s.GridAbsoluteUnits);
  EXPECT_EQ(r.GridAbsoluteSpacing, s.GridAbsoluteSpacing);
  EXPECT_EQ(r.GridAbsoluteSubdivisions, s.GridAbsoluteSubdivisions);
  EXPECT_DOUBLE_EQ(r.NudgeAbstractX, s.NudgeAbstractX);
  EXPECT_DOUBLE_EQ(r.NudgeAbstractY, s.NudgeAbstractY);
  EXPECT_EQ(r.NudgeAbsoluteUnits, s.NudgeAbsoluteUnits);
  EXPECT_DOUBLE_EQ(r.NudgeAbsoluteX, s.NudgeAbsoluteX);
  EXPECT_DOUBLE_EQ(r.NudgeAbsoluteY, s.NudgeAbsoluteY);
  // The shared object outlives this test, so the defaults are put back for whatever runs next in
  // the process.
  GetDesignerSettings() = DesignerSettings();
}

}  // namespace
