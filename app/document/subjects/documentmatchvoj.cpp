// The job file's image matches: operations on the match table and its upkeep as the individual
// images are added, removed and renumbered.
#include <vector>

#include "core/myexception.h"
#include "document/details.h"
#include "document/documentvoj.h"
#include "document/imageevents.h"
#include "document/subjectevents.h"

// Keeps the ordered table whose entries pair an individual image with a folder, a subject, a
// family or free text; an entry may also hold only one side, or neither. Edits mostly copy a
// record, change the copy, write it back through the table and then fire an event naming the
// entry. Matching goes either by image number or by entry id, and the slides carry matches or
// images from entry to entry until a gap, a locked entry or the table's end. The image handlers
// near the end keep the stored numbers in step as images come, go and change number.
bool (*CTheDocumentVOJ::matchTableSlideOption)() = nullptr;

namespace {

using Position = CMatchTable::Position;

bool IsEmptyEntry(const CMatchRecord& r) { return !r.HasImage() && r.Kind == MATCH_NONE; }
bool IsLocked(const CMatchRecord& r) { return (r.Flags & CMatchRecord::IsLocked) != 0; }

CMatchRecord ValueEntry(int32_t kind, const CString& objectId, const CString& text) {
  CMatchRecord r;
  r.Kind = kind;
  r.ObjectID = objectId;
  r.Miscellaneous = text;
  return r;
}

CMatchRecord ImageEntry(int n) {
  CMatchRecord r;
  r.ImageNumber = n;
  return r;
}

// Swaps rather than assigns: the entry gets the carried match and the caller's variables get the
// entry's old one, ready for the next entry. Image, flags and ExtraText stay with the entry.
void TakeValue(CMatchRecord& r, int32_t& kind, CString& objectId, CString& text) {
  std::swap(r.Kind, kind);
  std::swap(r.ObjectID, objectId);
  std::swap(r.Miscellaneous, text);
}

void RequireKind(const CMatchRecord& r, int32_t kind) {
  if (r.Kind != kind) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
}

}  // namespace

CString CTheDocumentVOJ::NewMatchEntry(const Position& before, const CMatchRecord& record) {
  CMatchRecord r = record;
  // Any ID in the passed record is replaced, so callers can leave it blank. An invalid position
  // means append, and the event then carries an empty beforeId. Marking the document modified is
  // left to the caller.
  r.ID = CString(NewFormattedGID());
  CString beforeId;
  if (before.valid) {
    beforeId = before.GetID();
    GetMatchTable().InsertBefore(before, r);
  } else {
    GetMatchTable().Add(r);
  }
  Fire(MatchAddedEvent(r.ID, beforeId));
  return r.ID;
}

// ----- table state and plain questions ----------------------------------------------------------

bool CTheDocumentVOJ::IsMatchTableLocked() { return GetMatchTable().m_locked != 0; }

void CTheDocumentVOJ::LockMatchTable(bool lock) {
  // Setting the state it already has fires nothing and leaves the document unmodified.
  if ((GetMatchTable().m_locked != 0) == lock) return;
  GetMatchTable().m_locked = lock ? 1 : 0;
  GetMatchTable().m_modified = 1;
  Fire(MatchTableLockEvent());
  SetModified();
}

CIdList CTheDocumentVOJ::GetAllMatches() {
  CIdList ids;
  ids.reserve(size_t(GetMatchTable().GetCount()));
  for (const CMatchRecord& r : GetMatchTable().GetEntries()) ids.push_back(r.ID);
  return ids;
}

bool CTheDocumentVOJ::HasMatchImage(const CString& m) { return GetMatchTable().Lookup(m).HasImage(); }
bool CTheDocumentVOJ::IsMatched(const CString& m) {
  // Exists is asked first, so an id the table does not hold answers false without a Lookup.
  return GetMatchTable().Exists(m) && GetMatchTable().Lookup(m).Kind != MATCH_NONE;
}
bool CTheDocumentVOJ::IsMatchFolder(const CString& m) {
  return GetMatchTable().Lookup(m).Kind == MATCH_FOLDER;
}
bool CTheDocumentVOJ::IsMatchSubject(const CString& m) {
  return GetMatchTable().Lookup(m).Kind == MATCH_SUBJECT;
}
bool CTheDocumentVOJ::IsMatchFamily(const CString& m) {
  return GetMatchTable().Lookup(m).Kind == MATCH_FAMILY;
}
bool CTheDocumentVOJ::IsMatchMiscellaneous(const CString& m) {
  return GetMatchTable().Lookup(m).Kind == MATCH_MISC;
}
bool CTheDocumentVOJ::IsMatchLocked(const CString& m) { return IsLocked(GetMatchTable().Lookup(m)); }
bool CTheDocumentVOJ::IsMatchPrimary(const CString& m) {
  return (GetMatchTable().Lookup(m).Flags & CMatchRecord::IsPrimary) != 0;
}

int CTheDocumentVOJ::GetMatchImageIndex(const CString& m) {
  const CMatchRecord& r = GetMatchTable().Lookup(m);
  return r.HasImage() ? r.ImageNumber : -1;
}

CObjectID CTheDocumentVOJ::GetMatchImage(const CString& m) {
  return GetImageByNumber(GetMatchImageIndex(m), kIndividualImages);
}

CObjectID CTheDocumentVOJ::GetMatchFolder(const CString& m) {
  const CMatchRecord& r = GetMatchTable().Lookup(m);
  // An entry of another kind throws E_FAIL instead of handing out an id of the wrong type; ask
  // IsMatchFolder first. The subject and family getters keep the same rule.
  RequireKind(r, MATCH_FOLDER);
  return r.ObjectID;
}

CObjectID CTheDocumentVOJ::GetMatchSubject(const CString& m) {
  const CMatchRecord& r = GetMatchTable().Lookup(m);
  RequireKind(r, MATCH_SUBJECT);
  return r.ObjectID;
}

CObjectID CTheDocumentVOJ::GetMatchFamily(const CString& m) {
  const CMatchRecord& r = GetMatchTable().Lookup(m);
  RequireKind(r, MATCH_FAMILY);
  return r.ObjectID;
}

void CTheDocumentVOJ::SetMatchMiscellaneous(const CString& m, const CString& text) {
  CMatchRecord r = GetMatchTable().Lookup(m);
  r.Miscellaneous = text;
  GetMatchTable().Update(m, r);
  Fire(MatchChangedEvent(m));
  SetModified();
}

CString CTheDocumentVOJ::GetMatchMiscellaneous(const CString& m) {
  return GetMatchTable().Lookup(m).Miscellaneous;
}

// ----- matching by image index --------------------------------------------------------------------

void CTheDocumentVOJ::MatchPosition(int n, int32_t kind, const CString& objectId, const CString& text) {
  // The position found may belong to a higher number, hence the comparison with n. An entry that
  // already holds image n keeps its ID and image, takes the new match and loses its lock.
  Position at = GetMatchTable().LowerBoundByNumber(n);
  if (at.valid && at.GetNode().ImageNumber == n) {
    CMatchRecord r = at.GetNode();
    r.Flags &= ~CMatchRecord::IsLocked;
    r.Kind = kind;
    r.ObjectID = objectId;
    r.Miscellaneous = text;
    GetMatchTable().UpdateAt(at, r);
    Fire(MatchChangedEvent(r.ID));
    SetModified();
    return;
  }
  // The first of the empty entries right before the place where image n belongs.
  for (Position prev = GetMatchTable().GetPrev(at); prev.valid && IsEmptyEntry(prev.GetNode());
       prev = GetMatchTable().GetPrev(prev))
    at = prev;
  CMatchRecord value = ValueEntry(kind, objectId, text);
  value.ImageNumber = n;
  // Reusing an empty entry keeps its ID. With entries for image 1, empty, empty, image 4 and n =
  // 3, the walk back ends at the first empty one, giving 1, 3, empty, 4. With no empty entry
  // there, a new one is inserted before image 4, or appended when no position follows.
  if (at.valid && IsEmptyEntry(at.GetNode())) {
    value.ID = at.GetID();
    GetMatchTable().UpdateAt(at, value);
    Fire(MatchChangedEvent(value.ID));
  } else {
    NewMatchEntry(at, value);
  }
  SetModified();
}

// The image keeps its entry and only the match goes. If no entry holds image n, this still gives
// it one, unmatched.
void CTheDocumentVOJ::ClearMatchAtPosition(int n) { MatchPosition(n, MATCH_NONE, CString(), CString()); }
void CTheDocumentVOJ::MatchPositionToFolder(int n, const CString& folder) {
  MatchPosition(n, MATCH_FOLDER, folder, CString());
}
void CTheDocumentVOJ::MatchPositionToItem(int n, const CString& subject) {
  MatchPosition(n, MATCH_SUBJECT, subject, CString());
}
void CTheDocumentVOJ::MatchPositionToFamily(int n, const CString& family) {
  MatchPosition(n, MATCH_FAMILY, family, CString());
}
void CTheDocumentVOJ::MatchPositionToMiscellaneous(int n, const CString& text) {
  MatchPosition(n, MATCH_MISC, CString(), text);
}

// ----- matching an entry --------------------------------------------------------------------------

void CTheDocumentVOJ::MatchWithSlide(const CString& m, int32_t kind, const CString& objectId,
                                     const CString& text) {
  // An empty id means a match without an image: it becomes a new entry at the end of the table.
  if (m.IsEmpty()) {
    CString id = NewMatchEntry(GetMatchTable().GetEndPosition(), ValueEntry(kind, objectId, text));
    Fire(MatchedWithEvent(id));
    SetModified();
    return;
  }
  CMatchRecord r = GetMatchTable().Lookup(m);
  // An option callback that was never installed counts as off. With the option on, an entry
  // already matched passes its match down instead of losing it; an unmatched one is simply filled.
  const bool slide = matchTableSlideOption && matchTableSlideOption();
  if (slide && r.Kind != MATCH_NONE) {
    SlideMatchesDown(GetMatchTable().GetPosition(m), kind, objectId, text);
    return;
  }
  r.Kind = kind;
  r.ObjectID = objectId;
  r.Miscellaneous = text;
  GetMatchTable().Update(m, r);
  Fire(MatchChangedEvent(m));
  Fire(MatchedWithEvent(m));
  SetModified();
}

void CTheDocumentVOJ::MatchImageToFolder(const CString& m, const CString& folder) {
  MatchWithSlide(m, MATCH_FOLDER, folder, CString());
}
void CTheDocumentVOJ::MatchImageToItem(const CString& m, const CString& subject) {
  MatchWithSlide(m, MATCH_SUBJECT, subject, CString());
}
void CTheDocumentVOJ::MatchImageToFamily(const CString& m, const CString& family) {
  MatchWithSlide(m, MATCH_FAMILY, family, CString());
}
void CTheDocumentVOJ::MatchImageToMiscellaneous(const CString& m, const CString& text) {
  MatchWithSlide(m, MATCH_MISC, CString(), text);
}

// The counterpart of UnmatchImage: the image goes and the match stays, together with its
// Miscellaneous text.
void CTheDocumentVOJ::ClearMatchImage(const CString& m) {
  CMatchRecord r = GetMatchTable().Lookup(m);
  r.ImageNumber = 0;
  r.ImageID.Empty();
  r.Flags &= ~(CMatchRecord::IsLocked | CMatchRecord::IsPrimary);
  r.ExtraText.Empty();
  GetMatchTable().Update(m, r);
  Fire(MatchChangedEvent(m));
  SetModified();
}

void CTheDocumentVOJ::UnmatchImage(const CString& m) {
  CMatchRecord r = GetMatchTable().Lookup(m);
  // Fired before the table is written, so a listener that looks the entry up still finds the match
  // about to go.
  Fire(UnmatchingWithEvent(m));
  r.Flags &= ~(CMatchRecord::IsLocked | CMatchRecord::IsPrimary);
  r.ExtraText.Empty();
  r.Kind = MATCH_NONE;
  r.ObjectID.Empty();
  r.Miscellaneous.Empty();
  GetMatchTable().Update(m, r);
  Fire(MatchChangedEvent(m));
  SetModified();
}

void CTheDocumentVOJ::UnmatchAll() {
  // GetAllMatches returns a separate list of ids, so the updates and event listeners cannot
  // disturb this loop.
  for (const CObjectID& id : GetAllMatches()) UnmatchImage(id);
  SetModified();
}

void CTheDocumentVOJ::SetMatchLocked(const CString& m, bool locked) {
  CMatchRecord r = GetMatchTable().Lookup(m);
  if (IsLocked(r) == locked) return;
  // The toggle is right only because the test above has shown that the flag differs from the
  // wanted state.
  r.Flags ^= CMatchRecord::IsLocked;
  GetMatchTable().Update(m, r);
  Fire(MatchChangedEvent(m));
  SetModified();
}

void CTheDocumentVOJ::SetMatchPrimary(const CString& m, bool primary) {
  CMatchRecord r = GetMatchTable().Lookup(m);
  bool changed = false;
  // Keeps at most one primary entry per object by clearing the flag on the object's other entries
  // first. Free-text matches made here have an empty ObjectID and so skip this step. Clearing a
  // primary touches only m.
  if (primary && r.Kind != MATCH_NONE && !r.ObjectID.IsEmpty()) {
    for (const CObjectID& other : GetObjectMatches(r.Kind, r.ObjectID)) {
      if (other == m) continue;
      CMatchRecord o = GetMatchTable().Lookup(other);
      if (!(o.Flags & CMatchRecord::IsPrimary)) continue;
      o.Flags &= ~CMatchRecord::IsPrimary;
      GetMatchTable().Update(other, o);
      Fire(MatchChangedEvent(other));
      changed = true;
    }
  }
  if (((r.Flags & CMatchRecord::IsPrimary) != 0) != primary) {
    r.Flags ^= CMatchRecord::IsPrimary;
    GetMatchTable().Update(m, r);
    Fire(MatchChangedEvent(m));
    changed = true;
  }
  if (changed) SetModified();
}

void CTheDocumentVOJ::RemoveUnmatchedImages() {
  bool removed = false;
  for (Position p = GetMatchTable().GetHeadPosition(); p.valid;) {
    // The next position is taken before the removal, since p no longer stands for an entry
    // afterwards. Unmatched entries that still hold an image stay.
    Position next = GetMatchTable().GetNext(p);
    if (IsEmptyEntry(p.GetNode())) {
      CString id = p.GetID();
      GetMatchTable().RemoveAt(p);
      Fire(MatchRemovedEvent(id));
      removed = true;
    }
    p = next;
  }
  if (removed) SetModified();
}

bool CTheDocumentVOJ::RemoveMatch(const CString& m) {
  // Only an entry with neither image nor match can be removed; for others the caller gets false
  // and has to clear both sides first.
  if (!IsEmptyEntry(GetMatchTable().Lookup(m))) return false;
  GetMatchTable().Remove(m);
  Fire(MatchRemovedEvent(m));
  SetModified();
  return true;
}

// ----- slides -------------------------------------------------------------------------------------

void CTheDocumentVOJ::SlideMatchesDown(Position p, int32_t kind, CString objectId, CString text) {
  // The entry at p is the first to change. With matches A, B, none and N carried in, the entries
  // end as N, A, B while their images stay put. If the third entry is locked, B goes into a new
  // entry without an image just before it. Carrying in MATCH_NONE opens a gap at p.
  Fire(MatchMovingEvent());
  for (; p.valid; p = GetMatchTable().GetNext(p)) {
    CMatchRecord r = p.GetNode();
    if (r.Kind == MATCH_NONE || IsLocked(r)) break;
    TakeValue(r, kind, objectId, text);
    GetMatchTable().UpdateAt(p, r);
    Fire(MatchChangedEvent(r.ID));
  }
  // A locked entry never takes a carried match, unmatched or not.
  if (p.valid && !IsLocked(p.GetNode())) {
    CMatchRecord r = p.GetNode();
    TakeValue(r, kind, objectId, text);
    GetMatchTable().UpdateAt(p, r);
    Fire(MatchChangedEvent(r.ID));
  } else {
    // Before a locked entry, or past the last one: the carried match is never lost.
    NewMatchEntry(p, ValueEntry(kind, objectId, text));
  }
  Fire(MatchMovedEvent());
  SetModified();
}

void CTheDocumentVOJ::SlideMatchesUp(Position start, int32_t kind, CString objectId, CString text) {
  // The entry at start is not changed; the slide begins with the one before it. With A, B, C,
  // start at C and MATCH_NONE carried in, B's entry becomes unmatched, A's entry takes B, and A
  // goes into a new entry at the head.
  Fire(MatchMovingEvent());
  // Remembers the last entry written, or start if there was none, so that a new entry lands
  // directly behind the locked entry that stopped the walk.
  Position after = start;
  Position p = GetMatchTable().GetPrev(start);
  for (; p.valid; p = GetMatchTable().GetPrev(p)) {
    CMatchRecord r = p.GetNode();
    if (r.Kind == MATCH_NONE || IsLocked(r)) break;
    TakeValue(r, kind, objectId, text);
    GetMatchTable().UpdateAt(p, r);
    Fire(MatchChangedEvent(r.ID));
    after = p;
  }
  if (p.valid && !IsLocked(p.GetNode())) {
    CMatchRecord r = p.GetNode();
    TakeValue(r, kind, objectId, text);
    GetMatchTable().UpdateAt(p, r);
    Fire(MatchChangedEvent(r.ID));
  } else {
    // After a locked entry, or ahead of the first one.
    NewMatchEntry(p.valid ? after : GetMatchTable().GetHeadPosition(), ValueEntry(kind, objectId, text));
  }
  Fire(MatchMovedEvent());
  SetModified();
}

void CTheDocumentVOJ::SlideImagesDown(Position p, int carried) {
  // Moves images while the matches stay put. With image 3 on A, image 4 on B and 2 carried in, A
  // gets 2, B gets 3, and 4 goes into a new entry at the end. It does not call SetModified;
  // OnImageAdded does so after it.
  Fire(MatchMovingEvent());
  CString carriedId;
  for (; p.valid; p = GetMatchTable().GetNext(p)) {
    CMatchRecord r = p.GetNode();
    if (!r.HasImage() || IsLocked(r)) break;
    std::swap(r.ImageNumber, carried);
    std::swap(r.ImageID, carriedId);
    GetMatchTable().UpdateAt(p, r);
    Fire(MatchChangedEvent(r.ID));
  }
  if (p.valid && !p.GetNode().HasImage()) {
    CMatchRecord r = p.GetNode();
    r.ImageNumber = carried;
    r.ImageID = carriedId;
    GetMatchTable().UpdateAt(p, r);
    Fire(MatchChangedEvent(r.ID));
  } else {
    NewMatchEntry(p, ImageEntry(carried));
  }
  Fire(MatchMovedEvent());
}

// ----- shifting -----------------------------------------------------------------------------------

Position CTheDocumentVOJ::ShiftDownStart(const CString& m, bool fromPrevious) {
  // An empty id stands for the end of the table. With fromPrevious the start moves back to the
  // first entry of the unbroken run of matched, unlocked entries before it: for A, none, B, C and
  // m at C, that is B.
  Position start = m.IsEmpty() ? GetMatchTable().GetEndPosition() : GetMatchTable().GetPosition(m);
  if (fromPrevious) {
    for (Position prev = GetMatchTable().GetPrev(start);
         prev.valid && prev.GetNode().Kind != MATCH_NONE && !IsLocked(prev.GetNode());
         prev = GetMatchTable().GetPrev(prev))
      start = prev;
  }
  return start;
}

Position CTheDocumentVOJ::ShiftUpStart(const CString& m, bool fromNext) {
  // The result is the entry after the last one to change, because SlideMatchesUp leaves its start
  // alone. With fromNext it moves past the matched, unlocked run beginning at m, so m's own match
  // moves up too.
  Position start = m.IsEmpty() ? GetMatchTable().GetEndPosition() : GetMatchTable().GetPosition(m);
  if (fromNext) {
    while (start.valid && start.GetNode().Kind != MATCH_NONE && !IsLocked(start.GetNode()))
      start = GetMatchTable().GetNext(start);
  }
  return start;
}

namespace {
// A downward slide changes the start entry itself, so that entry must exist and be unlocked. The
// upward tests look at the entry before the start instead.
bool CanShiftDownFrom(const Position& start) { return start.valid && !IsLocked(start.GetNode()); }
}  // namespace

bool CTheDocumentVOJ::CanShiftMatchesDown(const CString& m) {
  return CanShiftDownFrom(ShiftDownStart(m, false));
}
bool CTheDocumentVOJ::CanShiftMatchesDownFromPrevious(const CString& m) {
  return CanShiftDownFrom(ShiftDownStart(m, true));
}

bool CTheDocumentVOJ::CanShiftMatchesUp(const CString& m) {
  Position prev = GetMatchTable().GetPrev(ShiftUpStart(m, false));
  return prev.valid && !IsLocked(prev.GetNode());
}

bool CTheDocumentVOJ::CanShiftMatchesUpFromNext(const CString& m) {
  Position prev = GetMatchTable().GetPrev(ShiftUpStart(m, true));
  return prev.valid && !IsLocked(prev.GetNode());
}

bool CTheDocumentVOJ::ShiftMatchesDown(const CString& m) {
  if (!CanShiftMatchesDown(m)) return false;
  // Carrying in MATCH_NONE leaves the start entry unmatched and pushes the matches below it one
  // entry down. The other three shifts work in the same way from their own starts.
  SlideMatchesDown(ShiftDownStart(m, false), MATCH_NONE, CString(), CString());
  return true;
}

bool CTheDocumentVOJ::ShiftMatchesDownFromPrevious(const CString& m) {
  if (!CanShiftMatchesDownFromPrevious(m)) return false;
  SlideMatchesDown(ShiftDownStart(m, true), MATCH_NONE, CString(), CString());
  return true;
}

bool CTheDocumentVOJ::ShiftMatchesUp(const CString& m) {
  if (!CanShiftMatchesUp(m)) return false;
  SlideMatchesUp(ShiftUpStart(m, false), MATCH_NONE, CString(), CString());
  return true;
}

bool CTheDocumentVOJ::ShiftMatchesUpFromNext(const CString& m) {
  if (!CanShiftMatchesUpFromNext(m)) return false;
  SlideMatchesUp(ShiftUpStart(m, true), MATCH_NONE, CString(), CString());
  return true;
}

// ----- images and objects -------------------------------------------------------------------------

bool CTheDocumentVOJ::IsImageMatched(const CString& image) { return !GetImageMatch(image).IsEmpty(); }

CObjectID CTheDocumentVOJ::GetImageMatch(const CString& image) {
  // The table holds individual images only, so an image of another type has no entry. The entry
  // returned may itself be unmatched: what counts is that it holds the image.
  if (FindImageType(image) != kIndividualImages) return CObjectID();
  Position p = GetMatchTable().GetFirst(GetImagesList(kIndividualImages).Get(image).Number);
  return p.valid ? CObjectID(p.GetID()) : CObjectID();
}

CIdList CTheDocumentVOJ::GetObjectMatches(int32_t kind, const CString& objectId) {
  CIdList ids;
  const CObjectID object(objectId);
  for (Position p = GetMatchTable().FindByObject(kind, objectId); p.valid; p = GetMatchTable().GetNext(p)) {
    const CMatchRecord& r = p.GetNode();
    // Stops at the first entry of another kind or object, so it relies on FindByObject's position
    // stepping through one object's entries in succession.
    if (r.Kind != kind || CObjectID(r.ObjectID) != object) break;
    ids.push_back(r.ID);
  }
  return ids;
}

bool CTheDocumentVOJ::HasItemImages(const CString& subject) {
  return GetMatchTable().FindByObject(MATCH_SUBJECT, subject).valid;
}
CIdList CTheDocumentVOJ::GetItemMatchedImages(const CString& subject) {
  return GetObjectMatches(MATCH_SUBJECT, subject);
}
bool CTheDocumentVOJ::HasFamilyImages(const CString& family) {
  return GetMatchTable().FindByObject(MATCH_FAMILY, family).valid;
}
CIdList CTheDocumentVOJ::GetFamilyMatchedImages(const CString& family) {
  return GetObjectMatches(MATCH_FAMILY, family);
}
bool CTheDocumentVOJ::HasFolderImages(const CString& folder) {
  return GetMatchTable().FindByObject(MATCH_FOLDER, folder).valid;
}
CIdList CTheDocumentVOJ::GetFolderMatchedImages(const CString& folder) {
  return GetObjectMatches(MATCH_FOLDER, folder);
}

// ----- upkeep -------------------------------------------------------------------------------------

void CTheDocumentVOJ::OnImageAdded(int n) {
  Position at = GetMatchTable().LowerBoundByNumber(n);
  if (at.valid && at.GetNode().ImageNumber == n) {
    Fire(MatchChangedEvent(at.GetID()));
  } else {
    // Steps back over entries without an image, matched or not, so that the earliest match still
    // waiting for an image gets this one.
    for (Position prev = GetMatchTable().GetPrev(at); prev.valid && !prev.GetNode().HasImage();
         prev = GetMatchTable().GetPrev(prev))
      at = prev;
    if (!at.valid) {
      NewMatchEntry(at, ImageEntry(n));
    } else if (!at.GetNode().HasImage()) {
      CMatchRecord r = at.GetNode();
      r.ImageNumber = n;
      GetMatchTable().UpdateAt(at, r);
      Fire(MatchChangedEvent(r.ID));
    } else if (!duplicatingImage && !IsLocked(at.GetNode())) {
      SlideImagesDown(at, n);
    } else {
      NewMatchEntry(at, ImageEntry(n));
    }
  }
  MatchImageAddedEvent added;
  added.index = n;
  Fire(added);
  SetModified();
}

void CTheDocumentVOJ::OnImageRemoved(int n) {
  Position p = GetMatchTable().GetFirst(n);
  if (!p.valid) return;
  CString id = p.GetID();
  // The whole entry goes, including its match; the numbers in the other entries are left as they
  // are.
  GetMatchTable().RemoveAt(p);
  Fire(MatchRemovedEvent(id));
  SetModified();
}

void CTheDocumentVOJ::OnImageRenumbered(int newIndex, int oldIndex) {
  // Only the first entry with the old number is changed, so the order of calls matters. Moving 2
  // to 3 while another entry still holds 3 leaves two entries with 3, and a following call for 3
  // cannot tell them apart.
  Position p = GetMatchTable().GetFirst(oldIndex);
  if (!p.valid) return;
  CMatchRecord r = p.GetNode();
  r.ImageNumber = newIndex;
  r.ImageID.Empty();
  GetMatchTable().UpdateAt(p, r);
  Fire(MatchChangedEvent(r.ID));
  SetModified();
}

void CTheDocumentVOJ::OnImageChanged(int n) {
  Position p = GetMatchTable().GetFirst(n);
  // Nothing stored in the table changes, so the document is not marked modified.
  if (p.valid) Fire(MatchChangedEvent(p.GetID()));
}

void CTheDocumentVOJ::RenumberMatchImages() {
  int next = 1;
  std::vector<CString> holding;
  for (Position p = GetMatchTable().GetHeadPosition(); p.valid; p = GetMatchTable().GetNext(p)) {
    // A reference, so numbers are written in place, in table order: images 5, none, 2 become 1,
    // none, 2. This bypasses UpdateAt, which is why the number index is rebuilt and m_modified set
    // by hand below.
    CMatchRecord& r = p.GetNode();
    if (!r.HasImage()) continue;
    r.ImageNumber = next++;
    r.ImageID.Empty();
    holding.push_back(r.ID);
  }
  Fire(MatchMultipleBeginEvent());
  GetMatchTable().RebuildNumberIndex();
  GetMatchTable().m_modified = 1;
  // The change events wait until the index is rebuilt, so that listeners can look entries up by
  // their new numbers.
  for (const CString& id : holding) Fire(MatchChangedEvent(id));
  Fire(MatchMultipleEndEvent());
  SetModified();
}

void CTheDocumentVOJ::BuildDefaultMatchTable() {
  // Discards all existing matches and gives each individual image one unmatched entry in list
  // order. No events are fired and the document is not marked modified here.
  GetMatchTable().Clear();
  const CImagesList& list = GetImagesList(kIndividualImages);
  const int count = list.GetCount(kIndividualImages);
  for (int i = 0; i < count; ++i) {
    CMatchRecord r = ImageEntry(list.GetAt(i, kIndividualImages).Number);
    r.ID = CString(NewFormattedGID());
    GetMatchTable().Add(r);
  }
}
