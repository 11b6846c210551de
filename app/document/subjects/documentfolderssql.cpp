// The folder tree of a database job: records with their details, extras and tags, keys and
// global ids, parents and children, and the caches that answer the tree without a query.
#include <algorithm>

#include "core/myexception.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/documentdetailssql.h"
#include "document/documentruntime.h"
#include "document/subjectevents.h"
#include "document/subjects/idindexes.h"
#include "document/subjects/objectrecordssql.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

namespace {
// Zero at start; it sits at namespace scope, so every database job shares the one number.
int g_foldersResetHandler = 0;
}  // namespace

// Each cache here fills on its own, so an absent entry means "not read yet", not "no such folder".
// parents and children hold the same links from both ends: a change to one has to reach the other,
// or the tree gives two answers.
struct CTheDocumentSQL::FoldersState {
  bool allLoaded = false;
  bool allUnsorted = false;
  CIdList all;
  // An entry counts as the complete record, since LoadFolder returns it without a query. Code that
  // patches a field must therefore make sure the whole record was loaded first.
  std::map<CObjectID, FolderRecord> records;
  docsql::DetailStatements details;
  IdValueIndex parents;  // the empty id for a top-level folder
  // A parent's set is usable only once it is marked loaded. Until then additions stay out of it,
  // because the query in GetChildFolders will fetch the full set anyway.
  IdSetIndex children;   // the empty parent id holds the top-level folders
  std::map<CObjectID, CTagSet> tags;
};

CTheDocumentSQL::FoldersState& CTheDocumentSQL::Folders() {
  return docsql::TopicState(*this, &CTheDocumentSQL::m_folderTree, g_foldersResetHandler);
}

// Serves the record from the cache or reads the row, its detail columns and its extras, then
// caches the result. An id without a row gives a record with just the ID and whatever the extras
// add. The returned reference points into state.records and ends when RemoveFolder erases the
// entry or the state is reset, so keep a copy across such calls.
const FolderRecord& CTheDocumentSQL::LoadFolder(const CString& id) {
  FoldersState& state = Folders();
  if (const FolderRecord* cached = docsql::CachedRecord(state, id)) return *cached;
  FolderRecord record;
  record.ID = CObjectID(id);
  const CDetailFields& fields = GetDetailFields().fields[CDetailsSettings::FIELDS_FOLDERS];
  // The split tells which detail fields have columns of their own. The same split builds the
  // SELECT list and reads the row back, so the two agree on number and order.
  const docsql::FieldSplit split =
      docsql::SplitFields(*this, docsql::kFolderDetails, state.details, fields, CDetailValues(), true);
  if (!state.details.reader) {
    std::string columns = docsql::DetailColumnList(*this, "FolderDetails", split);
    // The last character is cut and a comma put in front, so a list such as "A,B," becomes ",A,B"
    // and can follow FolderGID directly. An empty list stays empty and the SELECT ends at
    // FolderGID.
    if (!columns.empty()) columns = "," + columns.substr(0, columns.size() - 1);
    // The stored global id is read as well, so that a folder is found again by the id it answers.
    state.details.reader = m_server->Prepare(
        "SELECT Folders.FolderKey,Folders.Name,Folders.ExcludeOnline,Folders.FolderGID" + columns +
            " FROM Folders LEFT JOIN FolderDetails USING (FolderID) WHERE Folders.FolderID=?",
        int(split.columns.size()) + 1);
  }
  state.details.reader->Bind(0, sql::Value(id));
  auto result = state.details.reader->Execute();
  if (result->Next()) {
    record.Key = result->GetText(0);
    record.Name = result->GetText(1);
    record.ExcludeOnline = result->GetInt(2);
    sql::Value gid;
    // A NULL global id leaves record.GID empty instead of turning into text.
    if (result->GetValue(3, &gid) && !gid.IsNull()) record.GID = CStringA(gid.ToStdString().c_str());
    // Detail columns start at 4, right behind the four fixed ones. A further fixed column in the
    // SELECT has to move this start as well.
    docsql::ReadDetailColumns(*result, 4, split, record.Details);
  }
  // Runs the result to its end before the extras are queried; on a MySQL connection, unread rows
  // of an unbuffered result block the next statement.
  while (result->Next()) {
  }
  docsql::ReadDetailExtras(*this, docsql::kFolderDetails, state.details, id, fields, record.Details);
  // std::move is only a cast, so record.ID is still intact when it serves as the map key; the move
  // itself happens in the assignment.
  return state.records[record.ID] = std::move(record);
}

// Writes the row and its details first, then brings the caches up to date by hand so that the tree
// need not be read again. The new id comes from the insert, not from record.ID.
CObjectID CTheDocumentSQL::AddFolder(const FolderRecord& record, const CString& parent) {
  FoldersState& state = Folders();
  const CStringA gid = docsql::NewRecordGid(record);
  // Key and global id are settled before the insert because the same two values go into both the
  // row and the cached record.
  const CString key = record.Key.IsEmpty() ? MakeRandomCode() : record.Key;
  const CString id = docsql::InsertObject(
      *this,
      "INSERT INTO Folders (JobID,FolderGID,FolderKey,ParentID,Name,ExcludeOnline) VALUES (?,?,?,?,?,?)", 6,
      [&](sql::PreparedStmt& insert) {
        insert.Bind(0, sql::Value(m_jobId));
        insert.Bind(1, sql::Value(gid));
        insert.Bind(2, sql::Value(key.GetString()));
        // GetChildFolders finds top-level folders with ParentID IS NULL, so an empty parent has to
        // reach this column as NULL.
        insert.Bind(3, sql::Value(parent));
        insert.Bind(4, sql::Value(record.Name.GetString()));
        insert.Bind(5, sql::Value(record.ExcludeOnline));
      },
      docsql::kFolderDetails, state, record.Details, CString());
  const CObjectID newId(id), parentId(parent);
  docsql::CacheNewRecord(state, record, newId, key, gid);
  state.parents.Set(newId, parentId);
  // A set that was never read is left alone: the SELECT that fills it later finds the new row by
  // itself.
  if (state.children.IsLoaded(parentId)) state.children.Insert(parentId, newId);
  // A new folder holds no subjects yet: nothing to read for it.
  if (m_subjects) {
    GetItemsInFolder(newId);
    GetFolderItems(newId);
    GetFolderRelatedItems(newId);
  }
  // Events come after the caches are patched, so a listener that asks for the tree already sees
  // the new folder. The specific event goes out before the general one.
  Fire(AddFolderEvent(newId));
  Fire(FolderEvent());
  return newId;
}

// Key and global id stay empty in this record, which leaves it to AddFolder to supply them.
CObjectID CTheDocumentSQL::AddFolderWithDetails(const CString& parent, const CString& name,
                                                const CDetailValues& values) {
  FolderRecord record;
  record.Name = name;
  record.Details = values;
  return AddFolder(record, parent);
}

// Deletes the rows, then clears what the caches still hold of the folder. Only the list, the
// record and the tags are patched by id; the links are dropped whole because the deletion also
// changes other folders and subjects.
void CTheDocumentSQL::RemoveFolder(const CString& folder) {
  docsql::DeleteWithId(
      *this, {"DELETE FROM OrderItems WHERE FolderID=?", "DELETE FROM Folders WHERE FolderID=?"}, folder);
  FoldersState& state = Folders();
  const CObjectID id(folder);
  // std::remove keeps the remaining ids in their order, so a list that was sorted stays sorted.
  state.all.erase(std::remove(state.all.begin(), state.all.end(), id), state.all.end());
  state.records.erase(id);
  state.tags.erase(id);
  // The schema makes the children top-level and takes the folder from its subjects; the tree
  // and the subjects' folder indexes are read again rather than patched.
  state.parents.Clear();
  state.children.Clear();
  DropSubjectFolderIndexes();
  DropFamilyLinks();
  DropMatchCache();
  DropFromCompositeRecords(id, true);
  DropFolderFromGroupCaches(id);
  // By now the row and the cached record are gone, so a listener can use the id but can no longer
  // look up the name or details.
  Fire(RemoveFolderEvent(id));
  Fire(FolderEvent());
}

// Returns without an event when the parent is unchanged or the move would form a loop; the job
// file version throws in the second case. With A over B over C, moving A under C walks up from C
// to B to A, meets the folder itself and stops. A permitted move walks on until the empty id above
// a top-level folder.
void CTheDocumentSQL::MoveFolder(const CString& folder, const CString& parent) {
  const CObjectID from = GetFolderParent(folder);
  if (from == CObjectID(parent) || CObjectID(folder) == CObjectID(parent)) return;
  // A folder under itself or one of its descendants would cut the branch off the tree.
  for (CObjectID at(parent); !at.IsEmpty(); at = GetFolderParent(at))
    if (at == CObjectID(folder)) return;
  docsql::ExecuteWith(*this, "UPDATE Folders SET ParentID=? WHERE FolderID=?",
                      {sql::Value(parent), sql::Value(folder)});
  FoldersState& state = Folders();
  const CObjectID id(folder), to(parent);
  // The old parent was read before the update; from here on GetFolderParent answers the new one,
  // and the old id is still needed to clear its child set and for the event.
  state.parents.Set(id, to);
  state.children.EraseOne(from, id);
  if (state.children.IsLoaded(to)) state.children.Insert(to, id);
  Fire(MoveFolderEvent(folder, from, parent));
  Fire(FolderEvent());
}

// The list is returned by value, so a caller may add or remove folders while going through it.
CIdList CTheDocumentSQL::GetAllFolders() {
  FoldersState& state = Folders();
  return docsql::SortedJobIds(*this, "SELECT FolderID FROM Folders WHERE JobID=?", state.all, state.allLoaded,
                              state.allUnsorted);
}

// The first call for a parent reads its children and fills both directions of the tree; later
// calls answer from the index until RemoveFolder clears it.
CIdList CTheDocumentSQL::GetChildFolders(const CString& parent) {
  FoldersState& state = Folders();
  const CObjectID id(parent);
  if (!state.children.IsLoaded(id)) {
    std::shared_ptr<sql::PreparedStmt> statement;
    // In SQL, ParentID=? does not match NULL, hence the separate query. It also needs the job id,
    // since a NULL parent does not say which job a folder belongs to.
    if (id.IsEmpty()) {
      statement = Prepare("SELECT FolderID FROM Folders WHERE JobID=? AND ParentID IS NULL", 1);
      statement->Bind(0, sql::Value(m_jobId));
    } else {
      statement = Prepare("SELECT FolderID FROM Folders WHERE ParentID=?", 1);
      statement->Bind(0, sql::Value(parent));
    }
    const CIdList children = docsql::ReadIdList(*statement);
    // Marked even when no rows came back, so that a folder without children is not queried again
    // and the Find below, which is dereferenced unchecked, has a set to point at.
    state.children.MarkLoaded(id);
    for (const CObjectID& child : children) {
      state.children.Insert(id, child);
      // Each child's parent is known from this query too, which spares GetFolderParent one query
      // per child.
      state.parents.Set(child, id);
    }
  }
  const IdSetIndex::Set& children = *state.children.Find(id);
  return CIdList(children.begin(), children.end());
}

CObjectID CTheDocumentSQL::GetFolderParent(const CString& folder) {
  FoldersState& state = Folders();
  const CObjectID id(folder);
  // A null pointer means the parent is not known yet, while a pointer to the empty id is a full
  // answer: the folder is top-level.
  if (const CObjectID* known = state.parents.Find(id)) return *known;
  auto statement = Prepare("SELECT ParentID FROM Folders WHERE FolderID=?", 1);
  statement->Bind(0, sql::Value(folder));
  const CObjectID parent(docsql::ScalarText(*statement));
  state.parents.Set(id, parent);
  return parent;
}

FolderRecord CTheDocumentSQL::GetFolderRecord(const CString& folder) {
  // LoadFolder itself accepts an id without a row and gives a nearly empty record, so the check
  // has to come first.
  if (!IsValidFolder(folder)) THROW_MY_EXCEPTION(E_INVALIDARG);
  return LoadFolder(folder);
}

CStringA CTheDocumentSQL::GetFolderGID(const CString& folder) {
  return docsql::RecordGid(LoadFolder(folder));
}

// Goes through a query limited to this job, because the record cache is keyed by folder id and may
// hold just some of the folders.
CObjectID CTheDocumentSQL::FindFolderByGID(const CStringA& gid) {
  return docsql::FindInJob(*this, "SELECT FolderID FROM Folders WHERE JobID=? AND FolderGID=?",
                           sql::Value::FromStringA(gid));
}

// Only reads, because AddFolder replaces an empty key at the insert. The job file version creates
// a missing key at this point instead.
CString CTheDocumentSQL::EnsureFolderKey(const CString& folder) { return GetFolderKey(folder); }

CString CTheDocumentSQL::SetFolderKey(const CString& folder) {
  return docsql::StoreRecordKey(*this, "UPDATE Folders SET FolderKey=? WHERE FolderID=?", m_folderTree,
                                folder);
}

CString CTheDocumentSQL::GetFolderKey(const CString& folder) { return LoadFolder(folder).Key; }

CObjectID CTheDocumentSQL::FindFolderByKey(const CString& key) {
  return docsql::FindInJob(*this, "SELECT FolderID FROM Folders WHERE JobID=? AND FolderKey=?",
                           sql::Value(key.GetString()));
}

CString CTheDocumentSQL::GetFolderName(const CString& folder) { return LoadFolder(folder).Name; }

CString CTheDocumentSQL::GetFolderLabel(const CString& folder) {
  // The empty id stands for the top level and gets an empty label here, before LoadFolder could
  // query it and cache a record for it.
  if (folder.IsEmpty()) return CString();
  return LoadFolder(folder).Name;
}

CDetailValues CTheDocumentSQL::GetFolderDetails(const CString& folder) { return LoadFolder(folder).Details; }

_variant_t CTheDocumentSQL::GetFolderExtra(const CString& folder, const CString& field) {
  return _variant_t(LoadFolder(folder).Details.GetValue(field));
}

void CTheDocumentSQL::RenameFolder(const CString& folder, const CString& name) {
  docsql::ExecuteWith(*this, "UPDATE Folders SET Name=? WHERE FolderID=?",
                      {sql::Value(name.GetString()), sql::Value(folder)});
  // Makes sure the complete record is cached. Without this, the operator[] below could create an
  // entry holding just a name, and LoadFolder would then return it as the whole record.
  LoadFolder(folder);
  Folders().records[CObjectID(folder)].Name = name;
  Fire(RenameFolderEvent(folder));
  Fire(FolderEvent());
}

// Writes nothing and ignores the second argument, whereas the job file version stores that text as
// the folder's key.
void CTheDocumentSQL::NotifyFolderChanged(const CString& folder, const CString&) {
  Fire(ChangeFolderEvent(folder));
  Fire(FolderEvent());
}

void CTheDocumentSQL::SetFolderDetails(const CString& folder, const CDetailValues& values) {
  // A copy, not a reference: the write below is handed the state that holds this record and has to
  // compare against the values from before.
  const CDetailValues before = LoadFolder(folder).Details;
  // Each extra written is announced as a write of that one field would be, then the whole write.
  const std::vector<CString> changed = docsql::WriteObjectDetails(
      *this, docsql::kFolderDetails, Folders(), &FolderRecord::Details, folder, before, values);
  // Three extras written give three events here and a fourth below; a call that changes no extra
  // still raises the one below.
  for (size_t i = 0; i < changed.size(); ++i) Fire(FolderChangedEvent(folder));
  Fire(FolderChangedEvent(folder));
}

void CTheDocumentSQL::SetFolderExtra(const CString& folder, const CString& field, const VARIANT& value) {
  // A false result ends the call without an event, so listeners hear only of reported writes.
  if (!docsql::WriteObjectExtra(*this, docsql::kFolderDetails, Folders(), LoadFolder(folder),
                                &FolderRecord::Details, folder, field, value))
    return;
  Fire(FolderChangedEvent(folder));
}

CTagSet CTheDocumentSQL::GetFolderTags(const CString& folder) {
  // The empty id has no tags and is answered without a query or a cache entry.
  if (folder.IsEmpty()) return {};
  return docsql::CachedTags(*this, Folders(), "FolderTags", "FolderID", folder);
}

void CTheDocumentSQL::SetFolderTags(const CString& folder, const CTagSet& tags) {
  // When StoreTags returns false, neither event is raised.
  if (!docsql::StoreTags(*this, Folders(), "FolderTags", "FolderID", folder, tags)) return;
  Fire(FolderTagsEvent(folder));
  Fire(FolderEvent());
}

void CTheDocumentSQL::SetFolderExcludeOnline(const CString& folder, int32_t value) {
  docsql::ExecuteWith(*this, "UPDATE Folders SET ExcludeOnline=? WHERE FolderID=?",
                      {sql::Value::FromUI4(uint32_t(value)), sql::Value(folder)});
  // Loaded before the patch for the same reason as in RenameFolder: the entry must be complete.
  LoadFolder(folder);
  Folders().records[CObjectID(folder)].ExcludeOnline = value;
  Fire(FolderChangedEvent(folder));
  Fire(FolderEvent());
}

int32_t CTheDocumentSQL::GetFolderExcludeOnline(const CString& folder) {
  return LoadFolder(folder).ExcludeOnline;
}
