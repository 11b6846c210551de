// The family and family-set operations of the job file, answered from the in-memory lists and
// link tables; each change raises its events and then marks the job modified.
#include <algorithm>

#include "core/myexception.h"
#include "document/details.h"
#include "document/detailstext.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/subjectevents.h"

namespace vojfamilies {

// Copies the text ids in the order given, turning each one into an object id; the family-set list
// and the label search both hand their results out through it.
CIdList FamilyIdList(const std::vector<CString>& texts) { return CIdList(texts.begin(), texts.end()); }

}  // namespace vojfamilies

// ----- family sets ---------------------------------------------------------------------------

CIdList CTheDocumentVOJ::GetFamilySets() { return vojfamilies::FamilyIdList(familySets.GetIDs()); }

// The id and key are generated here, and AddFamilySet does the storing, the event and the modified
// mark, so a set made by name and one passed in as a record take the same path.
CObjectID CTheDocumentVOJ::AddFamilySetNamed(const CString& name) {
  FamilySetRecord record;
  record.ID = NewObjectKeyString2();
  record.Key = MakeRandomCode();
  record.Name = name;
  return AddFamilySet(record);
}

// The record is stored before the event is fired, so a listener that looks up the new id already
// finds it. The other changes keep the same order: data first, events next, modified mark last.
CObjectID CTheDocumentVOJ::AddFamilySet(const FamilySetRecord& record) {
  familySets.Add(record);
  Fire(AddFamilySetEvent(record.ID));
  SetModified();
  return record.ID;
}

void CTheDocumentVOJ::RemoveFamilySet(const CString& set) {
  familySets.Remove(set);
  Fire(RemoveFamilySetEvent(set));
  SetModified();
}

void CTheDocumentVOJ::RenameFamilySet(const CString& set, const CString& name) {
  // A set that is not there is not made by renaming it.
  if (!familySets.GetMap().count(CObjectID(set))) THROW_MY_EXCEPTION(E_INVALIDARG);
  // Get is used here as a copy: the name is changed on it and Add puts it back under the same ID,
  // so the set's key and other fields carry over.
  FamilySetRecord record = familySets.Get(set);
  record.Name = name;
  familySets.Add(record);
  Fire(RenameFamilySetEvent(set));
  SetModified();
}

CString CTheDocumentVOJ::GetFamilySetName(const CString& set) { return familySets.Get(set).Name; }
FamilySetRecord CTheDocumentVOJ::GetFamilySetRecord(const CString& set) { return familySets.Get(set); }

// Gives the set a fresh random key and returns it; the old key is overwritten. An unknown id is
// rejected first, because the Add below would otherwise store a record under it.
CString CTheDocumentVOJ::SetFamilySetKey(const CString& set) {
  if (!familySets.GetMap().count(CObjectID(set))) THROW_MY_EXCEPTION(E_INVALIDARG);
  FamilySetRecord record = familySets.Get(set);
  record.Key = MakeRandomCode();
  familySets.Add(record);
  SetModified();
  return record.Key;
}

CString CTheDocumentVOJ::GetFamilySetKey(const CString& set) { return familySets.Get(set).Key; }

// Searches the keys of family sets, not of families; FindFamilyByKey does the latter. An empty key
// gives an empty id without a search.
CObjectID CTheDocumentVOJ::FindFamilyByKey2(const CString& key) {
  return key.IsEmpty() ? CObjectID() : CObjectID(familySets.FindByKey(key));
}

// ----- families ----------------------------------------------------------------------------

CObjectID CTheDocumentVOJ::AddFamilyWithDetails(const CString& set, const CString& folder,
                                                const CString& name, const CDetailValues& values) {
  FamilyRecord record;
  record.ID = NewObjectKeyString2();
  record.Key = MakeRandomCode();
  record.Name = name;
  record.Details = values;
  return AddFamily(record, set, folder);
}

// Stores the family and then ties it to its set and its folder. Two similarly named links are
// filled: familyFolder holds the family's one set, while familyHome holds its one folder. The
// many-to-many table familyFolders is not touched here.
CObjectID CTheDocumentVOJ::AddFamily(const FamilyRecord& record, const CString& set, const CString& folder) {
  FamilyRecord added = record;
  families.Insert(added);
  // The id is read from the local copy after Insert has had it, so the links and the event use the
  // id as it stands after insertion.
  const CObjectID id = added.ID;
  familyFolder.SetLink(id, CObjectID(set));
  familyHome.SetLink(id, CObjectID(folder));
  Fire(AddFamilyEvent(id));
  Fire(FamilyEvent());
  SetModified();
  return id;
}

// Takes the family out of each table that refers to it before any event is fired, so listeners see
// no half-removed family.
void CTheDocumentVOJ::RemoveFamily(const CString& family) {
  families.Get(family);  // an unknown id fails before any link changes
  const CObjectID id(family);
  familyFolder.RemoveKey(id);
  // In familySubjects the subject is the key and the family the value, so GetKeys lists the
  // members and each link is removed as (subject, family).
  for (const CObjectID& subject : familySubjects.GetKeys(id)) familySubjects.RemoveLink(subject, id);
  subjectAttributes.RemoveFamily(family);
  families.Remove(family);
  // Folder links and match entries that still named the family would point at nothing.
  familyFolders.Remove(id);
  familyHome.RemoveKey(id);
  // The match entries themselves stay in the table. Each is only detached: its kind and object id
  // are emptied and the primary bit is masked out, while its other flags keep their values.
  for (const CObjectID& m : GetObjectMatches(MATCH_FAMILY, family)) {
    CMatchRecord r = matchTable.Lookup(m);
    r.Kind = MATCH_NONE;
    r.ObjectID.Empty();
    r.Flags &= ~CMatchRecord::IsPrimary;
    matchTable.Update(m, r);
  }
  // The unique-id index still holds the removed id, so it is emptied and marked for rebuilding at
  // the next search.
  familyUniqueIds.clear();
  familyUniqueIdsStale = true;
  Fire(RemoveFamilyEvent(family));
  Fire(FamilyEvent());
  SetModified();
}

void CTheDocumentVOJ::MoveFamily(const CString& family, const CString& set) {
  // Called only for its failure on an unknown id, so that no link is made for a family that does
  // not exist.
  families.Get(family);
  const CObjectID old = familyFolder.GetLink(family);
  // Moving a family to the set it is already in raises no event and leaves the job unmodified. The
  // old set is read before SetLink overwrites it, because the move event carries both.
  if (old == CObjectID(set)) return;
  familyFolder.SetLink(family, CObjectID(set));
  Fire(MoveFamilyEvent(family, old, set));
  Fire(FamilyEvent());
  SetModified();
}

void CTheDocumentVOJ::AddFamilyFolder(const CString& family, const CString& folder) {
  if (folder.IsEmpty()) return;
  // The check keeps a pair from being linked twice. The events and the modified mark follow even
  // when the link was already there.
  if (!familyFolders.HasLink(CObjectID(family), CObjectID(folder))) familyFolders.Add(family, folder);
  Fire(FamilyAddFolderEvent(family, folder));
  Fire(FamilyFolderEvent(family, folder));
  Fire(FamilyEvent());
  Fire(FolderEvent());
  SetModified();
}

bool CTheDocumentVOJ::HasFamilyFolders(const CString& family, const CString& folder) {
  return familyFolders.HasLink(CObjectID(family), CObjectID(folder));
}

void CTheDocumentVOJ::RemoveFamilyFolder(const CString& family, const CString& folder) {
  if (folder.IsEmpty()) return;
  familyFolders.RemoveLink(family, folder);
  // The folder may also be the family's home. Then that link goes too, but a home in another
  // folder stays: with home F1, removing F2 leaves F1 in place.
  if (familyHome.GetLink(family) == CObjectID(folder)) familyHome.RemoveKey(family);
  Fire(FamilyRemoveFolderEvent(family, folder));
  Fire(FamilyFolderEvent(family, folder));
  Fire(FamilyEvent());
  Fire(FolderEvent());
  SetModified();
}

CIdList CTheDocumentVOJ::GetFamilyFolders(const CString& family) { return familyFolders.GetValues(family); }

CIdList CTheDocumentVOJ::GetAllFamilies() {
  CIdList ids;
  for (const FamilyRecord& r : families.GetRecords()) ids.push_back(r.ID);
  return ids;
}

// An empty set id asks for the families that belong to no set; any other id is answered from the
// link table.
CIdList CTheDocumentVOJ::GetFamiliesInSet(const CString& set) {
  if (!set.IsEmpty()) return familyFolder.GetMany(set);
  // Families without a set, in list order whether or not a link was ever made for them, so the
  // answer is the same before and after the job is saved and reopened.
  CIdList ids;
  for (const CFamilyRecord& r : families.GetRecords())
    if (familyFolder.GetLink(r.ID).IsEmpty()) ids.push_back(r.ID);
  return ids;
}
// Looks only at the home link, so a family that is tied to the folder just through familyFolders
// is not listed.
CIdList CTheDocumentVOJ::GetFamiliesInFolder(const CString& folder) { return familyHome.GetMany(folder); }

CIdList CTheDocumentVOJ::GetFamiliesWithoutFolder() {
  CIdList ids;
  for (const FamilyRecord& r : families.GetRecords())
    if (!HasFamilyFolder(r.ID)) ids.push_back(r.ID);
  return ids;
}

CObjectID CTheDocumentVOJ::GetFamilySet(const CString& family) { return familyFolder.GetLink(family); }
FamilyRecord CTheDocumentVOJ::GetFamilyRecord(const CString& family) { return families.Get(family); }

CStringA CTheDocumentVOJ::GetFamilyGID(const CString& family) {
  FamilyRecord& r = families.Get(family);
  return CObjectID::GetDigestKey(r.ID, r.GID);
}

CObjectID CTheDocumentVOJ::FindFamilyByGID(const CStringA& gid) { return families.FindByGID(gid); }

// Returns the existing key unchanged, with no event, and makes one only when the family has none.
// SetFamilyKey, by contrast, replaces the key each time.
CString CTheDocumentVOJ::EnsureFamilyKey(const CString& family) {
  const CString current = families.Get(family).Key;
  if (!current.IsEmpty()) return current;
  const CString key = MakeRandomCode();
  families.SetKey(family, key);
  Fire(ChangeFamilyEvent(family));
  SetModified();
  return key;
}

CString CTheDocumentVOJ::SetFamilyKey(const CString& family) {
  families.Get(family);
  const CString key = MakeRandomCode();
  families.SetKey(family, key);
  Fire(ChangeFamilyEvent(family));
  SetModified();
  return key;
}

CString CTheDocumentVOJ::GetFamilyKey(const CString& family) { return families.Get(family).Key; }

// Families can have an empty key until EnsureFamilyKey fills it, so an empty search text is
// answered with an empty id instead of being matched against them.
CObjectID CTheDocumentVOJ::FindFamilyByKey(const CString& key) {
  return key.IsEmpty() ? CObjectID() : CObjectID(families.FindByKey(key));
}

CString CTheDocumentVOJ::GetFamilyLabel(const CString& family) { return families.Get(family).Label; }

CIdList CTheDocumentVOJ::FindFamiliesByLabel(const CString& label) {
  return vojfamilies::FamilyIdList(families.FindByLabel(label));
}

CString CTheDocumentVOJ::GetFamilyName(const CString& family) { return families.Get(family).Name; }
CDetailValues CTheDocumentVOJ::GetFamilyDetails(const CString& family) {
  return families.Get(family).Details;
}

_variant_t CTheDocumentVOJ::GetFamilyExtra(const CString& family, const CString& field) {
  return _variant_t(families.Get(family).Details.GetValue(field));
}

void CTheDocumentVOJ::RenameFamily(const CString& family, const CString& name) {
  families.SetName(family, name);
  Fire(RenameFamilyEvent(family));
  Fire(FamilyEvent());
  SetModified();
}

// The text is stored as the family's key, so GetFamilyKey returns it afterwards; the events then
// report the change.
void CTheDocumentVOJ::NotifyFamilyChanged(const CString& family, const CString& text) {
  families.SetKey(family, text);
  Fire(ChangeFamilyEvent(family));
  Fire(FamilyEvent());
  SetModified();
}

void CTheDocumentVOJ::SetFamilyLabels(const CString& family, const CString& label) {
  families.SetLabel(family, label);
  Fire(ChangeFamilyEvent(family));
  Fire(FamilyEvent());
  SetModified();
}

void CTheDocumentVOJ::SetFamilyDetails(const CString& family, const CDetailValues& values) {
  // Get returns a reference to the stored record, so this writes into the list directly, and the
  // list's own modified flag has to be set by hand on the next line.
  families.Get(family).Details = values;
  families.m_modified = 1;
  // A changed unique-id value must be found by the next search.
  familyUniqueIds.clear();
  familyUniqueIdsStale = true;
  Fire(ChangeFamilyEvent(family));
  SetModified();
}

void CTheDocumentVOJ::SetFamilyExtra(const CString& family, const CString& field, const VARIANT& value) {
  FamilyRecord& r = families.Get(family);
  // Setting a field to the value it already has ends here, without events and without discarding
  // the unique-id index.
  if (_variant_t(r.Details.GetValue(field)) == _variant_t(value)) return;
  // An empty variant means the field is to be taken out of the details, not stored with an empty
  // value.
  if (value.vt == VT_EMPTY)
    r.Details.Remove(field);
  else
    r.Details.SetValue(field, value);
  families.m_modified = 1;
  familyUniqueIds.clear();
  familyUniqueIdsStale = true;
  Fire(ChangeFamilyEvent(family));
  SetModified();
}

CTagSet CTheDocumentVOJ::GetFamilyTags(const CString& family) {
  return SplitTabTags(families.Get(family).Tags);
}

// The record keeps the tags as one joined text, which GetFamilyTags splits again, so both must use
// the matching pair of helpers.
void CTheDocumentVOJ::SetFamilyTags(const CString& family, const CTagSet& tags) {
  families.Get(family).Tags = JoinTabTags(tags);
  families.m_modified = 1;
  Fire(FamilyTagsEvent(family));
  Fire(FamilyEvent());
  SetModified();
}

// ----- members -------------------------------------------------------------------------------

CIdList CTheDocumentVOJ::GetFamilyMembers(const CString& family) { return familySubjects.GetKeys(family); }

// Adding a member twice leaves one link, though the events are still raised.
void CTheDocumentVOJ::AddFamilyMember(const CString& family, const CString& subject) {
  if (!familySubjects.HasLink(CObjectID(subject), CObjectID(family))) familySubjects.Add(subject, family);
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
  SetModified();
}

void CTheDocumentVOJ::RemoveFamilyMember(const CString& family, const CString& subject) {
  familySubjects.RemoveLink(subject, family);
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
  SetModified();
}

FamilyMemberInfo CTheDocumentVOJ::GetFamilyMemberInfo(const CString& family, const CString& subject) {
  return subjectAttributes.Get(family, subject);
}

// Stores the member's sort order and responsibility, and keeps at most one responsible member when
// responsibility is being given.
void CTheDocumentVOJ::SetFamilyMemberOrder(const CString& family, const CString& subject,
                                           const FamilyMemberInfo& info) {
  subjectAttributes.Set(family, subject, info.SortOrder, info.Responsibility);
  // With members A, B and C at orders 1, 2 and 3, making B responsible rewrites A and C as not
  // responsible but leaves their orders 1 and 3. Passing false changes only the named member, so a
  // family may end up with nobody responsible.
  if (info.Responsibility) {
    for (const CObjectID& member : GetFamilyMembers(family)) {
      if (member == CObjectID(subject)) continue;
      const FamilyMemberInfo other = subjectAttributes.Get(family, member);
      subjectAttributes.Set(family, member, other.SortOrder, false);
    }
  }
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
  SetModified();
}

CIdList CTheDocumentVOJ::GetItemFamilies(const CString& subject) { return familySubjects.GetValues(subject); }

// Lists the subject's families that lie in one set, sorted by name.
CIdList CTheDocumentVOJ::GetItemFamiliesInSet(const CString& subject, const CString& set) {
  std::vector<std::pair<CString, CObjectID>> named;
  for (const CObjectID& family : GetItemFamilies(subject))
    if (GetFamilySet(family) == CObjectID(set)) named.emplace_back(GetFamilyName(family) + family, family);
  // The id is appended to the name so that families with equal names still come out in a fixed
  // order. The comparison is by UTF-16 code unit, not by language rules: "Zoo" sorts before
  // "apple", since Z is 0x5A and a is 0x61.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
    return std::u16string_view(a.first.GetString()) < std::u16string_view(b.first.GetString());
  });
  CIdList ids;
  for (const auto& entry : named) ids.push_back(entry.second);
  return ids;
}

// Replaces the home folder, or clears it when the folder is empty. The links in familyFolders are
// left alone.
void CTheDocumentVOJ::SetFamilyFolder(const CString& family, const CString& folder) {
  families.Get(family);
  if (folder.IsEmpty())
    familyHome.RemoveKey(family);
  else
    familyHome.SetLink(family, folder);
  Fire(FamilyFolderEvent(family, folder));
  SetModified();
}

// This and the next three queries all start from GetFamilyMatchedImages, so they judge the same
// list of images.
bool CTheDocumentVOJ::HasFamilyFilledMatch(const CString& family) {
  return HasFilledMatchOf(GetFamilyMatchedImages(family));
}
CMatchSummary CTheDocumentVOJ::GetFamilyMatchSummary(const CString& family) {
  return MatchSummaryOf(GetFamilyMatchedImages(family));
}
CObjectID CTheDocumentVOJ::GetFamilyImage(const CString& family) {
  return PrimaryImageOf(GetFamilyMatchedImages(family));
}
CIdList CTheDocumentVOJ::GetFamilyImages(const CString& family) {
  return ImagesOf(GetFamilyMatchedImages(family));
}
void CTheDocumentVOJ::ClearFamilyPrimaryImages(const CString& family) {
  ClearPrimaryImagesOf(MATCH_FAMILY, family);
}

// Answers from an index of unique-id value to family that is built on the first search after it
// was marked stale; removing a family or changing its details marks it so.
CIdList CTheDocumentVOJ::FindFamiliesByUniqueId(const CString& text) {
  if (familyUniqueIdsStale) {
    familyUniqueIds.clear();
    const CString field = GetUniqueField(GetDetailFields().fields[CDetailsSettings::FIELDS_FAMILIES]);
    // With no unique field configured the index stays empty, and it still counts as up to date
    // until something marks it stale again.
    if (!field.IsEmpty()) {
      for (const FamilyRecord& r : families.GetRecords()) {
        const CString value = VariantToText(r.Details.GetValue(field));
        if (!value.IsEmpty()) familyUniqueIds.emplace(value, r.ID);
      }
    }
    familyUniqueIdsStale = false;
  }
  CIdList ids;
  // Walks the whole range of entries equal to the text and returns each family in it. Empty values
  // are never indexed, so an empty text finds nothing.
  auto [first, last] = familyUniqueIds.equal_range(text);
  for (; first != last; ++first) ids.push_back(first->second);
  return ids;
}
