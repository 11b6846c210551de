/*
 * Holds the design editor's preferences as one shared set and moves them to and from the "Designer
 * Settings" section of the profile. The Load and Save overloads without a settings argument pass
 * the shared set to the overloads that go field by field. Flags and whole numbers are stored as
 * integers, spacings and nudge steps as text. Load and Save must agree on key names and on the
 * unit codes, which are not the enum values. The metric source stands apart from the set and is
 * not stored.
 */
#include "editor/designersettings.h"

#include <cctype>
#include <charconv>
#include <string>
#include <utility>

#include "win32/cstring.h"

namespace {

constexpr const char16_t* kSection = u"Designer Settings";

// A missing key keeps the value already in force; a stored number other than 0 counts as true.
bool ReadBool(const CWinAppProfile& profile, LPCWSTR key, bool inForce) {
  return profile.GetProfileInt(kSection, key, inForce ? 1 : 0) != 0;
}

void WriteBool(CWinAppProfile& profile, LPCWSTR key, bool value) {
  profile.WriteProfileInt(kSection, key, value ? 1 : 0);
}

// As the C library reads a number: leading blanks skipped, the longest number at the start,
// 0 when there is none. Not the locale's: the stored form always has a point.
double TextToNumber(const std::u16string& text) {
  std::string narrow;
  // A character beyond ASCII turns into '?', which ends the number: "1.5" followed by one still
  // gives 1.5.
  for (char16_t c : text) narrow += c < 0x80 ? char(c) : '?';
  size_t start = 0;
  while (start < narrow.size() && std::isspace((unsigned char)narrow[start])) ++start;
  // from_chars accepts a leading minus but no plus, so the plus is stepped over here.
  if (start < narrow.size() && narrow[start] == '+') ++start;
  double value = 0;
  const auto result = std::from_chars(narrow.data() + start, narrow.data() + narrow.size(), value);
  // The error code is also set for a number too large for a double, which therefore reads as 0 as
  // well.
  return result.ec == std::errc() ? value : 0.0;
}

double ReadNumber(const CWinAppProfile& profile, LPCWSTR key, LPCWSTR defaultText) {
  return TextToNumber(profile.GetProfileStringU(kSection, key, defaultText));
}

void WriteNumber(CWinAppProfile& profile, LPCWSTR key, float value) {
  CString text;
  // One decimal is kept, which also drops float noise: 0.1f widens to 0.100000001 and is stored as
  // "0.1".
  text.Format(u"%.1f", double(value));
  profile.WriteProfileString(kSection, key, text);
}

}  // namespace

// The static is built on the first call, so a source can be set even while other files' globals
// are still being initialised.
std::function<bool()>& MetricSource() {
  static std::function<bool()> source;
  return source;
}

void SetDesignerMetricSource(std::function<bool()> source) { MetricSource() = std::move(source); }

// Calling an empty std::function throws, hence the test before the call.
bool DesignerUsesMetricUnits() { return MetricSource() && MetricSource()(); }

DesignerSettings& GetDesignerSettings() {
  static DesignerSettings settings;
  return settings;
}

void LoadDesignerSettings(const CWinAppProfile& profile) {
  LoadDesignerSettings(GetDesignerSettings(), profile);
}

void SaveDesignerSettings(CWinAppProfile& profile) { SaveDesignerSettings(GetDesignerSettings(), profile); }

void LoadDesignerSettings(DesignerSettings& s, const CWinAppProfile& profile) {
  s.ShowRulers = ReadBool(profile, u"ShowRulers", s.ShowRulers);
  s.ShowCutMarks = ReadBool(profile, u"ShowCutMarks", s.ShowCutMarks);
  s.ShowGrid = ReadBool(profile, u"ShowGrid", s.ShowGrid);
  s.SnapToGrid = ReadBool(profile, u"SnapToGrid", s.SnapToGrid);
  s.GridAbstractAuto = ReadBool(profile, u"GridAbstractAuto", s.GridAbstractAuto);
  // Stored 1 means units and other numbers mean percent; a missing key reads as 1.
  s.GridAbstractUnits = profile.GetProfileInt(kSection, u"GridAbstractUnits", 1) == 1
                            ? DesignerSettings::AbstractUnitsUnits
                            : DesignerSettings::AbstractUnitsPercent;
  s.GridAbstractSpacing = float(ReadNumber(profile, u"GridAbstractSpacing", u"1"));
  s.GridAbstractSubdivisions =
      int(profile.GetProfileInt(kSection, u"GridAbstractSubdivisions", s.GridAbstractSubdivisions));
  s.GridAbsoluteAuto = ReadBool(profile, u"GridAbsoluteAuto", s.GridAbsoluteAuto);
  // The stored code is the enum value plus one, so 2 is centimetres (1). An unknown code falls
  // back to inches.
  switch (profile.GetProfileInt(kSection, u"GridAbsoluteUnits", 1)) {
    case 2:
      s.GridAbsoluteUnits = DesignerSettings::AbsoluteUnitsCentimetres;
      break;
    case 3:
      s.GridAbsoluteUnits = DesignerSettings::AbsoluteUnitsPercent;
      break;
    default:
      s.GridAbsoluteUnits = DesignerSettings::AbsoluteUnitsInches;
      break;
  }
  s.GridAbsoluteSpacing = float(ReadNumber(profile, u"GridAbsoluteSpacing", u"1"));
  s.GridAbsoluteSubdivisions =
      int(profile.GetProfileInt(kSection, u"GridAbsoluteSubdivisions", s.GridAbsoluteSubdivisions));
  s.NudgeAbstractX = ReadNumber(profile, u"NudgeAbstractX", u"0.1");
  s.NudgeAbstractY = ReadNumber(profile, u"NudgeAbstractY", u"0.1");
  s.NudgeAbsoluteUnits = profile.GetProfileInt(kSection, u"NudgeAbsoluteUnits", 0) != 0 ? 1 : 0;
  s.NudgeAbsoluteX = ReadNumber(profile, u"NudgeAbsoluteX", u"0.1");
  s.NudgeAbsoluteY = ReadNumber(profile, u"NudgeAbsoluteY", u"0.1");
}

void SaveDesignerSettings(const DesignerSettings& s, CWinAppProfile& profile) {
  WriteBool(profile, u"ShowRulers", s.ShowRulers);
  WriteBool(profile, u"ShowCutMarks", s.ShowCutMarks);
  WriteBool(profile, u"ShowGrid", s.ShowGrid);
  WriteBool(profile, u"SnapToGrid", s.SnapToGrid);
  WriteBool(profile, u"GridAbstractAuto", s.GridAbstractAuto);
  int abstractCode = 0;
  if (s.GridAbstractUnits == DesignerSettings::AbstractUnitsUnits)
    abstractCode = 1;
  else if (s.GridAbstractUnits == DesignerSettings::AbstractUnitsPercent)
    abstractCode = 2;
  profile.WriteProfileInt(kSection, u"GridAbstractUnits", abstractCode);
  WriteNumber(profile, u"GridAbstractSpacing", s.GridAbstractSpacing);
  profile.WriteProfileInt(kSection, u"GridAbstractSubdivisions", s.GridAbstractSubdivisions);
  WriteBool(profile, u"GridAbsoluteAuto", s.GridAbsoluteAuto);
  // Units 0 to 2 are stored as 1 to 3. A value outside that range is stored as 0, which loads as
  // inches.
  const int absoluteCode = s.GridAbsoluteUnits >= 0 && s.GridAbsoluteUnits <= 2 ? s.GridAbsoluteUnits + 1 : 0;
  profile.WriteProfileInt(kSection, u"GridAbsoluteUnits", absoluteCode);
  WriteNumber(profile, u"GridAbsoluteSpacing", s.GridAbsoluteSpacing);
  profile.WriteProfileInt(kSection, u"GridAbsoluteSubdivisions", s.GridAbsoluteSubdivisions);
  WriteNumber(profile, u"NudgeAbstractX", float(s.NudgeAbstractX));
  WriteNumber(profile, u"NudgeAbstractY", float(s.NudgeAbstractY));
  profile.WriteProfileInt(kSection, u"NudgeAbsoluteUnits", s.NudgeAbsoluteUnits);
  WriteNumber(profile, u"NudgeAbsoluteX", float(s.NudgeAbsoluteX));
  WriteNumber(profile, u"NudgeAbsoluteY", float(s.NudgeAbsoluteY));
}
