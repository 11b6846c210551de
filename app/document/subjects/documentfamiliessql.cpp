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
#include "document/subjects/objectrecordssql.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

namespace {

using FamIdSet = std::set<CObjectID>;

int g_familiesResetHandler = 0;

CIdList FamToList(const FamIdSet& ids) { return CIdList(ids.begin(), ids.end()); }

}  // namespace

struct CTheDocumentSQL::FamiliesState {
  bool setsLoaded = false;
  std::map<CObjectID, FamilySetRecord> sets;
  bool allLoaded = false;
  bool allUnsorted = false;
  CIdList all;
  std::map<CObjectID, FamilyRecord> records;
  docsql::DetailStatements details;
  std::map<CObjectID, CObjectID> setOf;
  std::map<CObjectID, CObjectID> folderOf;
  std::map<CObjectID, FamIdSet> inSet;
  std::map<CObjectID, FamIdSet> inFolder;
  std::map<CObjectID, FamIdSet> members;
  std::map<CObjectID, std::map<CObjectID, FamilyMemberInfo>> memberInfos;
  std::map<CObjectID, FamIdSet> familiesOfSubject;
  std::map<CObjectID, FamIdSet> extraFolders;
  std::map<CObjectID, CTagSet> tags;
  std::map<CString, FamIdSet, NoCaseLessU16> labels;
  bool uniqueStale = true;
  std::multimap<CString, CObjectID, NoCaseLessU16> uniqueIds;
};

CTheDocumentSQL::FamiliesState& CTheDocumentSQL::Families() {
  return docsql::TopicState(*this, &CTheDocumentSQL::m_families, g_familiesResetHandler);
}

void CTheDocumentSQL::DropFamilyLinks() {
  if (!m_families) return;
  FamiliesState& state = *m_families;
  state.folderOf.clear();
  state.inFolder.clear();
  state.members.clear();
  state.memberInfos.clear();
  state.familiesOfSubject.clear();
  state.extraFolders.clear();
}

// ----- family sets ---------------------------------------------------------------------------

CIdList CTheDocumentSQL::GetFamilySets() {
  FamiliesState& state = Families();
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

CObjectID CTheDocumentSQL::AddFamilySet(const FamilySetRecord& record) {
  const CString key = record.Key.IsEmpty() ? MakeRandomCode() : record.Key;
  auto insert = m_server->Prepare("INSERT INTO FamilySets (JobID,FamilySetKey,Name) VALUES (?,?,?)", 3);
  insert->Bind(0, sql::Value(m_jobId));
  insert->Bind(1, sql::Value(key.GetString()));
  insert->Bind(2, sql::Value(record.Name.GetString()));
  insert->Execute();
  const CObjectID id(GetLastInsertIdText());
  FamiliesState& state = Families();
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
  state.inSet.clear();
  for (auto it = state.setOf.begin(); it != state.setOf.end();)
    it = it->second == CObjectID(set) ? state.setOf.erase(it) : std::next(it);
  Fire(RemoveFamilySetEvent(set));
}

void CTheDocumentSQL::RenameFamilySet(const CString& set, const CString& name) {
  docsql::ExecuteWith(*this, "UPDATE FamilySets SET Name=? WHERE FamilySetID=?",
                      {sql::Value(name.GetString()), sql::Value(set.GetString())});
  FamiliesState& state = Families();
  if (auto it = state.sets.find(CObjectID(set)); it != state.sets.end()) it->second.Name = name;
  Fire(RenameFamilySetEvent(set));
}

FamilySetRecord CTheDocumentSQL::GetFamilySetRecord(const CString& set) {
  GetFamilySets();
  FamiliesState& state = Families();
  auto it = state.sets.find(CObjectID(set));
  return it == state.sets.end() ? FamilySetRecord() : it->second;
}

CString CTheDocumentSQL::GetFamilySetName(const CString& set) { return GetFamilySetRecord(set).Name; }
CString CTheDocumentSQL::GetFamilySetKey(const CString& set) { return GetFamilySetRecord(set).Key; }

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
  return docsql::LoadDetailedRecord(
      *this, docsql::kFamilyDetails, Families(), &FamilyRecord::Details,
      "Families.FamilyGID,Families.FamilyKey,Families.Name,FamilyLabels.Label FROM Families LEFT JOIN "
      "FamilyDetails USING (FamilyID) LEFT JOIN FamilyLabels ON "
      "(Families.FamilyID=FamilyLabels.FamilyID) WHERE "
      "Families.FamilyID=?",
      id, [](FamilyRecord& record, sql::Result& row, int first) {
        sql::Value cell;
        if (row.GetValue(first, &cell) && !cell.IsNull()) record.GID = CStringA(cell.ToStdString().c_str());
        record.Key = row.GetText(first + 1);
        record.Name = row.GetText(first + 2);
        record.Label = row.GetText(first + 3);
      });
}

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
  state.setOf[newId] = setId;
  state.folderOf[newId] = folderId;
  state.members[newId];
  state.memberInfos[newId];
  if (auto it = state.inSet.find(setId); it != state.inSet.end()) it->second.insert(newId);
  if (auto it = state.inFolder.find(folderId); it != state.inFolder.end()) it->second.insert(newId);
  if (!record.Label.IsEmpty())
    if (auto it = state.labels.find(record.Label); it != state.labels.end()) it->second.insert(newId);
  state.uniqueStale = true;
  Fire(AddFamilyEvent(newId));
  Fire(FamilyEvent());
  if (!folderId.IsEmpty()) Fire(FolderEvent());
  return newId;
}

CObjectID CTheDocumentSQL::AddFamilyWithDetails(const CString& set, const CString& folder,
                                                const CString& name, const CDetailValues& values) {
  FamilyRecord record;
  record.Name = name;
  record.Details = values;
  return AddFamily(record, set, folder);
}

void CTheDocumentSQL::RemoveFamily(const CString& family) {
  docsql::DeleteWithId(
      *this, {"DELETE FROM OrderItems WHERE FamilyID=?", "DELETE FROM Families WHERE FamilyID=?"}, family);
  FamiliesState& state = Families();
  const CObjectID id(family);
  state.all.erase(std::remove(state.all.begin(), state.all.end(), id), state.all.end());
  state.records.erase(id);
  state.setOf.erase(id);
  state.folderOf.erase(id);
  for (auto* index : {&state.inSet, &state.inFolder, &state.familiesOfSubject})
    for (auto& [key, ids] : *index) ids.erase(id);
  for (auto& [label, ids] : state.labels) ids.erase(id);
  state.members.erase(id);
  state.memberInfos.erase(id);
  state.extraFolders.erase(id);
  state.tags.erase(id);
  DropMatchCache();
  state.uniqueStale = true;
  Fire(RemoveFamilyEvent(id));
  Fire(FamilyEvent());
}

void CTheDocumentSQL::MoveFamily(const CString& family, const CString& set) {
  const CObjectID from = GetFamilySet(family), to(set);
  if (from == to) return;
  docsql::ExecuteWith(*this, "UPDATE Families SET FamilySetID=? WHERE FamilyID=?",
                      {sql::Value(set), sql::Value(family)});
  FamiliesState& state = Families();
  state.setOf[CObjectID(family)] = to;
  if (auto it = state.inSet.find(from); it != state.inSet.end()) it->second.erase(CObjectID(family));
  if (auto it = state.inSet.find(to); it != state.inSet.end()) it->second.insert(CObjectID(family));
  Fire(MoveFamilyEvent(family, from, to));
  Fire(FamilyEvent());
}

namespace {

// The families of one set or folder: the empty key stands for those without.
CIdList FamLoadGroup(CTheDocumentSQL& backEnd, std::map<CObjectID, FamIdSet>& index,
                     std::map<CObjectID, CObjectID>& of, const CObjectID& key, const char* withoutText,
                     const char* withText) {
  auto it = index.find(key);
  if (it == index.end()) {
    auto statement = backEnd.Prepare(key.IsEmpty() ? withoutText : withText, key.IsEmpty() ? 1 : 2);
    statement->Bind(0, sql::Value(backEnd.GetJobID()));
    if (!key.IsEmpty()) statement->Bind(1, sql::Value(key));
    FamIdSet ids;
    for (const CObjectID& family : docsql::ReadIdList(*statement)) {
      ids.insert(family);
      of[family] = key;
    }
    it = index.emplace(key, std::move(ids)).first;
  }
  return FamToList(it->second);
}

CObjectID FamLoadOne(CTheDocumentSQL& backEnd, std::map<CObjectID, CObjectID>& of, const CString& family,
                     const char* text) {
  auto it = of.find(CObjectID(family));
  if (it != of.end()) return it->second;
  auto statement = backEnd.Prepare(text, 1);
  statement->Bind(0, sql::Value(family));
  return of[CObjectID(family)] = CObjectID(docsql::ScalarText(*statement));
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
  LoadFamily(family);
  Families().records[CObjectID(family)].Name = name;
  Fire(RenameFamilyEvent(family));
  Fire(FamilyEvent());
}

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
  if (!docsql::WriteObjectExtra(*this, docsql::kFamilyDetails, state, LoadFamily(family),
                                &FamilyRecord::Details, family, field, value))
    return;
  state.uniqueStale = true;
  Fire(ChangeFamilyEvent(family));
}

void CTheDocumentSQL::SetFamilyDetails(const CString& family, const CDetailValues& values) {
  const CDetailValues before = LoadFamily(family).Details;
  FamiliesState& state = Families();
  const std::vector<CString> changed = docsql::WriteObjectDetails(
      *this, docsql::kFamilyDetails, state, &FamilyRecord::Details, family, before, values);
  state.uniqueStale = true;
  for (size_t i = 0; i < changed.size(); ++i) Fire(ChangeFamilyEvent(family));
  Fire(ChangeFamilyEvent(family));
}

CTagSet CTheDocumentSQL::GetFamilyTags(const CString& family) {
  if (family.IsEmpty()) return {};
  return docsql::CachedTags(*this, Families(), "FamilyTags", "FamilyID", family);
}

void CTheDocumentSQL::SetFamilyTags(const CString& family, const CTagSet& tags) {
  if (!docsql::StoreTags(*this, Families(), "FamilyTags", "FamilyID", family, tags)) return;
  Fire(FamilyTagsEvent(family));
  Fire(FamilyEvent());
}

// ----- folders of a family ------------------------------------------------------------------

void CTheDocumentSQL::SetFamilyFolder(const CString& family, const CString& folder) {
  if (folder.IsEmpty()) {
    docsql::ExecuteWith(*this, "UPDATE Families SET FolderID=NULL WHERE FamilyID=?", {sql::Value(family)});
  } else {
    docsql::ExecuteWith(*this, "UPDATE Families SET FolderID=? WHERE FamilyID=?",
                        {sql::Value(folder), sql::Value(family)});
  }
  FamiliesState& state = Families();
  for (auto& [key, ids] : state.inFolder) ids.erase(CObjectID(family));
  state.folderOf[CObjectID(family)] = CObjectID(folder);
  if (auto it = state.inFolder.find(CObjectID(folder)); it != state.inFolder.end())
    it->second.insert(CObjectID(family));
  Fire(FamilyFolderEvent(family, folder));
}

void CTheDocumentSQL::AddFamilyFolder(const CString& family, const CString& folder) {
  if (folder.IsEmpty()) return;
  docsql::ExecuteWith(*this, "INSERT IGNORE INTO FamilyFolders (FamilyID,FolderID,Type) VALUES (?,?,0)",
                      {sql::Value(family), sql::Value(folder)});
  FamiliesState& state = Families();
  if (auto it = state.extraFolders.find(CObjectID(family)); it != state.extraFolders.end())
    it->second.insert(CObjectID(folder));
  Fire(FamilyAddFolderEvent(family, folder));
  Fire(FamilyFolderEvent(family, folder));
  Fire(FamilyEvent());
  Fire(FolderEvent());
}

bool CTheDocumentSQL::HasFamilyFolders(const CString& family, const CString& folder) {
  FamiliesState& state = Families();
  auto it = state.extraFolders.find(CObjectID(family));
  if (it == state.extraFolders.end()) {
    const CIdList folders = GetFamilyFolders(family);
    it = state.extraFolders.emplace(CObjectID(family), FamIdSet(folders.begin(), folders.end())).first;
  }
  return it->second.count(CObjectID(folder)) != 0;
}

void CTheDocumentSQL::RemoveFamilyFolder(const CString& family, const CString& folder) {
  docsql::ExecuteWith(*this, "DELETE FROM FamilyFolders WHERE FamilyID=? AND FolderID=? AND Type>=0",
                      {sql::Value(family), sql::Value(folder)});
  FamiliesState& state = Families();
  if (auto it = state.extraFolders.find(CObjectID(family)); it != state.extraFolders.end())
    it->second.erase(CObjectID(folder));
  Fire(FamilyRemoveFolderEvent(family, folder));
  Fire(FamilyFolderEvent(family, folder));
  Fire(FamilyEvent());
  Fire(FolderEvent());
  if (!folder.IsEmpty() && GetFamilyFolder(family) == CObjectID(folder)) SetFamilyFolder(family, CString());
}

CIdList CTheDocumentSQL::GetFamilyFolders(const CString& family) {
  auto statement = Prepare("SELECT FolderID FROM FamilyFolders WHERE FamilyID=? AND Type>=0", 1);
  statement->Bind(0, sql::Value(family));
  return docsql::ReadIdList(*statement);
}

// ----- members -------------------------------------------------------------------------------

CIdList CTheDocumentSQL::GetFamilyMembers(const CString& family) {
  FamiliesState& state = Families();
  const CObjectID id(family);
  auto it = state.members.find(id);
  if (it == state.members.end()) {
    auto statement = Prepare(
        "SELECT SubjectID,SortOrder,Responsibility FROM FamilyMembers WHERE FamilyID=? AND SubjectID IS NOT "
        "NULL",
        1);
    statement->Bind(0, sql::Value(family));
    auto result = statement->Execute();
    FamIdSet subjects;
    auto& infos = state.memberInfos[id];
    infos.clear();
    while (result->Next()) {
      const CObjectID subject(result->GetText(0));
      subjects.insert(subject);
      if (auto reverse = state.familiesOfSubject.find(subject); reverse != state.familiesOfSubject.end())
        reverse->second.insert(id);
      FamilyMemberInfo info;
      info.SortOrder = result->GetText(1);
      info.Responsibility = result->GetInt(2) != 0;
      infos[subject] = info;
    }
    it = state.members.emplace(id, std::move(subjects)).first;
  }
  return FamToList(it->second);
}

FamilyMemberInfo CTheDocumentSQL::GetFamilyMemberInfo(const CString& family, const CString& subject) {
  FamiliesState& state = Families();
  if (!state.memberInfos.count(CObjectID(family)) || !state.members.count(CObjectID(family)))
    GetFamilyMembers(family);
  const auto& infos = state.memberInfos[CObjectID(family)];
  auto it = infos.find(CObjectID(subject));
  return it == infos.end() ? FamilyMemberInfo() : it->second;
}

void CTheDocumentSQL::AddFamilyMember(const CString& family, const CString& subject) {
  docsql::ExecuteWith(*this, "INSERT IGNORE INTO FamilyMembers (FamilyID,SubjectID) VALUES (?,?)",
                      {sql::Value(family), sql::Value(subject)});
  FamiliesState& state = Families();
  if (auto it = state.members.find(CObjectID(family)); it != state.members.end())
    it->second.insert(CObjectID(subject));
  if (auto it = state.familiesOfSubject.find(CObjectID(subject)); it != state.familiesOfSubject.end())
    it->second.insert(CObjectID(family));
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
}

void CTheDocumentSQL::RemoveFamilyMember(const CString& family, const CString& subject) {
  docsql::ExecuteWith(*this, "DELETE FROM FamilyMembers WHERE FamilyID=? AND SubjectID=?",
                      {sql::Value(family), sql::Value(subject)});
  FamiliesState& state = Families();
  if (auto it = state.members.find(CObjectID(family)); it != state.members.end())
    it->second.erase(CObjectID(subject));
  if (auto it = state.memberInfos.find(CObjectID(family)); it != state.memberInfos.end())
    it->second.erase(CObjectID(subject));
  if (auto it = state.familiesOfSubject.find(CObjectID(subject)); it != state.familiesOfSubject.end())
    it->second.erase(CObjectID(family));
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
}

void CTheDocumentSQL::SetFamilyMemberOrder(const CString& family, const CString& subject,
                                           const FamilyMemberInfo& info) {
  docsql::ExecuteWith(*this, "UPDATE FamilyMembers SET SortOrder=? WHERE FamilyID=? AND SubjectID=?",
                      {sql::Value(info.SortOrder), sql::Value(family), sql::Value(subject)});
  if (info.Responsibility) {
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
    if (info.Responsibility)
      for (auto& [member, memberInfo] : it->second) memberInfo.Responsibility = false;
    it->second[CObjectID(subject)] = info;
  }
  Fire(FamilyItemsEvent(family));
  Fire(FamilyEvent());
}

CIdList CTheDocumentSQL::GetItemFamilies(const CString& subject) {
  FamiliesState& state = Families();
  auto it = state.familiesOfSubject.find(CObjectID(subject));
  if (it == state.familiesOfSubject.end()) {
    auto statement = Prepare("SELECT FamilyID FROM FamilyMembers WHERE SubjectID=?", 1);
    statement->Bind(0, sql::Value(subject));
    const CIdList ids = docsql::ReadIdList(*statement);
    it = state.familiesOfSubject.emplace(CObjectID(subject), FamIdSet(ids.begin(), ids.end())).first;
  }
  return FamToList(it->second);
}

CIdList CTheDocumentSQL::GetItemFamiliesInSet(const CString& subject, const CString& set) {
  std::vector<std::pair<CString, CObjectID>> keyed;
  for (const CObjectID& family : GetItemFamilies(subject))
    if (GetFamilySet(family) == CObjectID(set)) keyed.emplace_back(GetFamilyName(family) + family, family);
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first.Compare(b.first) < 0; });
  CIdList ids;
  for (const auto& [key, family] : keyed) ids.push_back(family);
  return ids;
}

CIdList CTheDocumentSQL::FindFamiliesByUniqueId(const CString& text) {
  return docsql::FindByUniqueText(
      *this, docsql::kFamilyDetails, Families(), [this] { return GetAllFamilies(); },
      [this](const CObjectID& family) -> const CDetailValues& { return LoadFamily(family).Details; }, text);
}
