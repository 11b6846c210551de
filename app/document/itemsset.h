// A composite page's choice of folders and subjects, with labels and copy settings.
#pragma once

#include <map>
#include <vector>

#include "document/recordlist.h"
#include "document/sharedidset.h"

class CItemLabels {
 public:
  // An empty label removes the subject's entry.
  void SetLabel(const CString& subject, const CString& label);
  // Case ignored.
  CSharedIDSet FindByLabel(const CString& label) const;

  const std::map<CObjectID, CString>& GetMap() const { return m_labels; }

 private:
  std::map<CObjectID, CString> m_labels;
  std::multimap<CString, CObjectID, NoCaseLess> m_byLabel;
};

struct CItemsSet {
  // An empty identifier stands for all folders or all subjects.
  std::vector<CObjectID> IncludedFolders;
  std::vector<CObjectID> IncludedSubjects;
  std::vector<CObjectID> ExcludedFolders;
  std::vector<CObjectID> ExcludedSubjects;
  CSharedIDSet FoldersWithoutCopies;
  CSharedIDSet SubjectsWithoutCopies;
  CItemLabels Labels;
  bool CopiesFromOrder = false;
  int16_t ExtraCopies = 0;
};

// The reader adds to the set it is given.
Archive& ReadItemsSet(Archive& ar, CItemsSet& set);
Archive& WriteItemsSet(Archive& ar, const CItemsSet& set);
