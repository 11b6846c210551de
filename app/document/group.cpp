/*
 * Finds and adds the versions of a group page and stores the whole record. Versions live in a map
 * by number, while VersionOrder holds their sequence; number 0 is kept for the main version, which
 * is in neither. Writing first picks a schema word from the filled fields, and that word alone
 * decides the layout that both reader and writer follow.
 */
#include "document/group.h"

#include <stdexcept>

#include "core/archive.h"

CGroupPageVersion CGroupRecord::GetVersion(int32_t number) const {
  if (number == 0) return MainVersion;
  auto it = Versions.find(number);
  return it == Versions.end() ? CGroupPageVersion() : it->second;
}

CGroupPageVersion CGroupRecord::GetVersionAt(int position) const {
  // Positions count only the added versions: with an order of 1, 2, position 0 gives version 1,
  // not the main one.
  if (position < 0 || size_t(position) >= VersionOrder.size())
    throw std::out_of_range("invalid version position");
  return GetVersion(VersionOrder[size_t(position)]);
}

int32_t CGroupRecord::AddVersion(const CGroupPageVersion& version) {
  // Incremented before use, so a new record's first version gets 1 and never collides with the
  // main version's 0.
  const int32_t number = ++LastVersionNumber;
  Versions[number] = version;
  VersionOrder.push_back(number);
  return number;
}

int32_t CGroupRecord::FindVersionByCode(const CString& code) const {
  if (code.IsEmpty()) return 0;
  // The first match in page order wins. The main version's code is not looked at, so 0 always
  // means that nothing was found.
  for (int32_t number : VersionOrder) {
    auto it = Versions.find(number);
    if (it != Versions.end() && it->second.Code.CompareNoCase(code) == 0) return number;
  }
  return 0;
}

WORD GroupRecordSchema(const CGroupRecord& r) {
  // Tested from the newest layout down, since a newer one also carries the older fields. A
  // Description without added versions gives 0x0500, and a version count of 0 is then written.
  if (!r.Description.IsEmpty() || !r.SubType.IsEmpty()) return 0x0500;
  if (!r.VersionOrder.empty()) return 0x0400;
  if (!r.Key.IsEmpty()) return 0x0300;
  if (!r.Copies.IsDefault()) return 0x0200;
  return 0x0100;
}

namespace {

bool ReadFlagWord(Archive& ar) {
  DWORD value = 0;
  // Only the lowest bit counts: 3 reads as true, 2 as false.
  ar.ReadDword(value);
  return (value & 1) != 0;
}

}  // namespace

Archive& ReadGroupRecord(Archive& ar, CGroupRecord& r) {
  const WORD word = ar.ReadSchema();
  // The low byte must be 0 because whole words are compared below; 0x0501 would miss the test for
  // 0x0500 and leave its two strings unread.
  if (LOBYTE(word) != 0 || HIBYTE(word) < 1 || HIBYTE(word) > 5) throw Archive::BadSchema(__FILE__, __LINE__);
  if (word == 0x0500) {
    ar.ReadString(r.Description);
    ar.ReadString(r.SubType);
  } else {
    r.Description.Empty();
    r.SubType.Empty();
  }
  // Up to 0x0300 the name format comes first and the page layout sits between the names and the
  // number. From 0x0400 the main version's fields stand together after the details, followed by
  // the added versions.
  if (word <= 0x0300) {
    ar.ReadString(r.MainVersion.NameFormat);
    ReadGroupImages(ar, r.Images);
    ReadGroupNames(ar, r.Names);
    ReadObjectID(ar, r.MainVersion.PageLayout);
    ar.ReadDword(r.Number);
    ReadDetailValues(ar, r.Details);
  } else {
    ReadGroupImages(ar, r.Images);
    ReadGroupNames(ar, r.Names);
    ar.ReadDword(r.Number);
    ReadDetailValues(ar, r.Details);
    r.MainVersion.Code.Empty();
    r.MainVersion.Description.Empty();
    ar.ReadString(r.MainVersion.NameFormat);
    ReadObjectID(ar, r.MainVersion.PageLayout);
    r.MainVersion.ExcludeOnline = ReadFlagWord(ar);
    r.VersionOrder.clear();
    r.Versions.clear();
    LONG count = 0;
    ar.ReadDword(count);
    for (LONG i = 0; i < count; ++i) {
      CGroupPageVersion version;
      ar.ReadString(version.Code);
      ar.ReadString(version.Description);
      ar.ReadString(version.NameFormat);
      ReadObjectID(ar, version.PageLayout);
      version.ExcludeOnline = ReadFlagWord(ar);
      // Numbers are not stored, only the sequence: versions 2 and 5 come back into a new record as
      // 1 and 2.
      r.AddVersion(version);
    }
  }
  if (word >= 0x0200)
    ReadGroupCopies(ar, r.Copies);
  else
    r.Copies = CGroupCopies();
  if (word >= 0x0300)
    ar.ReadString(r.Key);
  else
    r.Key.Empty();
  return ar;
}

Archive& WriteGroupRecord(Archive& ar, const CGroupRecord& r) {
  const WORD word = GroupRecordSchema(r);
  ar.WriteSchema(word);
  if (word == 0x0500) {
    ar.WriteString(r.Description);
    ar.WriteString(r.SubType);
  }
  if (word <= 0x0300) {
    ar.WriteString(r.MainVersion.NameFormat);
    WriteGroupImages(ar, r.Images);
    WriteGroupNames(ar, r.Names);
    WriteObjectID(ar, r.MainVersion.PageLayout);
    ar.WriteLong(r.Number);
    WriteDetailValues(ar, r.Details);
  } else {
    WriteGroupImages(ar, r.Images);
    WriteGroupNames(ar, r.Names);
    ar.WriteLong(r.Number);
    WriteDetailValues(ar, r.Details);
    ar.WriteString(r.MainVersion.NameFormat);
    WriteObjectID(ar, r.MainVersion.PageLayout);
    ar.WriteDword(r.MainVersion.ExcludeOnline ? 1 : 0);
    ar.WriteDword(DWORD(r.VersionOrder.size()));
    for (int32_t number : r.VersionOrder) {
      // A number missing from the map yields an empty version, so the entries still agree with the
      // count written above.
      const CGroupPageVersion version = r.GetVersion(number);
      ar.WriteString(version.Code);
      ar.WriteString(version.Description);
      ar.WriteString(version.NameFormat);
      WriteObjectID(ar, version.PageLayout);
      ar.WriteDword(version.ExcludeOnline ? 1 : 0);
    }
  }
  if (word >= 0x0200) WriteGroupCopies(ar, r.Copies);
  if (word >= 0x0300) ar.WriteString(r.Key);
  return ar;
}
