/*
 * Compares composite settings, looks up versions and moves them through the archive. A version
 * entry nests two sub-records, the designs and the sort and unmatched settings, each with a schema
 * word of its own, while the layout of the entry itself follows the schema passed in by the
 * caller. Readers take the fields in the order the writers put them, so a change to one side needs
 * the same change on the other. CCompositeVersions keeps settings both in an ordered list and in a
 * map by key, and AddVersion and ClearVersions change the two together.
 */
#include "designs/composite.h"

#include "core/archive.h"
#include "core/objectid.h"
#include "core/objectssort.h"

CCompositeSettings::CCompositeSettings() { sort.keys[0].Type = 1; }

Archive& ReadCompositeSettings(Archive& ar, CCompositeSettings& settings) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ReadObjectsSort(ar, settings.sort);
  return ar.ReadDword(settings.UnmatchedWhat).ReadByte(settings.UnmatchedGetCopy);
}

Archive& WriteCompositeSettings(Archive& ar, const CCompositeSettings& settings) {
  ar.WriteSchema(0x0100);
  WriteObjectsSort(ar, settings.sort);
  return ar.WriteLong(settings.UnmatchedWhat).WriteBool(settings.UnmatchedGetCopy);
}

CComposite::CComposite(const CString& code, const CString& description, const CCompositeImage& image,
                       const CCompositeImage& mainImage, const CCompositeRowImage& topRowImage,
                       const CCompositeRowImage& bottomRowImage, bool excludeOnline)
    : Code(code),
      Description(description),
      Image(image),
      MainImage(mainImage),
      ExcludeOnline(excludeOnline),
      TopRowImage(topRowImage),
      BottomRowImage(bottomRowImage) {}

namespace {

bool RowImageEmpty(const CCompositeRowImage& row) {
  return row.pose.IsEmpty() && row.view.IsEmpty() && row.group.IsEmpty();
}

// CComposite keeps object IDs as text; the writer converts them back through CObjectID.
Archive& ReadObjectIDText(Archive& ar, CString& text) {
  CObjectID id;
  ReadObjectID(ar, id);
  text = id;
  return ar;
}

}  // namespace

bool CComposite::DesignsEqual(const CComposite& other) const {
  return PageLayout == other.PageLayout && PageResize == other.PageResize &&
         BlockLayout == other.BlockLayout && MainBlockLayout == other.MainBlockLayout &&
         BoardLayout == other.BoardLayout && BoardPlace == other.BoardPlace && Options == other.Options &&
         PlaceHead == other.PlaceHead && PlaceFeet == other.PlaceFeet &&
         RandomizeMaxX == other.RandomizeMaxX && RandomizeMaxY == other.RandomizeMaxY;
}

bool CComposite::HasSettings() const {
  // Built once; comparing with a default object keeps this test in step with the class, except for
  // RowOptions and the overlaps, whose defaults are repeated below.
  static const CComposite defaults;
  return !Code.IsEmpty() || !Description.IsEmpty() || !Image.first.IsEmpty() || !Image.second.IsEmpty() ||
         !MainImage.first.IsEmpty() || !MainImage.second.IsEmpty() || ExcludeOnline ||
         !(Settings == defaults.Settings) || !DesignsEqual(defaults) || RowOptions != 1 ||
         !(OverlapX == 0.0) || !(OverlapY == 0.0) || !RowImageEmpty(TopRowImage) ||
         !RowImageEmpty(BottomRowImage);
}

CComposite CCompositeVersions::GetVersion(const CString& key) const {
  if (key.IsEmpty()) return base;
  return map.value(key, CComposite());
}

CString CCompositeVersions::FindKeyByCode(const CString& code) const {
  if (code.IsEmpty()) return CString();
  // Walks the list rather than the map, because the map is sorted by key and would lose the stored
  // order when two versions share a code.
  for (const auto& entry : versions)
    if (map.value(entry.first, CComposite()).Code.CompareNoCase(code) == 0) return entry.first;
  return CString();
}

void CCompositeVersions::AddVersion(const CString& key, const CComposite& version) {
  map.insert(key, version);
  // The map holds a key once, but the list may hold it several times. Adding "A" twice leaves two
  // list entries and one map entry, all with the second settings.
  for (auto& entry : versions)
    if (entry.first == key) entry.second = version;
  versions.append(qMakePair(key, version));
}

// The base settings stay.
void CCompositeVersions::ClearVersions() {
  versions.clear();
  map.clear();
}

Archive& ReadCompositeDesigns(Archive& ar, CComposite& version) {
  const int major = HIBYTE(ar.ReadSchema());
  if (major < 1 || major > 3) throw Archive::BadSchema(__FILE__, __LINE__);
  ReadObjectIDText(ar, version.PageLayout);
  ReadObjectIDText(ar, version.BlockLayout);
  ReadObjectIDText(ar, version.MainBlockLayout);
  ReadObjectIDText(ar, version.BoardLayout);
  LONG boardPlace = 0;
  DWORD options = 0;
  ar.ReadDword(boardPlace).ReadDword(options);
  version.BoardPlace = boardPlace;
  version.Options = options;
  // Fields that the older schemas lack are reset first, so a version object that is reused does
  // not keep earlier values.
  version.PageResize.Empty();
  if (major >= 2) ar.ReadString(version.PageResize);
  version.PlaceHead = version.PlaceFeet = version.RandomizeMaxX = version.RandomizeMaxY = 0.0;
  if (major >= 3)
    ar.ReadQword(version.PlaceHead)
        .ReadQword(version.PlaceFeet)
        .ReadQword(version.RandomizeMaxX)
        .ReadQword(version.RandomizeMaxY);
  return ar;
}

Archive& WriteCompositeDesigns(Archive& ar, const CComposite& version) {
  // Picks the lowest schema for the data: RANDOMIZE or RELATIVE_HEIGHTS gives 0x0300, otherwise a
  // PageResize text gives 0x0200. The four doubles are written only under those two options;
  // without them the reader sets zeros.
  WORD schema = 0x0100;
  if (version.Options & (CComposite::RELATIVE_HEIGHTS | CComposite::RANDOMIZE))
    schema = 0x0300;
  else if (!version.PageResize.IsEmpty())
    schema = 0x0200;
  ar.WriteSchema(schema);
  WriteObjectID(ar, CObjectID(version.PageLayout));
  WriteObjectID(ar, CObjectID(version.BlockLayout));
  WriteObjectID(ar, CObjectID(version.MainBlockLayout));
  WriteObjectID(ar, CObjectID(version.BoardLayout));
  ar.WriteLong(version.BoardPlace).WriteDword(version.Options);
  if (schema >= 0x0200) ar.WriteString(version.PageResize);
  if (schema >= 0x0300)
    ar.WriteDouble(version.PlaceHead)
        .WriteDouble(version.PlaceFeet)
        .WriteDouble(version.RandomizeMaxX)
        .WriteDouble(version.RandomizeMaxY);
  return ar;
}

Archive& ReadCompositeVersionEntry(Archive& ar, WORD schema, CComposite& version) {
  version = CComposite();
  // The entry starts with a number and a text that are read just to get past them; the writer puts
  // 0 and an empty string there.
  LONG ignoredNumber = 0;
  CString ignoredText;
  ar.ReadDword(ignoredNumber).ReadString(ignoredText);
  ar.ReadString(version.Code).ReadString(version.Description);
  ar.ReadString(version.Image.first).ReadString(version.MainImage.first);
  ar.ReadByte(version.ExcludeOnline);
  ReadCompositeDesigns(ar, version);
  ar.ReadWord(version.RowOptions);
  ar.ReadQword(version.OverlapX).ReadQword(version.OverlapY);
  ReadCompositeSettings(ar, version.Settings);
  // The views come after the settings, not beside their poses, because they exist only from schema
  // 0x800 on; older entries keep the empty default.
  if (schema >= 0x800) ar.ReadString(version.Image.second).ReadString(version.MainImage.second);
  if (schema >= 0x900) {
    for (CCompositeRowImage* row : {&version.TopRowImage, &version.BottomRowImage})
      ar.ReadString(row->pose).ReadString(row->view).ReadString(row->group);
  }
  return ar;
}

// The schema must be the one later given to the reader, since the entry does not store it. With
// 0x700 the image views and row images are left out, and RandomizeSeed is not written under any
// schema.
Archive& WriteCompositeVersionEntry(Archive& ar, WORD schema, const CComposite& version) {
  ar.WriteLong(0).WriteString(CString());
  ar.WriteString(version.Code).WriteString(version.Description);
  ar.WriteString(version.Image.first).WriteString(version.MainImage.first);
  ar.WriteBool(version.ExcludeOnline);
  WriteCompositeDesigns(ar, version);
  ar.WriteWord(version.RowOptions);
  ar.WriteDouble(version.OverlapX).WriteDouble(version.OverlapY);
  WriteCompositeSettings(ar, version.Settings);
  if (schema >= 0x800) ar.WriteString(version.Image.second).WriteString(version.MainImage.second);
  if (schema >= 0x900) {
    for (const CCompositeRowImage* row : {&version.TopRowImage, &version.BottomRowImage})
      ar.WriteString(row->pose).WriteString(row->view).WriteString(row->group);
  }
  return ar;
}
