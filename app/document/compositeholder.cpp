/*
 * Reads and writes a composite in one of two layouts. ReadComposite takes the schema word and
 * hands it to the legacy or the versioned reader; WriteComposite picks the layout from the fields
 * that are set, and the chosen writer then settles the schema number. The legacy layout describes
 * the base version alone, while the versioned one lists the base followed by the extra versions.
 * Each writer must keep the field order of its reader, as nothing in the data names the fields.
 */
#include "document/compositeholder.h"

#include "core/archive.h"
#include "core/storedkey.h"

namespace {

bool RowImageEmpty(const CCompositeRowImage& row) {
  return row.pose.IsEmpty() && row.view.IsEmpty() && row.group.IsEmpty();
}

bool HasRowImages(const CComposite& version) {
  return !RowImageEmpty(version.TopRowImage) || !RowImageEmpty(version.BottomRowImage);
}

bool HasViews(const CComposite& version) {
  return !version.Image.second.IsEmpty() || !version.MainImage.second.IsEmpty();
}

bool HasOverlap(const CComposite& version) {
  // Written as a negated equality so that NaN counts as an overlap and is stored, while -0.0
  // counts as none.
  return !(version.OverlapX == 0.0) || !(version.OverlapY == 0.0);
}

Archive& ReadCompositeItems(Archive& ar, CItemsSet& items) {
  // The items carry a schema word of their own, apart from the composite's; only its high byte is
  // checked.
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  items = CItemsSet();
  return ReadItemsSet(ar, items);
}

Archive& WriteCompositeItems(Archive& ar, const CItemsSet& items) {
  ar.WriteSchema(0x0100);
  return WriteItemsSet(ar, items);
}

void ReadLegacy(Archive& ar, WORD schema, CCompositeHolder& composite) {
  // Schemas are matched exactly: 0x150 is refused here although it lies within the legacy range.
  if (schema != 0x100 && schema != 0x200 && schema != 0x300 && schema != 0x400 && schema != 0x500 &&
      schema != 0x600)
    throw Archive::BadSchema(__FILE__, __LINE__);
  CComposite& version = composite.Versions.base;
  composite.Versions.ClearVersions();
  ar.ReadString(composite.Description);
  ReadCompositeItems(ar, composite.Items);
  ReadCompositeSettings(ar, version.Settings);
  ReadCompositeDesigns(ar, version);
  LONG reserved = 0;
  ar.ReadDword(reserved);
  composite.Reserved = reserved;
  ar.ReadWord(version.RowOptions);
  ReadDetailValues(ar, composite.Details);
  // From here on each schema adds to the one before it. A field is cleared before its test, so
  // reading an older form into a used holder leaves no old value in it.
  composite.Key.Empty();
  if (schema >= 0x200) ar.ReadString(composite.Key);
  version.Image.first.Empty();
  if (schema >= 0x300) ar.ReadString(version.Image.first);
  version.OverlapX = version.OverlapY = 0.0;
  if (schema >= 0x400) ar.ReadQword(version.OverlapX).ReadQword(version.OverlapY);
  version.MainImage.first.Empty();
  if (schema >= 0x500) ar.ReadString(version.MainImage.first);
  composite.SubType.Empty();
  if (schema >= 0x600) ar.ReadString(composite.SubType);
}

void ReadVersioned(Archive& ar, WORD schema, CCompositeHolder& composite, const CString& page) {
  if (schema != 0x700 && schema != 0x800 && schema != 0x900) throw Archive::BadSchema(__FILE__, __LINE__);
  LONG reserved = 0;
  ar.ReadString(composite.Key)
      .ReadDword(reserved)
      .ReadString(composite.Description)
      .ReadString(composite.SubType);
  composite.Reserved = reserved;
  LONG count = 0;
  ar.ReadDword(count);
  composite.Versions.ClearVersions();
  // Negative counts, and the largest one whose successor wraps, hold no entry.
  const int64_t entries = int64_t(count) + 1;
  if (count >= 0 && count != 0x7FFFFFFF) {
    // The stored count covers the extra versions only. With a count of 2, three entries are read:
    // the base, then the extras at places 0 and 1.
    for (int64_t i = 0; i < entries; ++i) {
      CComposite version;
      ReadCompositeVersionEntry(ar, schema, version);
      if (i == 0)
        composite.Versions.base = version;
      else
        composite.Versions.AddVersion(CompositeVersionKey(page, int(i - 1)), version);
    }
  }
  ReadCompositeItems(ar, composite.Items);
}

// The legacy form cannot hold these; writing it would drop them.
bool NeedsVersionedForm(const CCompositeHolder& composite) {
  const CComposite& version = composite.Versions.base;
  return !composite.Versions.versions.isEmpty() || HasViews(version) || HasRowImages(version) ||
         !version.Code.IsEmpty() || !version.Description.IsEmpty() || version.ExcludeOnline;
}

void WriteLegacy(Archive& ar, const CCompositeHolder& composite) {
  const CComposite& version = composite.Versions.base;
  // Tested from the highest schema down, because a schema also stores what the lower ones do. With
  // an overlap but no sub-type or main image the result is 0x400, and the key and image name are
  // written even if empty. The ROW_GROUP_TYPE bit alone also raises the schema to 0x400, although
  // RowOptions is written in all of them.
  WORD schema = 0x100;
  if (!composite.SubType.IsEmpty())
    schema = 0x600;
  else if (!version.MainImage.first.IsEmpty())
    schema = 0x500;
  else if ((version.RowOptions & CComposite::ROW_GROUP_TYPE) || HasOverlap(version))
    schema = 0x400;
  else if (!version.Image.first.IsEmpty())
    schema = 0x300;
  else if (!composite.Key.IsEmpty())
    schema = 0x200;
  ar.WriteSchema(schema);
  ar.WriteString(composite.Description);
  WriteCompositeItems(ar, composite.Items);
  WriteCompositeSettings(ar, version.Settings);
  WriteCompositeDesigns(ar, version);
  ar.WriteLong(composite.Reserved);
  ar.WriteWord(version.RowOptions);
  WriteDetailValues(ar, composite.Details);
  if (schema >= 0x200) ar.WriteString(composite.Key);
  if (schema >= 0x300) ar.WriteString(version.Image.first);
  if (schema >= 0x400) ar.WriteDouble(version.OverlapX).WriteDouble(version.OverlapY);
  if (schema >= 0x500) ar.WriteString(version.MainImage.first);
  if (schema >= 0x600) ar.WriteString(composite.SubType);
}

void WriteVersioned(Archive& ar, const CCompositeHolder& composite) {
  const CCompositeVersions& versions = composite.Versions;
  std::vector<CComposite> entries{versions.base};
  // Extra versions follow the base in the order of the container. Their keys are not stored, so
  // this order decides which derived key each one gets when read back.
  for (const auto& entry : versions.versions) entries.push_back(versions.GetVersion(entry.first));
  WORD schema = 0x700;
  for (const CComposite& version : entries) {
    if (HasRowImages(version)) {
      // No higher schema exists, so the search can stop. After 0x800 it must go on, since a later
      // version may have row images. All entries share the result: one extra version with a view
      // puts the base in 0x800 as well.
      schema = 0x900;
      break;
    }
    if (HasViews(version)) schema = 0x800;
  }
  ar.WriteSchema(schema);
  ar.WriteString(composite.Key).WriteLong(composite.Reserved);
  ar.WriteString(composite.Description).WriteString(composite.SubType);
  // The base is always in the list, so this is never negative; it is 0 without extra versions.
  ar.WriteLong(LONG(entries.size() - 1));
  for (const CComposite& version : entries) WriteCompositeVersionEntry(ar, schema, version);
  WriteCompositeItems(ar, composite.Items);
}

}  // namespace

CString CompositeVersionKey(const CString& page, int place) {
  const std::u16string_view id = page.View();
  std::vector<BYTE> bytes;
  bytes.reserve(id.size() * 2);
  // Each UTF-16 unit gives its low byte first, whatever the machine's byte order: "A" becomes 41
  // 00. Another order would derive other keys, and saved version keys would no longer match.
  for (char16_t unit : id) {
    bytes.push_back(BYTE(unit));
    bytes.push_back(BYTE(unit >> 8));
  }
  return DeriveStoredKey(int32_t(place), bytes);
}

Archive& ReadComposite(Archive& ar, CCompositeHolder& composite) {
  // With no id, keys depend on the place alone, so the first extra versions of two composites read
  // this way share a key.
  return ReadComposite(ar, composite, CString());
}

Archive& ReadComposite(Archive& ar, CCompositeHolder& composite, const CString& page) {
  // Both layouts begin with this word, so it is read once here and passed on; the readers must not
  // read it again.
  const WORD schema = ar.ReadSchema();
  if (schema > 0x600)
    ReadVersioned(ar, schema, composite, page);
  else
    ReadLegacy(ar, schema, composite);
  return ar;
}

Archive& WriteComposite(Archive& ar, const CCompositeHolder& composite) {
  if (NeedsVersionedForm(composite))
    WriteVersioned(ar, composite);
  else
    WriteLegacy(ar, composite);
  return ar;
}
