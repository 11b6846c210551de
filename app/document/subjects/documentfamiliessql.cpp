// Families and family sets of a database job: records, keys and global ids, sets and folders,
// members with their order and responsibility, labels, tags and detail values, with the caches
// that answer the views without a query.
#include <algorithm>

#include "core/myexception.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/detailstext.h"
#include "document/documentdetailssql.h"
#include "document/documentruntime.h"
#include "document/subjectevents.h"
#include "document/subjects/idindexes.h"
#include "document/subjects/objectrecordssql.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

namespace {

using FamIdSet = std::set<CObjectID>;

int g_familiesResetHandler = 0;

CIdList FamToList(const FamIdSet& ids) { return CIdList(ids.begin(), ids.end()); }

}  // namespace

// What has been read of the job's families. An index distinguishes a key that was read and is
// empty from one not read yet. The methods below therefore insert into a key only when it is
// loaded; otherwise a partly known key could pass for a complete one.
struct CTheDocumentSQL::FamiliesState {
  // Covers the whole map of sets; a flag is needed because a job may have no sets at all.
  bool setsLoaded = false;
  std::map<CObjectID, FamilySetRecord> sets;
  bool allLoaded = false;
  bool allUnsorted = false;
  CIdList all;
  std::map<CObjectID, FamilyRecord> records;
  docsql::DetailStatements details;
  // Family to set, the reverse of inSet; folderOf and inFolder pair up in the same way. A change
  // to one side must be made to the other.
  IdValueIndex setOf;
  IdValueIndex folderOf;
  IdSetIndex inSet;     // the empty set id holds the families without a set
  IdSetIndex inFolder;  // the empty folder id holds the families without a folder
  IdSetIndex members;
  // Order and responsibility of the members by family and subject. Filled together with members,
  // so it is complete only for families loaded there.
  std::map<CObjectID, std::map<CObjectID, FamilyMemberInfo>> memberInfos;
  // Subject to families, the reverse of members. Each side is loaded on its own, so a change must
  // look at both.
  IdSetIndex familiesOfSubject;
  IdSetIndex extraFolders;
  std::map<CObjectID, CTagSet> tags;
  // Holds the labels already looked up. A label that is missing here has not been asked for, which
  // does not mean that no family carries it.
  std::map<CString, FamIdSet, NoCaseLessU16> labels;
  // Raised when a family is added or removed or its details change, because uniqueIds is derived
  // from the details.
  bool uniqueStale = true;
  std::multimap<CString, CObjectID, NoCaseLessU16> uniqueIds;
};

CTheDocumentSQL::FamiliesState& CTheDocumentSQL::Families() {
  return docsql::TopicState(*this, &CTheDocumentSQL::m_families, g_familiesResetHandler);
}

// Forgets the folder and member links, so that they are read again on demand, and keeps records,
// sets, labels and tags. It tests m_families directly to avoid creating a state just to empty it.
void CTheDocumentSQL::DropFamilyLinks() {
  if (!m_families) return;
  FamiliesState& state = *m_families;
  state.folderOf.Clear();
  state.inFolder.Clear();
  state.members.Clear();
  state.memberInfos.clear();
  state.familiesOfSubject.Clear();
  state.extraFolders.Clear();
}

// Records that the subject is known to have no families, which lets GetItemFamilies answer without
// a query. Call it only when that is true, as for a subject just created: families already stored
// would otherwise stay hidden.
void CTheDocumentSQL::NoteSubjectWithoutFamilies(const CObjectID& subject) {
  Families().familiesOfSubject.MarkLoaded(subject);
}

// ----- family sets ---------------------------------------------------------------------------

CIdList CTheDocumentSQL::GetFamilySets() {
  FamiliesState& state = Families();
  // Reads all sets of the job at once. The ids returned below follow the order of the map, which
  // is by id and not by name.
  if (!state.setsLoaded) {
    auto statement = Prepare("SELECT FamilySetID,FamilySetKey,Name FROM FamilySets WHERE JobID=?", 1);
    statement->Bind(0, sql::Value(m_jobId));
    auto result = statement->Execute();
    while (result->Next()) {
      FamilySetRecord record;
      record.ID = CObjectID(result->GetText(0));
      record.Key = result->GetText(1);
      record.Name = result->GetText(2);
      if (!record.ID.IsEmpty()) state.sets[record.ID] = record;
    }
    state.setsLoaded = true;
  }
  CIdList ids;
  for (const auto& [id, record] : state.sets) ids.push_back(id);
  return ids;
}

// Makes up a random key when the record brings none, and puts the same key in the row and in the
// cache.
CObjectID CTheDocumentSQL::AddFamilySet(const FamilySetRecord& record) {
  const CString key = record.Key.IsEmpty() ? MakeRandomCode() : record.Key;
  auto insert = m_server->Prepare("INSERT INTO FamilySets (JobID,FamilySetKey,Name) VALUES (?,?,?)", 3);
  insert->Bind(0, sql::Value(m_jobId));
  insert->Bind(1, sql::Value(key.GetString()));
  insert->Bind(2, sql::Value(record.Name.GetString()));
  insert->Execute();
  // Read directly after the insert, since another insert on the connection would replace the last
  // id.
  const CObjectID id(GetLastInsertIdText());
  FamiliesState& state = Families();
  // While the sets have not been read, nothing is cached: the first GetFamilySets finds the new
  // row along with the others. Caching it here would gain nothing, as setsLoaded decides whether
  // to query.
  if (state.setsLoaded) {
    FamilySetRecord cached = record;
    cached.ID = id;
    cached.Key = key;
    state.sets[id] = cached;
  }
  Fire(AddFamilySetEvent(id));
  return id;
}

CObjectID CTheDocumentSQL::AddFamilySetNamed(const CString& name) {
  FamilySetRecord record;
  record.Name = name;
  return AddFamilySet(record);
}

void CTheDocumentSQL::RemoveFamilySet(const CString& set) {
  docsql::ExecuteWith(*this, "DELETE FROM FamilySets WHERE FamilySetID=?", {sql::Value(set.GetString())});
  FamiliesState& state = Families();
  state.sets.erase(CObjectID(set));
  // Its families read their set again.
  state.inSet.EraseKey(CObjectID(set));
  // Forgets the set of these families instead of guessing a new one; GetFamilySet then asks their
  // rows.
  state.setOf.EraseByValue(CObjectID(set));
  Fire(RemoveFamilySetEvent(set));
}

void CTheDocumentSQL::RenameFamilySet(const CString& set, const CString& name) {
  docsql::ExecuteWith(*this, "UPDATE FamilySets SET Name=? WHERE FamilySetID=?",
                      {sql::Value(name.GetString()), sql::Value(set.GetString())});
  FamiliesState& state = Families();
  // Sets that have not been read need no change here, because the later read brings the new name.
  if (auto it = state.sets.find(CObjectID(set)); it != state.sets.end()) it->second.Name = name;
  Fire(RenameFamilySetEvent(set));
}

// Calls GetFamilySets for its side effect of filling the map. An unknown id yields an empty
// record, so the name and key getters below answer with empty text.
FamilySetRecord CTheDocumentSQL::GetFamilySetRecord(const CString& set) {
  GetFamilySets();
  FamiliesState& state = Families();
  auto it = state.sets.find(CObjectID(set));
  return it == state.sets.end() ? FamilySetRecord() : it->second;
}

CString CTheDocumentSQL::GetFamilySetName(const CString& set) { return GetFamilySetRecord(set).Name; }
CString CTheDocumentSQL::GetFamilySetKey(const CString& set) { return GetFamilySetRecord(set).Key; }

// Stores a new key and returns it without raising an event. The cached set is corrected only if
// there is one, and no state is created for it.
CString CTheDocumentSQL::SetFamilySetKey(const CString& set) {
  const CString key =
      docsql::StoreNewKey(*this, "UPDATE FamilySets SET FamilySetKey=? WHERE FamilySetID=?", set);
  if (m_families)
    if (auto it = m_families->sets.find(CObjectID(set)); it != m_families->sets.end()) it->second.Key = key;
  return key;
}

CObjectID CTheDocumentSQL::FindFamilyByKey2(const CString& key) { return FindFamilyByKey(key); }

// ----- family records ------------------------------------------------------------------------

const FamilyRecord& CTheDocumentSQL::LoadFamily(const CString& id) {
  // The left joins keep a family that has no details or no label; an inner join would drop its
  // row. The lambda is told where its columns begin, and the offsets first to first + 3 must
  // follow the order of the select list.
  return docsql::LoadDetailedRecord(
      *this, docsql::kFamilyDetails, Families(), &FamilyRecord::Details,
      "Families.FamilyGID,Families.FamilyKey,Families.Name,FamilyLabels.Label FROM Families LEFT JOIN "
      "FamilyDetails USING (FamilyID) LEFT JOIN FamilyLabels ON "
      "(Families.FamilyID=FamilyLabels.FamilyID) WHERE "
      "Families.FamilyID=?",
      id, [](FamilyRecord& record, sql::Result& row, int first) {
        sql::Value cell;
        // A NULL identifier leaves GID as the new record has it.
        if (row.GetValue(first, &cell) && !cell.IsNull()) record.GID = CStringA(cell.ToStdString().c_str());
        record.Key = row.GetText(first + 1);
        record.Name = row.GetText(first + 2);
        record.Label = row.GetText(first + 3);
      });
}

// Settles the global id and the key before the insert, so that the row and the cached record carry
// the same values. The links are cached next, and the events come last, when the getters can
// already answer for the new family.
CObjectID CTheDocumentSQL::AddFamily(const FamilyRecord& record, const CString& set, const CString& folder) {
  FamiliesState& state = Families();
  const CStringA gid = docsql::NewRecordGid(record);
  const CString key = record.Key.IsEmpty() ? MakeRandomCode() : record.Key;
  const CString id = docsql::InsertObject(
      *this,
      "INSERT INTO Families (JobID,FamilyGID,FamilyKey,FamilySetID,FolderID,Name) VALUES (?,?,?,?,?,?)", 6,
      [&](sql::PreparedStmt& insert) {
        insert.Bind(0, sql::Value(m_jobId));
        insert.Bind(1, sql::Value(gid));
        insert.Bind(2, sql::Value(key.GetString()));
        insert.Bind(3, sql::Value(set));
        insert.Bind(4, sql::Value(folder));
        insert.Bind(5, sql::Value(record.Name.GetString()));
      },
      docsql::kFamilyDetails, state, record.Details, record.Label);
  const CObjectID newId(id), setId(set), folderId(folder);
  docsql::CacheNewRecord(state, record, newId, key, gid);
  state.setOf.Set(newId, setId);
  state.folderOf.Set(newId, folderId);
  // A new family has no members, so its key is marked loaded while empty, and GetFamilyMembers
  // needs no query.
  state.members.MarkLoaded(newId);
  // The bare subscript creates an empty entry, which GetFamilyMemberInfo looks for before it
  // trusts the cache.
  state.memberInfos[newId];
  if (state.inSet.IsLoaded(setId)) state.inSet.Insert(setId, newId);
  if (state.inFolder.IsLoaded(folderId)) state.inFolder.Insert(folderId, newId);
  // A label that was never looked up is passed over: an entry made here would name the new family
  // alone and hide others with the same label.
  if (!record.Label.IsEmpty())
    if (auto it = state.labels.find(record.Label); it != state.labels.end()) it->second.insert(newId);
  state.uniqueStale = true;
  Fire(AddFamilyEvent(newId));
  Fire(FamilyEvent());
  if (!folderId.IsEmpty()) Fire(FolderEvent());
  return newId;
}

// Passes no key, so AddFamily makes one up, and no label.
CObjectID CTheDocumentSQL::AddFamilyWithDetails(const CString& set, const CString& folder,
                                                const CString& name, const CDetailValues& values) {
  FamilyRecord record;
  record.Name = name;
  record.Details = values;
  return AddFamily(record, set, folder);
}

// Deletes the order items that name the family before the family itself, then takes it out of the
// caches, both where it is a key and where it is an element of another key.
void CTheDocumentSQL::RemoveFamily(const CString& family) {
  docsql::DeleteWithId(
      *this, {"DELETE FROM OrderItems WHERE FamilyID=?", "DELETE FROM Families WHERE FamilyID=?"}, family);
  FamiliesState& state = Families();
  const CObjectID id(family);
  state.all.erase(std::remove(state.all.begin(), state.all.end(), id), state.all.end());
  state.records.erase(id);
  state.setOf.EraseKey(id);
  state.folderOf.EraseKey(id);
  // EraseElement needs no set or folder to be named, so the family goes from wherever it is
  // listed.
  state.inSet.EraseElement(id);
  state.inFolder.EraseElement(id);
  state.familiesOfSubject.EraseElement(id);
  // An entry may become empty but is kept: it then says that the label is known and has no
  // families.
  for (auto& [label, ids] : state.labels) ids.erase(id);
  state.members.EraseKey(id);
  state.memberInfos.erase(id);
  state.extraFolders.EraseKey(id);
  state.tags.erase(id);
  DropMatchCache();
  state.uniqueStale = true;
  Fire(RemoveFamilyEvent(id));
  Fire(FamilyEvent());
}

// Reads the present set first, from the cache or the row, because the event names both sets and
// the old one is lost after the update. Moving a family to the set it is in does nothing and
// raises no event.
void CTheDocumentSQL::MoveFamily(const CString& family, const CString& set) {
  const CObjectID from = GetFamilySet(family), to(set);
  if (from == to) return;
  docsql::ExecuteWith(*this, "UPDATE Families SET FamilySetID=? WHERE FamilyID=?",
                      {sql::Value(set), sql::Value(family)});
  FamiliesState& state = Families();
  const CObjectID id(family);
  state.setOf.Set(id, to);
  // Only the old set is touched, as from is known. When a family moves from set 3 to set 5, it
  // leaves 3 here and joins 5 below, provided that 5 has been read; otherwise a later read of 5
  // finds it.
  state.inSet.EraseOne(from, id);
  if (state.inSet.IsLoaded(to)) state.inSet.Insert(to, id);
  Fire(MoveFamilyEvent(family, from, to));
  Fire(FamilyEvent());
}

namespace {

// The families of one set or folder: the empty key stands for those without.
CIdList FamLoadGroup(CTheDocumentSQL& backEnd, IdSetIndex& index, IdValueIndex& of, const CObjectID& key,
                     const char* withoutText, const char* withText) {
  // In SQL a comparison with NULL is never true, so the families without a set or folder need a
  // statement of their own with IS NULL. That text has one parameter, the other has two.
  if (!index.IsLoaded(key)) {
    auto statement = backEnd.Prepare(key.IsEmpty() ? withoutText : withText, key.IsEmpty() ? 1 : 2);
    statement->Bind(0, sql::Value(backEnd.GetJobID()));
    if (!key.IsEmpty()) statement->Bind(1, sql::Value(key));
    const CIdList families = docsql::ReadIdList(*statement);
    // Marked before the inserts and also when no row came back. The last line dereferences what
    // Find returns, so the key must exist even for an empty group.
    index.MarkLoaded(key);
    for (const CObjectID& family : families) {
      index.Insert(key, family);
      // Each row also tells the set or folder of its family, which spares FamLoadOne a query
      // later.
      of.Set(family, key);
    }
  }
  return FamToList(*index.Find(key));
}

// Answers from the index or runs the one-parameter statement once. An empty result is remembered
// as well, so a family without a set or folder is not queried again.
CObjectID FamLoadOne(CTheDocumentSQL& backEnd, IdValueIndex& of, const CString& family, const char* text) {
  const CObjectID id(family);
  if (const CObjectID* known = of.Find(id)) return *known;
  auto statement = backEnd.Prepare(text, 1);
  statement->Bind(0, sql::Value(family));
  const CObjectID value(docsql::ScalarText(*statement));
  of.Set(id, value);
  return value;
}

}  // namespace

CIdList CTheDocumentSQL::GetFamiliesInSet(const CString& set) {
  FamiliesState& state = Families();
  return FamLoadGroup(*this, state.inSet, state.setOf, CObjectID(set),
                      "SELECT FamilyID FROM Families WHERE JobID=? AND FamilySetID IS NULL",
                      "SELECT FamilyID FROM Families WHERE JobID=? AND FamilySetID=?");
}

CIdList CTheDocumentSQL::GetFamiliesInFolder(const CString& folder) {
  FamiliesState& state = Families();
  return FamLoadGroup(*this, state.inFolder, state.folderOf, CObjectID(folder),
                      "SELECT FamilyID FROM Families WHERE JobID=? AND FolderID IS NULL",
                      "SELECT FamilyID FROM Families WHERE JobID=? AND FolderID=?");
}

CIdList CTheDocumentSQL::GetFamiliesWithoutFolder() { return GetFamiliesInFolder(CString()); }

CIdList CTheDocumentSQL::GetAllFamilies() {
  FamiliesState& state = Families();
  return docsql::SortedJobIds(*this, "SELECT FamilyID FROM Families WHERE JobID=?", state.all,
                              state.allLoaded, state.allUnsorted);
}

CObjectID CTheDocumentSQL::GetFamilySet(const CString& family) {
  return FamLoadOne(*this, Families().setOf, family, "SELECT FamilySetID FROM Families WHERE FamilyID=?");
}

CObjectID CTheDocumentSQL::GetFamilyFolder(const CString& family) {
  return FamLoadOne(*this, Families().folderOf, family, "SELECT FolderID FROM Families WHERE FamilyID=?");
}

FamilyRecord CTheDocumentSQL::GetFamilyRecord(const CString& family) {
  // An invalid id is refused here with an exception; the getters of single fields below go
  // straight to LoadFamily without this check.
  if (!IsValidFamily(family)) THROW_MY_EXCEPTION(E_INVALIDARG);
  return LoadFamily(family);
}

CStringA CTheDocumentSQL::GetFamilyGID(const CString& family) {
  return docsql::RecordGid(LoadFamily(family));
}

CObjectID CTheDocumentSQL::FindFamilyByGID(const CStringA& gid) {
  return docsql::FindInJob(*this, "SELECT FamilyID FROM Families WHERE JobID=? AND FamilyGID=?",
                           sql::Value::FromStringA(gid));
}

// Reads the key and does not create one; AddFamily has already put a random key in place of an
// empty one.
CString CTheDocumentSQL::EnsureFamilyKey(const CString& family) { return GetFamilyKey(family); }

CString CTheDocumentSQL::SetFamilyKey(const CString& family) {
  return docsql::StoreRecordKey(*this, "UPDATE Families SET FamilyKey=? WHERE FamilyID=?", m_families,
                                family);
}

CString CTheDocumentSQL::GetFamilyKey(const CString& family) { return LoadFamily(family).Key; }

CObjectID CTheDocumentSQL::FindFamilyByKey(const CString& key) {
  return docsql::FindInJob(*this, "SELECT FamilyID FROM Families WHERE JobID=? AND FamilyKey=?",
                           sql::Value(key.GetString()));
}

CString CTheDocumentSQL::GetFamilyLabel(const CString& family) { return LoadFamily(family).Label; }
CString CTheDocumentSQL::GetFamilyName(const CString& family) { return LoadFamily(family).Name; }
CDetailValues CTheDocumentSQL::GetFamilyDetails(const CString& family) { return LoadFamily(family).Details; }

_variant_t CTheDocumentSQL::GetFamilyExtra(const CString& family, const CString& field) {
  return _variant_t(LoadFamily(family).Details.GetValue(field));
}

CIdList CTheDocumentSQL::FindFamiliesByLabel(const CString& label) {
  return docsql::FindByLabel(
      *this, Families(),
      "SELECT Labels.FamilyID FROM Families LEFT JOIN FamilyLabels AS Labels USING (FamilyID) WHERE "
      "Families.JobID=? AND Labels.Label=?",
      label);
}

void CTheDocumentSQL::RenameFamily(const CString& family, const CString& name) {
  docsql::ExecuteWith(*this, "UPDATE Families SET Name=? WHERE FamilyID=?",
                      {sql::Value(name.GetString()), sql::Value(family)});
  // Brings the full record into the cache first. Without this, the subscript on the next line
  // could create a blank record holding just the name, and later reads would take it for the
  // family.
  LoadFamily(family);
  Families().records[CObjectID(family)].Name = name;
  Fire(RenameFamilyEvent(family));
  Fire(FamilyEvent());
}

// Writes nothing and leaves the caches alone; it is for changes that have been stored elsewhere
// and still have to be announced.
void CTheDocumentSQL::NotifyFamilyChanged(const CString& family, const CString&) {
  Fire(ChangeFamilyEvent(family));
  Fire(FamilyEvent());
}

void CTheDocumentSQL::SetFamilyLabels(const CString& family, const CString& label) {
  docsql::WriteLabel(*this, docsql::kFamilyDetails, family, label);
  // The family is read first: its cached record takes the new label (a subject's only when cached).
  LoadFamily(family);
  docsql::KeepLabel(Families(), CObjectID(family), label);
  Fire(ChangeFamilyEvent(family));
  Fire(FamilyEvent());
}

void CTheDocumentSQL::SetFamilyExtra(const CString& family, const CString& field, const VARIANT& value) {
  FamiliesState& state = Families();
  // A false answer ends the call: the unique ids stay valid and no event is raised.
  if (!docsql::WriteObjectExtra(*this, docsql::kFamilyDetails, state, LoadFamily(family),
                                &FamilyRecord::Details, family, field, value))
    return;
  state.uniqueStale = true;
  Fire(ChangeFamilyEvent(family));
}

void CTheDocumentSQL::SetFamilyDetails(const CString& family, const CDetailValues& values) {
  // A copy and not a reference, because the write below is handed the state that holds the cached
  // record and still needs the old values to compare with.
  const CDetailValues before = LoadFamily(family).Details;
  FamiliesState& state = Families();
  const std::vector<CString> changed = docsql::WriteObjectDetails(
      *this, docsql::kFamilyDetails, state, &FamilyRecord::Details, family, before, values);
  state.uniqueStale = true;
  // Raises one event per changed field and one more at the end. Three changed fields give four
  // events, and no change still gives one.
  for (size_t i = 0; i < changed.size(); ++i) Fire(ChangeFamilyEvent(family));
  Fire(ChangeFamilyEvent(family));
}

CTagSet CTheDocumentSQL::GetFamilyTags(const CString& family) {
  // The empty id names no family, so it has no tags and needs no query.
  if (family.IsEmpty()) return {};
  return docsql::CachedTags(*this, Families(), "FamilyTags", "FamilyID", family);
}

void CTheDocumentSQL::SetFamilyTags(const CString& family, const CTagSet& tags) {
  // When StoreTags answers false, the listeners are not told.
  if (!docsql::StoreTags(*this, Families(), "FamilyTags", "FamilyID", family, tags)) return;
  Fire(FamilyTagsEvent(family));
  Fire(FamilyEvent());
}

// ----- folders of a family ------------------------------------------------------------------

void CTheDocumentSQL::SetFamilyFolder(const CString& family, const CString& folder) {
  // No folder must be stored as NULL, since GetFamiliesWithoutFolder selects with IS NULL.
  if (folder.IsEmpty()) {
    docsql::ExecuteWith(*this, "UPDATE Families SET FolderID=NULL WHERE FamilyID=?", {sql::Value(family)});
  } else {
    docsql::ExecuteWith(*this, "UPDATE Families SET FolderID=? WHERE FamilyID=?",
                        {sql::Value(folder), sql::Value(family)});
  }
  FamiliesState& state = Families();
  const CObjectID id(family), to(folder);
  // Takes the family out of whichever folder lists it, so the old folder need not be known. This
  // must come before the insert below, which it would otherwise undo.
  state.inFolder.EraseElement(id);
  state.folderOf.Set(id, to);
  if (state.inFolder.IsLoaded(to)) state.inFolder.Insert(to, id);
  Fire(FamilyFolderEvent(family, folder));
}

// Adds an extra folder in FamilyFolders and leaves the family's main folder, Families.FolderID, as
// it is. INSERT IGNORE lets a pair that exists already pass without an error; the events are
// raised all the same.
void CTheDocumentSQL::AddFamilyFolder(const CString& family, const CString& folder) {
  if (folder.IsEmpty()) return;
  docsql::ExecuteWith(*this, "INSERT IGNORE INTO FamilyFolders (FamilyID,FolderID,Type) VALUES (?,?,0)",
                      {sql::Value(family), sql::Value(folder)});
  FamiliesState& state = Families();
  if (state.extraFolders.IsLoaded(CObjectID(family)))
    state.extraFolders.Insert(CObjectID(family), CObjectID(folder));
  Fire(FamilyAddFolderEvent(family, folder));
  Fire(FamilyFolderEvent(family, folder));
  Fire(FamilyEvent());
  Fire(FolderEvent());
}

// Looks at the extra folders alone: a folder that is just the family's main one gives false. The
// first question about a family reads its extra folders, and later ones are answered from the
// index.
bool CTheDocumentSQL::HasFamilyFolders(const CString& family, const CString& folder) {
  FamiliesState& state = Families();
  const CObjectID id(family);
  if (!state.extraFolders.IsLoaded(id)) {
    const CIdList folders = GetFamilyFolders(family);
    // Also a family without extra folders is known from then on: most have none.
    state.extraFolders.MarkLoaded(id);
    for (const CObjectID& extra : folders) state.extraFolders.Insert(id, extra);
  }
  return state.extraFolders.Contains(id, CObjectID(folder));
}

// Removes the extra folder, and the main folder too when it is the same one. Rows with a negative
// Type are left alone, just as GetFamilyFolders does not list them.
void CTheDocumentSQL::RemoveFamilyFolder(const CString& family, const CString& folder) {
  docsql::ExecuteWith(*this, "DELETE FROM FamilyFolders WHERE FamilyID=? AND FolderID=? AND Type>=0",
                      {sql::Value(family), sql::Value(folder)});
  FamiliesState& state = Families();
  state.extraFolders.EraseOne(CObjectID(family), CObjectID(folder));
  Fire(FamilyRemoveFolderEvent(family, folder));
  Fire(FamilyFolderEvent(family, folder));
  Fire(FamilyEvent());
  Fire(FolderEvent());
  // Comes after the events for the extra folder. SetFamilyFolder writes NULL and raises a
  // FamilyFolderEvent of its own, so listeners may hear of the family twice.
  if (!folder.IsEmpty() && GetFamilyFolder(family) == CObjectID(folder)) SetFamilyFolder(family, CString());
}

// Asks the database on each call and caches nothing; HasFamilyFolders keeps the answer for its own
// use.
CIdList CTheDocumentSQL::GetFamilyFolders(const CString& family) {
  auto statement = Prepare("SELECT FolderID FROM FamilyFolders WHERE FamilyID=? AND Type>=0", 1);
  statement->Bind(0, sql::Value(family));
  return docsql::ReadIdList(*statement);
}

// ----- members -------------------------------------------------------------------------------

CIdList CTheDocumentSQL::GetFamilyMembers(const CString& family) {
  FamiliesState& state = Families();
  const CObjectID id(family);
  if (!state.members.IsLoaded(id)) {
    auto statement = Prepare(
        "SELECT SubjectID,SortOrder,Responsibility FROM FamilyMembers WHERE FamilyID=? AND SubjectID IS NOT "
        "NULL",
        1);
    statement->Bind(0, sql::Value(family));
    auto result = statement->Execute();
    // The rows are gathered before the cache is touched, so a failure while reading does not leave
    // the family marked as loaded with half its members.
    std::vector<std::pair<CObjectID, FamilyMemberInfo>> rows;
    while (result->Next()) {
      FamilyMemberInfo info;
      info.SortOrder = result->GetText(1);
      info.Responsibility = result->GetInt(2) != 0;
      rows.emplace_back(CObjectID(result->GetText(0)), info);
    }
    auto& infos = state.memberInfos[id];
    // An entry may be left from before; clearing it keeps former members from living on beside the
    // rows just read.
    infos.clear();
    state.members.MarkLoaded(id);
    for (const auto& [subject, info] : rows) {
      state.members.Insert(id, subject);
      // The reverse index is extended only for subjects already loaded there. For others one
      // family would look like the complete answer.
      if (state.familiesOfSubject.IsLoaded(subject)) state.familiesOfSubject.Insert(subject, id);
      infos[subject] = info;
    }
  }
  return FamToList(*state.members.Find(id));
}

FamilyMemberInfo CTheDocumentSQL::GetFamilyMemberInfo(const CString& family, const CString& subject) {
  FamiliesState& state = Families();
  // Both conditions count: an entry in memberInfos can be trusted only while the member list is
  // loaded too. A subject that is not a member gets a default info.
  if (!state.memberInfos.count(CObjectID(family)) || !state.members.IsLoaded(CObjectID(family)))
    GetFamilyMembers(family);
  const auto& infos = state.memberInfos[CObjectID(family)];
  auto it = infos.find(CObjectID(subject));
  return it == infos.end() ? FamilyMemberInfo() : it->second;
}

// Adds the link to whichever directions are loaded; a repeated pair is ignored by the insert. In a
// family already read, the new member has no entry in memberInfos, so GetFamilyMemberInfo returns
// the default until SetFamilyMemberOrder stores one.
void CTheDocumentSQL::AddFamilyMember(const CString& family, const CString& subject) {
  docsql::ExecuteWith(*this, "INSERT IGNORE INTO FamilyMembers (FamilyID,SubjectID) VALUES (?,?)",
                      {sql::Value(family), sql::Value(subject)});
  FamiliesState& state = Families();
  const CObjectID f(family), s(subject);
  if (state.members.IsLoaded(f)) state.members.Insert(f, s);
  if (state.familiesOfSubject.IsLoaded(s)) state.familiesOfSubject.Insert(s, f);
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
}

void CTheDocumentSQL::RemoveFamilyMember(const CString& family, const CString& subject) {
  docsql::ExecuteWith(*this, "DELETE FROM FamilyMembers WHERE FamilyID=? AND SubjectID=?",
                      {sql::Value(family), sql::Value(subject)});
  FamiliesState& state = Families();
  // The member leaves three places: the member list, its info and the subject's own list of
  // families.
  state.members.EraseOne(CObjectID(family), CObjectID(subject));
  if (auto it = state.memberInfos.find(CObjectID(family)); it != state.memberInfos.end())
    it->second.erase(CObjectID(subject));
  state.familiesOfSubject.EraseOne(CObjectID(subject), CObjectID(family));
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
}

// Stores the member's order and keeps a family to one responsible member: making one responsible
// takes the mark from the rest, in the rows and in the cache.
void CTheDocumentSQL::SetFamilyMemberOrder(const CString& family, const CString& subject,
                                           const FamilyMemberInfo& info) {
  docsql::ExecuteWith(*this, "UPDATE FamilyMembers SET SortOrder=? WHERE FamilyID=? AND SubjectID=?",
                      {sql::Value(info.SortOrder), sql::Value(family), sql::Value(subject)});
  if (info.Responsibility) {
    // One statement covers the whole family. With members 4, 7 and 9 and a call for 7, the IF
    // gives 7 a 1 and sets 4 and 9 to NULL.
    auto responsible =
        Prepare("UPDATE FamilyMembers SET Responsibility=IF(SubjectID=?,1,NULL) WHERE FamilyID=?", 2);
    responsible->Bind(0, sql::Value(subject));
    responsible->Bind(1, sql::Value(family));
    responsible->Execute();
  } else {
    // The cache keeps the member not responsible: the row must say the same.
    docsql::ExecuteWith(*this,
                        "UPDATE FamilyMembers SET Responsibility=NULL WHERE FamilyID=? AND SubjectID=?",
                        {sql::Value(family), sql::Value(subject)});
  }
  FamiliesState& state = Families();
  if (auto it = state.memberInfos.find(CObjectID(family)); it != state.memberInfos.end()) {
    // Repeats in the cache what the IF did in the rows. The marks are cleared before the new info
    // is stored, or the chosen member would lose its own.
    if (info.Responsibility)
      for (auto& [member, memberInfo] : it->second) memberInfo.Responsibility = false;
    it->second[CObjectID(subject)] = info;
  }
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
}

CIdList CTheDocumentSQL::GetItemFamilies(const CString& subject) {
  FamiliesState& state = Families();
  const CObjectID id(subject);
  if (!state.familiesOfSubject.IsLoaded(id)) {
    auto statement = Prepare("SELECT FamilyID FROM FamilyMembers WHERE SubjectID=?", 1);
    statement->Bind(0, sql::Value(subject));
    const CIdList ids = docsql::ReadIdList(*statement);
    // Marked even without rows, so that a subject in no family is not queried again and Find below
    // has a set to return.
    state.familiesOfSubject.MarkLoaded(id);
    for (const CObjectID& family : ids) state.familiesOfSubject.Insert(id, family);
  }
  return FamToList(*state.familiesOfSubject.Find(id));
}

CIdList CTheDocumentSQL::GetItemFamiliesInSet(const CString& subject, const CString& set) {
  // Sorts by the name with the id appended, so families with the same name still come in a fixed
  // order. Compare heeds case. An empty set selects the subject's families that belong to no set.
  std::vector<std::pair<CString, CObjectID>> keyed;
  for (const CObjectID& family : GetItemFamilies(subject))
    if (GetFamilySet(family) == CObjectID(set)) keyed.emplace_back(GetFamilyName(family) + family, family);
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first.Compare(b.first) < 0; });
  CIdList ids;
  for (const auto& [key, family] : keyed) ids.push_back(family);
  return ids;
}

// The two callbacks let the shared search reach the job's families and the details of each one.
// LoadFamily hands out a reference, and the explicit return type keeps the lambda from copying the
// details.
CIdList CTheDocumentSQL::FindFamiliesByUniqueId(const CString& text) {
  return docsql::FindByUniqueText(
      *this, docsql::kFamilyDetails, Families(), [this] { return GetAllFamilies(); },
      [this](const CObjectID& family) -> const CDetailValues& { return LoadFamily(family).Details; }, text);
}
