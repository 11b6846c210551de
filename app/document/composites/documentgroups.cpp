// Group pages as both back ends share them: the versions value, the equality of name rows, the
// bodies that read through the interface, and the document's folder path and print copies.
#include <algorithm>
#include <set>

#include "com/comdef.h"
#include "document/thedocument.h"
#include "document/thedocumentimpl.h"

namespace {

// Throws a _com_error with E_NOTIMPL. Being noreturn, it lets the bodies below that have a result
// type end without a return statement.
[[noreturn]] void GroupTopicMissing() { _com_issue_error(E_NOTIMPL); }

// Compares just the fields that the type uses: a text entry ignores Subject and a subject entry
// ignores Text. Entries of any other type are equal as soon as their types match.
bool GroupNameEntriesEqual(const CGroupNames::Name& a, const CGroupNames::Name& b) {
  if (a.Type != b.Type) return false;
  switch (a.Type) {
    case CGroupNames::NAME_TEXT:
      return a.Text == b.Text && a.Prefix == b.Prefix && a.Suffix == b.Suffix;
    case CGroupNames::NAME_SUBJECT:
      return a.Subject == b.Subject && a.Prefix == b.Prefix && a.Suffix == b.Suffix;
    default:
      return true;
  }
}

// The names from the page's folder outwards; a parent chain that returns to a folder already
// walked stops there.
template <class NameOf, class ParentOf>
CString GroupFolderPathOf(CObjectID folder, NameOf&& nameOf, ParentOf&& parentOf) {
  CString path;
  std::set<CObjectID> visited;
  // The insert fails for a folder already seen, which ends the loop on a circular parent chain. An
  // empty parent id is the normal end.
  while (!folder.IsEmpty() && visited.insert(folder).second) {
    const CString name = nameOf(folder);
    // Each outer name is put in front: "Doors" inside "House" gives "Doors" first, then "House,
    // Doors". While the path is still empty no comma is added, so unnamed inner folders leave no
    // trace.
    path = path.IsEmpty() ? name : name + u", " + path;
    folder = parentOf(folder);
  }
  return path;
}

// Leaves one entry, under the empty code, whatever the map held before. Calling it again for the
// same subject therefore does not add up.
void GroupSetSingle(CGroupCodeCopies& copies, int32_t count) {
  copies.clear();
  copies[CString()] = count;
}

}  // namespace

// ----- values ----------------------------------------------------------------------------------

int32_t CGroupVersions::AddVersion(const CGroupVersion& version) {
  // Numbers count upwards from LastKey: with LastKey 4 the new version gets 5. Taking a version
  // out of the map does not free its number, so an old key cannot come to mean a newer version.
  const int32_t key = ++LastKey;
  Versions[key] = version;
  Order.push_back(key);
  return key;
}

CGroupVersion CGroupVersions::GetVersion(int32_t key) const {
  // Key 0 is the base version, which lives outside the map. An unknown key gives a default
  // version, so the caller cannot tell it from a blank one.
  if (key == 0) return Base;
  auto it = Versions.find(key);
  return it == Versions.end() ? CGroupVersion() : it->second;
}

// Judged by Order and the base fields; LastKey does not count, so a group whose versions are all
// gone from Order can be empty again.
bool CGroupVersions::IsEmpty() const {
  return Order.empty() && Base.Code.IsEmpty() && Base.Description.IsEmpty() && Base.PageLayout.IsEmpty() &&
         Base.NameFormat.IsEmpty() && !Base.ExcludeOnline;
}

CGroupVersions CGroupVersions::Of(const CGroupRecord& record) {
  CGroupVersions versions;
  versions.Base = record.MainVersion;
  versions.Order = record.VersionOrder;
  versions.Versions = record.Versions;
  // The counter travels with the versions, here and in ApplyTo; without it AddVersion could hand
  // out a number already in use and overwrite that version.
  versions.LastKey = record.LastVersionNumber;
  return versions;
}

void CGroupVersions::ApplyTo(CGroupRecord& record) const {
  record.MainVersion = Base;
  record.VersionOrder = Order;
  record.Versions = Versions;
  record.LastVersionNumber = LastKey;
}

// Order matters: the same rows or names in another sequence count as different. The size checks
// come first, so that the indexes into b stay in range.
bool GroupNamesEqual(const CGroupNames& a, const CGroupNames& b) {
  if (a.GetRowCount() != b.GetRowCount()) return false;
  for (int r = 0; r < a.GetRowCount(); ++r) {
    const CGroupNames::Row& x = a.GetRow(r);
    const CGroupNames::Row& y = b.GetRow(r);
    if (x.Description != y.Description || x.Type != y.Type || x.Names.size() != y.Names.size()) return false;
    for (size_t i = 0; i < x.Names.size(); ++i)
      if (!GroupNameEntriesEqual(x.Names[i], y.Names[i])) return false;
  }
  return true;
}

// ----- the interface's own bodies ----------------------------------------------------------------

CIdList CTheDocumentImpl::GetAllGroups() { GroupTopicMissing(); }
CObjectID CTheDocumentImpl::AddGroup(const CString&, const CGroupDescription&, const CGroupVersions&,
                                     const CGroupCopies&, const CGroupImages&) {
  GroupTopicMissing();
}
void CTheDocumentImpl::RemoveGroup(const CString&) { GroupTopicMissing(); }
CObjectID CTheDocumentImpl::GetGroupFolder(const CString&) { GroupTopicMissing(); }
CObjectID CTheDocumentImpl::FindGroupForFolder(const CString&) { GroupTopicMissing(); }
CString CTheDocumentImpl::EnsureGroupKey(const CString&) { GroupTopicMissing(); }
CString CTheDocumentImpl::SetGroupKey(const CString&) { GroupTopicMissing(); }
CString CTheDocumentImpl::GetGroupKey(const CString&) { GroupTopicMissing(); }
CObjectID CTheDocumentImpl::FindGroupByKey(const CString&) { GroupTopicMissing(); }
CGroupDescription CTheDocumentImpl::GetGroupDescription(const CString&) { GroupTopicMissing(); }
void CTheDocumentImpl::SetGroupDescription(const CString&, const CGroupDescription&) { GroupTopicMissing(); }
CGroupImages CTheDocumentImpl::GetGroupImages(const CString&) { GroupTopicMissing(); }
void CTheDocumentImpl::SetGroupImages(const CString&, const CGroupImages&) { GroupTopicMissing(); }
CGroupNames CTheDocumentImpl::GetGroupNames(const CString&) { GroupTopicMissing(); }
void CTheDocumentImpl::SetGroupNames(const CString&, const CGroupNames&) { GroupTopicMissing(); }
CGroupCopies CTheDocumentImpl::GetGroupCopies(const CString&) { GroupTopicMissing(); }
void CTheDocumentImpl::SetGroupCopies(const CString&, const CGroupCopies&) { GroupTopicMissing(); }
CGroupVersions CTheDocumentImpl::GetGroupVersions(const CString&) { GroupTopicMissing(); }
void CTheDocumentImpl::SetGroupVersions(const CString&, const CGroupVersions&) { GroupTopicMissing(); }
CIdList CTheDocumentImpl::GetImageGroups(const CString&) { GroupTopicMissing(); }
CIdList CTheDocumentImpl::GetGroupImageIDs(const CString&) { GroupTopicMissing(); }
// Unlike the bodies above, these two answer with an empty list, so asking for an item's groups
// does not throw where they are not overridden.
CIdList CTheDocumentImpl::GetItemGroups(const CString&, const CString&) { return {}; }
CIdList CTheDocumentImpl::GetItemGroupsAllTypes(const CString&) { return {}; }

bool CTheDocumentImpl::FolderHasGroup(const CString& folder) { return !FindGroupForFolder(folder).IsEmpty(); }

// A description of the group's own wins; otherwise the name of its folder is used, and a group
// without a folder has an empty name.
CString CTheDocumentImpl::GetGroupName(const CString& group) {
  const CGroupDescription description = GetGroupDescription(group);
  if (!description.Description.IsEmpty()) return description.Description;
  const CObjectID folder = GetGroupFolder(group);
  return folder.IsEmpty() ? CString() : GetFolderName(folder);
}

CString CTheDocumentImpl::GetGroupFolderPath(const CString& group) {
  return GroupFolderPathOf(
      GetGroupFolder(group), [&](const CObjectID& f) { return GetFolderName(f); },
      [&](const CObjectID& f) { return GetFolderParent(f); });
}

void CTheDocumentImpl::RemoveImageFromGroups(const CString& image) {
  for (const CObjectID& group : GetImageGroups(image)) {
    CGroupImages images = GetGroupImages(group);
    // All entries of the image go, even if it is listed twice, and the others keep their order.
    // The shortened list is then written back whole, once per group.
    images.erase(std::remove_if(images.begin(), images.end(),
                                [&](const CGroupImage& entry) { return entry.ImageID.Compare(image) == 0; }),
                 images.end());
    SetGroupImages(group, images);
  }
}

// ----- the document --------------------------------------------------------------------------

CString CTheDocument::GetGroupFolderPath(const CString& group) {
  return GroupFolderPathOf(
      m_impl->GetGroupFolder(group), [&](const CObjectID& f) { return GetFolderName(f); },
      [&](const CObjectID& f) { return GetFolderParent(f); });
}

CGroupPrintCopies CTheDocument::GetGroupPrintCopies(const CString& group, int mode) {
  const CGroupDescription description = m_impl->GetGroupDescription(group);
  const CGroupCopies copies = m_impl->GetGroupCopies(group);
  // A mode of 0, 1 or 2 overrides the group's own setting; any other value, such as -1, falls back
  // to CopiesFrom.
  const int32_t from = mode == 0 || mode == 1 || mode == 2 ? mode : copies.CopiesFrom;
  CGroupPrintCopies result;
  switch (from) {
    case 0: {
      const CGroupNames names = m_impl->GetGroupNames(group);
      for (int r = 0; r < names.GetRowCount(); ++r)
        for (const CGroupNames::Name& name : names.GetRow(r).Names) {
          if (name.Type == CGroupNames::NAME_SUBJECT)
            GroupSetSingle(result.PerSubject[name.Subject], 1);
          else
            result.Unassigned[CString()] += 1;
        }
      break;
    }
    case 1:
      // One copy for each item in the group's folder, whatever names the page carries.
      for (const CObjectID& subject : GetFolderItems(m_impl->GetGroupFolder(group)))
        GroupSetSingle(result.PerSubject[subject], 1);
      break;
    case 2:
      for (const CObjectID& subject : GetFolderItems(m_impl->GetGroupFolder(group))) {
        const COrderedComponents ordered = GetOrderedGroups(CTypedObjectID(OBJECT_KIND_SUBJECT, subject));
        for (const auto& [subType, versions] : ordered) {
          // Only the components whose subtype matches the group's, ignoring case, are counted.
          // Counts add up per version code, and a subject without a match gets no entry in the
          // result.
          if (subType.CompareNoCase(description.SubType) != 0) continue;
          for (const auto& [code, count] : versions) result.PerSubject[subject][code] += count;
        }
      }
      break;
    default:
      // Fixed numbers, not tied to subjects. Extra copies count just for -1: with 3 explicit and 2
      // extra copies the result is 5, and for any other value reaching this case it is 3.
      GroupSetSingle(result.Unassigned, copies.ExplicitCopies);
      if (from == -1) result.Unassigned[CString()] += copies.ExtraCopies;
      break;
  }
  return result;
}
