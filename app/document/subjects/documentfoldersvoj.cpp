// The folder operations of the job file: the folders list, its parent links and the link tables
// that name folders, all in memory; each change raises its events and then marks the job modified.
#include <set>

#include "core/myexception.h"
#include "document/details.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/subjectevents.h"

namespace vojfolders {

// Ends MoveFolder with E_INVALIDARG; being noreturn, it tells the compiler that the code after the
// check runs only for permitted moves.
[[noreturn]] void RefuseFolderMove() { throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__); }

}  // namespace vojfolders

// Gives the record its id here, since AddFolder stores the record it gets without making one
// itself.
CObjectID CTheDocumentVOJ::AddFolderWithDetails(const CString& parent, const CString& name,
                                                const CDetailValues& values) {
  FolderRecord record;
  record.ID = NewObjectKeyString2();
  record.Name = name;
  record.Details = values;
  return AddFolder(record, parent);
}

// Insert works on a copy because the caller's record is const, and the id is read back from that
// copy afterwards, so the links and events use the id as it stands after the insert.
CObjectID CTheDocumentVOJ::AddFolder(const FolderRecord& record, const CString& parent) {
  FolderRecord added = record;
  folders.Insert(added);
  const CObjectID id = added.ID;
  folderParent.SetLink(id, CObjectID(parent));
  Fire(AddFolderEvent(id));
  Fire(FolderEvent());
  SetModified();
  return id;
}

// Clears the folder from each table in turn. Whether RemoveKey or RemoveValue is called depends on
// the side of the link the folder stands on: it is the key in folderParent and folderImage, and
// the value in imageFolder, subjectHome, familyHome and groupFolder.
void CTheDocumentVOJ::RemoveFolder(const CString& folder) {
  // An unknown id fails before the group page or any link is touched.
  folders.Get(folder);
  const CObjectID id(folder);
  // The group page goes first, while the folder and its links still exist for RemoveGroup to work
  // with.
  if (const CObjectID group = FindGroupForFolder(folder); !group.IsEmpty()) RemoveGroup(group);
  // The children move up to the top level rather than dropping out of the tree.
  for (const CObjectID& child : folderParent.GetMany(id)) folderParent.SetLink(child, CObjectID());
  // Removes the folder's own link to its parent. The links in which it was the parent have already
  // been turned to the empty id by the loop above.
  folderParent.RemoveKey(id);
  folders.Remove(folder);
  imageFolder.RemoveValue(id);
  folderImage.RemoveKey(id);
  // Only the link to this folder is taken away; a subject that is also in other folders stays in
  // them.
  for (const CObjectID& subject : subjectFolders.GetKeys(id)) subjectFolders.RemoveLink(subject, id);
  subjectHome.RemoveValue(id);
  subjectRelationships.RemoveFolder(folder);
  for (const CObjectID& family : familyFolders.GetKeys(id)) familyFolders.RemoveLink(family, id);
  familyHome.RemoveValue(id);
  groupFolder.RemoveValue(id);
  compositeLinks.RemoveValue(id);
  // Entries that still named the folder would point at nothing; they become unmatched.
  for (const CObjectID& m : GetObjectMatches(MATCH_FOLDER, folder)) {
    // Works on a copy of the entry, which takes effect only with the Update below. The entry
    // itself stays: just its kind, its object id and the primary bit are cleared, and the other
    // flags keep their values.
    CMatchRecord r = matchTable.Lookup(m);
    r.Kind = MATCH_NONE;
    r.ObjectID.Empty();
    r.Flags &= ~CMatchRecord::IsPrimary;
    matchTable.Update(m, r);
  }
  Fire(RemoveFolderEvent(folder));
  Fire(FolderEvent());
  SetModified();
}

void CTheDocumentVOJ::MoveFolder(const CString& folder, const CString& parent) {
  // Called for its failure on an unknown id, before any link is read or changed.
  folders.Get(folder);
  const CObjectID old = folderParent.GetLink(folder);
  // A move to the present parent raises no event and leaves the job unmodified. It is also tested
  // before the tree check, so it cannot be refused.
  if (old == CObjectID(parent)) return;
  // A move under the folder itself or one of its descendants would cut the subtree off the tree.
  if (!CanMoveFolder(folder, parent)) vojfolders::RefuseFolderMove();
  folderParent.SetLink(folder, CObjectID(parent));
  Fire(MoveFolderEvent(folder, old, parent));
  Fire(FolderEvent());
  SetModified();
}

CIdList CTheDocumentVOJ::GetAllFolders() {
  CIdList ids;
  for (const FolderRecord& r : folders.GetRecords()) ids.push_back(r.ID);
  return ids;
}

// Folders linked to the parent come first. For the empty parent, those without any link are added
// behind them; the HasKey test keeps a folder that has a link from being listed a second time.
CIdList CTheDocumentVOJ::GetChildFolders(const CString& parent) {
  CIdList children = folderParent.GetMany(parent);
  if (parent.IsEmpty()) {
    // Folders of older files without any parent link belong at the top as well.
    for (const FolderRecord& r : folders.GetRecords())
      if (!folderParent.HasKey(r.ID)) children.push_back(r.ID);
  }
  return children;
}

FolderRecord CTheDocumentVOJ::GetFolderRecord(const CString& folder) { return folders.Get(folder); }

CStringA CTheDocumentVOJ::GetFolderGID(const CString& folder) {
  FolderRecord& r = folders.Get(folder);
  // The answer is worked out from the id and the stored global id together, so callers should use
  // this method and not read GID from the record.
  return CObjectID::GetDigestKey(r.ID, r.GID);
}

CObjectID CTheDocumentVOJ::FindFolderByGID(const CStringA& gid) { return folders.FindByGID(gid); }

// Although it reads like a getter, this can change the job: a folder without a key gets a random
// one, with an event and the modified mark. An existing key is returned as it is, and nothing is
// raised.
CString CTheDocumentVOJ::EnsureFolderKey(const CString& folder) {
  const CString current = folders.Get(folder).Key;
  if (!current.IsEmpty()) return current;
  const CString key = MakeRandomCode();
  folders.SetKey(folder, key);
  Fire(FolderChangedEvent(folder));
  SetModified();
  return key;
}

// Replaces the key even when there is one already, unlike EnsureFolderKey. The leading Get stops
// an unknown id before a key is made.
CString CTheDocumentVOJ::SetFolderKey(const CString& folder) {
  folders.Get(folder);
  const CString key = MakeRandomCode();
  folders.SetKey(folder, key);
  Fire(FolderChangedEvent(folder));
  SetModified();
  return key;
}

CString CTheDocumentVOJ::GetFolderKey(const CString& folder) { return folders.Get(folder).Key; }

CObjectID CTheDocumentVOJ::FindFolderByKey(const CString& key) {
  // Folders may have no key until EnsureFolderKey gives them one, so searching for an empty key
  // could hit one of those; it is answered with the empty id instead.
  return key.IsEmpty() ? CObjectID() : CObjectID(folders.FindByKey(key));
}

CString CTheDocumentVOJ::GetFolderName(const CString& folder) { return folders.Get(folder).Name; }

CString CTheDocumentVOJ::GetFolderLabel(const CString& folder) {
  // An id that names no folder gives an empty label here, while GetFolderName passes it to Get and
  // fails.
  return IsValidFolder(folder) ? folders.Get(folder).Name : CString();
}

CDetailValues CTheDocumentVOJ::GetFolderDetails(const CString& folder) { return folders.Get(folder).Details; }

_variant_t CTheDocumentVOJ::GetFolderExtra(const CString& folder, const CString& field) {
  return _variant_t(folders.Get(folder).Details.GetValue(field));
}

void CTheDocumentVOJ::RenameFolder(const CString& folder, const CString& name) {
  folders.SetName(folder, name);
  Fire(RenameFolderEvent(folder));
  Fire(FolderEvent());
  SetModified();
}

// More than a notification: the text becomes the folder's key before the events go out.
void CTheDocumentVOJ::NotifyFolderChanged(const CString& folder, const CString& text) {
  folders.SetKey(folder, text);
  Fire(ChangeFolderEvent(folder));
  Fire(FolderEvent());
  SetModified();
}

void CTheDocumentVOJ::SetFolderDetails(const CString& folder, const CDetailValues& values) {
  folders.Get(folder).Details = values;
  // The record was changed through the reference from Get, past the list's own setters, so the
  // list has to be marked by hand. Calls through SetKey or SetName in this code go without this
  // line.
  folders.m_modified = 1;
  Fire(FolderChangedEvent(folder));
  SetModified();
}

void CTheDocumentVOJ::SetFolderExtra(const CString& folder, const CString& field, const VARIANT& value) {
  FolderRecord& r = folders.Get(folder);
  // Writing the value the field already has ends here, so the job is not marked modified and no
  // event is raised.
  if (_variant_t(r.Details.GetValue(field)) == _variant_t(value)) return;
  // An empty variant means "no value": the field is removed instead of being stored empty.
  if (value.vt == VT_EMPTY)
    r.Details.Remove(field);
  else
    r.Details.SetValue(field, value);
  folders.m_modified = 1;
  Fire(FolderChangedEvent(folder));
  SetModified();
}

CTagSet CTheDocumentVOJ::GetFolderTags(const CString& folder) {
  // The record keeps its tags as one text with tabs between them, so a tag that itself contains a
  // tab would come back as two.
  return SplitTabTags(folders.Get(folder).Tags);
}

void CTheDocumentVOJ::SetFolderTags(const CString& folder, const CTagSet& tags) {
  // Stored without comparing it to the old text, so setting the same tags again still raises both
  // events and marks the job modified.
  folders.Get(folder).Tags = JoinTabTags(tags);
  folders.m_modified = 1;
  Fire(FolderTagsEvent(folder));
  Fire(FolderEvent());
  SetModified();
}

void CTheDocumentVOJ::SetFolderExcludeOnline(const CString& folder, int32_t value) {
  folders.Get(folder).ExcludeOnline = value;
  Fire(FolderChangedEvent(folder));
  Fire(FolderEvent());
  SetModified();
}

int32_t CTheDocumentVOJ::GetFolderExcludeOnline(const CString& folder) {
  return folders.Get(folder).ExcludeOnline;
}

// This and the next three methods share one source, GetFolderMatchedImages, and differ just in
// what the helper draws from that list.
bool CTheDocumentVOJ::HasFolderFilledMatch(const CString& folder) {
  return HasFilledMatchOf(GetFolderMatchedImages(folder));
}
CMatchSummary CTheDocumentVOJ::GetFolderMatchSummary(const CString& folder) {
  return MatchSummaryOf(GetFolderMatchedImages(folder));
}
CObjectID CTheDocumentVOJ::GetFolderImage(const CString& folder) {
  return PrimaryImageOf(GetFolderMatchedImages(folder));
}
CIdList CTheDocumentVOJ::GetFolderImages(const CString& folder) {
  return ImagesOf(GetFolderMatchedImages(folder));
}
void CTheDocumentVOJ::ClearFolderPrimaryImages(const CString& folder) {
  // Goes by kind and id instead of the image list, since the entries themselves are to be changed.
  ClearPrimaryImagesOf(MATCH_FOLDER, folder);
}

// ----- tags as one tab-joined text ----------------------------------------------------------

CTagSet CTheDocumentVOJ::SplitTabTags(const CString& text) {
  CTagSet tags;
  int start = 0;
  // An empty text gives no tags. The test is <= so that a tab at the end still yields an empty
  // last tag: "a", tab has length 2, the first pass takes "a" and sets start to 2, and the second
  // pass adds the empty rest.
  while (start <= text.GetLength() && !text.IsEmpty()) {
    int tab = text.Find(u'\t', start);
    if (tab < 0) tab = text.GetLength();
    tags.insert(text.Mid(start, tab - start));
    start = tab + 1;
  }
  return tags;
}

CString CTheDocumentVOJ::JoinTabTags(const CTagSet& tags) {
  CString text;
  for (const CString& tag : tags) {
    // The address test covers an empty first tag: the text is still empty at the second tag, yet a
    // tab is due. An empty tag followed by "a" gives tab, "a", which SplitTabTags turns back into
    // both. A set with nothing but the empty tag gives the same text as no tags.
    if (!text.IsEmpty() || &tag != &*tags.begin()) text += u'\t';
    text += tag;
  }
  return text;
}
