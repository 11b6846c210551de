// The group pages of a job file, by identifier and key, with the images each one uses.
#pragma once

#include <list>
#include <map>
#include <vector>

#include "document/group.h"
#include "document/objectlinksmanymany.h"

class CGroupsList {
 public:
  struct Entry {
    CObjectID ID;
    CGroupRecord Record;
  };
  using Sequence = std::list<Entry>;

  CGroupsList() = default;

  CGroupRecord& Get(const CString& id);
  const CGroupRecord& Get(const CString& id) const;
  bool Exists(const CString& id) const { return m_byId.count(CObjectID(id)) != 0; }
  // Adds the group, or replaces the stored record and brings the key and image links up to date.
  void Set(const CString& id, const CGroupRecord& record);
  void Remove(const CString& id);
  void Clear();
  std::vector<CString> GetAll() const;
  // Case-sensitive.
  CString FindByKey(const CString& key) const;
  std::vector<CString> GetImagesOfGroup(const CString& id) const;
  std::vector<CString> GetGroupsOfImage(const CString& image) const;

  int GetCount() const { return int(m_groups.size()); }

 private:
  Sequence m_groups;
  std::map<CObjectID, Sequence::iterator> m_byId;
  std::map<CString, CObjectID> m_byKey;
  CObjectLinksManyMany m_imageLinks;  // first: image, second: group
};

Archive& ReadGroupsList(Archive& ar, CGroupsList& list);
Archive& WriteGroupsList(Archive& ar, const CGroupsList& list);
