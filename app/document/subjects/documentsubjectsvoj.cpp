// The subject operations of the job file: answered from the in-memory subjects list and link
// tables; each change raises its events and then marks the job modified.
#include <algorithm>
#include <set>

#include "core/myexception.h"
#include "document/details.h"
#include "document/detailstext.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/subjectevents.h"

namespace vojsubjects {

// Type argument for every GetImageByNumber call here, so PrimaryImageOf and ImagesOf resolve the
// same image number in the same way.
constexpr int32_t kIndividualImageType = -2;

// Converts text by text, keeping the order and any duplicates of the input.
CIdList ToIdList(const std::vector<CString>& texts) { return CIdList(texts.begin(), texts.end()); }

}  // namespace vojsubjects

// ----- the match operations every object kind shares ---------------------------------------

bool CTheDocumentVOJ::HasFilledMatchOf(const CIdList& matches) {
  // The search ends at the first entry with an image; an empty list gives false.
  for (const CObjectID& m : matches)
    if (matchTable.Lookup(m).HasImage()) return true;
  return false;
}

// Walks the entries from last to first and stops at the first primary one that has an image. The
// count and the empty mark therefore cover only the part of the list that was walked. For [A
// image, B primary image, C empty, D image] the result is count 2 (D and B), hasEmpty and
// hasPrimary both true, and A is not looked at.
CMatchSummary CTheDocumentVOJ::MatchSummaryOf(const CIdList& matches) {
  CMatchSummary summary;
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    const CMatchRecord& r = matchTable.Lookup(*it);
    if (!r.HasImage()) {
      summary.hasEmpty = true;
      // An entry without an image is left here, so its primary flag does not count and does not
      // end the walk.
      continue;
    }
    ++summary.count;
    if (r.Flags & CMatchRecord::IsPrimary) {
      summary.hasPrimary = true;
      break;
    }
  }
  return summary;
}

// Picks the image that represents an object. GetPrimaryIsFirst sets the direction of the search,
// and the first primary entry met in that direction wins. With entries [A, B primary, C primary],
// B is chosen when the first wins and C otherwise.
CObjectID CTheDocumentVOJ::PrimaryImageOf(const CIdList& matches) {
  if (matches.empty()) return CObjectID();
  const bool firstWins = GetPrimaryIsFirst();
  auto imageOf = [&](const CMatchRecord& r) {
    return GetImageByNumber(r.ImageNumber, vojsubjects::kIndividualImageType);
  };
  const size_t count = matches.size();
  for (size_t i = 0; i < count; ++i) {
    // Going backwards maps i to count - 1 - i: with three entries, i = 0 reads index 2 and i = 2
    // reads index 0.
    const CMatchRecord& r = matchTable.Lookup(matches[firstWins ? i : count - 1 - i]);
    if (r.Flags & CMatchRecord::IsPrimary) return imageOf(r);
  }
  // With no primary entry only the entry at the preferred end is considered. If that one has no
  // image the result is an empty id, even when other entries have images.
  const CMatchRecord& end = matchTable.Lookup(firstWins ? matches.front() : matches.back());
  return end.HasImage() ? imageOf(end) : CObjectID();
}

// Returns one id per image number in ascending number order, not in match order. Entries with
// images 7, 3 and 7 yield the images numbered 3 and 7.
CIdList CTheDocumentVOJ::ImagesOf(const CIdList& matches) {
  std::set<int32_t> numbers;
  for (const CObjectID& m : matches) {
    const CMatchRecord& r = matchTable.Lookup(m);
    if (r.HasImage()) numbers.insert(r.ImageNumber);
  }
  CIdList images;
  for (int32_t number : numbers)
    images.push_back(GetImageByNumber(number, vojsubjects::kIndividualImageType));
  return images;
}

// Clears the mark on every match of the object through SetMatchPrimary; the matches themselves
// stay.
void CTheDocumentVOJ::ClearPrimaryImagesOf(int32_t kind, const CString& objectId) {
  for (const CObjectID& m : GetObjectMatches(kind, objectId)) SetMatchPrimary(m, false);
}

// ----- subjects ----------------------------------------------------------------------------

void CTheDocumentVOJ::InvalidateItemCaches() {
  // Sort keys are recomputed one by one when next asked for, while the unique-id table is rebuilt
  // as a whole. That rebuild happens only if the stale flag is set, because an empty table alone
  // does not trigger it in FindItemsByUniqueId.
  itemSortKeys.clear();
  itemUniqueIds.clear();
  itemUniqueIdsStale = true;
}

// Fills in a fresh id and key and leaves the rest to AddItem. Any nonzero flag is stored as true.
CObjectID CTheDocumentVOJ::AddNewItem(const CString& folder, BYTE flag) {
  ItemRecord record;
  record.ID = NewObjectKeyString2();
  record.Key = MakeRandomCode();
  record.Flag = flag != 0;
  return AddItem(record, folder);
}

// Like AddNewItem, but the label and values are set before the insertion, so listeners to the add
// event already find them in the record.
CObjectID CTheDocumentVOJ::AddItemWithDetails(const CString& folder, const CString& label,
                                              const CDetailValues& values) {
  ItemRecord record;
  record.ID = NewObjectKeyString2();
  record.Key = MakeRandomCode();
  record.Label = label;
  record.Values = values;
  return AddItem(record, folder);
}

// Common path for new subjects: the record, the cache resets and the folder links are all in place
// before the first event fires, so a handler that queries the document sees the finished subject.
CObjectID CTheDocumentVOJ::AddItem(const ItemRecord& record, const CString& folder) {
  ItemRecord added = record;
  subjects.Insert(added);
  const CObjectID id = added.ID;
  itemSortKeys.erase(id);
  itemUniqueIds.clear();
  itemUniqueIdsStale = true;
  // The starting folder is stored twice: as one of the subject's folder links and as its single
  // home folder. An empty folder creates neither, and the folder event is then skipped as well.
  if (!folder.IsEmpty()) {
    subjectFolders.Add(id, CObjectID(folder));
    subjectHome.SetLink(id, CObjectID(folder));
  }
  Fire(AddItemEvent(id));
  Fire(ItemEvent());
  if (!folder.IsEmpty()) Fire(FolderEvent());
  SetModified();
  return id;
}

// Adds a folder link without touching the home folder. An empty folder is ignored without events.
void CTheDocumentVOJ::AddItemFolder(const CString& subject, const CString& folder) {
  if (folder.IsEmpty()) return;
  // The check prevents a second identical link. The events and the modified mark follow even when
  // the link already existed.
  if (!subjectFolders.HasLink(CObjectID(subject), CObjectID(folder))) subjectFolders.Add(subject, folder);
  Fire(ItemAddFolderEvent(subject, folder));
  Fire(ItemFolderEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
  SetModified();
}

bool CTheDocumentVOJ::HasItemFolders(const CString& subject, const CString& folder) {
  return subjectFolders.HasLink(CObjectID(subject), CObjectID(folder));
}

// Removes one folder link, and the home folder too if it is the same folder. With home F1 and
// links F1 and F2, removing F2 keeps the home, while removing F1 leaves the subject with no home.
void CTheDocumentVOJ::RemoveItemFolder(const CString& subject, const CString& folder) {
  if (folder.IsEmpty()) return;
  subjectFolders.RemoveLink(subject, folder);
  if (subjectHome.GetLink(subject) == CObjectID(folder)) subjectHome.RemoveKey(subject);
  Fire(ItemRemoveFolderEvent(subject, folder));
  Fire(ItemFolderEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
  SetModified();
}

CIdList CTheDocumentVOJ::GetItemFolders(const CString& subject) { return subjectFolders.GetValues(subject); }
CIdList CTheDocumentVOJ::GetItemFolderList(const CString& subject) { return GetItemFolders(subject); }

// Records the relationship without passing a text; SetItemRelationship is the variant that hands
// one over.
void CTheDocumentVOJ::AddItemRelationship(const CString& subject, const CString& folder) {
  subjectRelationships.Set(subject, folder);
  Fire(ItemAddRelationshipEvent(subject, folder));
  Fire(ItemRelationshipEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
  SetModified();
}

void CTheDocumentVOJ::SetItemRelationship(const CString& subject, const CString& folder,
                                          const CString& text) {
  subjectRelationships.Set(subject, folder, &text);
  Fire(ItemSetRelationshipEvent(subject, folder));
  Fire(ItemRelationshipEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
  SetModified();
}

bool CTheDocumentVOJ::HasItemRelationship(const CString& subject, const CString& folder) {
  return subjectRelationships.Exists(subject, folder);
}

// A missing relationship gives an empty string, so the result alone cannot tell it from a
// relationship with empty text; HasItemRelationship can.
CString CTheDocumentVOJ::GetItemRelationship(const CString& subject, const CString& folder) {
  return subjectRelationships.Exists(subject, folder) ? subjectRelationships.Get(subject, folder) : CString();
}

void CTheDocumentVOJ::RemoveItemRelationship(const CString& subject, const CString& folder) {
  subjectRelationships.Remove(subject, folder);
  Fire(ItemRemoveRelationshipEvent(subject, folder));
  Fire(ItemFolderEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
  SetModified();
}

// Drops all relationships of the subject at once. The events carry an empty folder because no
// single folder is concerned.
void CTheDocumentVOJ::RemoveItemRelationships(const CString& subject) {
  subjectRelationships.RemoveSubject(subject);
  Fire(ItemRemoveRelationshipEvent(subject, CString()));
  Fire(ItemFolderEvent(subject, CString()));
  Fire(ItemEvent());
  Fire(FolderEvent());
  SetModified();
}

CIdList CTheDocumentVOJ::GetItemRelationshipFolders(const CString& subject) {
  return vojsubjects::ToIdList(subjectRelationships.GetFolders(subject));
}
CIdList CTheDocumentVOJ::GetItemRelationships(const CString& subject) {
  return GetItemRelationshipFolders(subject);
}

// Deletes the record first, then everything keyed by its id: folder links, home, relationships,
// family links and attributes. Events come last, so handlers no longer find the subject.
void CTheDocumentVOJ::RemoveItem(const CString& subject) {
  subjects.Remove(subject);  // throws for an unknown id before anything else changes
  const CObjectID id(subject);
  subjectFolders.Remove(id);
  subjectHome.RemoveKey(id);
  subjectRelationships.RemoveSubject(subject);
  familySubjects.Remove(id);
  subjectAttributes.RemoveMember(subject);
  // A removed id must not come back from the caches or from the unique-id search.
  itemSortKeys.erase(id);
  itemUniqueIds.clear();
  itemUniqueIdsStale = true;
  // Entries that still named the subject would point at nothing; they become unmatched.
  for (const CObjectID& m : GetObjectMatches(MATCH_SUBJECT, subject)) {
    // Works on a copy and hands it back through Update. Only the primary bit is cleared; the other
    // flags and the image of the entry are kept.
    CMatchRecord r = matchTable.Lookup(m);
    r.Kind = MATCH_NONE;
    r.ObjectID.Empty();
    r.Flags &= ~CMatchRecord::IsPrimary;
    matchTable.Update(m, r);
  }
  Fire(RemoveItemEvent(subject));
  Fire(ItemEvent());
  Fire(FolderEvent());
  SetModified();
}

CIdList CTheDocumentVOJ::GetAllItems() {
  CIdList ids;
  for (const ItemRecord& r : subjects.GetRecords()) ids.push_back(r.ID);
  return ids;
}

// Lists subjects linked to the folder through subjectFolders, whether or not it is their home. A
// subject with home F1 and a further link to F2 is returned here for both, but by GetItemsInFolder
// only for F1.
CIdList CTheDocumentVOJ::GetFolderItems(const CString& folder) { return subjectFolders.GetKeys(folder); }

CIdList CTheDocumentVOJ::GetItemsInFolder(const CString& folder) { return subjectHome.GetMany(folder); }

CIdList CTheDocumentVOJ::GetFolderRelatedItems(const CString& folder) {
  CIdList ids = vojsubjects::ToIdList(subjectRelationships.GetSubjects(folder));
  // Sorting by id makes the result independent of the order in which the relationships are stored.
  std::sort(ids.begin(), ids.end());
  return ids;
}

CIdList CTheDocumentVOJ::GetItemsWithoutFolder() {
  CIdList ids;
  for (const ItemRecord& r : subjects.GetRecords())
    if (!HasItemFolder(r.ID)) ids.push_back(r.ID);
  return ids;
}

// Besides raising the change events this stores the value as the subject's flag: 0 clears it, any
// other number sets it.
void CTheDocumentVOJ::NotifyItemChanged(const CString& subject, int value) {
  subjects.SetFlag(subject, value != 0);
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
  SetModified();
}

// An unknown subject reads as false because existence is checked before Get is called.
bool CTheDocumentVOJ::GetItemFlag(const CString& subject) {
  return subjects.Exists(subject) && subjects.Get(subject).Flag;
}

ItemRecord CTheDocumentVOJ::GetItemRecord(const CString& subject) { return subjects.Get(subject); }

CStringA CTheDocumentVOJ::GetItemGID(const CString& subject) {
  ItemRecord& r = subjects.Get(subject);
  // The list indexes the derived form at insertion, so a derived GID is also found.
  return CObjectID::GetDigestKey(r.ID, r.GID);
}

CObjectID CTheDocumentVOJ::FindItemByGID(const CStringA& gid) { return subjects.FindByGID(gid); }

// Gives the subject a new random key, replacing the old one, and returns it.
CString CTheDocumentVOJ::SetItemKey(const CString& subject) {
  // The result is not used; the lookup comes first so that, should it throw, no key is changed and
  // no event fires.
  subjects.Get(subject);
  const CString key = MakeRandomCode();
  subjects.SetKey(subject, key);
  Fire(ChangeItemEvent(subject));
  SetModified();
  return key;
}

CString CTheDocumentVOJ::GetItemKey(const CString& subject) { return subjects.Get(subject).Key; }

// An empty key is answered with an empty id without searching, so it cannot match a subject whose
// key is blank.
CObjectID CTheDocumentVOJ::FindItemByKey(const CString& key) {
  return key.IsEmpty() ? CObjectID() : CObjectID(subjects.FindByKey(key));
}

CString CTheDocumentVOJ::GetItemName(const CString& subject) { return subjects.Get(subject).Label; }

// Checks the id first and returns an empty string for an invalid one, whereas GetItemName goes
// straight to Get.
CString CTheDocumentVOJ::GetItemLabel(const CString& subject) {
  return IsValidItem(subject) ? subjects.Get(subject).Label : CString();
}

CIdList CTheDocumentVOJ::FindItemsByLabel(const CString& label) {
  return vojsubjects::ToIdList(subjects.FindByLabel(label));
}

CDetailValues CTheDocumentVOJ::GetItemDetails(const CString& subject) { return subjects.Get(subject).Values; }

_variant_t CTheDocumentVOJ::GetItemExtra(const CString& subject, const CString& field) {
  return _variant_t(subjects.Get(subject).Values.GetValue(field));
}

// Stores the caller's text as the key, where SetItemKey generates one. Nothing here checks whether
// another subject already uses it.
void CTheDocumentVOJ::SetItemKeyText(const CString& subject, const CString& text) {
  subjects.SetKey(subject, text);
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
  SetModified();
}

void CTheDocumentVOJ::SetItemLabels(const CString& subject, const CString& label) {
  subjects.SetLabel(subject, label);
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
  SetModified();
}

void CTheDocumentVOJ::SetItemDetails(const CString& subject, const CDetailValues& values) {
  subjects.SetValues(subject, values);
  // Both caches derive from the subject's data. The sort key can be dropped for this subject
  // alone, but the unique-id table is keyed by value, so it is discarded whole and rebuilt at the
  // next search.
  itemSortKeys.erase(CObjectID(subject));
  itemUniqueIds.clear();
  itemUniqueIdsStale = true;
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
  SetModified();
}

void CTheDocumentVOJ::SetItemExtra(const CString& subject, const CString& field, const VARIANT& value) {
  const _variant_t current(subjects.Get(subject).Values.GetValue(field));
  // Writing an equal value does nothing: no events, no modified mark, and the caches survive. The
  // comparison includes the variant type, so the string "12" and the number 12 count as different.
  if (current == _variant_t(value)) return;
  subjects.SetValue(subject, field, value);
  itemSortKeys.erase(CObjectID(subject));
  itemUniqueIds.clear();
  itemUniqueIdsStale = true;
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
  SetModified();
}

// Computes the key through the base class on first use and then serves it from itemSortKeys. Code
// that changes what the key is built from must erase the entry, or the old key keeps being
// returned.
CString CTheDocumentVOJ::GetItemNameSortKey(const CString& subject) {
  if (auto it = itemSortKeys.find(subject); it != itemSortKeys.end()) return it->second;
  const CString key = CTheDocumentImpl::GetItemNameSortKey(subject);
  itemSortKeys.emplace(CObjectID(subject), key);
  return key;
}

// Sets or, with an empty folder, clears the home folder only. The links in subjectFolders are not
// changed, so the home need not be among the folders GetItemFolders returns.
void CTheDocumentVOJ::SetItemFolder(const CString& subject, const CString& folder) {
  subjects.Get(subject);
  if (folder.IsEmpty())
    subjectHome.RemoveKey(subject);
  else
    subjectHome.SetLink(subject, folder);
  Fire(ItemFolderEvent(subject, folder));
  SetModified();
}

bool CTheDocumentVOJ::HasItemFilledMatch(const CString& subject) {
  return HasFilledMatchOf(GetItemMatchedImages(subject));
}
CMatchSummary CTheDocumentVOJ::GetItemMatchSummary(const CString& subject) {
  return MatchSummaryOf(GetItemMatchedImages(subject));
}
CObjectID CTheDocumentVOJ::GetItemImage(const CString& subject) {
  return PrimaryImageOf(GetItemMatchedImages(subject));
}
CIdList CTheDocumentVOJ::GetItemImages(const CString& subject) {
  return ImagesOf(GetItemMatchedImages(subject));
}
void CTheDocumentVOJ::ClearItemPrimaryImages(const CString& subject) {
  ClearPrimaryImagesOf(MATCH_SUBJECT, subject);
}

// Looks subjects up by the value of the configured unique field, building the table on the first
// search after a change. Several subjects may share a value, and all of them are returned.
CIdList CTheDocumentVOJ::FindItemsByUniqueId(const CString& text) {
  if (itemUniqueIdsStale) {
    itemUniqueIds.clear();
    // The field is read only during a rebuild, so after a change of the unique field the table
    // must be marked stale to take effect.
    const CString field = GetUniqueField(GetDetailFields().fields[CDetailsSettings::FIELDS_SUBJECTS]);
    if (!field.IsEmpty()) {
      for (const ItemRecord& r : subjects.GetRecords()) {
        const CString value = VariantToText(r.Values.GetValue(field));
        // Blank values stay out of the table, so searching for an empty text finds nothing.
        if (!value.IsEmpty()) itemUniqueIds.emplace(value, r.ID);
      }
    }
    // Cleared even when no unique field is configured, so later searches do not repeat the work.
    itemUniqueIdsStale = false;
  }
  CIdList ids;
  auto [first, last] = itemUniqueIds.equal_range(text);
  for (; first != last; ++first) ids.push_back(first->second);
  return ids;
}

// Gathers all inclusions before applying any exclusion, so an exclusion wins over an inclusion. If
// folder F holds 1, 2 and 3, including F and item 4 while excluding items 2 and 4 leaves 1 and 3.
CCollectedItems CTheDocumentVOJ::CollectItems(const CIdList& includeFolders, const CIdList& excludeFolders,
                                              const CIdList& includeItems, const CIdList& excludeItems) {
  CCollectedItems collected;
  for (const CObjectID& folder : includeFolders) {
    // An empty id among the included folders means every subject; an invalid folder contributes
    // nothing and raises no error.
    const CIdList some = folder.IsEmpty()        ? GetAllItems()
                         : IsValidFolder(folder) ? GetFolderItems(folder)
                                                 : CIdList();
    collected.items.insert(some.begin(), some.end());
  }
  for (const CObjectID& id : includeItems)
    if (IsValidItem(id)) collected.items.insert(id);
  for (const CObjectID& folder : excludeFolders)
    for (const CObjectID& id : GetFolderItems(folder)) collected.items.erase(id);
  for (const CObjectID& id : excludeItems) collected.items.erase(id);
  // Runs after the exclusions, so withoutImage is a subset of the final items.
  for (const CObjectID& id : collected.items)
    if (!HasItemFilledMatch(id)) collected.withoutImage.insert(id);
  return collected;
}

HeightSettings CTheDocumentVOJ::GetHeightSettings() { return heightSettings; }

void CTheDocumentVOJ::SetHeightSettings(const HeightSettings& settings) {
  heightSettings = settings;
  Fire(HeightSettingsChangeEvent());
  SetModified();
}
