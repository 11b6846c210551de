/*
 * Keeps folders, subjects, families, family sets, images and matches in memory, so document code
 * can run against a back end without real storage. One flag, m_database, switches between job file
 * and database behaviour, and the two differ in who assigns IDs, which links a call touches and
 * which events fire. A changing method typically looks up its entry, which throws for an unknown
 * ID, edits it in place, fires the specific event, then the general one, and ends with Changed().
 * Subjects and families live in a map plus an order list, and both must be kept in step. Matches
 * tie an image to a subject, family or free text, and are searched row by row.
 */
#include "fakesubjects.h"

#include <algorithm>

#include "core/myexception.h"
#include "document/detailstext.h"
#include "document/documentruntime.h"
#include "document/subjectevents.h"

namespace {

// Being [[noreturn]] lets MatchAt end in this call without a return statement.
[[noreturn]] void FakeUnknownId() { THROW_MY_EXCEPTION(E_INVALIDARG); }

// Throws on an unknown ID instead of inserting an empty entry, as operator[] would. The result is
// a reference, so callers edit the stored entry itself.
template <class Map>
auto& FakeLookup(Map& map, const CString& id) {
  auto it = map.find(CObjectID(id));
  if (it == map.end()) FakeUnknownId();
  return it->second;
}

// Removes each equal ID and does nothing when there is none, so callers need not check first.
void FakeErase(CIdList& list, const CObjectID& id) {
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

bool FakeContains(const CIdList& list, const CObjectID& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

// With database true, the Add methods for folders, subjects, families and sets assign their own
// IDs and fill in missing keys. With false, they store the ID and key of the record as given.
CFakeSubjectsBackEnd::CFakeSubjectsBackEnd(CTheDocument* document, bool database)
    : CTheDocumentImpl(document), m_database(database) {}

// One counter serves all prefixes, so numbers are not reused between kinds. With the counter at 7,
// the prefix "fld" gives "fld007" and the next ID of whatever kind gets 8. The padding is a
// minimum: 1000 gives "fld1000".
CString CFakeSubjectsBackEnd::NewId(const char16_t* prefix) {
  CString id;
  id.Format(u"%s%03d", prefix, m_nextId++);
  return id;
}

// The job file marks the job modified after the events of a change.
void CFakeSubjectsBackEnd::Changed() {
  // In database mode this call does nothing, so methods can end with it in both modes.
  if (!m_database) m_modified = true;
}

// Like the three accessors below, this returns the stored entry for editing and throws
// E_INVALIDARG for an unknown ID. The Remove methods call them for that check alone, before they
// erase anything.
CFakeSubjectsBackEnd::FolderEntry& CFakeSubjectsBackEnd::FolderAt(const CString& id) {
  return FakeLookup(m_folders, id);
}
CFakeSubjectsBackEnd::SubjectEntry& CFakeSubjectsBackEnd::SubjectAt(const CString& id) {
  return FakeLookup(m_subjects, id);
}
CFakeSubjectsBackEnd::FamilyEntry& CFakeSubjectsBackEnd::FamilyAt(const CString& id) {
  return FakeLookup(m_families, id);
}
FamilySetRecord& CFakeSubjectsBackEnd::SetAt(const CString& id) { return FakeLookup(m_sets, id); }

// ----- images --------------------------------------------------------------------------------

CObjectID CFakeSubjectsBackEnd::AddFakeImage(const CString& name, const CPoseSet& poses, double scale) {
  // Test setup: the image and its match row are added without events and without marking the job
  // modified.
  ImageEntry image{NewId(u"img"), name, poses, scale};
  m_images.push_back(image);
  MatchRecord match;
  // In database mode a match has the ID of its image, which GetImageMatch relies on when it
  // returns the image ID unchanged.
  match.ID = m_database ? CString(image.id) : NewId(u"m");
  match.ImageID = image.id;
  // Counted from 1, so the third image gets 3. This equals what ImagePosition returns for it, and
  // GetImageMatch compares the two.
  match.ImageNumber = int(m_images.size());
  m_matches.push_back(match);
  return image.id;
}

// Returns a position counted from 1, with 0 for an unknown image. Callers that index m_images must
// rule out 0 and then subtract 1.
int CFakeSubjectsBackEnd::ImagePosition(const CString& image) const {
  for (size_t i = 0; i < m_images.size(); ++i)
    if (m_images[i].id == CObjectID(image)) return int(i) + 1;
  return 0;
}

bool CFakeSubjectsBackEnd::IsValidImage(const CString& id) { return ImagePosition(id) != 0; }
int CFakeSubjectsBackEnd::GetImageIndex(const CString& image) { return ImagePosition(image); }

CString CFakeSubjectsBackEnd::GetImageDisplayName(const CString& image, bool withExtension) {
  const int at = ImagePosition(image);
  if (!at) FakeUnknownId();
  const CString name = m_images[at - 1].name;
  const int dot = name.ReverseFind(u'.');
  // Cuts at the last dot, so "a.b.jpg" becomes "a.b". A name without a dot is returned whole.
  return withExtension || dot < 0 ? name : name.Left(dot);
}

CCropScale CFakeSubjectsBackEnd::GetImageBaseCropScale(const CString& image) {
  const int at = ImagePosition(image);
  if (!at) FakeUnknownId();
  return CCropScale(0.0, 0.0, m_images[at - 1].scale);
}

CPoseSet CFakeSubjectsBackEnd::GetImagePoses(const CString& image) {
  const int at = ImagePosition(image);
  if (!at) FakeUnknownId();
  return m_images[at - 1].poses;
}

// ----- folders -------------------------------------------------------------------------------

CObjectID CFakeSubjectsBackEnd::AddFolderWithDetails(const CString& parent, const CString& name,
                                                     const CDetailValues& values) {
  FolderRecord record;
  // An ID is drawn in both modes, but AddFolder draws another in database mode. With the counter
  // at 4, the job file stores "fld004" and the database stores "fld005". No key is set here, so a
  // job file folder has none until EnsureFolderKey or SetFolderKey makes it.
  record.ID = NewId(u"fld");
  record.Name = name;
  record.Details = values;
  return AddFolder(record, parent);
}

// The parent is stored without a check that it exists. In job file mode a record whose ID is
// already in use replaces that folder.
CObjectID CFakeSubjectsBackEnd::AddFolder(const FolderRecord& record, const CString& parent) {
  FolderEntry entry{record, CObjectID(parent), {}};
  if (m_database) {
    entry.record.ID = NewId(u"fld");
    if (entry.record.Key.IsEmpty()) entry.record.Key = MakeRandomCode();
  }
  // Must come after the ID is settled, because in database mode the ID of the passed record has
  // just been replaced.
  if (entry.record.GID.IsEmpty()) entry.record.GID = CStringA(CString(entry.record.ID));
  const CObjectID id = entry.record.ID;
  m_folders[id] = entry;
  Fire(AddFolderEvent(id));
  Fire(FolderEvent());
  Changed();
  return id;
}

// Child folders, subjects and families that name this folder keep its ID. The events fire after
// the erase, so the folder can no longer be looked up by then.
void CFakeSubjectsBackEnd::RemoveFolder(const CString& folder) {
  FolderAt(folder);
  m_folders.erase(CObjectID(folder));
  Fire(RemoveFolderEvent(folder));
  Fire(FolderEvent());
  Changed();
}

void CFakeSubjectsBackEnd::MoveFolder(const CString& folder, const CString& parent) {
  FolderEntry& entry = FolderAt(folder);
  // Moving to the current parent is no change, so no event fires and the job is not marked
  // modified.
  if (entry.parent == CObjectID(parent)) return;
  // Database mode quietly ignores a request to make a folder its own parent.
  if (m_database && CObjectID(folder) == CObjectID(parent)) return;
  // Saved before the overwrite, because the event carries both the old and the new parent.
  const CObjectID old = entry.parent;
  entry.parent = parent;
  Fire(MoveFolderEvent(folder, old, parent));
  Fire(FolderEvent());
  Changed();
}

CIdList CFakeSubjectsBackEnd::GetAllFolders() {
  CIdList all;
  for (auto& [id, entry] : m_folders) all.push_back(id);
  return all;
}

CIdList CFakeSubjectsBackEnd::GetChildFolders(const CString& parent) {
  CIdList children;
  for (auto& [id, entry] : m_folders)
    if (entry.parent == CObjectID(parent)) children.push_back(id);
  return children;
}

// Compares the GID exactly and returns an empty ID when nothing matches, where FolderAt would
// throw.
CObjectID CFakeSubjectsBackEnd::FindFolderByGID(const CStringA& gid) {
  for (auto& [id, entry] : m_folders)
    if (entry.record.GID == gid) return id;
  return CObjectID();
}

// Makes a key just when one is missing in job file mode, and only then fires the event. In
// database mode AddFolder has already filled in an empty key, so the stored one is returned as it
// is.
CString CFakeSubjectsBackEnd::EnsureFolderKey(const CString& folder) {
  FolderEntry& entry = FolderAt(folder);
  if (entry.record.Key.IsEmpty() && !m_database) {
    entry.record.Key = MakeRandomCode();
    Fire(FolderChangedEvent(folder));
    Changed();
  }
  return entry.record.Key;
}

// Replaces an existing key too, unlike EnsureFolderKey. Database mode changes the key without
// firing an event.
CString CFakeSubjectsBackEnd::SetFolderKey(const CString& folder) {
  FolderEntry& entry = FolderAt(folder);
  entry.record.Key = MakeRandomCode();
  if (!m_database) Fire(FolderChangedEvent(folder));
  Changed();
  return entry.record.Key;
}

CObjectID CFakeSubjectsBackEnd::FindFolderByKey(const CString& key) {
  // Without the test for an empty key, a search for an empty text would return the first folder
  // that has no key yet.
  for (auto& [id, entry] : m_folders)
    if (!key.IsEmpty() && entry.record.Key.CompareNoCase(key) == 0) return id;
  return CObjectID();
}

_variant_t CFakeSubjectsBackEnd::GetFolderExtra(const CString& folder, const CString& field) {
  return _variant_t(FolderAt(folder).record.Details.GetValue(field));
}

void CFakeSubjectsBackEnd::RenameFolder(const CString& folder, const CString& name) {
  FolderAt(folder).record.Name = name;
  Fire(RenameFolderEvent(folder));
  Fire(FolderEvent());
  Changed();
}

// In job file mode the text becomes the folder's key. In database mode the text is not used and
// just the events fire.
void CFakeSubjectsBackEnd::NotifyFolderChanged(const CString& folder, const CString& text) {
  FolderEntry& entry = FolderAt(folder);
  if (!m_database) entry.record.Key = text;
  Fire(ChangeFolderEvent(folder));
  Fire(FolderEvent());
  Changed();
}

// Replaces the whole set of details, while SetFolderExtra changes one field. Neither fires the
// general FolderEvent, which RenameFolder and SetFolderTags do.
void CFakeSubjectsBackEnd::SetFolderDetails(const CString& folder, const CDetailValues& values) {
  FolderAt(folder).record.Details = values;
  Fire(FolderChangedEvent(folder));
  Changed();
}

void CFakeSubjectsBackEnd::SetFolderExtra(const CString& folder, const CString& field, const VARIANT& value) {
  FolderAt(folder).record.Details.SetValue(field, value);
  Fire(FolderChangedEvent(folder));
  Changed();
}

void CFakeSubjectsBackEnd::SetFolderTags(const CString& folder, const CTagSet& tags) {
  FolderAt(folder).tags = tags;
  Fire(FolderTagsEvent(folder));
  Fire(FolderEvent());
  Changed();
}

// Unlike the detail setters above, this fires the general FolderEvent as well.
void CFakeSubjectsBackEnd::SetFolderExcludeOnline(const CString& folder, int32_t value) {
  FolderAt(folder).record.ExcludeOnline = value;
  Fire(FolderChangedEvent(folder));
  Fire(FolderEvent());
  Changed();
}

// ----- subjects ------------------------------------------------------------------------------

CObjectID CFakeSubjectsBackEnd::AddNewItem(const CString& folder, BYTE flag) {
  ItemRecord record;
  record.Flag = flag != 0;
  // The ID and key are made here for the job file alone, since AddItem makes them in database
  // mode. Either way one number is drawn per subject.
  if (!m_database) {
    record.ID = NewId(u"sub");
    record.Key = MakeRandomCode();
  }
  return AddItem(record, folder);
}

CObjectID CFakeSubjectsBackEnd::AddItemWithDetails(const CString& folder, const CString& label,
                                                   const CDetailValues& values) {
  ItemRecord record;
  record.Label = label;
  record.Values = values;
  if (!m_database) {
    record.ID = NewId(u"sub");
    record.Key = MakeRandomCode();
  }
  return AddItem(record, folder);
}

// The folder becomes the main folder of the subject. The list of extra folders starts empty and is
// filled by AddItemFolder.
CObjectID CFakeSubjectsBackEnd::AddItem(const ItemRecord& record, const CString& folder) {
  SubjectEntry entry{record, CObjectID(folder), {}, {}};
  if (m_database) {
    entry.record.ID = NewId(u"sub");
    if (entry.record.Key.IsEmpty()) entry.record.Key = MakeRandomCode();
  }
  if (entry.record.GID.IsEmpty()) entry.record.GID = CStringA(CString(entry.record.ID));
  const CObjectID id = entry.record.ID;
  m_subjects[id] = entry;
  // The order list keeps the sequence of adding, and the methods that return lists of subjects
  // walk it rather than the map.
  m_subjectOrder.push_back(id);
  Fire(AddItemEvent(id));
  Fire(ItemEvent());
  // A subject added without a folder changes no folder's content, so the folder event is skipped.
  if (!folder.IsEmpty()) Fire(FolderEvent());
  Changed();
  return id;
}

void CFakeSubjectsBackEnd::AddItemFolder(const CString& subject, const CString& folder) {
  SubjectEntry& entry = SubjectAt(subject);
  // Tested after the lookup, so an unknown subject throws even when the folder is empty.
  if (folder.IsEmpty()) return;
  // A folder already in the list is not stored twice, yet the events below still fire. The main
  // folder is not compared, so it can also appear among the extra ones.
  if (!FakeContains(entry.extraFolders, folder)) entry.extraFolders.push_back(folder);
  Fire(ItemAddFolderEvent(subject, folder));
  Fire(ItemFolderEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
  Changed();
}

// Counts the main folder and the extra ones alike. An empty folder therefore gives true for a
// subject that has no main folder.
bool CFakeSubjectsBackEnd::HasItemFolders(const CString& subject, const CString& folder) {
  SubjectEntry& entry = SubjectAt(subject);
  return entry.folder == CObjectID(folder) || FakeContains(entry.extraFolders, folder);
}

// Database mode removes just the extra link and leaves the main folder in place. The job file
// clears the main folder too when it is the one named.
void CFakeSubjectsBackEnd::RemoveItemFolder(const CString& subject, const CString& folder) {
  SubjectEntry& entry = SubjectAt(subject);
  if (folder.IsEmpty() && !m_database) return;
  FakeErase(entry.extraFolders, folder);
  if (!m_database && entry.folder == CObjectID(folder)) entry.folder = CObjectID();
  Fire(ItemRemoveFolderEvent(subject, folder));
  Fire(ItemFolderEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
  Changed();
}

// The result depends on the mode. With main folder A and extra folders B and A, the job file gives
// A, B, while the database gives the extra list B, A without looking at the main folder.
CIdList CFakeSubjectsBackEnd::GetItemFolders(const CString& subject) {
  SubjectEntry& entry = SubjectAt(subject);
  if (m_database) return entry.extraFolders;
  CIdList folders;
  if (!entry.folder.IsEmpty()) folders.push_back(entry.folder);
  for (const CObjectID& folder : entry.extraFolders)
    if (!FakeContains(folders, folder)) folders.push_back(folder);
  return folders;
}

void CFakeSubjectsBackEnd::AddItemRelationship(const CString& subject, const CString& folder) {
  SubjectEntry& entry = SubjectAt(subject);
  // An existing relationship keeps its text, and a new one starts with an empty text. The events
  // fire in both cases.
  if (!HasItemRelationship(subject, folder)) entry.relationships.emplace_back(folder, CString());
  Fire(ItemAddRelationshipEvent(subject, folder));
  Fire(ItemRelationshipEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
  Changed();
}

void CFakeSubjectsBackEnd::SetItemRelationship(const CString& subject, const CString& folder,
                                               const CString& text) {
  SubjectEntry& entry = SubjectAt(subject);
  bool found = false;
  // The pairs are bound by reference, so the assignment changes the stored text. The comma joins
  // both assignments into the one statement that the if controls.
  for (auto& [at, value] : entry.relationships)
    if (at == CObjectID(folder)) value = text, found = true;
  if (!found) entry.relationships.emplace_back(folder, text);
  Fire(ItemSetRelationshipEvent(subject, folder));
  Fire(ItemRelationshipEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
  Changed();
}

// True even when the relationship has an empty text. GetItemRelationship returns an empty string
// both for that case and for no relationship, so this is the way to tell them apart.
bool CFakeSubjectsBackEnd::HasItemRelationship(const CString& subject, const CString& folder) {
  for (auto& [at, value] : SubjectAt(subject).relationships)
    if (at == CObjectID(folder)) return true;
  return false;
}

CString CFakeSubjectsBackEnd::GetItemRelationship(const CString& subject, const CString& folder) {
  for (auto& [at, value] : SubjectAt(subject).relationships)
    if (at == CObjectID(folder)) return value;
  return CString();
}

// Removal fires ItemFolderEvent where adding fires ItemRelationshipEvent, and it does so even when
// there was nothing to remove.
void CFakeSubjectsBackEnd::RemoveItemRelationship(const CString& subject, const CString& folder) {
  auto& relationships = SubjectAt(subject).relationships;
  relationships.erase(std::remove_if(relationships.begin(), relationships.end(),
                                     [&](const auto& pair) { return pair.first == CObjectID(folder); }),
                      relationships.end());
  Fire(ItemRemoveRelationshipEvent(subject, folder));
  Fire(ItemFolderEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
  Changed();
}

void CFakeSubjectsBackEnd::RemoveItemRelationships(const CString& subject) {
  SubjectAt(subject).relationships.clear();
  // The folder is left empty because the event covers all relationships of the subject at once.
  Fire(ItemRemoveRelationshipEvent(subject, CString()));
  Fire(ItemFolderEvent(subject, CString()));
  Fire(ItemEvent());
  Fire(FolderEvent());
  Changed();
}

CIdList CFakeSubjectsBackEnd::GetItemRelationshipFolders(const CString& subject) {
  CIdList folders;
  for (auto& [at, value] : SubjectAt(subject).relationships) folders.push_back(at);
  return folders;
}

// Family member lists and matches that name the subject are not touched.
void CFakeSubjectsBackEnd::RemoveItem(const CString& subject) {
  SubjectAt(subject);
  m_subjects.erase(CObjectID(subject));
  // An ID left in the order list would come back to life, because the list methods read
  // m_subjects[id], which inserts an empty entry for a missing ID.
  FakeErase(m_subjectOrder, subject);
  Fire(RemoveItemEvent(subject));
  Fire(ItemEvent());
  Fire(FolderEvent());
  Changed();
}

// Finds subjects by main or extra folder, while GetItemsInFolder looks at the main folder alone.
CIdList CFakeSubjectsBackEnd::GetFolderItems(const CString& folder) {
  CIdList found;
  for (const CObjectID& id : m_subjectOrder) {
    const SubjectEntry& entry = m_subjects[id];
    if (entry.folder == CObjectID(folder) || FakeContains(entry.extraFolders, folder)) found.push_back(id);
  }
  return found;
}

CIdList CFakeSubjectsBackEnd::GetItemsInFolder(const CString& folder) {
  // In database mode an empty folder goes on to the loop and finds the subjects without a main
  // folder, the same result as GetItemsWithoutFolder.
  if (folder.IsEmpty() && !m_database) return CIdList();
  CIdList found;
  for (const CObjectID& id : m_subjectOrder)
    if (m_subjects[id].folder == CObjectID(folder)) found.push_back(id);
  return found;
}

CIdList CFakeSubjectsBackEnd::GetFolderRelatedItems(const CString& folder) {
  CIdList found;
  for (const CObjectID& id : m_subjectOrder)
    if (HasItemRelationship(id, folder)) found.push_back(id);
  return found;
}

// Looks at the main folder alone, so a subject that has just extra folders is listed here too.
CIdList CFakeSubjectsBackEnd::GetItemsWithoutFolder() {
  CIdList found;
  for (const CObjectID& id : m_subjectOrder)
    if (m_subjects[id].folder.IsEmpty()) found.push_back(id);
  return found;
}

// In job file mode the value is stored as the subject's flag, with nonzero as true. Database mode
// leaves the flag as it is and fires the events.
void CFakeSubjectsBackEnd::NotifyItemChanged(const CString& subject, int value) {
  SubjectEntry& entry = SubjectAt(subject);
  if (!m_database) entry.record.Flag = value != 0;
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
  Changed();
}

bool CFakeSubjectsBackEnd::GetItemFlag(const CString& subject) {
  // The validity check comes first, so an unknown subject gives false instead of the exception
  // from SubjectAt.
  return IsValidItem(subject) && SubjectAt(subject).record.Flag;
}

CObjectID CFakeSubjectsBackEnd::FindItemByGID(const CStringA& gid) {
  for (auto& [id, entry] : m_subjects)
    if (entry.record.GID == gid) return id;
  return CObjectID();
}

// Follows SetFolderKey: a new key each time, with an event in job file mode alone and no general
// ItemEvent.
CString CFakeSubjectsBackEnd::SetItemKey(const CString& subject) {
  SubjectEntry& entry = SubjectAt(subject);
  entry.record.Key = MakeRandomCode();
  if (!m_database) Fire(ChangeItemEvent(subject));
  Changed();
  return entry.record.Key;
}

CObjectID CFakeSubjectsBackEnd::FindItemByKey(const CString& key) {
  // Keys are compared without regard to case, and an empty key matches nothing.
  for (auto& [id, entry] : m_subjects)
    if (!key.IsEmpty() && entry.record.Key.CompareNoCase(key) == 0) return id;
  return CObjectID();
}

CIdList CFakeSubjectsBackEnd::FindItemsByLabel(const CString& label) {
  CIdList found;
  for (const CObjectID& id : m_subjectOrder)
    if (!label.IsEmpty() && m_subjects[id].record.Label.CompareNoCase(label) == 0) found.push_back(id);
  return found;
}

_variant_t CFakeSubjectsBackEnd::GetItemExtra(const CString& subject, const CString& field) {
  return _variant_t(SubjectAt(subject).record.Values.GetValue(field));
}

void CFakeSubjectsBackEnd::SetItemKeyText(const CString& subject, const CString& text) {
  SubjectEntry& entry = SubjectAt(subject);
  // Database mode keeps its key and ignores the text, though the events still fire.
  if (!m_database) entry.record.Key = text;
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
  Changed();
}

void CFakeSubjectsBackEnd::SetItemLabels(const CString& subject, const CString& label) {
  SubjectAt(subject).record.Label = label;
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
  Changed();
}

void CFakeSubjectsBackEnd::SetItemDetails(const CString& subject, const CDetailValues& values) {
  SubjectAt(subject).record.Values = values;
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
  Changed();
}

void CFakeSubjectsBackEnd::SetItemExtra(const CString& subject, const CString& field, const VARIANT& value) {
  SubjectAt(subject).record.Values.SetValue(field, value);
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
  Changed();
}

// In database mode this adds the main folder that GetItemFolders leaves out, without removing
// repeats. Main folder A with extra folders B and A gives A, B, A there, and A, B in the job file.
CIdList CFakeSubjectsBackEnd::GetItemFolderList(const CString& subject) {
  SubjectEntry& entry = SubjectAt(subject);
  if (!m_database) return GetItemFolders(subject);
  CIdList folders;
  if (!entry.folder.IsEmpty()) folders.push_back(entry.folder);
  for (const CObjectID& folder : entry.extraFolders) folders.push_back(folder);
  return folders;
}

// Replaces the main folder and leaves the extra ones alone; an empty folder clears it. The general
// ItemEvent and FolderEvent do not fire here.
void CFakeSubjectsBackEnd::SetItemFolder(const CString& subject, const CString& folder) {
  SubjectAt(subject).folder = folder;
  Fire(ItemFolderEvent(subject, folder));
  Changed();
}

CIdList CFakeSubjectsBackEnd::FindItemsByUniqueId(const CString& text) {
  CIdList found;
  // The settings decide which detail field identifies a subject. Without such a field there is
  // nothing to compare, so the result is empty.
  const CString field = GetUniqueField(m_details.fields[CDetailsSettings::FIELDS_SUBJECTS]);
  if (field.IsEmpty()) return found;
  for (const CObjectID& id : m_subjectOrder)
    if (VariantToText(m_subjects[id].record.Values.GetValue(field)).CompareNoCase(text) == 0)
      found.push_back(id);
  return found;
}

// Includes run before excludes, so an exclusion wins. With sub001 and sub002 in an included folder
// and sub002 among the excluded items, just sub001 is left, even if sub002 is also included by
// name.
CCollectedItems CFakeSubjectsBackEnd::CollectItems(const CIdList& includeFolders,
                                                   const CIdList& excludeFolders, const CIdList& includeItems,
                                                   const CIdList& excludeItems) {
  CCollectedItems collected;
  for (const CObjectID& folder : includeFolders) {
    // An empty folder in the include list stands for all subjects.
    if (folder.IsEmpty()) {
      collected.items.insert(m_subjectOrder.begin(), m_subjectOrder.end());
    } else if (IsValidFolder(folder)) {
      for (const CObjectID& id : GetFolderItems(folder)) collected.items.insert(id);
    }
  }
  for (const CObjectID& id : includeItems)
    if (IsValidItem(id)) collected.items.insert(id);
  for (const CObjectID& folder : excludeFolders)
    if (IsValidFolder(folder))
      for (const CObjectID& id : GetFolderItems(folder)) collected.items.erase(id);
  for (const CObjectID& id : excludeItems) collected.items.erase(id);
  // Runs last, so withoutImage holds just subjects that survived the exclusions.
  for (const CObjectID& id : collected.items)
    if (!HasItemFilledMatch(id)) collected.withoutImage.insert(id);
  return collected;
}

void CFakeSubjectsBackEnd::SetHeightSettings(const HeightSettings& settings) {
  m_height = settings;
  Fire(HeightSettingsChangeEvent());
  Changed();
}

// ----- families ------------------------------------------------------------------------------

CIdList CFakeSubjectsBackEnd::GetFamilySets() {
  CIdList sets;
  for (auto& [id, record] : m_sets) sets.push_back(id);
  return sets;
}

CObjectID CFakeSubjectsBackEnd::AddFamilySetNamed(const CString& name) {
  FamilySetRecord record;
  record.Name = name;
  if (!m_database) {
    record.ID = NewId(u"set");
    record.Key = MakeRandomCode();
  }
  return AddFamilySet(record);
}

// In job file mode the caller must supply the ID, as AddFamilySetNamed does; database mode
// replaces whatever ID comes in.
CObjectID CFakeSubjectsBackEnd::AddFamilySet(const FamilySetRecord& record) {
  FamilySetRecord stored = record;
  if (m_database) {
    stored.ID = NewId(u"set");
    if (stored.Key.IsEmpty()) stored.Key = MakeRandomCode();
  }
  m_sets[stored.ID] = stored;
  Fire(AddFamilySetEvent(stored.ID));
  Changed();
  return stored.ID;
}

// Families in the set stay, and they keep the ID of the removed set.
void CFakeSubjectsBackEnd::RemoveFamilySet(const CString& set) {
  SetAt(set);
  m_sets.erase(CObjectID(set));
  Fire(RemoveFamilySetEvent(set));
  Changed();
}

void CFakeSubjectsBackEnd::RenameFamilySet(const CString& set, const CString& name) {
  SetAt(set).Name = name;
  Fire(RenameFamilySetEvent(set));
  Changed();
}

// Fires no event in either mode, unlike SetFolderKey and SetFamilyKey.
CString CFakeSubjectsBackEnd::SetFamilySetKey(const CString& set) {
  SetAt(set).Key = MakeRandomCode();
  Changed();
  return SetAt(set).Key;
}

// The kind of ID returned depends on the mode: a family in database mode, a family set in the job
// file. The job file search also compares exact case, where FindFamilyByKey ignores it.
CObjectID CFakeSubjectsBackEnd::FindFamilyByKey2(const CString& key) {
  if (m_database) return FindFamilyByKey(key);
  for (auto& [id, record] : m_sets)
    if (record.Key == key) return id;
  return CObjectID();
}

CObjectID CFakeSubjectsBackEnd::AddFamilyWithDetails(const CString& set, const CString& folder,
                                                     const CString& name, const CDetailValues& values) {
  FamilyRecord record;
  record.Name = name;
  record.Details = values;
  if (!m_database) {
    record.ID = NewId(u"fam");
    record.Key = MakeRandomCode();
  }
  return AddFamily(record, set, folder);
}

// Neither the set nor the folder is checked to exist; both are stored as given.
CObjectID CFakeSubjectsBackEnd::AddFamily(const FamilyRecord& record, const CString& set,
                                          const CString& folder) {
  FamilyEntry entry;
  entry.record = record;
  entry.set = set;
  entry.folder = folder;
  if (m_database) {
    entry.record.ID = NewId(u"fam");
    if (entry.record.Key.IsEmpty()) entry.record.Key = MakeRandomCode();
  }
  if (entry.record.GID.IsEmpty()) entry.record.GID = CStringA(CString(entry.record.ID));
  const CObjectID id = entry.record.ID;
  m_families[id] = entry;
  m_familyOrder.push_back(id);
  Fire(AddFamilyEvent(id));
  Fire(FamilyEvent());
  // Only database mode reports a folder change for a new family, whereas AddItem does so in both
  // modes.
  if (m_database && !folder.IsEmpty()) Fire(FolderEvent());
  Changed();
  return id;
}

void CFakeSubjectsBackEnd::RemoveFamily(const CString& family) {
  FamilyAt(family);
  m_families.erase(CObjectID(family));
  // Keeps the order list in step with the map, since the list methods would recreate a missing
  // family through m_families[id].
  FakeErase(m_familyOrder, family);
  Fire(RemoveFamilyEvent(family));
  Fire(FamilyEvent());
  Changed();
}

// Fires its events even when the family is already in that set, while MoveFolder returns early for
// an unchanged parent.
void CFakeSubjectsBackEnd::MoveFamily(const CString& family, const CString& set) {
  FamilyEntry& entry = FamilyAt(family);
  const CObjectID old = entry.set;
  entry.set = set;
  Fire(MoveFamilyEvent(family, old, set));
  Fire(FamilyEvent());
  Changed();
}

// Takes an empty folder as well, which AddItemFolder turns away.
void CFakeSubjectsBackEnd::AddFamilyFolder(const CString& family, const CString& folder) {
  FamilyEntry& entry = FamilyAt(family);
  if (!FakeContains(entry.extraFolders, folder)) entry.extraFolders.push_back(folder);
  Fire(FamilyAddFolderEvent(family, folder));
  Fire(FamilyFolderEvent(family, folder));
  Fire(FamilyEvent());
  Fire(FolderEvent());
  Changed();
}

// Looks at the extra folders alone, while HasItemFolders also counts the main folder of a subject.
bool CFakeSubjectsBackEnd::HasFamilyFolders(const CString& family, const CString& folder) {
  return FakeContains(FamilyAt(family).extraFolders, folder);
}

void CFakeSubjectsBackEnd::RemoveFamilyFolder(const CString& family, const CString& folder) {
  FamilyEntry& entry = FamilyAt(family);
  if (folder.IsEmpty() && !m_database) return;
  FakeErase(entry.extraFolders, folder);
  // The job file also drops the main folder when it is the one named; in database mode it stays.
  if (!m_database && entry.folder == CObjectID(folder)) entry.folder = CObjectID();
  Fire(FamilyRemoveFolderEvent(family, folder));
  Fire(FamilyFolderEvent(family, folder));
  Fire(FamilyEvent());
  Fire(FolderEvent());
  Changed();
}

CIdList CFakeSubjectsBackEnd::GetFamiliesInSet(const CString& set) {
  CIdList found;
  for (const CObjectID& id : m_familyOrder)
    if (m_families[id].set == CObjectID(set)) found.push_back(id);
  return found;
}

// Goes by the main folder, so families linked through AddFamilyFolder are not found here.
CIdList CFakeSubjectsBackEnd::GetFamiliesInFolder(const CString& folder) {
  CIdList found;
  for (const CObjectID& id : m_familyOrder)
    if (m_families[id].folder == CObjectID(folder)) found.push_back(id);
  return found;
}

CObjectID CFakeSubjectsBackEnd::FindFamilyByGID(const CStringA& gid) {
  for (auto& [id, entry] : m_families)
    if (entry.record.GID == gid) return id;
  return CObjectID();
}

CString CFakeSubjectsBackEnd::EnsureFamilyKey(const CString& family) {
  FamilyEntry& entry = FamilyAt(family);
  // Works as EnsureFolderKey does: a key is made and announced just for a job file family that has
  // none.
  if (entry.record.Key.IsEmpty() && !m_database) {
    entry.record.Key = MakeRandomCode();
    Fire(ChangeFamilyEvent(family));
    Changed();
  }
  return entry.record.Key;
}

CString CFakeSubjectsBackEnd::SetFamilyKey(const CString& family) {
  FamilyEntry& entry = FamilyAt(family);
  entry.record.Key = MakeRandomCode();
  if (!m_database) Fire(ChangeFamilyEvent(family));
  Changed();
  return entry.record.Key;
}

CObjectID CFakeSubjectsBackEnd::FindFamilyByKey(const CString& key) {
  for (auto& [id, entry] : m_families)
    if (!key.IsEmpty() && entry.record.Key.CompareNoCase(key) == 0) return id;
  return CObjectID();
}

// The folder narrows the label search but never empties it. With fam003 in fld001 and fam004 in
// fld002 under the same label, fld002 gives fam004, while a folder holding neither gives both.
CIdList CFakeSubjectsBackEnd::FindFamilies(const CString& folder, const CString& label) {
  CIdList labelled = FindFamiliesByLabel(label), found;
  for (const CObjectID& id : labelled)
    if (m_families[id].folder == CObjectID(folder)) found.push_back(id);
  return found.empty() ? labelled : found;
}

CIdList CFakeSubjectsBackEnd::FindFamiliesByLabel(const CString& label) {
  CIdList found;
  for (const CObjectID& id : m_familyOrder)
    if (!label.IsEmpty() && m_families[id].record.Label.CompareNoCase(label) == 0) found.push_back(id);
  return found;
}

_variant_t CFakeSubjectsBackEnd::GetFamilyExtra(const CString& family, const CString& field) {
  return _variant_t(FamilyAt(family).record.Details.GetValue(field));
}

void CFakeSubjectsBackEnd::RenameFamily(const CString& family, const CString& name) {
  FamilyAt(family).record.Name = name;
  Fire(RenameFamilyEvent(family));
  Fire(FamilyEvent());
  Changed();
}

// In job file mode the text becomes the family's key; database mode just fires the events.
void CFakeSubjectsBackEnd::NotifyFamilyChanged(const CString& family, const CString& text) {
  FamilyEntry& entry = FamilyAt(family);
  if (!m_database) entry.record.Key = text;
  Fire(ChangeFamilyEvent(family));
  Fire(FamilyEvent());
  Changed();
}

void CFakeSubjectsBackEnd::SetFamilyLabels(const CString& family, const CString& label) {
  FamilyAt(family).record.Label = label;
  Fire(ChangeFamilyEvent(family));
  Fire(FamilyEvent());
  Changed();
}

// Fires the specific event without the general FamilyEvent, as SetFamilyExtra does too, whereas
// SetFamilyLabels fires both.
void CFakeSubjectsBackEnd::SetFamilyDetails(const CString& family, const CDetailValues& values) {
  FamilyAt(family).record.Details = values;
  Fire(ChangeFamilyEvent(family));
  Changed();
}

void CFakeSubjectsBackEnd::SetFamilyExtra(const CString& family, const CString& field, const VARIANT& value) {
  FamilyAt(family).record.Details.SetValue(field, value);
  Fire(ChangeFamilyEvent(family));
  Changed();
}

void CFakeSubjectsBackEnd::SetFamilyTags(const CString& family, const CTagSet& tags) {
  FamilyAt(family).tags = tags;
  Fire(FamilyTagsEvent(family));
  Fire(FamilyEvent());
  Changed();
}

// The subject is not checked to exist. A repeated member is not stored twice, though the events
// fire again.
void CFakeSubjectsBackEnd::AddFamilyMember(const CString& family, const CString& subject) {
  FamilyEntry& entry = FamilyAt(family);
  if (!FakeContains(entry.members, subject)) entry.members.push_back(subject);
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
  Changed();
}

void CFakeSubjectsBackEnd::RemoveFamilyMember(const CString& family, const CString& subject) {
  FamilyEntry& entry = FamilyAt(family);
  FakeErase(entry.members, subject);
  // The member's info goes too, so a subject added again later starts from default info.
  entry.info.erase(CObjectID(subject));
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
  Changed();
}

FamilyMemberInfo CFakeSubjectsBackEnd::GetFamilyMemberInfo(const CString& family, const CString& subject) {
  // Asking for a subject without info inserts a default entry and returns a copy of it, so this
  // getter can change the stored family. Membership is not checked.
  return FamilyAt(family).info[CObjectID(subject)];
}

void CFakeSubjectsBackEnd::SetFamilyMemberOrder(const CString& family, const CString& subject,
                                                const FamilyMemberInfo& info) {
  FamilyEntry& entry = FamilyAt(family);
  if (info.Responsibility)
    for (auto& [member, other] : entry.info) other.Responsibility = false;
  entry.info[CObjectID(subject)] = info;
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
  Changed();
}

// An unknown subject gives an empty list, as it is simply found in no family.
CIdList CFakeSubjectsBackEnd::GetItemFamilies(const CString& subject) {
  CIdList found;
  for (const CObjectID& id : m_familyOrder)
    if (FakeContains(m_families[id].members, subject)) found.push_back(id);
  return found;
}

CIdList CFakeSubjectsBackEnd::GetItemFamiliesInSet(const CString& subject, const CString& set) {
  CIdList found;
  for (const CObjectID& id : GetItemFamilies(subject))
    if (m_families[id].set == CObjectID(set)) found.push_back(id);
  // The ID is appended to the name so that equal names still have a fixed order: two families
  // named "A" compare as "Afam003" and "Afam007".
  std::sort(found.begin(), found.end(), [&](const CObjectID& a, const CObjectID& b) {
    return (m_families[a].record.Name + CString(a))
               .Compare((m_families[b].record.Name + CString(b)).GetString()) < 0;
  });
  return found;
}

// Replaces the main folder and fires just the specific event, in line with SetItemFolder.
void CFakeSubjectsBackEnd::SetFamilyFolder(const CString& family, const CString& folder) {
  FamilyAt(family).folder = folder;
  Fire(FamilyFolderEvent(family, folder));
  Changed();
}

CIdList CFakeSubjectsBackEnd::FindFamiliesByUniqueId(const CString& text) {
  CIdList found;
  // Same search as FindItemsByUniqueId, but families have their own field list in the settings, so
  // their unique field can differ.
  const CString field = GetUniqueField(m_details.fields[CDetailsSettings::FIELDS_FAMILIES]);
  if (field.IsEmpty()) return found;
  for (const CObjectID& id : m_familyOrder)
    if (VariantToText(m_families[id].record.Details.GetValue(field)).CompareNoCase(text) == 0)
      found.push_back(id);
  return found;
}

// ----- matches -------------------------------------------------------------------------------

MatchRecord& CFakeSubjectsBackEnd::MatchAt(const CString& m) {
  // Returns a reference into m_matches, which adding or erasing a row can invalidate. Copy what is
  // needed before doing either.
  for (MatchRecord& match : m_matches)
    if (match.ID == m) return match;
  FakeUnknownId();
}

CObjectID CFakeSubjectsBackEnd::MatchObject(const CString& m, int kind) {
  MatchRecord& match = MatchAt(m);
  // An unknown match throws E_INVALIDARG from MatchAt, while a match of another kind throws
  // E_FAIL.
  if (match.Kind != kind) THROW_MY_EXCEPTION(E_FAIL);
  return match.ObjectID;
}

// Returns a list of its own, so callers can change matches while they walk it.
CIdList CFakeSubjectsBackEnd::MatchesOf(int kind, const CString& object) const {
  CIdList found;
  for (const MatchRecord& match : m_matches)
    if (match.Kind == kind && match.ObjectID == object) found.push_back(match.ID);
  return found;
}

bool CFakeSubjectsBackEnd::HasFilled(int kind, const CString& object) const {
  for (const MatchRecord& match : m_matches)
    if (match.Kind == kind && match.ObjectID == object && match.HasImage()) return true;
  return false;
}

CMatchSummary CFakeSubjectsBackEnd::Summary(int kind, const CString& object) const {
  CMatchSummary summary;
  // The early stop means rows before the primary one are not seen. With three rows that have
  // images and the second one primary, the walk counts the third and the second, so count is 2.
  for (auto it = m_matches.rbegin(); it != m_matches.rend(); ++it) {
    if (it->Kind != kind || it->ObjectID != object) continue;
    // Rows without an image are skipped before the primary test, so a primary flag on such a row
    // does not end the walk.
    if (!it->HasImage()) {
      summary.hasEmpty = true;
      continue;
    }
    ++summary.count;
    // The walk from the last entry ends at the primary one.
    if (it->Flags & MatchRecord::IsPrimary) {
      summary.hasPrimary = true;
      break;
    }
  }
  return summary;
}

CObjectID CFakeSubjectsBackEnd::PrimaryImage(int kind, const CString& object) const {
  std::vector<const MatchRecord*> matches;
  for (const MatchRecord& match : m_matches)
    if (match.Kind == kind && match.ObjectID == object) matches.push_back(&match);
  // m_primaryFirst decides which end the search starts from, both for the primary row and for the
  // fallback.
  if (!m_primaryFirst) std::reverse(matches.begin(), matches.end());
  for (const MatchRecord* match : matches)
    if ((match->Flags & MatchRecord::IsPrimary) && match->HasImage()) return match->ImageID;
  // Without a usable primary, just the first row in search order is tried. If m_primaryFirst is
  // false and the rows are m1 with an image and then m2 without, m2 is tried and the result is
  // empty.
  if (!matches.empty() && matches.front()->HasImage()) return matches.front()->ImageID;
  return CObjectID();
}

CIdList CFakeSubjectsBackEnd::ImagesOf(int kind, const CString& object) const {
  CIdList images;
  for (const MatchRecord& match : m_matches)
    if (match.Kind == kind && match.ObjectID == object && !match.ImageID.IsEmpty())
      images.push_back(match.ImageID);
  return images;
}

// Does nothing in database mode. The job file goes through SetMatchPrimary, so rows that really
// lose the flag each fire their event.
void CFakeSubjectsBackEnd::ClearPrimaries(int kind, const CString& object) {
  if (m_database) return;
  for (const CObjectID& m : MatchesOf(kind, object)) SetMatchPrimary(m, false);
}

void CFakeSubjectsBackEnd::LockMatchTable(bool lock) {
  // Database mode has no table lock, and setting the current state again fires nothing.
  if (m_database || m_locked == lock) return;
  m_locked = lock;
  Fire(MatchTableLockEvent());
  Changed();
}

CIdList CFakeSubjectsBackEnd::GetAllMatches() {
  CIdList all;
  for (const MatchRecord& match : m_matches) all.push_back(match.ID);
  return all;
}

// The kind decides where the object goes: MATCH_MISC stores it as free text, MATCH_NONE drops it,
// and other kinds store it as the ID. The lock is released but the primary flag stays. No event
// fires here, so the callers do that.
void CFakeSubjectsBackEnd::SetMatchValue(MatchRecord& match, int kind, const CString& object) {
  match.Kind = kind;
  match.ObjectID = kind == MATCH_MISC || kind == MATCH_NONE ? CString() : object;
  match.Miscellaneous = kind == MATCH_MISC ? object : CString();
  match.Flags &= ~MatchRecord::IsLocked;
}

// The position is the image number, counted from 1. Work ends at the first row found, and a
// position without a row throws.
void CFakeSubjectsBackEnd::MatchAtPosition(int position, int kind, const CString& object) {
  for (MatchRecord& match : m_matches) {
    if (match.ImageNumber != position) continue;
    SetMatchValue(match, kind, object);
    Fire(MatchChangedEvent(match.ID));
    Changed();
    return;
  }
  FakeUnknownId();
}

int CFakeSubjectsBackEnd::GetMatchImageIndex(const CString& m) {
  MatchRecord& match = MatchAt(m);
  // No image gives -1 here, while GetImageIndex gives 0 for an unknown image.
  return match.HasImage() ? match.ImageNumber : -1;
}

void CFakeSubjectsBackEnd::SetMatchMiscellaneous(const CString& m, const CString& text) {
  MatchAt(m).Miscellaneous = text;
  Fire(MatchChangedEvent(m));
  Changed();
}

void CFakeSubjectsBackEnd::MatchTo(const CString& m, int kind, const CString& object) {
  if (m.IsEmpty()) {
    // A database match shares the ID of its image, so a row without an image cannot be created
    // there.
    if (m_database) THROW_MY_EXCEPTION(E_UNEXPECTED);
    MatchRecord match;
    // An empty ID asks for a new row, which starts without an image and is announced as added
    // before it is announced as matched.
    match.ID = NewId(u"m");
    SetMatchValue(match, kind, object);
    m_matches.push_back(match);
    Fire(MatchAddedEvent(match.ID, CString()));
    Fire(MatchedWithEvent(match.ID));
    Changed();
    return;
  }
  SetMatchValue(MatchAt(m), kind, object);
  Fire(MatchChangedEvent(m));
  Fire(MatchedWithEvent(m));
  Changed();
}

// The kind and object stay, so the row remains as an empty match of its subject or family. With
// the number at 0, GetImageMatch no longer finds it.
void CFakeSubjectsBackEnd::ClearMatchImage(const CString& m) {
  MatchRecord& match = MatchAt(m);
  match.ImageID = CString();
  match.ImageNumber = 0;
  match.Flags = 0;
  match.ExtraText = CString();
  Fire(MatchChangedEvent(m));
  Changed();
}

void CFakeSubjectsBackEnd::UnmatchImage(const CString& m) {
  MatchAt(m);
  // Fires before the change, so listeners can still read what the image was matched with. The
  // lookup above makes an unknown match throw before this event goes out.
  Fire(UnmatchingWithEvent(m));
  // Looked up again after the event, because a reference taken earlier would not survive a
  // listener that adds or removes rows.
  MatchRecord& match = MatchAt(m);
  match.Kind = MATCH_NONE;
  match.ObjectID = match.Miscellaneous = match.ExtraText = CString();
  match.Flags = 0;
  Fire(MatchChangedEvent(m));
  Changed();
}

void CFakeSubjectsBackEnd::SetMatchLocked(const CString& m, bool locked) {
  MatchRecord& match = MatchAt(m);
  const int32_t flags =
      locked ? (match.Flags | MatchRecord::IsLocked) : (match.Flags & ~MatchRecord::IsLocked);
  // Setting the current state again fires no event and leaves the job unmarked.
  if (flags == match.Flags) return;
  match.Flags = flags;
  Fire(MatchChangedEvent(m));
  Changed();
}

void CFakeSubjectsBackEnd::SetMatchPrimary(const CString& m, bool primary) {
  MatchRecord& target = MatchAt(m);
  // Kind and object are copied first, as the loop compares each row with them.
  const int kind = target.Kind;
  const CString object = target.ObjectID;
  for (MatchRecord& match : m_matches) {
    const bool self = match.ID == m;
    // Setting a primary also visits the other rows of the same object, to clear their flag;
    // clearing one visits that row alone. Unmatched rows share an empty object, so without the
    // MATCH_NONE test they would count as rows of one object.
    if (!self && !(primary && kind != MATCH_NONE && match.Kind == kind && match.ObjectID == object)) continue;
    const bool on = self && primary;
    const int32_t flags =
        on ? (match.Flags | MatchRecord::IsPrimary) : (match.Flags & ~MatchRecord::IsPrimary);
    // Rows that already have the right flag stay silent. If m1 is primary and m2 becomes it, just
    // those two rows fire an event.
    if (flags == match.Flags) continue;
    match.Flags = flags;
    Fire(MatchChangedEvent(match.ID));
  }
  Changed();
}

// Removes the rows that have neither an image nor a kind; an unmatched row that still has its
// image stays.
void CFakeSubjectsBackEnd::RemoveUnmatchedImages() {
  // Walks backwards because an erase shifts just the later rows, which are already done. With
  // three rows i takes 2, 1, 0, and with none the loop does not start, so the unsigned index is
  // not used after wrapping.
  for (size_t i = m_matches.size(); i-- > 0;) {
    if (m_matches[i].HasImage() || m_matches[i].Kind != MATCH_NONE) continue;
    const CString id = m_matches[i].ID;
    m_matches.erase(m_matches.begin() + i);
    Fire(MatchRemovedEvent(id));
  }
  Changed();
}

bool CFakeSubjectsBackEnd::RemoveMatch(const CString& m) {
  MatchRecord& match = MatchAt(m);
  // A row still matched with something is refused with false, and nothing fires.
  if (match.Kind != MATCH_NONE) return false;
  if (m_database ? IsImageUnusable(match.ImageID) : match.HasImage()) return false;
  // Copied because the erase makes the match reference unusable, and the event still needs the ID.
  const CString id = match.ID;
  m_matches.erase(
      std::find_if(m_matches.begin(), m_matches.end(), [&](const MatchRecord& r) { return r.ID == id; }));
  Fire(MatchRemovedEvent(id));
  Changed();
  return true;
}

bool CFakeSubjectsBackEnd::IsImageMatched(const CString& image) {
  if (m_database) return IsValidImage(image);
  // In the job file this asks whether a row holds the image, whatever its kind, so an image fresh
  // from AddFakeImage already counts.
  return !GetImageMatch(image).IsEmpty();
}

CObjectID CFakeSubjectsBackEnd::GetImageMatch(const CString& image) {
  if (m_database) return CObjectID(image);
  const int position = ImagePosition(image);
  for (const MatchRecord& match : m_matches)
    if (position != 0 && match.ImageNumber == position) return match.ID;
  return CObjectID();
}

void CFakeSubjectsBackEnd::SetJobNotes(const CString& notes) {
  // Notes have no event of their own; the job is just marked modified.
  m_notes = notes;
  Changed();
}
