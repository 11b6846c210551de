// Subjects of a database job: records, keys and global ids, labels, detail values, the folder
// and relationship links, and the height indicator settings, with the caches that answer the
// many per-subject reads without a query.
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

using IdSet = std::set<CObjectID>;

// Sets iterate in ascending id order without duplicates, so the lists built here come out sorted
// and unique.
CIdList SubjToList(const IdSet& ids) { return CIdList(ids.begin(), ids.end()); }

// Only an entry that is loaded takes the pair: a missing one is read whole when asked.
void SubjRelationSet(RelationIndex& byKey, const CObjectID& key, const CObjectID& other,
                     const CString& text) {
  if (byKey.IsLoaded(key)) byKey.Set(key, other, text);
}

// There is one handler for the whole process, not one per document: every call of Subjects()
// passes this same variable to TopicState.
int g_subjectsResetHandler = 0;

}  // namespace

// The defaults describe a state in which nothing has been read: the stale flags start true and
// allLoaded starts false, so the first read of each kind goes to the database.
struct CTheDocumentSQL::SubjectsState {
  bool allLoaded = false;
  // While this is set, the ids in all are in no usable order, and code that removes one has to
  // scan the list instead of searching it.
  bool allUnsorted = false;
  CIdList all;
  std::map<CObjectID, ItemRecord> records;
  docsql::DetailStatements details;
  // Holds only labels that have been looked up. A missing label means "not read yet", while an
  // entry with an empty set means that no subject carries it.
  std::map<CString, IdSet, NoCaseLessU16> labels;
  std::map<CObjectID, CString> sortKeys;
  // Whoever clears uniqueIds must also set this flag, or the emptied index would pass for a
  // complete one without entries.
  bool uniqueStale = true;
  // A multimap, because several subjects may share the same text.
  std::multimap<CString, CObjectID, NoCaseLessU16> uniqueIds;
  bool heightStale = true;
  HeightSettings height;
  // Folder links.
  IdValueIndex mainFolder;
  // In these indexes a loaded entry with an empty set is a valid answer and differs from an entry
  // that is not loaded, which still needs a query.
  IdSetIndex inFolder;        // the empty folder id holds the subjects without a folder
  IdSetIndex subjectFolders;  // main and extra folders
  IdSetIndex folderSubjects;  // subjects of a folder as main or extra folder
  // This index and the next hold the same pairs from both sides, so a change to a relationship has
  // to reach both.
  RelationIndex relationsBySubject;
  RelationIndex relationsByFolder;
};

// Code that needs the state goes through here. The methods that merely drop cached data test
// m_subjects for null instead, as there is nothing to drop before the first use.
CTheDocumentSQL::SubjectsState& CTheDocumentSQL::Subjects() {
  return docsql::TopicState(*this, &CTheDocumentSQL::m_subjects, g_subjectsResetHandler);
}

// ----- records -------------------------------------------------------------------------------

const ItemRecord& CTheDocumentSQL::LoadItem(const CString& id) {
  // The LEFT JOINs keep a subject that has no detail rows or no label; with inner joins such a
  // subject would look as if it did not exist.
  return docsql::LoadDetailedRecord(
      *this, docsql::kSubjectDetails, Subjects(), &ItemRecord::Values,
      "Subjects.SubjectGID,Subjects.SubjectKey,SubjectLabels.Label FROM Subjects LEFT JOIN "
      "SubjectDetails "
      "USING (SubjectID) LEFT JOIN SubjectLabels ON (Subjects.SubjectID=SubjectLabels.SubjectID) WHERE "
      "Subjects.SubjectID=?",
      id, [](ItemRecord& record, sql::Result& row, int first) {
        // The parameter first is the position of the first of the three columns named in the query
        // text: with first = 5 the GID is read from 5, the key from 6 and the label from 7. A NULL
        // cell leaves the field at its default.
        sql::Value cell;
        if (row.GetValue(first, &cell) && !cell.IsNull()) record.GID = CStringA(cell.ToStdString().c_str());
        if (row.GetValue(first + 1, &cell) && !cell.IsNull()) record.Key = cell.ToString();
        if (row.GetValue(first + 2, &cell) && !cell.IsNull()) record.Label = cell.ToString();
      });
}

// Drops what is derived from a subject's values, not the cached record itself. The unique index is
// keyed by text and cannot be searched by subject, so it goes as a whole, while the sort key is
// erased for this subject alone.
void CTheDocumentSQL::InvalidateItem(const CString& subject) {
  if (!m_subjects) return;
  m_subjects->sortKeys.erase(CObjectID(subject));
  m_subjects->uniqueIds.clear();
  m_subjects->uniqueStale = true;
}

// The six indexes are views of the same folder and relationship rows, so they are dropped
// together; a partial drop could let two of them disagree. Records, labels and sort keys stay.
void CTheDocumentSQL::DropSubjectFolderIndexes() {
  if (!m_subjects) return;
  m_subjects->mainFolder.Clear();
  m_subjects->inFolder.Clear();
  m_subjects->subjectFolders.Clear();
  m_subjects->folderSubjects.Clear();
  m_subjects->relationsBySubject.Clear();
  m_subjects->relationsByFolder.Clear();
}

// Does for all subjects what InvalidateItem does for one. Cached records, labels and folder
// indexes are not touched.
void CTheDocumentSQL::InvalidateItemCache() {
  if (!m_subjects) return;
  m_subjects->sortKeys.clear();
  m_subjects->uniqueIds.clear();
  m_subjects->uniqueStale = true;
}

// Works in three steps: write the rows, bring the caches in line, then fire the events. The events
// come last so that a listener that reads the document at once already finds the new subject in
// the caches.
CObjectID CTheDocumentSQL::AddItem(const ItemRecord& record, const CString& folder) {
  SubjectsState& state = Subjects();
  const CStringA gid = docsql::NewRecordGid(record);
  // A caller that brings its own key keeps it; only an empty one is replaced by a random code.
  const CString key = record.Key.IsEmpty() ? MakeRandomCode() : record.Key;
  const CString id = docsql::InsertObject(
      *this, "INSERT INTO Subjects (SubjectGID,SubjectKey,JobID,FolderID) VALUES (?,?,?,?)", 4,
      [&](sql::PreparedStmt& insert) {
        insert.Bind(0, sql::Value(gid));
        insert.Bind(1, sql::Value(key));
        insert.Bind(2, sql::Value(m_jobId));
        insert.Bind(3, sql::Value(folder));
      },
      docsql::kSubjectDetails, state, record.Values, record.Label);
  const CObjectID newId(id);
  // A subject's key is read back as stored, unlike a family's or a folder's.
  auto readKey = Prepare("SELECT SubjectKey FROM Subjects WHERE SubjectID=?", 1);
  readKey->Bind(0, sql::Value(id));
  docsql::CacheNewRecord(state, record, newId, docsql::ScalarText(*readKey), gid);

  const CObjectID folderId(folder);
  // The main folder is a single value and fully known here, so it is stored at once. The sets of
  // the folder are extended only when already loaded: a set started with this one subject could be
  // taken for the whole folder.
  state.mainFolder.Set(newId, folderId);
  if (state.inFolder.IsLoaded(folderId)) state.inFolder.Insert(folderId, newId);
  // Marked as loaded without a query, because a subject created just now has no extra folders. Its
  // set is complete with the main folder alone, or empty when no folder was given.
  state.subjectFolders.MarkLoaded(newId);
  if (!folderId.IsEmpty()) {
    state.subjectFolders.Insert(newId, folderId);
    if (state.folderSubjects.IsLoaded(folderId)) state.folderSubjects.Insert(folderId, newId);
  }
  // A label that was never looked up gets no entry here, since a set with only the new subject
  // would hide others that carry the same label.
  if (!record.Label.IsEmpty())
    if (auto it = state.labels.find(record.Label); it != state.labels.end()) it->second.insert(newId);
  NoteSubjectWithoutFamilies(newId);
  state.uniqueStale = true;
  state.uniqueIds.clear();

  Fire(AddItemEvent(newId));
  Fire(ItemEvent());
  if (!folderId.IsEmpty()) Fire(FolderEvent());
  return newId;
}

CObjectID CTheDocumentSQL::AddNewItem(const CString& folder, BYTE flag) {
  ItemRecord record;
  // Any nonzero value counts as set, so 2 gives true just as 1 does. The key stays empty, which
  // makes AddItem create a random one.
  record.Flag = flag != 0;
  return AddItem(record, folder);
}

CObjectID CTheDocumentSQL::AddItemWithDetails(const CString& folder, const CString& label,
                                              const CDetailValues& values) {
  ItemRecord record;
  record.Label = label;
  record.Values = values;
  return AddItem(record, folder);
}

// The rows are deleted first, then the id is taken out of each cache, and the listeners are told
// at the end. A new cache that holds subject ids has to be added to this list, or it would go on
// returning the removed subject.
void CTheDocumentSQL::RemoveItem(const CString& subject) {
  docsql::DeleteWithId(
      *this, {"DELETE FROM OrderItems WHERE SubjectID=?", "DELETE FROM Subjects WHERE SubjectID=?"}, subject);
  SubjectsState& state = Subjects();
  const CObjectID id(subject);
  if (state.allLoaded) {
    auto range = std::equal_range(state.all.begin(), state.all.end(), id);
    // The range found by binary search is used only for a sorted list. It is empty when the id is
    // not in the list, and erasing it then changes nothing.
    if (!state.allUnsorted)
      state.all.erase(range.first, range.second);
    else
      state.all.erase(std::remove(state.all.begin(), state.all.end(), id), state.all.end());
  }
  state.records.erase(id);
  state.mainFolder.EraseKey(id);
  // Here the subject is an element in sets keyed by folder, so it is removed from whichever sets
  // contain it and its folders need not be known. Where the subject is the key, the whole entry
  // goes.
  state.inFolder.EraseElement(id);
  state.folderSubjects.EraseElement(id);
  state.subjectFolders.EraseKey(id);
  state.relationsBySubject.EraseKey(id);
  state.relationsByFolder.EraseOther(id);
  // A set that becomes empty stays in the map and correctly says that no subject has this label
  // any more.
  for (auto& [label, ids] : state.labels) ids.erase(id);
  state.sortKeys.erase(id);
  state.uniqueStale = true;
  state.uniqueIds.clear();
  DropMatchCache();
  DropFamilyLinks();
  DropFromCompositeRecords(id, false);
  Fire(RemoveItemEvent(id));
  Fire(ItemEvent());
  Fire(FolderEvent());
}

CIdList CTheDocumentSQL::GetAllItems() {
  SubjectsState& state = Subjects();
  return docsql::SortedJobIds(*this, "SELECT SubjectID FROM Subjects WHERE JobID=?", state.all,
                              state.allLoaded, state.allUnsorted);
}

// Writes nothing and drops no cache; it only tells the listeners. The second parameter has no
// effect.
void CTheDocumentSQL::NotifyItemChanged(const CString& subject, int) {
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
}

bool CTheDocumentSQL::GetItemFlag(const CString& subject) {
  // An unknown subject simply counts as not flagged, whereas GetItemRecord raises E_INVALIDARG for
  // it.
  if (!IsValidItem(subject)) return false;
  return LoadItem(subject).Flag;
}

ItemRecord CTheDocumentSQL::GetItemRecord(const CString& subject) {
  if (!IsValidItem(subject)) THROW_MY_EXCEPTION(E_INVALIDARG);
  return LoadItem(subject);
}

CStringA CTheDocumentSQL::GetItemGID(const CString& subject) { return docsql::RecordGid(LoadItem(subject)); }

CObjectID CTheDocumentSQL::FindItemByGID(const CStringA& gid) {
  return docsql::FindInJob(*this, "SELECT SubjectID FROM Subjects WHERE JobID=? AND SubjectGID=?",
                           sql::Value::FromStringA(gid));
}

// The caller passes no key: the new one comes back as the result of StoreRecordKey.
CString CTheDocumentSQL::SetItemKey(const CString& subject) {
  return docsql::StoreRecordKey(*this, "UPDATE Subjects SET SubjectKey=? WHERE SubjectID=?", m_subjects,
                                subject);
}

CString CTheDocumentSQL::GetItemKey(const CString& subject) { return LoadItem(subject).Key; }

CObjectID CTheDocumentSQL::FindItemByKey(const CString& key) {
  return docsql::FindInJob(*this, "SELECT SubjectID FROM Subjects WHERE JobID=? AND SubjectKey=?",
                           sql::Value(key));
}

// The condition has no JobID, so a subject of another job can be returned, unlike with
// FindItemByKey. Ids found this way should not be assumed to belong to the current job.
CObjectID CTheDocumentSQL::FindItemByKeyInAnyJob(const CString& key) {
  auto statement = Prepare("SELECT SubjectID FROM Subjects WHERE SubjectKey=?", 1);
  statement->Bind(0, sql::Value(key));
  return CObjectID(docsql::ScalarText(*statement));
}

// Asks the database each time, as the job is not part of the cached record; it therefore also
// works for a subject of another job.
int32_t CTheDocumentSQL::GetItemJobID(const CString& subject) {
  auto statement = Prepare("SELECT JobID FROM Subjects WHERE SubjectID=?", 1);
  statement->Bind(0, sql::Value(subject));
  return docsql::ScalarInt(*statement);
}

CString CTheDocumentSQL::GetItemName(const CString& subject) { return LoadItem(subject).Label; }

CString CTheDocumentSQL::GetItemLabel(const CString& subject) {
  // An empty id gives an empty label without a query; GetItemName has no such shortcut and goes to
  // LoadItem.
  if (subject.IsEmpty()) return CString();
  return LoadItem(subject).Label;
}

CIdList CTheDocumentSQL::FindItemsByLabel(const CString& label) {
  // The test on Labels.Label also removes subjects without a label: their joined value is NULL,
  // and a comparison with NULL is not true in SQL.
  return docsql::FindByLabel(
      *this, Subjects(),
      "SELECT Labels.SubjectID FROM Subjects LEFT JOIN SubjectLabels AS Labels USING (SubjectID) WHERE "
      "Subjects.JobID=? AND Labels.Label=?",
      label);
}

CDetailValues CTheDocumentSQL::GetItemDetails(const CString& subject) { return LoadItem(subject).Values; }

_variant_t CTheDocumentSQL::GetItemExtra(const CString& subject, const CString& field) {
  return _variant_t(LoadItem(subject).Values.GetValue(field));
}

void CTheDocumentSQL::SetItemKeyText(const CString& subject, const CString&) {
  NotifyItemChanged(subject, 0);
}

void CTheDocumentSQL::SetItemLabels(const CString& subject, const CString& label) {
  docsql::WriteLabel(*this, docsql::kSubjectDetails, subject, label);
  docsql::KeepLabel(Subjects(), CObjectID(subject), label);
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
}

void CTheDocumentSQL::SetItemExtra(const CString& subject, const CString& field, const VARIANT& value) {
  // When the write reports false, the method ends early: derived caches stay valid and no listener
  // is called.
  if (!docsql::WriteObjectExtra(*this, docsql::kSubjectDetails, Subjects(), LoadItem(subject),
                                &ItemRecord::Values, subject, field, value))
    return;
  InvalidateItem(subject);
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
}

void CTheDocumentSQL::SetItemDetails(const CString& subject, const CDetailValues& values) {
  // This is a copy on purpose. LoadItem returns a reference, and the write below is given the
  // cache the record lives in, so a reference could change while old and new values are compared.
  const CDetailValues before = LoadItem(subject).Values;
  // The cache follows only after the commit: a rolled-back write leaves the cache and the listeners as
  // they were.
  const std::vector<CString> changed = docsql::WriteObjectDetails(
      *this, docsql::kSubjectDetails, Subjects(), &ItemRecord::Values, subject, before, values);
  InvalidateItem(subject);
  // One pair of events goes out per changed field and one more for the subject as a whole. Two
  // changed fields give three pairs; no changed field still gives one.
  for (size_t i = 0; i < changed.size(); ++i) {
    Fire(ChangeItemEvent(subject));
    Fire(ItemEvent());
  }
  Fire(ChangeItemEvent(subject));
  Fire(ItemEvent());
}

CString CTheDocumentSQL::GetItemNameSortKey(const CString& subject) {
  SubjectsState& state = Subjects();
  auto it = state.sortKeys.find(CObjectID(subject));
  if (it != state.sortKeys.end()) return it->second;
  const CString key = CTheDocumentImpl::GetItemNameSortKey(subject);
  // The state is fetched anew and the key stored by id, so nothing here relies on the iterator or
  // reference taken before the base class did its work. The entry lasts until InvalidateItem,
  // InvalidateItemCache or RemoveItem erases it.
  Subjects().sortKeys[CObjectID(subject)] = key;
  return key;
}

CIdList CTheDocumentSQL::FindItemsByUniqueId(const CString& text) {
  // The second callback names its reference return type explicitly; without it the lambda would
  // return a copy of the detail values for each subject visited.
  return docsql::FindByUniqueText(
      *this, docsql::kSubjectDetails, Subjects(), [this] { return GetAllItems(); },
      [this](const CObjectID& subject) -> const CDetailValues& { return LoadItem(subject).Values; }, text);
}

// Includes are gathered first and excludes applied afterwards, so an exclude wins. With subjects
// 1, 2 and 3 in an included folder and 2 among excludeItems, the result is 1 and 3; listing 2 in
// includeItems as well would not bring it back.
CCollectedItems CTheDocumentSQL::CollectItems(const CIdList& includeFolders, const CIdList& excludeFolders,
                                              const CIdList& includeItems, const CIdList& excludeItems) {
  CCollectedItems collected;
  for (const CObjectID& folder : includeFolders) {
    // An empty id among the included folders stands for all subjects of the job. A folder that is
    // not valid adds nothing and raises no error.
    const CIdList ids = folder.IsEmpty()        ? GetAllItems()
                        : IsValidFolder(folder) ? GetFolderItems(folder)
                                                : CIdList();
    collected.items.insert(ids.begin(), ids.end());
  }
  for (const CObjectID& subject : includeItems)
    if (IsValidItem(subject)) collected.items.insert(subject);
  for (const CObjectID& folder : excludeFolders)
    for (const CObjectID& subject : GetFolderItems(folder)) collected.items.erase(subject);
  for (const CObjectID& subject : excludeItems) collected.items.erase(subject);
  // Runs after the excludes, so withoutImage is a subset of items.
  for (const CObjectID& subject : collected.items)
    if (!HasItemFilledMatch(subject)) collected.withoutImage.insert(subject);
  return collected;
}

// ----- height indicator settings ---------------------------------------------------------------

namespace {
// The order has to match the values array in SetHeightSettings, which is paired with these names
// by index. GetHeightSettings spells the same names out in its query.
const char* const kSubjHeightKeys[] = {"IndicatorCode1", "IndicatorHeight1", "IndicatorCode2",
                                       "IndicatorHeight2"};
}

// Reads the four settings with one query and keeps them until SetHeightSettings marks them stale.
// Each setting is a subselect of its own, so a missing row gives NULL in its column and does not
// affect the other three.
HeightSettings CTheDocumentSQL::GetHeightSettings() {
  SubjectsState& state = Subjects();
  if (state.heightStale) {
    auto statement = Prepare(
        "SELECT (SELECT TextValue FROM JobSettings WHERE JobID=? AND KeyName='IndicatorCode1'),"
        "(SELECT TextValue FROM JobSettings WHERE JobID=? AND KeyName='IndicatorHeight1'),"
        "(SELECT TextValue FROM JobSettings WHERE JobID=? AND KeyName='IndicatorCode2'),"
        "(SELECT TextValue FROM JobSettings WHERE JobID=? AND KeyName='IndicatorHeight2')",
        4);
    // All four placeholders take the job id; the key names are part of the query text.
    for (int i = 0; i < 4; ++i) statement->Bind(i, sql::Value(m_jobId));
    auto result = statement->Execute();
    if (result->Next()) {
      const CString code1 = result->GetText(0), code2 = result->GetText(2);
      // A code is stored as text and only its first character counts: "A" gives 65, and an empty
      // or missing text gives 0 for "no code".
      state.height.heightCode1 = code1.IsEmpty() ? 0 : WORD(code1[0]);
      state.height.height1 = result->GetText(1);
      state.height.heightCode2 = code2.IsEmpty() ? 0 : WORD(code2[0]);
      state.height.height2 = result->GetText(3);
    }
    state.heightStale = false;
  }
  return state.height;
}

void CTheDocumentSQL::SetHeightSettings(const HeightSettings& settings) {
  auto codeText = [](WORD code) {
    CString text;
    // The reverse of the reading side: 65 becomes "A", and 0 becomes an empty text, which makes
    // the loop below delete the row.
    if (code) text.AppendChar(char16_t(code));
    return text;
  };
  const CString values[] = {codeText(settings.heightCode1), settings.height1, codeText(settings.heightCode2),
                            settings.height2};
  for (int i = 0; i < 4; ++i) {
    // Empty settings are not stored as empty rows but removed, so "not set" has one form in the
    // table. The upsert relies on a unique key over job and key name; without one, each save would
    // add another row.
    if (!values[i].IsEmpty()) {
      auto statement = Prepare(
          "INSERT INTO JobSettings (JobID,KeyName,TextValue) VALUES (?,?,?) ON DUPLICATE KEY UPDATE "
          "TextValue=VALUES(TextValue)",
          3);
      statement->Bind(0, sql::Value(m_jobId));
      statement->Bind(1, sql::Value(kSubjHeightKeys[i]));
      statement->Bind(2, sql::Value(values[i]));
      statement->Execute();
    } else {
      docsql::ExecuteWith(*this, "DELETE FROM JobSettings WHERE JobID=? AND KeyName=?",
                          {sql::Value(m_jobId), sql::Value(kSubjHeightKeys[i])});
    }
  }
  // The cache is marked stale before the event fires, so a listener that asks for the settings
  // gets the values just written.
  Subjects().heightStale = true;
  Fire(HeightSettingsChangeEvent());
}

// ----- folders and relationships of subjects -------------------------------------------------

CObjectID CTheDocumentSQL::GetItemFolder(const CString& subject) {
  SubjectsState& state = Subjects();
  const CObjectID id(subject);
  // Find returns null only for a subject whose folder is not known yet. A subject known to have no
  // folder yields a pointer to an empty id, and that answer is final too.
  if (const CObjectID* known = state.mainFolder.Find(id)) return *known;
  auto statement = Prepare("SELECT FolderID FROM Subjects WHERE SubjectID=?", 1);
  statement->Bind(0, sql::Value(subject));
  const CObjectID folder(docsql::ScalarText(*statement));
  state.mainFolder.Set(id, folder);
  return folder;
}

// Counts the main folder only; GetFolderItems also includes subjects that have the folder as an
// extra one.
CIdList CTheDocumentSQL::GetItemsInFolder(const CString& folder) {
  SubjectsState& state = Subjects();
  const CObjectID id(folder);
  if (!state.inFolder.IsLoaded(id)) {
    std::shared_ptr<sql::PreparedStmt> statement;
    // Subjects without a folder need a query of their own, because FolderID=NULL would match no
    // row in SQL.
    if (id.IsEmpty()) {
      statement = Prepare("SELECT SubjectID FROM Subjects WHERE JobID=? AND FolderID IS NULL", 1);
      statement->Bind(0, sql::Value(m_jobId));
    } else {
      statement = Prepare("SELECT SubjectID FROM Subjects WHERE JobID=? AND FolderID=?", 2);
      statement->Bind(0, sql::Value(m_jobId));
      statement->Bind(1, sql::Value(folder));
    }
    const CIdList subjects = docsql::ReadIdList(*statement);
    // Marking comes before the inserts so that a folder without subjects also gets an entry; the
    // Find at the end is dereferenced without a check and depends on it.
    state.inFolder.MarkLoaded(id);
    for (const CObjectID& subject : subjects) {
      state.inFolder.Insert(id, subject);
      // The query also reveals each subject's main folder, which saves GetItemFolder a query per
      // subject later.
      state.mainFolder.Set(subject, id);
    }
  }
  return SubjToList(*state.inFolder.Find(id));
}

CIdList CTheDocumentSQL::GetItemsWithoutFolder() { return GetItemsInFolder(CString()); }

CIdList CTheDocumentSQL::GetFolderItems(const CString& folder) {
  SubjectsState& state = Subjects();
  const CObjectID id(folder);
  if (!state.folderSubjects.IsLoaded(id)) {
    // UNION drops duplicates, so a subject that has the folder both as main and as extra folder
    // appears once. In SubjectFolders, Type 0 and above marks extra folders, while -1 marks
    // relationships, which must not count as membership.
    auto statement = Prepare(
        "(SELECT SubjectID FROM Subjects WHERE FolderID=?) UNION (SELECT SubjectID FROM SubjectFolders WHERE "
        "FolderID=? AND Type>=0)",
        2);
    statement->Bind(0, sql::Value(folder));
    statement->Bind(1, sql::Value(folder));
    const CIdList ids = docsql::ReadIdList(*statement);
    state.folderSubjects.MarkLoaded(id);
    for (const CObjectID& subject : ids) state.folderSubjects.Insert(id, subject);
  }
  return SubjToList(*state.folderSubjects.Find(id));
}

CIdList CTheDocumentSQL::GetItemFolderList(const CString& subject) {
  const CObjectID id(subject);
  if (const IdSetIndex::Set* known = Subjects().subjectFolders.Find(id)) return SubjToList(*known);
  // Collected in a set, since an extra folder may repeat the main one. An empty main folder is
  // left out, so a subject without folders gets an empty list, not a list with an empty id.
  IdSet folders;
  const CObjectID main = GetItemFolder(subject);
  if (!main.IsEmpty()) folders.insert(main);
  for (const CObjectID& folder : GetItemFolders(subject)) folders.insert(folder);
  IdSetIndex& index = Subjects().subjectFolders;
  index.MarkLoaded(id);
  for (const CObjectID& folder : folders) index.Insert(id, folder);
  return SubjToList(folders);
}

// True for the main folder as well as for extra ones, as the list it searches joins both.
bool CTheDocumentSQL::HasItemFolders(const CString& subject, const CString& folder) {
  const CIdList folders = GetItemFolderList(subject);
  return std::find(folders.begin(), folders.end(), CObjectID(folder)) != folders.end();
}

// Returns the extra folders alone and reads them each time; GetItemFolderList adds the main folder
// and caches the result.
CIdList CTheDocumentSQL::GetItemFolders(const CString& subject) {
  auto statement = Prepare("SELECT FolderID FROM SubjectFolders WHERE SubjectID=? AND Type>=0", 1);
  statement->Bind(0, sql::Value(subject));
  return docsql::ReadIdList(*statement);
}

void CTheDocumentSQL::SetItemFolder(const CString& subject, const CString& folder) {
  if (folder.IsEmpty()) {
    docsql::ExecuteWith(*this, "UPDATE Subjects SET FolderID=NULL WHERE SubjectID=?", {sql::Value(subject)});
  } else {
    docsql::ExecuteWith(*this, "UPDATE Subjects SET FolderID=? WHERE SubjectID=?",
                        {sql::Value(folder), sql::Value(subject)});
  }
  SubjectsState& state = Subjects();
  const CObjectID id(subject), to(folder);
  const CObjectID* old = state.mainFolder.Find(id);
  const bool knewOld = old != nullptr;
  // The old folder is copied before mainFolder.Set below, because the pointer leads into the index
  // entry that is about to be overwritten.
  const CObjectID from = knewOld ? *old : CObjectID();
  state.inFolder.EraseElement(id);
  if (state.inFolder.IsLoaded(to)) state.inFolder.Insert(to, id);
  state.mainFolder.Set(id, to);
  // The extra-folder sets depend on rows not cached here: read them again when asked.
  state.subjectFolders.EraseKey(id);
  // When subject 7 moves from A to B, it may still have A as an extra folder, so A's set is
  // dropped for a new read instead of just losing 7. If the old folder is not known, any set could
  // be affected and all of them go.
  if (knewOld)
    state.folderSubjects.EraseKey(from);
  else
    state.folderSubjects.Clear();
  state.folderSubjects.EraseKey(to);
  Fire(ItemFolderEvent(subject, folder));
}

void CTheDocumentSQL::AddItemFolder(const CString& subject, const CString& folder) {
  if (folder.IsEmpty()) return;
  // IGNORE lets a repeated call pass without an error when the unique key finds the row already
  // there. The caches are sets, so a second insert does not change them, but the events fire
  // again.
  docsql::ExecuteWith(*this, "INSERT IGNORE INTO SubjectFolders (SubjectID,FolderID,Type) VALUES (?,?,0)",
                      {sql::Value(subject), sql::Value(folder)});
  SubjectsState& state = Subjects();
  const CObjectID s(subject), f(folder);
  if (state.subjectFolders.IsLoaded(s)) state.subjectFolders.Insert(s, f);
  if (state.folderSubjects.IsLoaded(f)) state.folderSubjects.Insert(f, s);
  Fire(ItemAddFolderEvent(subject, folder));
  Fire(ItemFolderEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
}

void CTheDocumentSQL::RemoveItemFolder(const CString& subject, const CString& folder) {
  // The Type condition leaves a relationship between the same subject and folder in place.
  docsql::ExecuteWith(*this, "DELETE FROM SubjectFolders WHERE SubjectID=? AND FolderID=? AND Type>=0",
                      {sql::Value(subject), sql::Value(folder)});
  SubjectsState& state = Subjects();
  // The main folder stays one of the subject's folders; the entries are read again.
  state.subjectFolders.EraseKey(CObjectID(subject));
  state.folderSubjects.EraseKey(CObjectID(folder));
  Fire(ItemRemoveFolderEvent(subject, folder));
  Fire(ItemFolderEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
}

namespace {

// Serves both directions. The query must have one placeholder, for the key, and select the id of
// the other side first and the relationship text second.
void SubjLoadRelations(CTheDocumentSQL& backEnd, RelationIndex& byKey, const CObjectID& key,
                       const char* text) {
  if (byKey.IsLoaded(key)) return;
  auto statement = backEnd.Prepare(text, 1);
  statement->Bind(0, sql::Value(key));
  auto result = statement->Execute();
  std::vector<std::pair<CObjectID, CString>> rows;
  while (result->Next()) rows.emplace_back(CObjectID(result->GetText(0)), result->GetText(1));
  // Marked only after all rows have been read, so a query that throws leaves the entry unloaded
  // and the next call tries again. A key without rows ends up loaded and empty.
  byKey.MarkLoaded(key);
  for (const auto& [other, relationship] : rows) byKey.Set(key, other, relationship);
}

}  // namespace

CIdList CTheDocumentSQL::GetItemRelationships(const CString& subject) {
  SubjectsState& state = Subjects();
  SubjLoadRelations(*this, state.relationsBySubject, CObjectID(subject),
                    "SELECT FolderID,Relationship FROM SubjectFolders WHERE SubjectID=? AND Type=-1");
  return state.relationsBySubject.Others(CObjectID(subject));
}

CIdList CTheDocumentSQL::GetFolderRelatedItems(const CString& folder) {
  SubjectsState& state = Subjects();
  SubjLoadRelations(*this, state.relationsByFolder, CObjectID(folder),
                    "SELECT SubjectID,Relationship FROM SubjectFolders WHERE FolderID=? AND Type=-1");
  return state.relationsByFolder.Others(CObjectID(folder));
}

CString CTheDocumentSQL::GetItemRelationship(const CString& subject, const CString& folder) {
  SubjectsState& state = Subjects();
  const CObjectID s(subject), f(folder);
  // The subject's entry answers only if it is loaded and the folder's is not. Otherwise the
  // folder's entry is used and loaded if necessary, so asking about many subjects of one folder
  // costs a single query.
  if (!state.relationsByFolder.IsLoaded(f) && state.relationsBySubject.IsLoaded(s)) {
    const RelationIndex::Map& entry = *state.relationsBySubject.Find(s);
    auto it = entry.find(f);
    return it == entry.end() ? CString() : it->second;
  }
  GetFolderRelatedItems(folder);
  const RelationIndex::Map& entry = *state.relationsByFolder.Find(f);
  auto it = entry.find(s);
  // A pair without a relationship and one with an empty text give the same result here;
  // HasItemRelationship tells them apart.
  return it == entry.end() ? CString() : it->second;
}

bool CTheDocumentSQL::HasItemRelationship(const CString& subject, const CString& folder) {
  SubjectsState& state = Subjects();
  const CObjectID s(subject), f(folder);
  if (!state.relationsByFolder.IsLoaded(f) && state.relationsBySubject.IsLoaded(s))
    return state.relationsBySubject.Find(s)->count(f) != 0;
  GetFolderRelatedItems(folder);
  return state.relationsByFolder.Find(f)->count(s) != 0;
}

// Selects the same rows as GetItemRelationships but reads them from the database at each call and
// leaves the cache alone.
CIdList CTheDocumentSQL::GetItemRelationshipFolders(const CString& subject) {
  auto statement = Prepare("SELECT FolderID FROM SubjectFolders WHERE SubjectID=? AND Type=-1", 1);
  statement->Bind(0, sql::Value(subject));
  return docsql::ReadIdList(*statement);
}

void CTheDocumentSQL::AddItemRelationship(const CString& subject, const CString& folder) {
  // REPLACE removes a row with the same unique key before inserting, so a text stored there is not
  // carried over. The caches get an empty text to match.
  docsql::ExecuteWith(*this, "REPLACE INTO SubjectFolders (SubjectID,FolderID,Type) VALUES (?,?,-1)",
                      {sql::Value(subject), sql::Value(folder)});
  SubjectsState& state = Subjects();
  SubjRelationSet(state.relationsBySubject, CObjectID(subject), CObjectID(folder), CString());
  SubjRelationSet(state.relationsByFolder, CObjectID(folder), CObjectID(subject), CString());
  Fire(ItemAddRelationshipEvent(subject, folder));
  Fire(ItemRelationshipEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
}

// Needs no earlier AddItemRelationship, as the row is created if it is missing. An empty text
// keeps the relationship; only the remove methods end it.
void CTheDocumentSQL::SetItemRelationship(const CString& subject, const CString& folder,
                                          const CString& text) {
  auto statement =
      Prepare("REPLACE INTO SubjectFolders (SubjectID,FolderID,Type,Relationship) VALUES (?,?,-1,?)", 3);
  statement->Bind(0, sql::Value(subject));
  statement->Bind(1, sql::Value(folder));
  statement->Bind(2, sql::Value(text));
  statement->Execute();
  SubjectsState& state = Subjects();
  // Both directions are updated, because GetItemRelationship may answer from either one and would
  // otherwise return the old text.
  SubjRelationSet(state.relationsBySubject, CObjectID(subject), CObjectID(folder), text);
  SubjRelationSet(state.relationsByFolder, CObjectID(folder), CObjectID(subject), text);
  Fire(ItemSetRelationshipEvent(subject, folder));
  Fire(ItemRelationshipEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
}

void CTheDocumentSQL::RemoveItemRelationship(const CString& subject, const CString& folder) {
  docsql::ExecuteWith(*this, "DELETE FROM SubjectFolders WHERE SubjectID=? AND FolderID=? AND Type=-1",
                      {sql::Value(subject), sql::Value(folder)});
  SubjectsState& state = Subjects();
  // Only this pair leaves the two entries; their other relationships remain loaded and need no new
  // query.
  state.relationsBySubject.ErasePair(CObjectID(subject), CObjectID(folder));
  state.relationsByFolder.ErasePair(CObjectID(folder), CObjectID(subject));
  Fire(ItemRemoveRelationshipEvent(subject, folder));
  Fire(ItemFolderEvent(subject, folder));
  Fire(ItemEvent());
  Fire(FolderEvent());
}

void CTheDocumentSQL::RemoveItemRelationships(const CString& subject) {
  docsql::ExecuteWith(*this, "DELETE FROM SubjectFolders WHERE SubjectID=? AND Type=-1",
                      {sql::Value(subject)});
  SubjectsState& state = Subjects();
  state.relationsBySubject.EraseKey(CObjectID(subject));
  // The folder entries lose this subject but stay loaded, while the subject's own entry is dropped
  // and read again when asked.
  state.relationsByFolder.EraseOther(CObjectID(subject));
  // The events go out once with an empty folder id, not once per folder, so a listener must not
  // expect a particular folder here.
  Fire(ItemRemoveRelationshipEvent(subject, CString()));
  Fire(ItemFolderEvent(subject, CString()));
  Fire(ItemEvent());
  Fire(FolderEvent());
}
