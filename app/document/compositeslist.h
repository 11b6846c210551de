// The job file's composites: each record under its id, indexed by key and by the folders and
// subjects it includes or excludes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/objectid.h"
#include "document/compositeholder.h"
#include "document/objectlinksmanymany.h"

class CCompositesList {
 public:
  // Valid until the record is replaced or removed; changes made through it miss the indexes.
  const CCompositeHolder& Get(const CString& id) const;
  bool Has(const CString& id) const;
  const CSharedIDSet& GetEntry(const CString& id) const;
  void Set(const CString& id, const CCompositeHolder& composite);
  void Remove(const CString& id);
  void Clear();

  std::vector<CObjectID> GetIds() const;
  // Case-sensitive; empty when nothing is indexed under the key.
  CString FindByKey(const CString& key) const;
  std::vector<CObjectID> GetFolders(const CString& id, bool included) const;
  std::vector<CObjectID> GetSubjects(const CString& id, bool included) const;

 private:
  using Lists = std::vector<CObjectID> CItemsSet::*;
  CObjectLinksManyMany& Links(Lists list);
  const CCompositeHolder& Find(const CString& id, int line) const;
  void IndexKey(const CString& key, const CObjectID& id);
  // Drops the entry only when it names id, then lets another holder of the key take it.
  void UnindexKey(const CString& key, const CObjectID& id);
  std::vector<CObjectID> Linked(const CObjectLinksManyMany& links, const CString& id) const;

  std::map<CObjectID, CCompositeHolder> m_composites;
  std::map<std::u16string, CObjectID> m_keys;
  CObjectLinksManyMany m_includedFolders;
  CObjectLinksManyMany m_excludedFolders;
  CObjectLinksManyMany m_includedSubjects;
  CObjectLinksManyMany m_excludedSubjects;
};

Archive& ReadCompositesList(Archive& ar, CCompositesList& list);
Archive& WriteCompositesList(Archive& ar, const CCompositesList& list);
