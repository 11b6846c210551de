// Group pages of a database job: the page records read once and cached, the lookups between
// pages, folders and images, and the writers that change rows in one transaction before the
// caches and the events follow.
#include <algorithm>
#include <set>

#include "core/myexception.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/documentdetailssql.h"
#include "document/documentruntime.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"
#include "win32/errors.h"

namespace {

// Zero until Groups first registers the handler that drops the cached state; a nonzero value keeps
// later calls from registering it again.
int g_groupsResetHandler = 0;

sql::Value GrpText(const CString& text) { return sql::Value(text.GetString()); }
// NULL when empty.
sql::Value GrpTextOrNull(const CString& text) { return sql::Value(text); }
// Narrows to 16 bits, so callers must stay within -32768 to 32767: 40000 would be stored as
// -25536.
sql::Value GrpShort(int32_t value) { return sql::Value(int16_t(value)); }

CString GrpReadText(sql::Result& row, int column) { return row.GetText(column); }
bool GrpIsNull(sql::Result& row, int column) { return !row.GetValue(column); }

// The versions in storing order: the base, then the further versions by their order.
std::vector<CGroupVersion> GrpVersionList(const CGroupVersions& versions) {
  // The place in this list becomes the Sequence column: the base gets 0, the first key of Order
  // gets 1.
  std::vector<CGroupVersion> list{versions.Base};
  for (int32_t key : versions.Order) list.push_back(versions.GetVersion(key));
  return list;
}

// The six version columns go to consecutive parameters starting at first. AddGroup passes 0,
// because its statement takes the page id from LAST_INSERT_ID(); SetGroupVersions passes 1,
// because the page id is its parameter 0.
void GrpBindVersion(sql::PreparedStmt& st, int first, int sequence, const CGroupVersion& version,
                    const CString& nameFormat) {
  st.Bind(first + 0, GrpShort(sequence));
  // The base is stored with a NULL code, and GetGroupRecord tells it from the further versions by
  // that NULL alone. A further version therefore binds its code as text even when it is empty, and
  // a code or description set on the base is not stored.
  st.Bind(first + 1, sequence == 0 ? sql::Value() : GrpText(version.Code));
  st.Bind(first + 2, sequence == 0 ? sql::Value() : GrpText(version.Description));
  st.Bind(first + 3, GrpShort(version.ExcludeOnline ? 1 : 0));
  st.Bind(first + 4, GrpTextOrNull(version.PageLayout));
  st.Bind(first + 5, GrpTextOrNull(nameFormat));
}

}  // namespace

// What the job has read about its group pages so far. Each part fills on its own demand, so a
// missing entry means "not asked yet", not "absent from the database"; code that adds an entry
// must therefore add a complete one.
struct CTheDocumentSQL::GroupsState {
  // Two-way cache: key -> value, value -> keys.
  struct GrpTwoWay {
    std::map<CObjectID, CObjectID> forward;
    std::map<CObjectID, std::set<CObjectID>> reverse;

    // The key leaves the set of its old value before it joins the new one; otherwise reverse would
    // list it under both. After Record(g, f1) and Record(g, f2), the set of f1 is empty and the
    // set of f2 holds g.
    void Record(const CObjectID& key, const CObjectID& value) {
      if (auto it = forward.find(key); it != forward.end()) {
        if (auto r = reverse.find(it->second); r != reverse.end()) r->second.erase(key);
      }
      forward[key] = value;
      reverse[value].insert(key);
    }
    // Forgets the key, so that the next lookup asks the database again. That differs from
    // recording an empty value, which remembers the answer "none".
    void EraseKey(const CObjectID& key) {
      auto it = forward.find(key);
      if (it == forward.end()) return;
      if (auto r = reverse.find(it->second); r != reverse.end()) r->second.erase(key);
      forward.erase(it);
    }
  };
  CIdList ids;
  // While this is set, the writers leave ids alone, because the coming load reads their rows
  // anyway.
  bool idsStale = true;
  // Set whenever ids are loaded or appended to; SortIds must run before the list is returned or
  // searched.
  bool idsUnsorted = true;
  std::map<CObjectID, CGroupRecord> records;
  GrpTwoWay groupToFolder;
  GrpTwoWay folderToGroup;
  std::map<CObjectID, std::set<CObjectID>> imageToGroups;
  std::map<CObjectID, std::set<CObjectID>> groupToImages;

  // Sorting has to come first, since std::unique drops only neighbouring duplicates. RemoveGroup
  // also depends on the order for its binary search.
  void SortIds() {
    if (!idsUnsorted) return;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end(),
                          [](const CObjectID& a, const CObjectID& b) { return a.Compare(b) == 0; }),
              ids.end());
    idsUnsorted = false;
  }
  // Takes the page out of both directions, using groupToImages to find the images concerned. An
  // image whose set becomes empty keeps its entry, so GetImageGroups answers with an empty list
  // without a query.
  void ForgetImagesOf(const CObjectID& group) {
    if (auto it = groupToImages.find(group); it != groupToImages.end()) {
      for (const CObjectID& image : it->second)
        if (auto g = imageToGroups.find(image); g != imageToGroups.end()) g->second.erase(group);
      groupToImages.erase(it);
    }
  }
  // Links only images whose pages have already been read. If an image stored on pages A and B has
  // not been asked for yet, starting its entry here with page C would make GetImageGroups take C
  // for the whole answer.
  void LinkImages(const CObjectID& group, const CGroupImages& images) {
    for (const CGroupImage& entry : images)
      if (auto it = imageToGroups.find(entry.ImageID); it != imageToGroups.end()) {
        it->second.insert(group);
        groupToImages[group].insert(entry.ImageID);
      }
  }
};

// Gives the job's cache, made on first use. The reset handler drops the whole state, so a
// reference from here must not be kept across a reset.
CTheDocumentSQL::GroupsState& CTheDocumentSQL::Groups() {
  if (!g_groupsResetHandler)
    g_groupsResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_groups.reset(); });
  if (!m_groups) m_groups = std::make_shared<GroupsState>();
  return *m_groups;
}

void CTheDocumentSQL::LoadGroupIDs() {
  GroupsState& state = Groups();
  if (!state.idsStale) return;
  state.ids.clear();
  auto st = Prepare("SELECT GroupPageID FROM GroupPages WHERE JobID=?", 1);
  st->Bind(0, sql::Value(GetJobID()));
  auto rows = st->Execute();
  while (rows->Next()) state.ids.push_back(CObjectID(rows->GetText(0)));
  // The query names no order, so the fresh list counts as unsorted.
  state.idsUnsorted = true;
  state.idsStale = false;
}

// Reads a page with its versions, images and names on first use and keeps it. The record enters
// the map only at the end, so an exception on the way leaves nothing half-read behind. A page
// without rows is cached as an empty record. The returned reference points into the map: it
// survives the loading of other pages, but not RemoveGroup of this page or a reset.
const CGroupRecord& CTheDocumentSQL::GetGroupRecord(const CString& group) {
  GroupsState& state = Groups();
  const CObjectID id(group);
  if (auto it = state.records.find(id); it != state.records.end()) return it->second;

  CGroupRecord record;
  {
    // One row comes back per version, with the page's own columns repeated in each, so those are
    // taken from the first row only. The left join still gives one row for a page that has no
    // versions.
    auto st = Prepare(
        "SELECT GroupPageKey,g.Description,SubType,CopiesFrom,ExplicitCopies,ExtraCopies,Code,v.Description,"
        "ExcludeOnline,PageLayout,NameFormat FROM GroupPages g LEFT JOIN GroupPageVersions v USING "
        "(GroupPageID) WHERE GroupPageID=? ORDER BY Sequence",
        1);
    st->Bind(0, GrpTextOrNull(group));
    auto row = st->Execute();
    bool first = true;
    while (row->Next()) {
      if (first) {
        record.Key = GrpReadText(*row, 0);
        record.Description = GrpReadText(*row, 1);
        record.SubType = GrpReadText(*row, 2);
        const int32_t from = row->GetInt(3);
        // Only 0 to 3 are accepted as a source of copies; another stored number reads as 0.
        record.Copies.CopiesFrom = from >= 0 && from <= 3 ? from : 0;
        record.Copies.ExplicitCopies = int16_t(row->GetInt(4));
        record.Copies.ExtraCopies = int16_t(row->GetInt(5));
        first = false;
      }
      CGroupVersion version;
      version.Code = GrpReadText(*row, 6);
      version.Description = GrpReadText(*row, 7);
      version.ExcludeOnline = row->GetInt(8) != 0;
      version.PageLayout = CObjectID(GrpReadText(*row, 9));
      version.NameFormat = GrpReadText(*row, 10);
      // A NULL code means the base version. The single row of a page without versions also lands
      // here and leaves the main version with empty fields.
      if (GrpIsNull(*row, 6))
        record.MainVersion = version;
      else
        record.AddVersion(version);
    }
  }
  {
    // Sequence only orders the images. Gaps in the numbering close up, since each image is
    // appended to the list.
    auto st = Prepare(
        "SELECT Sequence,ImageID,Description FROM GroupPageImages WHERE GroupPageID=? ORDER BY Sequence", 1);
    st->Bind(0, GrpTextOrNull(group));
    auto row = st->Execute();
    while (row->Next())
      record.Images.push_back(
          CGroupImage{CObjectID(GrpReadText(*row, 1)), GrpReadText(*row, 2), CObjectID()});
  }
  CGroupNames::DATA rows;
  {
    auto st = Prepare(
        "SELECT RowNumber,Type,Description FROM GroupPageRows WHERE GroupPageID=? ORDER BY RowNumber", 1);
    st->Bind(0, GrpTextOrNull(group));
    auto row = st->Execute();
    while (row->Next()) {
      // Rows are numbered from 1 in the table and from 0 in memory. Numbers outside 1 to 99 are
      // skipped.
      const int32_t r = row->GetInt(0) - 1;
      if (r < 0 || r > 98) continue;
      CGroupNames::Row entry;
      const int32_t type = row->GetInt(1);
      entry.Type = type == 0 || type == 1 ? type : 0;
      entry.Description = GrpReadText(*row, 2);
      // Missing row numbers become default rows, so that each row keeps its index. With rows 1 and
      // 4 stored, the first is appended at 0; for the second, r is 3, the list grows from one to
      // three entries and the row is appended as the fourth. A repeated number overwrites the
      // earlier entry.
      if (rows.size() < size_t(r)) rows.resize(size_t(r));
      if (rows.size() == size_t(r))
        rows.push_back(entry);
      else
        rows[size_t(r)] = entry;
    }
  }
  {
    auto st = Prepare(
        "SELECT RowNumber,RowPosition,Type,Text,SubjectID,Prefix,Suffix FROM GroupPageRowNames WHERE "
        "GroupPageID=? ORDER BY RowNumber,RowPosition",
        1);
    st->Bind(0, GrpTextOrNull(group));
    auto row = st->Execute();
    while (row->Next()) {
      const int32_t r = row->GetInt(0) - 1;
      if (r < 0 || r > 98) continue;
      const int32_t p = row->GetInt(1) - 1;
      // Positions from 10000 upward are skipped, and this is tested before the check that throws.
      if (p >= 9999) continue;
      // Needs the rows loaded above. With rows 1 and 4 read there are four entries, so a name in
      // row 3 is accepted, while one in row 5 makes the whole page fail to load. A position below
      // 1 fails too.
      if (p < 0 || size_t(r) >= rows.size())
        throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
      CGroupNames::Name name;
      const int32_t type = row->GetInt(2);
      // Another type leaves an empty name at its position, so that the names after it keep their
      // places.
      if (type == CGroupNames::NAME_TEXT || type == CGroupNames::NAME_SUBJECT) {
        name.Type = type;
        if (type == CGroupNames::NAME_TEXT)
          name.Text = GrpReadText(*row, 3);
        else
          name.Subject = CObjectID(GrpReadText(*row, 4));
        name.Prefix = GrpReadText(*row, 5);
        name.Suffix = GrpReadText(*row, 6);
      }
      auto& names = rows[size_t(r)].Names;
      // Gaps between positions are filled with empty names, in the same way as for the rows.
      if (names.size() < size_t(p)) names.resize(size_t(p));
      if (names.size() == size_t(p))
        names.push_back(name);
      else
        names[size_t(p)] = name;
    }
  }
  if (!rows.empty()) record.Names.MutableData() = std::move(rows);
  return state.records[id] = std::move(record);
}

// ----- slots ---------------------------------------------------------------------------------

CIdList CTheDocumentSQL::GetAllGroups() {
  LoadGroupIDs();
  GroupsState& state = Groups();
  state.SortIds();
  return state.ids;
}

// Writes the page with its versions and images, reads back the id and key that the database made,
// then fills the caches with what a later read would give, and only then tells the listeners.
CObjectID CTheDocumentSQL::AddGroup(const CString& folder, const CGroupDescription& description,
                                    const CGroupVersions& versions, const CGroupCopies& copies,
                                    const CGroupImages& images) {
  CString defaultFormat;
  {
    sql::Value v;
    GetServer()
        .Execute("SELECT TextValue FROM Settings WHERE KeyName='DefaultGroupNameFormat'")
        ->GetScalar(v);
    if (!v.IsNull()) defaultFormat = v.ToString();
  }
  // A new page names its subjects the job's way: every version takes the job's default name
  // format. The cached record gets the same, so that it reads as the stored rows do.
  CGroupVersions stored = versions;
  // Empty versions stay empty: they get no default format and no version rows.
  if (!stored.IsEmpty()) {
    stored.Base.NameFormat = defaultFormat;
    for (auto& [key, version] : stored.Versions) version.NameFormat = defaultFormat;
  }
  // The inserts for versions and images, and the SELECT after the transaction, take the page id
  // from LAST_INSERT_ID(). They must run on the same connection, and no insert that generates an
  // id of its own may come between them and the page's insert.
  sql::RunTransaction(GetServer(), [&] {
    auto page = Prepare(
        "INSERT INTO GroupPages "
        "(GroupPageKey,JobID,FolderID,Description,CopiesFrom,ExplicitCopies,ExtraCopies,"
        "SubType) VALUES(RandomUserKey(),?:7)",
        7);
    page->Bind(0, sql::Value(GetJobID()));
    page->Bind(1, GrpTextOrNull(folder));
    page->Bind(2, GrpTextOrNull(description.Description));
    page->Bind(3, GrpShort(copies.CopiesFrom));
    page->Bind(4, sql::Value(copies.ExplicitCopies));
    page->Bind(5, sql::Value(copies.ExtraCopies));
    page->Bind(6, GrpTextOrNull(description.SubType));
    page->Execute();
    if (!stored.IsEmpty()) {
      auto st = Prepare(
          "INSERT INTO GroupPageVersions (GroupPageID,Sequence,Code,Description,ExcludeOnline,PageLayout,"
          "NameFormat) VALUES (LAST_INSERT_ID(),?:6)",
          6);
      const std::vector<CGroupVersion> list = GrpVersionList(stored);
      for (size_t i = 0; i < list.size(); ++i) {
        GrpBindVersion(*st, 0, int(i), list[i], list[i].NameFormat);
        st->Execute();
      }
    }
    auto st = Prepare(
        "INSERT INTO GroupPageImages (GroupPageID,Sequence,ImageID,Description) VALUES "
        "(LAST_INSERT_ID(),?:3)",
        3);
    for (size_t k = 0; k < images.size(); ++k) {
      // Image sequences start at 1, unlike version sequences, which start at 0.
      st->Bind(0, GrpShort(int32_t(k + 1)));
      st->Bind(1, GrpTextOrNull(images[k].ImageID));
      st->Bind(2, GrpTextOrNull(images[k].Description));
      st->Execute();
    }
  });
  auto newId = Prepare("SELECT LAST_INSERT_ID()", 0);
  const CObjectID id(docsql::ScalarText(*newId));
  // The key the database made, so that the page is known by it at once.
  auto keyOf = Prepare("SELECT GroupPageKey FROM GroupPages WHERE GroupPageID=?", 1);
  keyOf->Bind(0, GrpTextOrNull(id));
  const CString key = docsql::ScalarText(*keyOf);

  GroupsState& state = Groups();
  // A list that has been read must learn of the new page; one still stale will find the row when
  // it loads.
  if (!state.idsStale) {
    state.ids.push_back(id);
    state.idsUnsorted = true;
  }
  CGroupRecord record;
  record.Key = key;
  record.Description = description.Description;
  record.SubType = description.SubType;
  stored.ApplyTo(record);
  record.Copies = copies;
  // Reserved has no column in the insert above, so it is cleared to match a record read from the
  // database. The same holds for Extra of the images.
  record.Copies.Reserved = 0;
  record.Images = images;
  for (CGroupImage& image : record.Images) image.Extra = CObjectID();
  state.records[id] = record;
  state.groupToFolder.Record(id, CObjectID(folder));
  state.folderToGroup.Record(CObjectID(folder), id);
  state.LinkImages(id, images);
  // Fired last, so that a listener asking for the new page at once finds it in the caches.
  Fire(AddGroupEvent(id, folder));
  return id;
}

// Deletes the page's row, then takes the page out of each cache before the event. Folders that
// remembered this page are forgotten rather than recorded as having none, so that
// FindGroupForFolder asks again and can find another page there.
void CTheDocumentSQL::RemoveGroup(const CString& group) {
  docsql::ExecuteWith(*this, "DELETE FROM GroupPages WHERE GroupPageID=?", {GrpTextOrNull(group)});
  GroupsState& state = Groups();
  const CObjectID id(group);
  if (!state.idsStale) {
    // equal_range needs the sorted list.
    state.SortIds();
    auto range = std::equal_range(state.ids.begin(), state.ids.end(), id);
    state.ids.erase(range.first, range.second);
  }
  state.records.erase(id);
  state.groupToFolder.EraseKey(id);
  if (auto it = state.folderToGroup.reverse.find(id); it != state.folderToGroup.reverse.end()) {
    // Erases from forward directly, because EraseKey would remove elements from the very set this
    // loop walks.
    for (const CObjectID& folder : it->second) state.folderToGroup.forward.erase(folder);
    state.folderToGroup.reverse.erase(it);
  }
  state.ForgetImagesOf(id);
  Fire(RemoveGroupEvent(id));
}

// When several pages share a folder, the lowest page id is the answer. The link is recorded in
// both directions, so that GetGroupFolder needs no query for the page found.
CObjectID CTheDocumentSQL::FindGroupForFolder(const CString& folder) {
  GroupsState& state = Groups();
  const CObjectID key(folder);
  if (auto it = state.folderToGroup.forward.find(key); it != state.folderToGroup.forward.end())
    return it->second;
  auto st = Prepare("SELECT GroupPageID FROM GroupPages WHERE FolderID=? ORDER BY GroupPageID LIMIT 1", 1);
  st->Bind(0, GrpTextOrNull(folder));
  const CObjectID group(docsql::ScalarText(*st));
  state.folderToGroup.Record(key, group);
  state.groupToFolder.Record(group, key);
  return group;
}

// Only the page's own lookup is recorded: the folder's page stays the one with the lowest id.
CObjectID CTheDocumentSQL::GetGroupFolder(const CString& group) {
  GroupsState& state = Groups();
  const CObjectID key(group);
  if (auto it = state.groupToFolder.forward.find(key); it != state.groupToFolder.forward.end())
    return it->second;
  auto st = Prepare("SELECT FolderID FROM GroupPages WHERE GroupPageID=?", 1);
  st->Bind(0, GrpTextOrNull(group));
  const CObjectID folder(docsql::ScalarText(*st));
  // Recording folderToGroup here as well would let the question decide the answer: with pages 3
  // and 8 in one folder, asking for the folder of 8 would make 8 the folder's page.
  state.groupToFolder.Record(key, folder);
  return folder;
}

// Reads m_groups directly, so that no state is created merely to drop something from it. The pages
// of the folder are recorded as having no folder, while the folder's own lookup is forgotten.
void CTheDocumentSQL::DropFolderFromGroupCaches(const CString& folder) {
  if (!m_groups) return;
  GroupsState& state = *m_groups;
  const CObjectID key(folder);
  if (auto it = state.groupToFolder.reverse.find(key); it != state.groupToFolder.reverse.end()) {
    // Copied, because Record takes each page out of the set under this folder while the loop runs.
    const std::set<CObjectID> groups = it->second;
    for (const CObjectID& group : groups) state.groupToFolder.Record(group, CObjectID());
  }
  state.folderToGroup.EraseKey(key);
}

// Reading is enough here, since AddGroup has the database make a key for each new page.
CString CTheDocumentSQL::EnsureGroupKey(const CString& group) { return GetGroupKey(group); }

// Replaces the key in the row and in a record already cached; a page not yet loaded will read the
// new key from its row. No event is fired.
CString CTheDocumentSQL::SetGroupKey(const CString& group) {
  const CString key = MakeRandomCode();
  docsql::ExecuteWith(*this, "UPDATE GroupPages SET GroupPageKey=? WHERE GroupPageID=?",
                      {GrpText(key), GrpTextOrNull(group)});
  GroupsState& state = Groups();
  if (auto it = state.records.find(CObjectID(group)); it != state.records.end()) it->second.Key = key;
  return key;
}

CString CTheDocumentSQL::GetGroupKey(const CString& group) { return GetGroupRecord(group).Key; }

// Asks the database on each call and looks only within this job.
CObjectID CTheDocumentSQL::FindGroupByKey(const CString& key) {
  auto st = Prepare("SELECT GroupPageID FROM GroupPages WHERE JobID=? AND GroupPageKey=?", 2);
  st->Bind(0, sql::Value(GetJobID()));
  st->Bind(1, GrpText(key));
  return CObjectID(docsql::ScalarText(*st));
}

CGroupDescription CTheDocumentSQL::GetGroupDescription(const CString& group) {
  const CGroupRecord& record = GetGroupRecord(group);
  return {record.Description, record.SubType};
}

void CTheDocumentSQL::SetGroupDescription(const CString& group, const CGroupDescription& description) {
  docsql::ExecuteWith(
      *this, "UPDATE GroupPages SET Description=?,SubType=? WHERE GroupPageID=?",
      {GrpTextOrNull(description.Description), GrpTextOrNull(description.SubType), GrpTextOrNull(group)});
  // The record has to be loaded before it is changed: operator[] on a missing entry would create
  // an empty one, and later reads would take that for the whole page.
  GetGroupRecord(group);
  CGroupRecord& record = Groups().records[CObjectID(group)];
  record.Description = description.Description;
  record.SubType = description.SubType;
  Fire(GroupChangedEvent(group));
  Fire(GroupNameChangedEvent(group));
}

CGroupImages CTheDocumentSQL::GetGroupImages(const CString& group) { return GetGroupRecord(group).Images; }

// Overwrites the images by sequence and then deletes the rest. If five are stored and three are
// given, rows 1 to 3 are updated and the delete from sequence 4 removes the other two. An empty
// list deletes from 1, so no images remain.
void CTheDocumentSQL::SetGroupImages(const CString& group, const CGroupImages& images) {
  sql::RunTransaction(GetServer(), [&] {
    auto st = Prepare(
        "INSERT INTO GroupPageImages (GroupPageID,Sequence,ImageID,Description) VALUES (?:4) ON DUPLICATE "
        "KEY "
        "UPDATE ImageID=VALUES(ImageID),Description=VALUES(Description)",
        4);
    for (size_t k = 0; k < images.size(); ++k) {
      st->Bind(0, GrpTextOrNull(group));
      st->Bind(1, GrpShort(int32_t(k + 1)));
      st->Bind(2, GrpTextOrNull(images[k].ImageID));
      st->Bind(3, GrpTextOrNull(images[k].Description));
      st->Execute();
    }
    docsql::ExecuteWith(*this, "DELETE FROM GroupPageImages WHERE GroupPageID=? AND Sequence>=?",
                        {GrpTextOrNull(group), GrpShort(int32_t(images.size() + 1))});
  });
  GetGroupRecord(group);
  GroupsState& state = Groups();
  const CObjectID id(group);
  CGroupRecord& record = state.records[id];
  record.Images = images;
  for (CGroupImage& image : record.Images) image.Extra = CObjectID();
  // Must come before LinkImages: it removes the links held in groupToImages, which would by then
  // include the new ones.
  state.ForgetImagesOf(id);
  state.LinkImages(id, images);
  Fire(GroupChangedEvent(group));
  Fire(GroupImagesChangedEvent(group, images));
}

CGroupNames CTheDocumentSQL::GetGroupNames(const CString& group) { return GetGroupRecord(group).Names; }

void CTheDocumentSQL::SetGroupNames(const CString& group, const CGroupNames& names) {
  // Equal names cause neither a write nor an event. The comparison also loads the record, so the
  // assignment after the transaction changes a complete cached page.
  if (GroupNamesEqual(GetGroupRecord(group).Names, names)) return;
  sql::RunTransaction(GetServer(), [&] {
    auto storeRow = Prepare(
        "INSERT INTO GroupPageRows (GroupPageID,RowNumber,Type,Description) VALUES (?:4) ON DUPLICATE KEY "
        "UPDATE "
        "Type=VALUES(Type),Description=VALUES(Description)",
        4);
    auto storeName = Prepare(
        "INSERT INTO GroupPageRowNames (GroupPageID,RowNumber,RowPosition,Type,Text,SubjectID,Prefix,Suffix) "
        "VALUES (?:8) ON DUPLICATE KEY UPDATE "
        "Type=VALUES(Type),Text=VALUES(Text),SubjectID=VALUES(SubjectID),"
        "Prefix=VALUES(Prefix),Suffix=VALUES(Suffix)",
        8);
    const int rowCount = names.GetRowCount();
    for (int r = 0; r < rowCount; ++r) {
      const CGroupNames::Row& row = names.GetRow(r);
      storeRow->Bind(0, GrpTextOrNull(group));
      storeRow->Bind(1, GrpShort(r + 1));
      storeRow->Bind(2, GrpShort(row.Type));
      storeRow->Bind(3, GrpTextOrNull(row.Description));
      storeRow->Execute();
      for (size_t p = 0; p < row.Names.size(); ++p) {
        const CGroupNames::Name& name = row.Names[p];
        storeName->Bind(0, GrpTextOrNull(group));
        storeName->Bind(1, GrpShort(r + 1));
        storeName->Bind(2, GrpShort(int32_t(p + 1)));
        storeName->Bind(3, GrpShort(name.Type));
        // Only the column that fits the type is filled, and the other is NULL; GetGroupRecord
        // chooses the column by the same type.
        storeName->Bind(4, name.Type == CGroupNames::NAME_TEXT ? GrpText(name.Text) : sql::Value());
        storeName->Bind(5,
                        name.Type == CGroupNames::NAME_SUBJECT ? GrpTextOrNull(name.Subject) : sql::Value());
        storeName->Bind(6, GrpTextOrNull(name.Prefix));
        storeName->Bind(7, GrpTextOrNull(name.Suffix));
        storeName->Execute();
      }
    }
    docsql::ExecuteWith(*this, "DELETE FROM GroupPageRows WHERE GroupPageID=? AND RowNumber>=?",
                        {GrpTextOrNull(group), GrpShort(rowCount + 1)});
    // The names of removed rows go too: a name without its row would make the page unreadable.
    docsql::ExecuteWith(*this, "DELETE FROM GroupPageRowNames WHERE GroupPageID=? AND RowNumber>=?",
                        {GrpTextOrNull(group), GrpShort(rowCount + 1)});
    // Rows that stay may have become shorter. If a row goes from four names to two, positions from
    // 3 upward are deleted; a row without names loses them from position 1.
    auto trimNames =
        Prepare("DELETE FROM GroupPageRowNames WHERE GroupPageID=? AND RowNumber=? AND RowPosition>=?", 3);
    for (int r = 0; r < rowCount; ++r) {
      trimNames->Bind(0, GrpTextOrNull(group));
      trimNames->Bind(1, GrpShort(r + 1));
      trimNames->Bind(2, GrpShort(names.GetNameCount(r) + 1));
      trimNames->Execute();
    }
  });
  Groups().records[CObjectID(group)].Names = names;
  Fire(GroupNamesChangedEvent(group));
  Fire(GroupChangedEvent(group));
}

CGroupCopies CTheDocumentSQL::GetGroupCopies(const CString& group) { return GetGroupRecord(group).Copies; }

void CTheDocumentSQL::SetGroupCopies(const CString& group, const CGroupCopies& copies) {
  docsql::ExecuteWith(*this,
                      "UPDATE GroupPages SET CopiesFrom=?,ExplicitCopies=?,ExtraCopies=? WHERE GroupPageID=?",
                      {GrpShort(copies.CopiesFrom), sql::Value(copies.ExplicitCopies), sql::Value(copies.ExtraCopies),
                       GrpTextOrNull(group)});
  GetGroupRecord(group);
  Groups().records[CObjectID(group)].Copies = copies;
  Fire(GroupChangedEvent(group));
}

CGroupVersions CTheDocumentSQL::GetGroupVersions(const CString& group) {
  return CGroupVersions::Of(GetGroupRecord(group));
}

void CTheDocumentSQL::SetGroupVersions(const CString& group, const CGroupVersions& versions) {
  sql::RunTransaction(GetServer(), [&] {
    // Counted inside the transaction body, so that a repeated run would number from 0 again.
    int written = 0;
    if (!versions.IsEmpty()) {
      auto st = Prepare(
          "INSERT INTO GroupPageVersions (GroupPageID,Sequence,Code,Description,ExcludeOnline,PageLayout,"
          "NameFormat) VALUES (?:7) ON DUPLICATE KEY UPDATE "
          "Code=VALUES(Code),Description=VALUES(Description),"
          "ExcludeOnline=VALUES(ExcludeOnline),PageLayout=VALUES(PageLayout),NameFormat=VALUES(NameFormat)",
          7);
      for (const CGroupVersion& version : GrpVersionList(versions)) {
        st->Bind(0, GrpTextOrNull(group));
        GrpBindVersion(*st, 1, written, version, version.NameFormat);
        st->Execute();
        ++written;
      }
    }
    // Removes the sequences beyond those written. A base with two further versions fills 0 to 2
    // and the delete starts at 3; empty versions write nothing, so it starts at 0 and takes the
    // base as well.
    docsql::ExecuteWith(*this, "DELETE FROM GroupPageVersions WHERE GroupPageID=? AND Sequence>=?",
                        {GrpTextOrNull(group), GrpShort(written)});
  });
  GetGroupRecord(group);
  versions.ApplyTo(Groups().records[CObjectID(group)]);
  Fire(GroupChangedEvent(group));
  Fire(GroupVersionsChangedEvent(group, versions));
}

// An entry for the image counts as its complete list of pages. An image without rows gets no
// entry, so it is queried again next time.
CIdList CTheDocumentSQL::GetImageGroups(const CString& image) {
  GroupsState& state = Groups();
  const CObjectID key(image);
  if (!state.imageToGroups.count(key)) {
    auto st = Prepare("SELECT GroupPageID FROM GroupPageImages WHERE ImageID=?", 1);
    st->Bind(0, GrpTextOrNull(image));
    auto rows = st->Execute();
    while (rows->Next()) {
      const CObjectID group(rows->GetText(0));
      state.imageToGroups[key].insert(group);
      // The opposite direction is what lets ForgetImagesOf find this entry when the page changes.
      state.groupToImages[group].insert(key);
    }
  }
  auto it = state.imageToGroups.find(key);
  return it == state.imageToGroups.end() ? CIdList() : CIdList(it->second.begin(), it->second.end());
}

// Follows the page's image order, and an image placed twice is listed twice.
CIdList CTheDocumentSQL::GetGroupImageIDs(const CString& group) {
  CIdList ids;
  for (const CGroupImage& image : GetGroupRecord(group).Images) ids.push_back(image.ImageID);
  return ids;
}

// An empty sub-type asks for pages without one, not for pages of every type.
CIdList CTheDocumentSQL::GetItemGroups(const CString& subject, const CString& subType) {
  return FindItemGroups(subject, &subType);
}

CIdList CTheDocumentSQL::GetItemGroupsAllTypes(const CString& subject) {
  return FindItemGroups(subject, nullptr);
}

// Every id and the sub-type are bound; the statement's shape follows the subject's folder chain.
CIdList CTheDocumentSQL::FindItemGroups(const CString& subject, const CString* subType) {
  if (subject.IsEmpty()) return {};
  std::string filter;
  if (subType)
    filter = subType->IsEmpty() ? " AND IFNULL(GroupPages.SubType,'')=''" : " AND GroupPages.SubType=?";
  std::vector<sql::Value> values;
  auto addFilter = [&] {
    // Must match the filter text: only a non-empty sub-type has a placeholder, so only then is a
    // value added. Each part of the union adds its id first and then its filter value, in the
    // order of the placeholders.
    if (subType && !subType->IsEmpty()) values.push_back(GrpText(*subType));
  };
  std::string text =
      "(SELECT 0 AS sort,GroupPageID,SubType FROM GroupPageRowNames LEFT JOIN GroupPages USING (GroupPageID) "
      "WHERE SubjectID=?" +
      filter + ")";
  values.push_back(GrpText(subject));
  addFilter();
  int n = 1;
  std::set<CObjectID> used;
  // The set of visited folders ends the walk if the parent chain leads back to a folder already
  // seen.
  for (CObjectID folder = GetItemFolder(subject); !folder.IsEmpty() && used.insert(folder).second;
       folder = GetFolderParent(folder), ++n) {
    text += " UNION (SELECT " + std::to_string(n) + ",GroupPageID,SubType FROM GroupPages WHERE FolderID=?" +
            filter + ")";
    values.push_back(GrpText(folder));
    addFilter();
  }
  text += " UNION (SELECT " + std::to_string(n) +
          ",GroupPageID,SubType FROM GroupPages WHERE FolderID IN (SELECT FolderID FROM SubjectFolders WHERE "
          "SubjectID=? AND Type>=0)" +
          filter + ")";
  values.push_back(GrpText(subject));
  addFilter();
  // The server need not keep the order of a derived table, so the ordering is taken outside it:
  // a page's first place in the ordered union is its lowest sort within its one sub-type.
  text = "SELECT GroupPageID FROM (" + text +
         ") result GROUP BY GroupPageID ORDER BY MIN(IFNULL(SubType,'')),MIN(sort),GroupPageID";
  // The parameter count follows the chain: with two folders and a sub-type there are four parts of
  // two values each, so eight.
  auto st = GetServer().Prepare(text, int(values.size()));
  for (size_t i = 0; i < values.size(); ++i) st->Bind(int(i), values[i]);
  return docsql::ReadIdList(*st);
}
