/*
 * Compares chroma keys and moves them to and from an archive. The high byte of the schema word
 * picks the stored form: 1 holds the parametric settings, 2 a profile name, 3 a profile name and
 * two area lists. The lists travel as text, made by FormatChromaAreas and taken apart by
 * ParseChromaAreas.
 */
#include "document/chromakey.h"

#include <cstdlib>
#include <string>

#include "core/archive.h"

bool CChromaKey::IsDefault() const {
  if (Mode == 1) return Profile.IsEmpty();
  // Compares every setting that counts outside mode 1, so a key that is merely switched on is not
  // default.
  return *this == CChromaKey();
}

bool CChromaKey::operator==(const CChromaKey& other) const {
  if (On != other.On || Mode != other.Mode || Opaque != other.Opaque || Garbage != other.Garbage)
    return false;
  if (Mode == 1) return Profile == other.Profile;
  // Every other mode keys by the parametric settings, so they decide.
  return Param1 == other.Param1 && Param2 == other.Param2 && Param3 == other.Param3 &&
         Param4 == other.Param4 && Param5 == other.Param5 && Param6 == other.Param6;
}

CStringA FormatChromaAreas(const std::vector<CChromaKeyRegion>& areas) {
  std::string text;
  for (const CChromaKeyRegion& a : areas)
    for (int32_t v : a) text += " " + std::to_string(v);
  return CStringA(text);
}

std::vector<CChromaKeyRegion> ParseChromaAreas(const CStringA& text) {
  std::vector<std::string> tokens;
  const std::string& s = text.GetStdString();
  size_t i = 0;
  auto isSeparator = [](char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; };
  while (i < s.size()) {
    while (i < s.size() && isSeparator(s[i])) ++i;
    size_t end = i;
    while (end < s.size() && !isSeparator(s[end])) ++end;
    if (end > i) tokens.push_back(s.substr(i, end - i));
    i = end;
  }
  std::vector<CChromaKeyRegion> areas;
  // Leftover numbers are dropped: "1 10 20 30 40 0 6" gives one area and ignores the last two.
  // Text that is not a number counts as 0.
  for (size_t t = 0; t + 5 <= tokens.size(); t += 5) {
    CChromaKeyRegion area;
    for (size_t k = 0; k < 5; ++k) area[k] = int32_t(std::strtol(tokens[t + k].c_str(), nullptr, 10));
    if (area[0] > 1) break;
    areas.push_back(area);
  }
  return areas;
}

// Fields that the stored form lacks keep what the key held on entry, so pass a fresh key to get
// defaults for them.
Archive& ReadChromaKey(Archive& ar, CChromaKey& key) {
  const int major = HIBYTE(ar.ReadSchema());
  switch (major) {
    case 1:
      key.Mode = 0;
      ar.ReadByte(key.On);
      ar.ReadDword(key.Param1);
      ar.ReadWord(key.Param2);
      ar.ReadWord(key.Param3);
      ar.ReadWord(key.Param4);
      ar.ReadDword(key.Param5);
      ar.ReadDword(key.Param6);
      break;
    case 2:
    case 3:
      key.Mode = 1;
      ar.ReadByte(key.On);
      ar.ReadNarrowString(key.Profile);
      if (major == 3) {
        CStringA text;
        ar.ReadNarrowString(text);
        key.Opaque = ParseChromaAreas(text);
        ar.ReadNarrowString(text);
        key.Garbage = ParseChromaAreas(text);
      }
      break;
    default:
      throw Archive::BadSchema(__FILE__, __LINE__);
  }
  return ar;
}

Archive& WriteChromaKey(Archive& ar, const CChromaKey& key) {
  // Tested before the mode, since neither of the other two forms has room for areas.
  if (!key.Opaque.empty() || !key.Garbage.empty()) {
    ar.WriteSchema(0x0300);
    ar.WriteBool(key.On);
    ar.WriteNarrowString(key.Profile);
    ar.WriteNarrowString(FormatChromaAreas(key.Opaque));
    return ar.WriteNarrowString(FormatChromaAreas(key.Garbage));
  }
  if (key.Mode == 1) {
    ar.WriteSchema(0x0200);
    ar.WriteBool(key.On);
    return ar.WriteNarrowString(key.Profile);
  }
  ar.WriteSchema(0x0100);
  ar.WriteBool(key.On);
  ar.WriteLong(key.Param1);
  // The casts keep all sixteen bits: -1 is stored as 0xFFFF.
  ar.WriteWord(WORD(key.Param2));
  ar.WriteWord(WORD(key.Param3));
  ar.WriteWord(WORD(key.Param4));
  ar.WriteFloat(key.Param5);
  return ar.WriteFloat(key.Param6);
}
