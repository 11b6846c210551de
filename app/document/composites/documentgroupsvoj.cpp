// Group pages of a job file: the groups list with its key and image indexes, the page-to-folder
// links, and the storage "#Group" that keeps the list; older files with several pages per
// folder get one folder per page when read.
#include <cstring>

#include "com/combase.h"
#include "core/archive.h"
#include "document/details.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"

namespace {

// The high byte is the part ReadGroups insists on, and a lower value with the same high byte marks
// an older list to convert: 0x0105 is converted, 0x0110 is taken as it is and 0x0210 is refused.
constexpr WORD kGroupsListSchema = 0x0110;

// The value itself carries nothing; initialising it registers the handlers through which the job
// file reads, writes and clears its groups.
const bool g_groupsTopicRegistered = [] {
  RegisterJobFileTopic(JOBTOPIC_GROUPS,
                       CJobFileTopicHandlers{[](CTheDocumentVOJ& doc) { doc.ReadGroups(); },
                                             [](CTheDocumentVOJ& doc) { doc.WriteGroups(); },
                                             [](CTheDocumentVOJ& doc) { doc.ClearGroups(); }});
  return true;
}();

CString GroupNewGuidText() {
  GUID guid{};
  CoCreateGuid(&guid);
  BYTE bytes[16];
  memcpy(bytes, &guid, sizeof bytes);
  return CString(FormatGID(bytes));
}

}  // namespace

CIdList CTheDocumentVOJ::GetAllGroups() {
  CIdList ids;
  for (const CString& id : groups.GetAll()) ids.push_back(CObjectID(id));
  return ids;
}

CObjectID CTheDocumentVOJ::AddGroup(const CString& folder, const CGroupDescription& description,
                                    const CGroupVersions& versions, const CGroupCopies& copies,
                                    const CGroupImages& images) {
  (void)g_groupsTopicRegistered;
  const CObjectID id(GroupNewGuidText());
  // The record must exist first, because the setters below fetch it, change their part and store
  // it.
  groups.Set(id, CGroupRecord());
  // A folder keeps one page: its earlier pages stay in the list without a folder.
  groupFolder.RemoveValue(CObjectID(folder));
  groupFolder.SetLink(id, CObjectID(folder));
  // At this moment the page is linked to its folder, but its record is still empty.
  Fire(AddGroupEvent(id, folder));
  // Through the interface, so that their events follow the new page's.
  CTheDocumentImpl& impl = *this;
  impl.SetGroupDescription(id, description);
  impl.SetGroupVersions(id, versions);
  impl.SetGroupCopies(id, copies);
  impl.SetGroupImages(id, images);
  SetModified();
  return id;
}

void CTheDocumentVOJ::RemoveGroup(const CString& group) {
  groupFolder.RemoveKey(CObjectID(group));
  groups.Remove(group);
  Fire(RemoveGroupEvent(group));
  SetModified();
}

CObjectID CTheDocumentVOJ::GetGroupFolder(const CString& group) {
  const CObjectID folder = groupFolder.GetLink(CObjectID(group));
  // A link to a folder that is no longer valid reads as no folder; the link itself is left in
  // place.
  return !folder.IsEmpty() && IsValidFolder(folder) ? folder : CObjectID();
}

CObjectID CTheDocumentVOJ::FindGroupForFolder(const CString& folder) {
  const CIdList pages = groupFolder.GetMany(CObjectID(folder));
  // Answers only when the folder has exactly one page; none or several both give an empty id.
  return pages.size() == 1 ? pages.front() : CObjectID();
}

// May change the job: a page without a key gets one here, which fires an event and marks the job
// modified.
CString CTheDocumentVOJ::EnsureGroupKey(const CString& group) {
  const CString key = groups.Get(group).Key;
  return key.IsEmpty() ? SetGroupKey(group) : key;
}

// Changes a copy and hands it back through Set, so that the list gets to know the new key that
// FindByKey looks for.
CString CTheDocumentVOJ::SetGroupKey(const CString& group) {
  CGroupRecord record = groups.Get(group);
  record.Key = MakeRandomCode();
  groups.Set(group, record);
  Fire(GroupChangedEvent(group));
  SetModified();
  return record.Key;
}

CString CTheDocumentVOJ::GetGroupKey(const CString& group) { return groups.Get(group).Key; }

CObjectID CTheDocumentVOJ::FindGroupByKey(const CString& key) { return CObjectID(groups.FindByKey(key)); }

CGroupDescription CTheDocumentVOJ::GetGroupDescription(const CString& group) {
  const CGroupRecord& record = groups.Get(group);
  return {record.Description, record.SubType};
}

void CTheDocumentVOJ::SetGroupDescription(const CString& group, const CGroupDescription& description) {
  CGroupRecord record = groups.Get(group);
  record.Description = description.Description;
  record.SubType = description.SubType;
  groups.Set(group, record);
  Fire(GroupChangedEvent(group));
  Fire(GroupNameChangedEvent(group));
  SetModified();
}

CGroupImages CTheDocumentVOJ::GetGroupImages(const CString& group) { return groups.Get(group).Images; }

void CTheDocumentVOJ::SetGroupImages(const CString& group, const CGroupImages& images) {
  CGroupRecord record = groups.Get(group);
  record.Images = images;
  // Stored through Set for the same reason as a key: the list answers which groups use an image.
  groups.Set(group, record);
  Fire(GroupChangedEvent(group));
  Fire(GroupImagesChangedEvent(group, images));
  SetModified();
}

CGroupNames CTheDocumentVOJ::GetGroupNames(const CString& group) { return groups.Get(group).Names; }

void CTheDocumentVOJ::SetGroupNames(const CString& group, const CGroupNames& names) {
  // Written in place through the reference, as names affect neither the key lookup nor the image
  // lookup.
  groups.Get(group).Names = names;
  Fire(GroupNamesChangedEvent(group));
  Fire(GroupChangedEvent(group));
  SetModified();
}

CGroupCopies CTheDocumentVOJ::GetGroupCopies(const CString& group) { return groups.Get(group).Copies; }

void CTheDocumentVOJ::SetGroupCopies(const CString& group, const CGroupCopies& copies) {
  groups.Get(group).Copies = copies;
  Fire(GroupChangedEvent(group));
  SetModified();
}

CGroupVersions CTheDocumentVOJ::GetGroupVersions(const CString& group) {
  return CGroupVersions::Of(groups.Get(group));
}

void CTheDocumentVOJ::SetGroupVersions(const CString& group, const CGroupVersions& versions) {
  versions.ApplyTo(groups.Get(group));
  Fire(GroupChangedEvent(group));
  Fire(GroupVersionsChangedEvent(group, versions));
  SetModified();
}

CIdList CTheDocumentVOJ::GetImageGroups(const CString& image) {
  CIdList ids;
  for (const CString& id : groups.GetGroupsOfImage(image)) ids.push_back(CObjectID(id));
  return ids;
}

CIdList CTheDocumentVOJ::GetGroupImageIDs(const CString& group) {
  CIdList ids;
  for (const CString& id : groups.GetImagesOfGroup(group)) ids.push_back(CObjectID(id));
  return ids;
}

// ----- the storage ---------------------------------------------------------------------------

void CTheDocumentVOJ::WriteGroups() {
  IStorage* root = GetStorage();
  if (!root) return;
  CComPtr<IStorage> sub = OpenStorage(root, u"#Group", true);
  ArchiveStream ar(OpenStream(sub, u"@List", true));
  // Writing starts over at the beginning of a stream that may hold a longer earlier list; Truncate
  // at the end cuts off what would remain of it.
  ar.Seek(0, 0);
  ar.WriteSchema(kGroupsListSchema);
  WriteGroupsList(ar, groups);
  ar.Truncate();
}

void CTheDocumentVOJ::ReadGroups() {
  IStorage* root = GetStorage();
  // A job without the storage, or below without the stream, simply has no groups to read and is
  // not an error.
  if (!root || !ProbeStorage(root, u"#Group")) return;
  CComPtr<IStorage> sub = OpenStorage(root, u"#Group", false);
  if (!ProbeStream(sub, u"@List")) return;
  ArchiveStream ar(OpenStream(sub, u"@List", false));
  const WORD schema = ar.ReadSchema();
  if ((schema >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ReadGroupsList(ar, groups);
  // The conversion below is for older lists only. It works on the folders and page links, which
  // are not read here and must be loaded already.
  if (int16_t(schema) >= int16_t(kGroupsListSchema)) return;

  // Older files let several pages share a folder: each then gets a folder of its own beside it.
  for (const CObjectID& folder : groupFolder.GetValues()) {
    // The page ids are held in a list of their own, since the links change inside the loop.
    const CIdList pages = groupFolder.GetMany(folder);
    if (pages.size() >= 2) {
      // Each new folder takes the parent and details of the shared one, and its page's description
      // as its name. If F under P holds pages "North" and "South", folders of those names appear
      // under P and F is left without a page. Pages that shared no folder get folders without a
      // parent or details.
      const CObjectID parent = folder.IsEmpty() ? CObjectID() : GetFolderParent(folder);
      const CDetailValues values = folder.IsEmpty() ? CDetailValues() : GetFolderDetails(folder);
      for (const CObjectID& page : pages) {
        CFolderRecord record;
        record.ID = CObjectID(GroupNewGuidText());
        record.Name = groups.Get(page).Description;
        record.Details = values;
        folders.Insert(record);
        folderParent.SetLink(record.ID, parent);
        groupFolder.RemoveKey(page);
        groupFolder.SetLink(page, record.ID);
      }
    } else if (pages.size() == 1 && !folder.IsEmpty() && IsValidFolder(folder)) {
      // A page alone in its folder passes its description on as the folder's name, unless it is
      // empty or just "Group" in any letter case.
      const CString description = groups.Get(pages.front()).Description;
      if (!description.IsEmpty() && description.CompareNoCase(u"Group") != 0)
        folders.SetName(folder, description);
    }
  }
  for (const CString& id : groups.GetAll()) {
    CGroupRecord record = groups.Get(id);
    // The descriptions now live on as folder names, so they are emptied; this has to follow the
    // loop above, which still reads them.
    record.Description.Empty();
    groups.Set(id, record);
  }
}

// Empties the list alone; the page-to-folder links are held apart in groupFolder.
void CTheDocumentVOJ::ClearGroups() { groups.Clear(); }
