// Image matches of a database job: the whole match table of the job in memory, single-row
// writes, slides along the individual images with their rows queued, and the batch writer that
// the deferred-write timer runs.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/myexception.h"
#include "core/sql/mysql.h"
#include "document/documentdetailssql.h"
#include "document/subjectevents.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"
#include "registry/profile.h"
#include "win32/wintime.h"

namespace {

// The most images one flush takes. With 70 queued, three flushes write 32, 32 and 6.
constexpr size_t kMatchBatch = 32;
// Stays zero until the first GetMatchCache call, which then registers the reset handler and the
// batch writer once for all documents.
int g_matchesResetHandler = 0;

// A function-local static is built on first use, so the hook can be set or read at any point of
// start-up.
std::function<void(const CString&)>& MatchErrorHook() {
  static std::function<void(const CString&)> hook;
  return hook;
}

// What a slide carries from image to image.
struct MatchContent {
  // The default content is "unmatched". A shift starts with it, and that is what leaves the gap at
  // its starting image.
  int32_t kind = MATCH_NONE;
  CString object;
  CString text;
};

MatchContent ContentOf(const MatchRecord& record) {
  return {record.Kind, record.ObjectID, record.Miscellaneous};
}

}  // namespace

// While reload is set, the records, indexes, lists and positions are stale and the next
// GetMatchCache call rebuilds them. The queue is not part of that rebuild, so rows still waiting
// to be written survive it. The byObject sets and the lists are indexed by KindSlot; a list is the
// sorted form of a set, made on demand and erased whenever its set or the positions change.
struct CTheDocumentSQL::MatchCache {
  bool reload = true;
  std::map<CObjectID, MatchRecord> records;
  std::map<CObjectID, std::set<CObjectID>> byObject[3];  // subjects, families, folders
  std::map<CObjectID, CIdList> lists[3];
  std::vector<CObjectID> individual;   // the individual images in their order
  // Numbering restarts for each type, so images of different types can share a position.
  std::map<CObjectID, int> positions;  // 1-based within the image's own type
  std::set<CObjectID> queue;
  // True only while a slide runs. StoreMatchRecord then queues the image instead of writing its
  // row.
  bool batch = false;
  docsql::RetryingBatch retry;
};

namespace {

// An image whose match leaves an object changes the poses of that object's kind and its own;
// both are read again on next use.

int KindSlot(int32_t kind) {
  switch (kind) {
    case MATCH_SUBJECT:
      return 0;
    case MATCH_FAMILY:
      return 1;
    case MATCH_FOLDER:
      return 2;
    // Unmatched and miscellaneous images have no object to be indexed under, so callers must test
    // for a negative slot before using it as an array index.
    default:
      return -1;
  }
}

// The timer's entry point. The retry state belongs to the document's cache, and failures are
// reported through the hook that is set at that moment.
bool MatchBatchWriter(CTheDocumentSQL& backEnd) {
  return backEnd.GetMatchCache().retry.Run(
      "Writing image matches failed: ", [&backEnd] { return backEnd.FlushMatchWrites(); }, MatchErrorHook());
}

}  // namespace

void CTheDocumentSQL::SetMatchWriteErrorHook(std::function<void(const CString& message)> hook) {
  MatchErrorHook() = std::move(hook);
}

// Almost everything here reaches the cache through this call, which registers the handlers,
// creates the cache and loads it as needed. The reference stays good across a reload, but the
// records inside are cleared and rebuilt by one, so a reference to a record must not be kept over
// it.
CTheDocumentSQL::MatchCache& CTheDocumentSQL::GetMatchCache() {
  if (!g_matchesResetHandler) {
    g_matchesResetHandler = AddJobStateResetHandler([](CTheDocumentSQL& backEnd) {
      // Queued rows are written or dropped by the reset itself; the rest is read again.
      if (backEnd.m_matches) {
        backEnd.m_matches->reload = true;
        for (auto& list : backEnd.m_matches->lists) list.clear();
      }
    });
    SetImageMatchBatchWriter(MatchBatchWriter);
  }
  if (!m_matches) m_matches = std::make_shared<MatchCache>();
  MatchCache& state = *m_matches;
  if (state.reload) {
    state.records.clear();
    for (auto& index : state.byObject) index.clear();
    for (auto& list : state.lists) list.clear();
    state.individual.clear();
    state.positions.clear();
    // Without a job the cache is simply empty, and it stays so until something sets reload again.
    if (m_jobId) {
      // The left join keeps images that have no match row; their match columns are null and they
      // become MATCH_NONE records. The sort order of the query is what the positions are later
      // counted from.
      auto statement = Prepare(
          "SELECT ImageID,m.IsLocked,m.IsPrimary,m.SubjectID,m.FamilyID,m.FolderID,m.Miscellaneous,i.Type "
          "FROM Images AS "
          "i LEFT JOIN ImageMatches AS m USING (ImageID) WHERE JobID=? ORDER BY i.Number,i.ImageID",
          1);
      statement->Bind(0, sql::Value(m_jobId));
      auto result = statement->Execute();
      std::map<int32_t, std::vector<CObjectID>> byType;
      while (result->Next()) {
        MatchRecord record;
        record.ID = record.ImageID = result->GetText(0);
        const CString subject = result->GetText(3), family = result->GetText(4), folder = result->GetText(5);
        sql::Value misc;
        // The test is for null, not for empty text, so a miscellaneous match with an empty text is
        // still a match after loading.
        const bool hasMisc = result->GetValue(6, &misc) && !misc.IsNull();
        // The first filled column decides the kind, in the order subject, family, folder,
        // miscellaneous. A row with both a subject and a folder is read as a subject match.
        if (!subject.IsEmpty())
          record.Kind = MATCH_SUBJECT, record.ObjectID = subject;
        else if (!family.IsEmpty())
          record.Kind = MATCH_FAMILY, record.ObjectID = family;
        else if (!folder.IsEmpty())
          record.Kind = MATCH_FOLDER, record.ObjectID = folder;
        else if (hasMisc)
          record.Kind = MATCH_MISC, record.Miscellaneous = misc.ToString();
        if (result->GetInt(1)) record.Flags |= MatchRecord::IsLocked;
        if (result->GetInt(2)) record.Flags |= MatchRecord::IsPrimary;
        const CObjectID id(record.ID);
        if (int slot = KindSlot(record.Kind); slot >= 0)
          state.byObject[slot][CObjectID(record.ObjectID)].insert(id);
        byType[result->GetInt(7)].push_back(id);
        state.records[id] = record;
      }
      // In the images topic's order of each type: by number, then by id.
      for (auto& [type, ids] : byType) {
        // If one type has images A and B and another has C, the positions are A=1, B=2 and C=1.
        for (size_t i = 0; i < ids.size(); ++i) state.positions[ids[i]] = int(i) + 1;
        // The images of type -2 form the individual list that slides and position calls work on.
        if (type == -2) state.individual = ids;
      }
    }
    // Cleared only after a complete read. If the query throws, reload stays set and the next call
    // starts over from empty containers.
    state.reload = false;
  }
  return state;
}

// Only marks the cache. Its contents remain until the next GetMatchCache call, and queued images
// are kept.
void CTheDocumentSQL::DropMatchCache() {
  if (m_matches) m_matches->reload = true;
}

const MatchRecord& CTheDocumentSQL::GetMatchRecord(const CString& image) {
  MatchCache& state = GetMatchCache();
  auto it = state.records.find(CObjectID(image));
  if (it != state.records.end()) return it->second;
  // An id without a record gets a default one inserted, so there is something to return a
  // reference to. Inserting into a std::map does not disturb references to other records.
  return state.records[CObjectID(image)];
}

namespace {

void WriteMatchRow(CTheDocumentSQL& backEnd, const CString& image, const MatchRecord& record) {
  // An unmatched image is represented by having no row at all, which the left join of the load
  // turns back into MATCH_NONE.
  if (record.Kind == MATCH_NONE) {
    auto statement = backEnd.Prepare("DELETE FROM ImageMatches WHERE ImageID=?", 1);
    statement->Bind(0, sql::Value(image));
    statement->Execute();
    return;
  }
  // Inserts the row or overwrites the existing one, so the caller need not know whether the image
  // was matched before. The marker ?:7 stands for the seven values bound below.
  auto statement = backEnd.Prepare(
      "INSERT INTO ImageMatches (ImageID,IsLocked,IsPrimary,SubjectID,FamilyID,FolderID,Miscellaneous) "
      "VALUES(?:7) ON "
      "DUPLICATE KEY UPDATE "
      "IsLocked=VALUES(IsLocked),IsPrimary=VALUES(IsPrimary),SubjectID=VALUES(SubjectID),"
      "FamilyID=VALUES(FamilyID),FolderID=VALUES(FolderID),Miscellaneous=VALUES(Miscellaneous)",
      7);
  statement->Bind(0, sql::Value(image));
  statement->Bind(1, sql::Value(int16_t((record.Flags & MatchRecord::IsLocked) ? 1 : 0)));
  statement->Bind(2, sql::Value(int16_t((record.Flags & MatchRecord::IsPrimary) ? 1 : 0)));
  // Of the last four columns only the one of the record's kind is filled. Writing null to the
  // others clears what an earlier kind left there, which would otherwise win when the row is read
  // again.
  statement->Bind(3, record.Kind == MATCH_SUBJECT ? sql::Value(record.ObjectID) : sql::Value());
  statement->Bind(4, record.Kind == MATCH_FAMILY ? sql::Value(record.ObjectID) : sql::Value());
  statement->Bind(5, record.Kind == MATCH_FOLDER ? sql::Value(record.ObjectID) : sql::Value());
  statement->Bind(6, record.Kind == MATCH_MISC ? sql::Value(record.Miscellaneous.GetString()) : sql::Value());
  statement->Execute();
}

// The cache and its indexes take the new record; written at once, or queued during a slide.
void StoreMatchRecord(CTheDocumentSQL& backEnd, const CString& image, const MatchRecord& record) {
  CTheDocumentSQL::MatchCache& state = backEnd.GetMatchCache();
  // The row first: a failing write leaves the cache as the database has it.
  if (!state.batch) WriteMatchRow(backEnd, image, record);
  const CObjectID id(image);
  MatchRecord& cached = state.records[id];
  // A change of flags or text alone leaves the image under the same object, so the indexes and
  // sorted lists stay valid.
  if (cached.Kind != record.Kind || cached.ObjectID != record.ObjectID) {
    if (int slot = KindSlot(cached.Kind); slot >= 0) {
      state.byObject[slot][CObjectID(cached.ObjectID)].erase(id);
      // The sorted list of the old object is dropped here and that of the new one below;
      // GetMatchedImagesOfKind builds them again when asked.
      state.lists[slot].erase(CObjectID(cached.ObjectID));
      backEnd.ForgetMatchedPoses(cached.Kind, image);
    }
    if (int slot = KindSlot(record.Kind); slot >= 0) {
      state.byObject[slot][CObjectID(record.ObjectID)].insert(id);
      state.lists[slot].erase(CObjectID(record.ObjectID));
    }
  }
  // Must follow the index updates, which still need the old kind and object from this entry.
  cached = record;
  // The queue is a set of ids, not of contents. An image changed twice before the flush is written
  // once, with its latest record.
  if (state.batch) state.queue.insert(id);
}

}  // namespace

// Writes at most one batch and returns whether more is waiting. With 40 images queued, the first
// call writes 32 and returns true, the second writes 8 and returns false.
bool CTheDocumentSQL::FlushMatchWrites() {
  MatchCache& state = GetMatchCache();
  // Works on a copy. If a statement throws, the queue is still complete and the next run repeats
  // the batch, which does no harm because deletes and upserts can be repeated.
  std::set<CObjectID> working = state.queue;
  std::vector<CObjectID> removed;
  // The pointers refer to entries of the records map and hold because nothing changes that map
  // before the rows are bound.
  std::vector<std::pair<CObjectID, const MatchRecord*>> rows;
  while (!working.empty() && removed.size() + rows.size() < kMatchBatch) {
    const CObjectID id = *working.begin();
    working.erase(working.begin());
    auto it = state.records.find(id);
    // An image that has lost its record since it was queued needs no row; it just leaves the
    // queue.
    if (it == state.records.end()) continue;
    if (it->second.Kind == MATCH_NONE)
      removed.push_back(id);
    else
      rows.emplace_back(id, &it->second);
  }
  // Every id and text is bound: one statement text per batch size, never per value.
  if (!removed.empty()) {
    auto statement =
        Prepare("DELETE FROM ImageMatches WHERE ImageID IN (?:" + std::to_string(removed.size()) + ")",
                int(removed.size()));
    for (size_t i = 0; i < removed.size(); ++i) statement->Bind(int(i), sql::Value(removed[i]));
    statement->Execute();
  }
  if (!rows.empty()) {
    std::string values;
    for (size_t i = 0; i < rows.size(); ++i) values += i ? ",(?:7)" : "(?:7)";
    auto statement = Prepare(
        "INSERT INTO ImageMatches (ImageID,IsLocked,IsPrimary,SubjectID,FamilyID,FolderID,Miscellaneous) "
        "VALUES " +
            values +
            " ON DUPLICATE KEY UPDATE "
            "IsLocked=VALUES(IsLocked),IsPrimary=VALUES(IsPrimary),SubjectID=VALUES(SubjectID),"
            "FamilyID=VALUES(FamilyID),FolderID=VALUES(FolderID),Miscellaneous=VALUES(Miscellaneous)",
        int(rows.size()) * 7);
    // Runs on across all rows, seven values each: the first row binds 0 to 6, the second 7 to 13.
    // The order must follow the column list.
    int at = 0;
    for (const auto& [id, record] : rows) {
      statement->Bind(at++, sql::Value(id));
      statement->Bind(at++, sql::Value(int16_t((record->Flags & MatchRecord::IsLocked) ? 1 : 0)));
      statement->Bind(at++, sql::Value(int16_t((record->Flags & MatchRecord::IsPrimary) ? 1 : 0)));
      statement->Bind(at++, record->Kind == MATCH_SUBJECT ? sql::Value(record->ObjectID) : sql::Value());
      statement->Bind(at++, record->Kind == MATCH_FAMILY ? sql::Value(record->ObjectID) : sql::Value());
      statement->Bind(at++, record->Kind == MATCH_FOLDER ? sql::Value(record->ObjectID) : sql::Value());
      statement->Bind(
          at++, record->Kind == MATCH_MISC ? sql::Value(record->Miscellaneous.GetString()) : sql::Value());
    }
    statement->Execute();
  }
  // Only now do the written images leave the queue; working holds those that did not fit into this
  // batch.
  state.queue.swap(working);
  return !state.queue.empty();
}

// Answers from the sorted list when there is one, otherwise builds it from the object's set. Kinds
// without an object give an empty list.
CIdList CTheDocumentSQL::GetMatchedImagesOfKind(int kind, const CString& object) {
  const int slot = KindSlot(kind);
  if (slot < 0) return {};
  MatchCache& state = GetMatchCache();
  auto cached = state.lists[slot].find(CObjectID(object));
  if (cached != state.lists[slot].end()) return cached->second;
  CIdList images;
  if (auto it = state.byObject[slot].find(CObjectID(object)); it != state.byObject[slot].end())
    images.assign(it->second.begin(), it->second.end());
  auto position = [&](const CObjectID& id) {
    auto it = state.positions.find(id);
    // An image without a position sorts before all numbered ones.
    return it == state.positions.end() ? 0 : it->second;
  };
  // Positions repeat across types, so ties are possible. The stable sort leaves tied images in the
  // id order of the set.
  std::stable_sort(images.begin(), images.end(),
                   [&](const CObjectID& a, const CObjectID& b) { return position(a) < position(b); });
  // An empty result is kept too. The caller receives a copy, so later changes to the cache do not
  // affect a list being walked.
  return state.lists[slot][CObjectID(object)] = images;
}

// Fires no event; the caller has to announce the change. The row is still written at once unless a
// slide is running.
void CTheDocumentSQL::CopyMatchQuiet(const CString& target, const CString& source) {
  MatchRecord record = GetMatchRecord(target);
  const MatchRecord& from = GetMatchRecord(source);
  record.Kind = from.Kind;
  record.ObjectID = from.ObjectID;
  record.Miscellaneous = from.Miscellaneous;
  record.ExtraText = from.ExtraText;
  // The flags are replaced, not merged: the target takes over the source's lock but is never
  // primary, since the source may already be the primary image of the same object.
  record.Flags = (from.Flags & MatchRecord::IsLocked);
  StoreMatchRecord(*this, target, record);
}

// ----- queries -------------------------------------------------------------------------------

CIdList CTheDocumentSQL::GetAllMatches() { return GetMatchCache().individual; }

// A match is addressed by its image's id, as the load gives the record's ID and ImageID the same
// value. These queries read a default record for an id that is not in the cache.
bool CTheDocumentSQL::HasMatchImage(const CString& m) { return GetMatchRecord(m).HasImage(); }
bool CTheDocumentSQL::IsMatched(const CString& m) { return GetMatchRecord(m).Kind != MATCH_NONE; }
bool CTheDocumentSQL::IsMatchFolder(const CString& m) { return GetMatchRecord(m).Kind == MATCH_FOLDER; }
bool CTheDocumentSQL::IsMatchSubject(const CString& m) { return GetMatchRecord(m).Kind == MATCH_SUBJECT; }
bool CTheDocumentSQL::IsMatchFamily(const CString& m) { return GetMatchRecord(m).Kind == MATCH_FAMILY; }
bool CTheDocumentSQL::IsMatchMiscellaneous(const CString& m) { return GetMatchRecord(m).Kind == MATCH_MISC; }
bool CTheDocumentSQL::IsMatchLocked(const CString& m) {
  return (GetMatchRecord(m).Flags & MatchRecord::IsLocked) != 0;
}
bool CTheDocumentSQL::IsMatchPrimary(const CString& m) {
  return (GetMatchRecord(m).Flags & MatchRecord::IsPrimary) != 0;
}

// Returns -1 when the record has no image, 0 when its image has no position, and otherwise the
// position within its type, counted from 1.
int CTheDocumentSQL::GetMatchImageIndex(const CString& m) {
  const MatchRecord& record = GetMatchRecord(m);
  if (!record.HasImage()) return -1;
  auto it = GetMatchCache().positions.find(CObjectID(record.ImageID));
  return it == GetMatchCache().positions.end() ? 0 : it->second;
}

CObjectID CTheDocumentSQL::GetMatchImage(const CString& m) { return CObjectID(GetMatchRecord(m).ImageID); }

namespace {
CObjectID MatchObjectOfKind(const MatchRecord& record, int32_t kind) {
  // Asking for the object of another kind is an error, not an empty answer, so callers check the
  // kind first.
  if (record.Kind != kind) THROW_MY_EXCEPTION(E_FAIL);
  return CObjectID(record.ObjectID);
}
}  // namespace

CObjectID CTheDocumentSQL::GetMatchFolder(const CString& m) {
  return MatchObjectOfKind(GetMatchRecord(m), MATCH_FOLDER);
}
CObjectID CTheDocumentSQL::GetMatchSubject(const CString& m) {
  return MatchObjectOfKind(GetMatchRecord(m), MATCH_SUBJECT);
}
CObjectID CTheDocumentSQL::GetMatchFamily(const CString& m) {
  return MatchObjectOfKind(GetMatchRecord(m), MATCH_FAMILY);
}
// Unlike the three getters above, this does not check the kind and returns whatever text the
// record holds.
CString CTheDocumentSQL::GetMatchMiscellaneous(const CString& m) { return GetMatchRecord(m).Miscellaneous; }

// Tests whether the image is in the individual list, whatever its match kind is. An unmatched
// individual image gives true.
bool CTheDocumentSQL::IsImageMatched(const CString& image) {
  const auto& individual = GetMatchCache().individual;
  return std::find(individual.begin(), individual.end(), CObjectID(image)) != individual.end();
}

bool CTheDocumentSQL::HasItemImages(const CString& subject) { return !GetItemMatchedImages(subject).empty(); }
CIdList CTheDocumentSQL::GetItemMatchedImages(const CString& subject) {
  return GetMatchedImagesOfKind(MATCH_SUBJECT, subject);
}
bool CTheDocumentSQL::HasFamilyImages(const CString& family) {
  return !GetFamilyMatchedImages(family).empty();
}
CIdList CTheDocumentSQL::GetFamilyMatchedImages(const CString& family) {
  return GetMatchedImagesOfKind(MATCH_FAMILY, family);
}
bool CTheDocumentSQL::HasFolderImages(const CString& folder) {
  return !GetFolderMatchedImages(folder).empty();
}
CIdList CTheDocumentSQL::GetFolderMatchedImages(const CString& folder) {
  return GetMatchedImagesOfKind(MATCH_FOLDER, folder);
}

// ----- images of a subject, family or folder -------------------------------------------------

namespace {

bool AnyFilled(CTheDocumentSQL& backEnd, const CIdList& images) {
  for (const CObjectID& image : images)
    if (backEnd.GetMatchRecord(image).HasImage()) return true;
  return false;
}

// Walks from the last image backwards and stops at the first primary one, so the count and
// hasEmpty cover only the images from there to the end. For filled images A, B and C with B
// primary, the count is 2.
CMatchSummary SummaryOf(CTheDocumentSQL& backEnd, const CIdList& images) {
  CMatchSummary summary;
  for (auto it = images.rbegin(); it != images.rend(); ++it) {
    const MatchRecord& record = backEnd.GetMatchRecord(*it);
    if (!record.HasImage()) {
      summary.hasEmpty = true;
      continue;
    }
    ++summary.count;
    if (record.Flags & MatchRecord::IsPrimary) {
      summary.hasPrimary = true;
      break;
    }
  }
  return summary;
}

// A primary image wins wherever it stands. Without one, the choice is the end of the list where
// the search began: of A, B and C that is A if GetPrimaryIsFirst holds, otherwise C.
CObjectID ImageOf(CTheDocumentSQL& backEnd, const CIdList& images) {
  if (images.empty()) return CObjectID();
  // Generic, because forward and reverse iterators have different types. The range must not be
  // empty, as *first is read when no primary is found.
  auto pick = [&](auto first, auto last) -> CObjectID {
    for (auto it = first; it != last; ++it)
      if (backEnd.GetMatchRecord(*it).Flags & MatchRecord::IsPrimary) return *it;
    // Only this one image is considered; if it is not filled, the result is empty even though
    // others may be.
    return backEnd.GetMatchRecord(*first).HasImage() ? *first : CObjectID();
  };
  return backEnd.GetPrimaryIsFirst() ? pick(images.begin(), images.end())
                                     : pick(images.rbegin(), images.rend());
}

}  // namespace

bool CTheDocumentSQL::HasItemFilledMatch(const CString& subject) {
  return AnyFilled(*this, GetItemImages(subject));
}
bool CTheDocumentSQL::HasFamilyFilledMatch(const CString& family) {
  return AnyFilled(*this, GetFamilyImages(family));
}
bool CTheDocumentSQL::HasFolderFilledMatch(const CString& folder) {
  return AnyFilled(*this, GetFolderImages(folder));
}
CMatchSummary CTheDocumentSQL::GetItemMatchSummary(const CString& subject) {
  return SummaryOf(*this, GetItemImages(subject));
}
CMatchSummary CTheDocumentSQL::GetFamilyMatchSummary(const CString& family) {
  return SummaryOf(*this, GetFamilyImages(family));
}
CMatchSummary CTheDocumentSQL::GetFolderMatchSummary(const CString& folder) {
  return SummaryOf(*this, GetFolderImages(folder));
}
CObjectID CTheDocumentSQL::GetItemImage(const CString& subject) {
  return ImageOf(*this, GetItemImages(subject));
}
CObjectID CTheDocumentSQL::GetFamilyImage(const CString& family) {
  return ImageOf(*this, GetFamilyImages(family));
}
CObjectID CTheDocumentSQL::GetFolderImage(const CString& folder) {
  return ImageOf(*this, GetFolderImages(folder));
}

// ----- single changes ------------------------------------------------------------------------

namespace {

const CObjectID& ImageAtPosition(CTheDocumentSQL& backEnd, int position) {
  const auto& individual = backEnd.GetMatchCache().individual;
  // Positions count from 1, so 0 and anything beyond the number of individual images throw.
  if (position < 1 || size_t(position) > individual.size()) throw std::out_of_range("match position");
  return individual[size_t(position) - 1];
}

void SetAtPosition(CTheDocumentSQL& backEnd, int position, int32_t kind, const CString& object,
                   const CString& text, const std::function<void(const Event&)>& fire) {
  // Copied rather than kept as a reference into the individual list, because storing and the
  // event's handlers run before the last use.
  const CObjectID image = ImageAtPosition(backEnd, position);
  MatchRecord record = backEnd.GetMatchRecord(image);
  // The lock is neither checked nor kept: a locked image is changed like any other and ends up
  // unlocked. The primary flag stays.
  record.Flags &= ~MatchRecord::IsLocked;
  record.Kind = kind;
  record.ObjectID = object;
  record.Miscellaneous = text;
  StoreMatchRecord(backEnd, image, record);
  fire(MatchChangedEvent(image));
}

}  // namespace

// MATCH_NONE takes the same path as a real match, and StoreMatchRecord then leads to the row being
// deleted.
void CTheDocumentSQL::ClearMatchAtPosition(int position) {
  SetAtPosition(*this, position, MATCH_NONE, CString(), CString(), [this](const Event& e) { Fire(e); });
}
void CTheDocumentSQL::MatchPositionToFolder(int position, const CString& folder) {
  SetAtPosition(*this, position, MATCH_FOLDER, folder, CString(), [this](const Event& e) { Fire(e); });
}
void CTheDocumentSQL::MatchPositionToItem(int position, const CString& subject) {
  SetAtPosition(*this, position, MATCH_SUBJECT, subject, CString(), [this](const Event& e) { Fire(e); });
}
void CTheDocumentSQL::MatchPositionToFamily(int position, const CString& family) {
  SetAtPosition(*this, position, MATCH_FAMILY, family, CString(), [this](const Event& e) { Fire(e); });
}
void CTheDocumentSQL::MatchPositionToMiscellaneous(int position, const CString& text) {
  SetAtPosition(*this, position, MATCH_MISC, CString(), text, [this](const Event& e) { Fire(e); });
}

void CTheDocumentSQL::SetMatchMiscellaneous(const CString& m, const CString& text) {
  MatchRecord record = GetMatchRecord(m);
  // The kind is left as it is, and WriteMatchRow stores the text only for a MATCH_MISC record.
  record.Miscellaneous = text;
  StoreMatchRecord(*this, m, record);
  Fire(MatchChangedEvent(m));
}

void CTheDocumentSQL::ClearMatchImage(const CString& m) {
  MatchRecord record = GetMatchRecord(m);
  // Empties the image fields of the record but leaves its kind and object. The row is still found,
  // because it is written under the id passed in and not under the record's ImageID.
  record.ImageID.Empty();
  record.ImageNumber = 0;
  record.Flags &= ~(MatchRecord::IsLocked | MatchRecord::IsPrimary);
  record.ExtraText.Empty();
  StoreMatchRecord(*this, m, record);
  Fire(MatchChangedEvent(m));
}

void CTheDocumentSQL::UnmatchImage(const CString& m) {
  // Fired before anything changes, so handlers can still read the match that is about to go.
  // MatchChangedEvent follows once the record is stored.
  Fire(UnmatchingWithEvent(m));
  MatchRecord record = GetMatchRecord(m);
  record.Flags &= ~(MatchRecord::IsLocked | MatchRecord::IsPrimary);
  record.ExtraText.Empty();
  record.Kind = MATCH_NONE;
  record.ObjectID.Empty();
  record.Miscellaneous.Empty();
  StoreMatchRecord(*this, m, record);
  Fire(MatchChangedEvent(m));
}

void CTheDocumentSQL::SetMatchLocked(const CString& m, bool locked) {
  MatchRecord record = GetMatchRecord(m);
  // With the flag already as wanted, nothing is written or announced. Past this line it is known
  // to differ, so flipping it gives the wanted state.
  if (((record.Flags & MatchRecord::IsLocked) != 0) == locked) return;
  record.Flags ^= MatchRecord::IsLocked;
  StoreMatchRecord(*this, m, record);
  Fire(MatchChangedEvent(m));
}

void CTheDocumentSQL::SetMatchPrimary(const CString& m, bool primary) {
  MatchRecord record = GetMatchRecord(m);
  // At most one image of an object should be primary, so the others give up the flag first, each
  // with its own write and event. Miscellaneous matches have no object and skip this.
  if (primary && record.Kind != MATCH_NONE && !record.ObjectID.IsEmpty()) {
    // The loop walks a returned copy of the list, so storing records inside it is harmless to the
    // walk.
    for (const CObjectID& other : GetMatchedImagesOfKind(record.Kind, record.ObjectID)) {
      if (other == CObjectID(m)) continue;
      MatchRecord theirs = GetMatchRecord(other);
      if (!(theirs.Flags & MatchRecord::IsPrimary)) continue;
      theirs.Flags &= ~MatchRecord::IsPrimary;
      StoreMatchRecord(*this, other, theirs);
      Fire(MatchChangedEvent(other));
    }
  }
  // This test comes after the loop on purpose: an image that is already primary still takes the
  // flag away from any others.
  if (((record.Flags & MatchRecord::IsPrimary) != 0) == primary) return;
  record.Flags ^= MatchRecord::IsPrimary;
  StoreMatchRecord(*this, m, record);
  Fire(MatchChangedEvent(m));
}

bool CTheDocumentSQL::RemoveMatch(const CString& m) {
  // Only an unmatched image that is not unusable is removed. Otherwise the image stays and the
  // caller gets false.
  if (IsImageUnusable(m) || IsMatched(m)) return false;
  RemoveImage(m);
  return true;
}

namespace {

// Positions of the type's images as the images topic lists them; the sorted object lists
// depend on them.
void MatchRenumber(CTheDocumentSQL& backEnd, CTheDocumentSQL::MatchCache& state, int32_t type) {
  // The image list must already show the addition or removal, because the new positions are taken
  // straight from it.
  const OrderedIdList& list = backEnd.GetImageList(type);
  for (size_t i = 0; i < list.ids.size(); ++i) state.positions[list.ids[i]] = int(i) + 1;
  if (type == -2) state.individual = list.ids;
  for (auto& cached : state.lists) cached.clear();
}

}  // namespace

void CTheDocumentSQL::AddMatchEntry(const CString& image, int32_t type) {
  // With nothing loaded there is nothing to update; the next load reads the image from the
  // database.
  if (!m_matches || m_matches->reload) return;
  MatchCache& state = *m_matches;
  const CObjectID id(image);
  MatchRecord& record = state.records[id];
  // Resets whatever is stored under this id, such as the default record left by an earlier
  // GetMatchRecord call.
  record = MatchRecord();
  record.ID = record.ImageID = image;
  MatchRenumber(*this, state, type);
}

void CTheDocumentSQL::RemoveMatchEntry(const CString& image, int32_t type) {
  if (!m_matches || m_matches->reload) return;
  MatchCache& state = *m_matches;
  const CObjectID id(image);
  if (auto it = state.records.find(id); it != state.records.end()) {
    // The indexes are cleaned before the record is erased, since its kind and object say where to
    // look.
    if (int slot = KindSlot(it->second.Kind); slot >= 0) {
      state.byObject[slot][CObjectID(it->second.ObjectID)].erase(id);
      state.lists[slot].erase(CObjectID(it->second.ObjectID));
      ForgetMatchedPoses(it->second.Kind, image);
    }
    state.records.erase(it);
  }
  state.positions.erase(id);
  // Without this a pending slide could still have the removed image waiting for a write.
  state.queue.erase(id);
  // With type 0 the remaining positions and the individual list are left as they are.
  if (type != 0) MatchRenumber(*this, state, type);
}

// ----- slides --------------------------------------------------------------------------------

namespace {

// The image's place among the individual images: the count for the empty id, -1 when it is
// none of them.
int SlideIndex(CTheDocumentSQL& backEnd, const CString& m) {
  const auto& individual = backEnd.GetMatchCache().individual;
  // The count is the place just after the last image, so an upward walk from the empty id begins
  // with the last image.
  if (m.IsEmpty()) return int(individual.size());
  auto it = std::find(individual.begin(), individual.end(), CObjectID(m));
  return it == individual.end() ? -1 : int(it - individual.begin());
}

// Only an unknown image throws. The empty id passes and gives the count, so the result may lie one
// past the last valid index.
int SlideIndexOrThrow(CTheDocumentSQL& backEnd, const CString& m) {
  const int index = SlideIndex(backEnd, m);
  if (index < 0) throw std::out_of_range("not an individual image");
  return index;
}

const MatchRecord& RecordAt(CTheDocumentSQL& backEnd, int index) {
  // The index is not checked; callers must keep it between 0 and the count less one.
  return backEnd.GetMatchRecord(backEnd.GetMatchCache().individual[size_t(index)]);
}

bool IsLockedAt(CTheDocumentSQL& backEnd, int index) {
  return (RecordAt(backEnd, index).Flags & MatchRecord::IsLocked) != 0;
}

// Whether the walk from `start` meets an unmatched image before a locked one or the end: the
// last carried match needs a place to land.
bool SlideLands(CTheDocumentSQL& backEnd, int start, bool down) {
  const int count = int(backEnd.GetMatchCache().individual.size());
  // The start is a boundary between images: going down, the image at start is the first one
  // visited; going up, it is the one before. From 2, down visits 2, 3 and so on, while up visits 1
  // and 0.
  for (int j = down ? start : start - 1; j >= 0 && j < count; j += down ? 1 : -1) {
    const MatchRecord& record = RecordAt(backEnd, j);
    // Tested before the lock, so an unmatched image can take the last match even if it is locked.
    if (record.Kind == MATCH_NONE) return true;
    if (record.Flags & MatchRecord::IsLocked) return false;
  }
  return false;
}

}  // namespace

namespace {

// Moves contents one image along from `start`; the flags and poses stay with their images.
bool RunSlide(CTheDocumentSQL& backEnd, int start, bool down, MatchContent carried,
              const std::function<void(const Event&)>& fire) {
  // Checked again here because MatchWith calls without a prior test. Nothing has been changed or
  // announced when this returns false.
  if (!SlideLands(backEnd, start, down)) return false;
  CTheDocumentSQL::MatchCache& state = backEnd.GetMatchCache();
  fire(MatchMovingEvent());
  // From here StoreMatchRecord queues rows, so a long slide does not wait for a statement per
  // image.
  state.batch = true;
  std::vector<CObjectID> changed;
  auto finish = [&] {
    // Switched off before the events, so a change made by a handler is written directly again. The
    // cache already has its new contents when the handlers run.
    state.batch = false;
    for (const CObjectID& image : changed) fire(MatchChangedEvent(image));
    backEnd.ScheduleFlush();
    fire(MatchMovedEvent());
  };
  try {
    const int count = int(state.individual.size());
    // Each image receives the carried content and hands its own on. With A=s1, B=s2 and C
    // unmatched, sliding down from A with empty content gives A unmatched, B=s1 and C=s2.
    for (int j = down ? start : start - 1; j >= 0 && j < count; j += down ? 1 : -1) {
      const CObjectID image = state.individual[size_t(j)];
      MatchRecord record = backEnd.GetMatchRecord(image);
      // Noted before the record is overwritten, as this image ends the slide once it has taken the
      // content.
      const bool last = record.Kind == MATCH_NONE;
      const MatchContent taken = ContentOf(record);
      record.Kind = carried.kind;
      record.ObjectID = carried.object;
      record.Miscellaneous = carried.text;
      StoreMatchRecord(backEnd, image, record);
      changed.push_back(image);
      carried = taken;
      if (last) break;
    }
  } catch (...) {
    // A slide that fails midway still ends batch mode, reports the images changed so far and
    // schedules their writes. Then the error goes on to the caller.
    finish();
    throw;
  }
  finish();
  return true;
}

}  // namespace

bool CTheDocumentSQL::CanShiftMatchesDown(const CString& m) {
  const int index = SlideIndex(*this, m);
  // The empty id gives the count and is refused here, as there is no image to start from. The lock
  // of the first image needs its own test, since SlideLands accepts an unmatched image without
  // looking at it.
  if (index < 0 || index >= int(GetMatchCache().individual.size()) || IsLockedAt(*this, index)) return false;
  return SlideLands(*this, index, true);
}

bool CTheDocumentSQL::ShiftMatchesDown(const CString& m) {
  if (!CanShiftMatchesDown(m)) return false;
  // The empty content opens a gap at the image and moves its match to the next one. If the image
  // is already unmatched the slide ends there at once, still with its events and a true result.
  return RunSlide(*this, SlideIndex(*this, m), true, MatchContent(), [this](const Event& e) { Fire(e); });
}

namespace {

// Goes back over the matched, unlocked images directly before the index and returns the first of
// them. With A unmatched and B, C and D matched, index 3 gives 1.
int StartOfRunBefore(CTheDocumentSQL& backEnd, int index) {
  while (index > 0) {
    const MatchRecord& before = RecordAt(backEnd, index - 1);
    if (before.Kind == MATCH_NONE || (before.Flags & MatchRecord::IsLocked)) break;
    --index;
  }
  return index;
}

// Returns the first index from here on that is unmatched or locked, or the count. It is an
// exclusive end, and equals the index itself when that image stops the run.
int EndOfRunFrom(CTheDocumentSQL& backEnd, int index) {
  const int count = int(backEnd.GetMatchCache().individual.size());
  while (index < count) {
    const MatchRecord& record = RecordAt(backEnd, index);
    if (record.Kind == MATCH_NONE || (record.Flags & MatchRecord::IsLocked)) break;
    ++index;
  }
  return index;
}

}  // namespace

bool CTheDocumentSQL::CanShiftMatchesDownFromPrevious(const CString& m) {
  const int start = StartOfRunBefore(*this, SlideIndexOrThrow(*this, m));
  // The start can equal the count when the empty id was passed and the last image is unmatched or
  // locked.
  if (start >= int(GetMatchCache().individual.size()) || IsLockedAt(*this, start)) return false;
  return SlideLands(*this, start, true);
}

bool CTheDocumentSQL::ShiftMatchesDownFromPrevious(const CString& m) {
  if (!CanShiftMatchesDownFromPrevious(m)) return false;
  const int start = StartOfRunBefore(*this, SlideIndexOrThrow(*this, m));
  return RunSlide(*this, start, true, MatchContent(), [this](const Event& e) { Fire(e); });
}

// An upward slide begins with the image before this one, whose own match does not move. The first
// image has nothing before it and is refused.
bool CTheDocumentSQL::CanShiftMatchesUp(const CString& m) {
  const int index = SlideIndexOrThrow(*this, m);
  if (index == 0 || IsLockedAt(*this, index - 1)) return false;
  return SlideLands(*this, index, false);
}

bool CTheDocumentSQL::ShiftMatchesUp(const CString& m) {
  if (!CanShiftMatchesUp(m)) return false;
  return RunSlide(*this, SlideIndexOrThrow(*this, m), false, MatchContent(),
                  [this](const Event& e) { Fire(e); });
}

bool CTheDocumentSQL::CanShiftMatchesUpFromNext(const CString& m) {
  const int end = EndOfRunFrom(*this, SlideIndexOrThrow(*this, m));
  // An end of 0 means the run is empty at the very first image, so nothing lies before it to move.
  if (end == 0 || IsLockedAt(*this, end - 1)) return false;
  return SlideLands(*this, end, false);
}

bool CTheDocumentSQL::ShiftMatchesUpFromNext(const CString& m) {
  if (!CanShiftMatchesUpFromNext(m)) return false;
  const int end = EndOfRunFrom(*this, SlideIndexOrThrow(*this, m));
  // The gap opens at the last image of the run. With A unmatched, B=s1, C=s2 and D unmatched,
  // calling it for B gives end 3 and leaves A=s1, B=s2 and C unmatched.
  return RunSlide(*this, end, false, MatchContent(), [this](const Event& e) { Fire(e); });
}

// ----- matching an image ---------------------------------------------------------------------

namespace {

void MatchWith(CTheDocumentSQL& backEnd, const CString& m, int32_t kind, const CString& object,
               const CString& text, const std::function<void(const Event&)>& fire) {
  if (m.IsEmpty()) THROW_MY_EXCEPTION(E_UNEXPECTED);
  MatchRecord record = backEnd.GetMatchRecord(m);
  // With the setting on, matching an image that already has a match pushes the old match to the
  // next image instead of replacing it. An unmatched image is always matched directly.
  if (GetProfileIntW(u"Settings", u"MatchTableSlide", 0) != 0 && record.Kind != MATCH_NONE) {
    const int index = SlideIndex(backEnd, m);
    if (index < 0) {
      // An image outside the individual list cannot slide: its match stays, and handlers only see
      // an empty move.
      fire(MatchMovingEvent());
      fire(MatchMovedEvent());
      return;
    }
    // The new match is the first content carried: with s1 here and the next image unmatched,
    // matching to s9 leaves s9 here and s1 on the next. If there is no place to land, nothing
    // changes. MatchedWithEvent is fired only on the direct path below.
    RunSlide(backEnd, index, true, MatchContent{kind, object, text}, fire);
    return;
  }
  // The direct path replaces the content only; the image's lock and primary flags stay as they
  // were.
  record.Kind = kind;
  record.ObjectID = object;
  record.Miscellaneous = text;
  StoreMatchRecord(backEnd, m, record);
  fire(MatchChangedEvent(m));
  fire(MatchedWithEvent(m));
}

}  // namespace

void CTheDocumentSQL::MatchImageToFolder(const CString& m, const CString& folder) {
  MatchWith(*this, m, MATCH_FOLDER, folder, CString(), [this](const Event& e) { Fire(e); });
}
void CTheDocumentSQL::MatchImageToItem(const CString& m, const CString& subject) {
  MatchWith(*this, m, MATCH_SUBJECT, subject, CString(), [this](const Event& e) { Fire(e); });
}
void CTheDocumentSQL::MatchImageToFamily(const CString& m, const CString& family) {
  MatchWith(*this, m, MATCH_FAMILY, family, CString(), [this](const Event& e) { Fire(e); });
}
void CTheDocumentSQL::MatchImageToMiscellaneous(const CString& m, const CString& text) {
  MatchWith(*this, m, MATCH_MISC, CString(), text, [this](const Event& e) { Fire(e); });
}
