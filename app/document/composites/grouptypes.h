// What the group-page topic passes across the back-end interface besides the record: the
// description pair, the versions as one value, the print copies and the events of the topic.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "core/eventbus.h"
#include "document/group.h"
#include "win32/cstring.h"

using CGroupVersion = CGroupPageVersion;
using CGroupImages = std::vector<CGroupImage>;

// {Description, SubType}.
struct CGroupDescription {
  CString Description;
  CString SubType;
  friend bool operator==(const CGroupDescription&, const CGroupDescription&) = default;
};

// The base version (key 0) and the further versions in order, each under its key.
struct CGroupVersions {
  CGroupVersion Base;
  std::vector<int32_t> Order;
  std::map<int32_t, CGroupVersion> Versions;
  int32_t LastKey = 0;

  // The new version's key: one above the last key given.
  int32_t AddVersion(const CGroupVersion& version);
  // 0 the base; an unknown key an empty version.
  CGroupVersion GetVersion(int32_t key) const;
  int GetCount() const { return int(Order.size()); }
  // True when nothing would be stored: an empty base and no further versions.
  bool IsEmpty() const;

  static CGroupVersions Of(const CGroupRecord& record);
  void ApplyTo(CGroupRecord& record) const;
};

// Equal as printed: entries of type 0 are equal whatever their texts.
bool GroupNamesEqual(const CGroupNames& a, const CGroupNames& b);

// Version codes compared without regard to case; the empty code is the base version.
struct GroupCodeLess {
  bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
};
using CGroupCodeCopies = std::map<CString, int32_t, GroupCodeLess>;

struct CGroupPrintCopies {
  std::map<CObjectID, CGroupCodeCopies> PerSubject;
  CGroupCodeCopies Unassigned;
};

// ----- events --------------------------------------------------------------------------------

class GroupEvent : public Event {
 public:
  explicit GroupEvent(const CString& group) : GroupID(group) {}
  CString GroupID;
};

class AddGroupEvent : public GroupEvent {
 public:
  AddGroupEvent(const CString& group, const CString& folder) : GroupEvent(group), FolderID(folder) {}
  CString FolderID;
};

class RemoveGroupEvent : public GroupEvent {
 public:
  using GroupEvent::GroupEvent;
};

class GroupChangedEvent : public GroupEvent {
 public:
  using GroupEvent::GroupEvent;
};

class GroupNameChangedEvent : public GroupEvent {
 public:
  using GroupEvent::GroupEvent;
};

class GroupImagesChangedEvent : public GroupEvent {
 public:
  GroupImagesChangedEvent(const CString& group, const CGroupImages& images)
      : GroupEvent(group), Images(images) {}
  CGroupImages Images;
};

class GroupVersionsChangedEvent : public GroupEvent {
 public:
  GroupVersionsChangedEvent(const CString& group, const CGroupVersions& versions)
      : GroupEvent(group), Versions(versions) {}
  CGroupVersions Versions;
};

class GroupNamesChangedEvent : public GroupEvent {
 public:
  using GroupEvent::GroupEvent;
};
