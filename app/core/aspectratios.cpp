/*
 * Copies, resets, loads and stores a set of aspect ratios with its trim and head-guide settings.
 * The stored form is a schema word whose high byte is the version, a count, the ratios, then a
 * trim section from version 2 and a head-guide section from version 3. Writer and reader walk the
 * same fields in the same order, so a change to one needs the same change in the other.
 */
#include "core/aspectratios.h"

#include "core/archive.h"
#include "registry/profile.h"

namespace {

bool TrimAtDefaults(const CAspectRatios& r) { return !r.trimOn && r.trimX == 1 && r.trimY == 1; }

// Exact float comparison works because these are the same literals as the class defaults and
// floats are stored as their own bytes, so a default survives saving and loading unchanged.
bool HeadGuidesAtDefaults(const CAspectRatios& r) {
  return !r.headGuidesOn && r.headGuideCentre == 0.5f && r.headGuideTop == 0.08f &&
         r.headGuideBottom == 0.82f && r.headGuideX == 2 && r.headGuideY == 3;
}

// Accepts any low byte; line is the caller's, so the error points at the section that failed.
void ReadSectionSchema(Archive& ar, int line) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, line);
}

}  // namespace

CAspectRatios::CAspectRatios(const CAspectRatios& other) { *this = other; }

CAspectRatios& CAspectRatios::operator=(const CAspectRatios& other) {
  if (this == &other) return *this;
  // The set owns its ratios through unique_ptr, so each one is cloned; the old ones stay until
  // every clone exists.
  std::vector<std::unique_ptr<CAspectRatio>> copies;
  for (const auto& r : other.ratios) copies.push_back(std::make_unique<CAspectRatio>(*r));
  ratios = std::move(copies);
  trimOn = other.trimOn;
  trimX = other.trimX;
  trimY = other.trimY;
  headGuidesOn = other.headGuidesOn;
  headGuideCentre = other.headGuideCentre;
  headGuideTop = other.headGuideTop;
  headGuideBottom = other.headGuideBottom;
  headGuideX = other.headGuideX;
  headGuideY = other.headGuideY;
  return *this;
}

void CAspectRatios::Add(const CAspectRatio& ratio) {
  ratios.push_back(std::make_unique<CAspectRatio>(ratio));
}

void CAspectRatios::Reset() { *this = CAspectRatios(); }

bool CAspectRatios::LoadFromProfile() {
  LPBYTE data = nullptr;
  UINT bytes = 0;
  AfxProfile().GetProfileBinary(u"General", u"AspectRatios", &data, &bytes);
  // Owns the buffer before parsing starts, so it is freed on every way out.
  std::unique_ptr<BYTE[]> owner(data);
  if (data && bytes > 0) {
    try {
      ArchiveMemory ar(data, int(bytes));
      ReadAspectRatios(ar, *this);
    } catch (...) {
      return false;
    }
    return true;
  }
  const struct {
    const char16_t* description;
    int32_t x, y;
    COLORREF colour;
  } builtIn[] = {{u"4:5", 4, 5, 0x0000FF}, {u"5:7", 5, 7, 0x00FFFF}, {u"2:3", 2, 3, 0x40FF00}};
  for (const auto& b : builtIn) {
    CAspectRatio ratio(false);
    ratio.description = b.description;
    ratio.x = b.x;
    ratio.y = b.y;
    ratio.colour = b.colour;
    Add(ratio);
  }
  return true;
}

Archive& ReadAspectRatios(Archive& ar, CAspectRatios& set) {
  const WORD schema = ar.ReadSchema();
  const int version = HIBYTE(schema);
  if (version < 1 || version > 3) throw Archive::BadSchema(__FILE__, __LINE__);
  // Comes after the version check, so an unknown version leaves the set as it was; settings that
  // an older version lacks keep these defaults.
  set.Reset();
  DWORD count;
  ar.ReadDword(count);
  for (DWORD i = 0; i < count; ++i) {
    auto ratio = std::make_unique<CAspectRatio>(false);
    ReadSectionSchema(ar, __LINE__);
    ReadObjectID(ar, ratio->key);
    ar.ReadString(ratio->description);
    ar.ReadDword(ratio->x).ReadDword(ratio->y).ReadDword(ratio->colour).ReadByte(ratio->on);
    set.ratios.push_back(std::move(ratio));
  }
  if (version >= 2) {
    ReadSectionSchema(ar, __LINE__);
    ar.ReadByte(set.trimOn).ReadDword(set.trimX).ReadDword(set.trimY);
  }
  if (version >= 3) {
    ReadSectionSchema(ar, __LINE__);
    ar.ReadByte(set.headGuidesOn)
        .ReadDword(set.headGuideCentre)
        .ReadDword(set.headGuideTop)
        .ReadDword(set.headGuideBottom)
        .ReadDword(set.headGuideX)
        .ReadDword(set.headGuideY);
  }
  return ar;
}

Archive& WriteAspectRatios(Archive& ar, const CAspectRatios& set) {
  // Versions are cumulative: changed head guides give 3 even with trim at its defaults, and the
  // trim section is then written too, because the reader expects it from 2 up. Changing only trimX
  // to 4 gives 2.
  const int version = !HeadGuidesAtDefaults(set) ? 3 : !TrimAtDefaults(set) ? 2 : 1;
  ar.WriteSchema(WORD(version << 8)).WriteDword(DWORD(set.ratios.size()));
  for (const auto& r : set.ratios) {
    ar.WriteSchema(0x0100);
    WriteObjectID(ar, r->key);
    ar.WriteString(r->description).WriteLong(r->x).WriteLong(r->y).WriteDword(r->colour).WriteBool(r->on);
  }
  if (version >= 2) ar.WriteSchema(0x0100).WriteBool(set.trimOn).WriteLong(set.trimX).WriteLong(set.trimY);
  if (version >= 3) {
    ar.WriteSchema(0x0100)
        .WriteBool(set.headGuidesOn)
        .WriteFloat(set.headGuideCentre)
        .WriteFloat(set.headGuideTop)
        .WriteFloat(set.headGuideBottom)
        .WriteLong(set.headGuideX)
        .WriteLong(set.headGuideY);
  }
  return ar;
}
