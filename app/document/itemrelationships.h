// The subjects' relationships to folders, each with a text.
#pragma once

#include <map>
#include <vector>

#include "core/objectid.h"

class Archive;

class CItemRelationships {
 public:
  // A new pair gets the text (empty when none is given); an existing pair keeps its text unless
  // one is given.
  void Set(const CString& subject, const CString& folder, const CString* text = nullptr);
  bool Exists(const CString& subject, const CString& folder) const;
  const CString& Get(const CString& subject, const CString& folder) const;
  std::vector<CString> GetFolders(const CString& subject) const;
  std::vector<CString> GetSubjects(const CString& folder) const;
  // One entry per relationship.
  std::vector<CString> GetRelatedSubjects() const;
  // The folder's map stays, also when it becomes empty.
  void Remove(const CString& subject, const CString& folder);
  void RemoveFolder(const CString& folder);
  void RemoveSubject(const CString& subject);
  bool IsEmpty() const { return m_byFolder.empty(); }
  void Clear();

  const std::map<CObjectID, std::map<CObjectID, CString>>& GetMap() const { return m_byFolder; }

 private:
  std::map<CObjectID, std::map<CObjectID, CString>> m_byFolder;
  std::multimap<CObjectID, CObjectID> m_bySubject;
};

Archive& ReadItemRelationships(Archive& ar, CItemRelationships& relationships);
Archive& WriteItemRelationships(Archive& ar, const CItemRelationships& relationships);
