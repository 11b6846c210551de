/*
 * Lists font families through fontconfig and reports them to a GDI-style callback.
 * EnumFontFamiliesExW first folds the listed faces into one FamilyFaces per family name: Classify
 * reads a face's format, weight and slant and has FreeType look for symbol fonts, then AddCharSets
 * adds the character sets found. The callbacks start only after the fontconfig set is freed, once
 * per family and matching set. The configurations and the FreeType handle are shared between calls
 * and kept for the life of the process.
 */
#include "afx/fontenum.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "afx/qtbridge.h"

namespace {

// Serves both for a single face while it is classified and for the whole family. In a family entry
// the kind fields come from one deciding face, while charSets gathers what its faces cover.
struct FamilyFaces {
  std::string name;
  DWORD fontType = 0;
  DWORD ntmFlags = 0;
  bool symbol = false;
  std::vector<BYTE> charSets;
  bool weightNormal = false;
  bool italic = false;
};

// One configuration per FONTCONFIG_FILE, so a test can point the enumeration at its own fonts
// after the process read the system's.
FcConfig* EnumerationConfig() {
  static std::mutex guard;
  static std::map<std::string, FcConfig*> configs;
  const char* file = std::getenv("FONTCONFIG_FILE");
  const std::string key = file ? file : "";
  std::lock_guard<std::mutex> lock(guard);
  auto it = configs.find(key);
  if (it != configs.end()) return it->second;
  // The loader reads FONTCONFIG_FILE itself, so the result belongs to the key taken above. A
  // failed load is stored as null too, and later calls with that key get null again without a
  // retry.
  FcConfig* config = FcInitLoadConfigAndFonts();
  configs.emplace(key, config);
  return config;
}

// Whether the glyph that a character map gives a letter is named as some other glyph: a face of
// pictures that puts them on the letters' codes (as the PostScript symbol and dingbat faces do)
// while claiming the letters themselves.
bool LetterNamedOtherwise(FT_Face face, FT_ULong letter) {
  // Without glyph names, a glyph for the letter or a readable name nothing can be concluded, and
  // the answer is false.
  if (!FT_HAS_GLYPH_NAMES(face)) return false;
  const FT_UInt glyph = FT_Get_Char_Index(face, letter);
  char name[64] = {};
  if (glyph == 0 || FT_Get_Glyph_Name(face, glyph, name, sizeof name) != 0 || !name[0]) return false;
  char plain[2] = {char(letter), 0};
  char unicode[8];
  // For 'A' (0x41) this gives uni0041, which with its terminator fills the 8 characters exactly.
  // Both this form and the plain A count as the letter's own name.
  std::snprintf(unicode, sizeof unicode, "uni%04lX", letter);
  return std::strcmp(name, plain) != 0 && std::strcmp(name, unicode) != 0;
}

// A face of symbols rather than letters: one with only the symbol character map, one that calls
// itself pictorial, or one whose letters are other glyphs.
bool IsSymbolFace(const char* file, int index) {
  // Made once on first use. If FreeType cannot start, the handle stays null and no face is taken
  // for a symbol face.
  static FT_Library library = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) made = nullptr;
    return made;
  }();
  if (!library) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(library, file, index, &face) != 0) return false;
  bool symbol = false, unicode = false;
  for (int i = 0; i < face->num_charmaps; ++i) {
    if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) symbol = true;
    // Only a Unicode map under platform 3 (Windows) outweighs a symbol map.
    if (face->charmaps[i]->encoding == FT_ENCODING_UNICODE && face->charmaps[i]->platform_id == 3)
      unicode = true;
  }
  constexpr FT_Byte kPictorial = 5;
  // The table belongs to the face, so it must be read before FT_Done_Face; it is null for fonts
  // without one.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Both letters must carry foreign names, so one oddly named glyph does not make a symbol face.
  const bool pictures = (symbol && !unicode) || (os2 && os2->panose[0] == kPictorial) ||
                        (LetterNamedOtherwise(face, 'A') && LetterNamedOtherwise(face, 'a'));
  FT_Done_Face(face);
  return pictures;
}

// Fills a fresh FamilyFaces from one face. A property the pattern lacks leaves its default in
// place: regular weight, roman slant, index 0.
void Classify(FcPattern* font, FamilyFaces& family) {
  FcChar8* format = nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  FcPatternGetString(font, FC_FONTFORMAT, 0, &format);
  FcPatternGetString(font, FC_FILE, 0, &file);
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  const std::string kind = format ? (const char*)format : "";
  std::string extension;
  if (file) {
    const char* dot = std::strrchr((const char*)file, '.');
    if (dot) extension = dot + 1;
    for (char& c : extension) c = char(std::tolower((unsigned char)c));
  }
  if (kind == "TrueType") {
    family.fontType = TRUETYPE_FONTTYPE;
    if (extension == "otf") family.ntmFlags |= NTM_TT_OPENTYPE;
  } else if (kind == "CFF") {
    // CFF and Type 1 faces keep fontType 0 and are told apart by these flags alone.
    family.ntmFlags |= NTM_PS_OPENTYPE;
  } else if (kind == "Type 1") {
    family.ntmFlags |= NTM_TYPE1;
  } else if (kind == "BDF" || kind == "PCF" || kind == "Windows FNT") {
    family.fontType = RASTER_FONTTYPE;
  }
  // Needs fontType from the branches above, since bitmap fonts are not opened.
  if (file && family.fontType != RASTER_FONTTYPE) family.symbol = IsSymbolFace((const char*)file, index);
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(font, FC_SLANT, 0, &slant);
  // Medium and lighter weights count as normal here, so a light upright face can also decide the
  // family's kind.
  family.weightNormal = weight <= FC_WEIGHT_MEDIUM;
  family.italic = slant != FC_SLANT_ROMAN;
}

// Called for each named face with the family's entry, so it looks at the entry's symbol flag, not
// the face's own. A symbol family therefore ends with SYMBOL_CHARSET alone.
void AddCharSets(FcPattern* font, FamilyFaces& family) {
  if (family.symbol) {
    family.charSets = {SYMBOL_CHARSET};
    return;
  }
  FcCharSet* chars = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !chars ||
      FcCharSetCount(chars) == 0) {
    // A font whose map fontconfig could not read (bitmap fonts often) counts as Western.
    if (family.charSets.empty()) family.charSets.push_back(ANSI_CHARSET);
    return;
  }
  // A script counts as covered by a letter that only it uses.
  static const std::pair<BYTE, FcChar32> kProbes[] = {{ANSI_CHARSET, 0x00E9},    {EASTEUROPE_CHARSET, 0x0141},
                                                      {RUSSIAN_CHARSET, 0x0416}, {GREEK_CHARSET, 0x03A9},
                                                      {TURKISH_CHARSET, 0x011F}, {BALTIC_CHARSET, 0x0112}};
  for (const auto& [set, probe] : kProbes) {
    if (!FcCharSetHasChar(chars, probe)) continue;
    bool known = false;
    // Several faces of a family usually cover the same scripts; without this check a set would be
    // reported once per face.
    for (BYTE have : family.charSets) known = known || have == set;
    if (!known) family.charSets.push_back(set);
  }
  // A font of plain Latin letters only still serves the Western set.
  if (family.charSets.empty() && FcCharSetHasChar(chars, 'A')) family.charSets.push_back(ANSI_CHARSET);
}

void CopyName(WCHAR* target, size_t size, const QString& name) {
  // Leaves room for the terminator that the zero fill provides: a 40-character name keeps 31
  // characters in the 32-character face name and all 40 in the full name.
  const QString cut = name.left(int(size) - 1);
  std::memset(target, 0, size * sizeof(WCHAR));
  std::memcpy(target, cut.utf16(), size_t(cut.size()) * sizeof(WCHAR));
}

}  // namespace

int EnumFontFamiliesExW(HDC, const LOGFONTW* request, FONTENUMPROCW proc, LPARAM lParam, DWORD) {
  if (!proc) return 0;
  FcConfig* config = EnumerationConfig();
  if (!config) return 0;
  const BYTE wantedSet = request ? request->lfCharSet : BYTE(DEFAULT_CHARSET);
  const QString wantedFace =
      request && request->lfFaceName[0] ? afx::ToQString(request->lfFaceName) : QString();

  FcPattern* pattern = FcPatternCreate();
  // The listed patterns carry only the properties named here, so whatever Classify or AddCharSets
  // reads must be in this list.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_FONTFORMAT, FC_CHARSET, FC_WEIGHT,
                                          FC_SLANT, (char*)nullptr);
  FcFontSet* fonts = FcFontList(config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (!fonts) return 0;

  // Families in the order fontconfig lists them; the regular face decides the family's kind.
  std::vector<FamilyFaces> families;
  // Holds indexes rather than pointers, because families moves its elements as it grows.
  std::map<std::string, size_t> byName;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* name = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &name) != FcResultMatch || !name) continue;
    const std::string family = (const char*)name;
    // For a new name the stored index is the slot that the push_back below fills; for a known one
    // emplace changes nothing.
    auto [it, added] = byName.emplace(family, families.size());
    if (added) {
      families.push_back(FamilyFaces{});
      families.back().name = family;
    }
    FamilyFaces& entry = families[it->second];
    FamilyFaces face;
    Classify(font, face);
    // The first face sets the kind until the first normal-weight upright one replaces it. With
    // Bold, Regular and Light listed in that order, Regular replaces Bold and Light changes
    // nothing.
    if (added || (face.weightNormal && !face.italic && !(entry.weightNormal && !entry.italic))) {
      entry.fontType = face.fontType;
      entry.ntmFlags = face.ntmFlags;
      entry.symbol = face.symbol;
      entry.weightNormal = face.weightNormal;
      entry.italic = face.italic;
      if (face.symbol) entry.charSets.clear();
    }
    AddCharSets(font, entry);
  }
  FcFontSetDestroy(fonts);

  // Stays 1 when no family or set matches, so only a callback's own zero or an early failure
  // returns 0.
  int result = 1;
  for (const FamilyFaces& family : families) {
    const QString name = QString::fromUtf8(family.name.c_str());
    if (!wantedFace.isEmpty() && name.compare(wantedFace, Qt::CaseInsensitive) != 0) continue;
    for (BYTE set : family.charSets) {
      if (wantedSet != DEFAULT_CHARSET && wantedSet != set) continue;
      ENUMLOGFONTEXW font{};
      // Sizes and weight are the same fixed values for every family; only names, set, type and
      // flags vary.
      font.elfLogFont.lfHeight = 16;
      font.elfLogFont.lfWeight = 400;
      font.elfLogFont.lfCharSet = set;
      font.elfLogFont.lfOutPrecision = family.fontType == TRUETYPE_FONTTYPE ? 3 : 1;
      font.elfLogFont.lfPitchAndFamily = family.fontType == TRUETYPE_FONTTYPE ? 4 : 0;
      CopyName(font.elfLogFont.lfFaceName, 32, name);
      CopyName(font.elfFullName, 64, name);
      CopyName(font.elfStyle, 32, QStringLiteral("Regular"));
      NEWTEXTMETRICEXW metrics{};
      metrics.ntmTm.tmHeight = 16;
      metrics.ntmTm.tmWeight = 400;
      metrics.ntmTm.tmCharSet = set;
      metrics.ntmTm.ntmFlags = family.ntmFlags | NTM_REGULAR;
      metrics.ntmTm.ntmSizeEM = 2048;
      // elfLogFont is the first member, so the callback can cast its pointer back to the full
      // ENUMLOGFONTEXW. Both structures are locals, valid only during the call.
      result = proc(&font.elfLogFont, reinterpret_cast<const TEXTMETRIC*>(&metrics), family.fontType, lParam);
      if (result == 0) return 0;
    }
  }
  return result;
}
