/*
 * Each pair of subject and folder is held twice: in a map by folder, which also holds the pair's
 * text, and in an index from subject to folder. Set, Remove and Clear change both sides together,
 * and removing a whole folder or subject goes through Remove, so the two sides agree. The stored
 * form is the folder map alone; the reader enters its pairs through Set, which rebuilds the
 * subject index.
 */
#include "document/itemrelationships.h"

#include "core/archive.h"
#include "document/recordlist.h"

void CItemRelationships::Set(const CString& subject, const CString& folder, const CString* text) {
  auto& subjects = m_byFolder[CObjectID(folder)];
  auto it = subjects.find(CObjectID(subject));
  if (it != subjects.end()) {
    if (text) it->second = *text;
    // Returning here keeps a pair that is set again from getting a second entry in the subject
    // index, which as a multimap would accept it.
    return;
  }
  subjects.emplace(CObjectID(subject), text ? *text : CString());
  m_bySubject.emplace(CObjectID(subject), CObjectID(folder));
}

bool CItemRelationships::Exists(const CString& subject, const CString& folder) const {
  auto f = m_byFolder.find(CObjectID(folder));
  return f != m_byFolder.end() && f->second.count(CObjectID(subject)) != 0;
}

// The reference points into the folder map: it lasts until the pair is removed or the map cleared,
// and a later Set with a text changes what it reads. An unknown folder and an unknown subject fail
// alike.
const CString& CItemRelationships::Get(const CString& subject, const CString& folder) const {
  auto f = m_byFolder.find(CObjectID(folder));
  if (f == m_byFolder.end()) throw LIST_ERROR(E_INVALIDARG);
  auto s = f->second.find(CObjectID(subject));
  if (s == f->second.end()) throw LIST_ERROR(E_INVALIDARG);
  return s->second;
}

std::vector<CString> CItemRelationships::GetFolders(const CString& subject) const {
  std::vector<CString> folders;
  // Entries under one subject keep the order they were added in, so the folders come in the order
  // their pairs were first set.
  auto [first, last] = m_bySubject.equal_range(CObjectID(subject));
  for (; first != last; ++first) folders.push_back(first->second);
  return folders;
}

std::vector<CString> CItemRelationships::GetSubjects(const CString& folder) const {
  std::vector<CString> subjects;
  auto f = m_byFolder.find(CObjectID(folder));
  if (f != m_byFolder.end())
    for (const auto& entry : f->second) subjects.push_back(entry.first);
  return subjects;
}

std::vector<CString> CItemRelationships::GetRelatedSubjects() const {
  std::vector<CString> subjects;
  // A subject related to three folders appears three times in a row.
  for (const auto& entry : m_bySubject) subjects.push_back(entry.first);
  return subjects;
}

void CItemRelationships::Remove(const CString& subject, const CString& folder) {
  auto f = m_byFolder.find(CObjectID(folder));
  if (f != m_byFolder.end()) f->second.erase(CObjectID(subject));
  EraseEntryOf(m_bySubject, CObjectID(subject), CObjectID(folder));
}

void CItemRelationships::RemoveFolder(const CString& folder) {
  // GetSubjects returns a copy, so Remove can erase from the folder's map while the loop runs.
  for (const CString& subject : GetSubjects(folder)) Remove(subject, folder);
}

void CItemRelationships::RemoveSubject(const CString& subject) {
  for (const CString& folder : GetFolders(subject)) Remove(subject, folder);
}

void CItemRelationships::Clear() {
  m_byFolder.clear();
  m_bySubject.clear();
}

Archive& ReadItemRelationships(Archive& ar, CItemRelationships& relationships) {
  // Done before the word is checked, so a refused stream leaves the relationships empty; a failure
  // further on leaves the pairs read so far.
  relationships.Clear();
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  LONG folders = 0;
  ar.ReadDword(folders);
  for (LONG f = 0; f < folders; ++f) {
    CObjectID folder;
    ReadObjectID(ar, folder);
    LONG entries = 0;
    ar.ReadDword(entries);
    for (LONG e = 0; e < entries; ++e) {
      CObjectID subject;
      CString text;
      ReadObjectID(ar, subject);
      ar.ReadString(text);
      // With the text given, a pair that occurs twice in the stream ends with the later text. A
      // folder stored with no entries never gets here and so is not entered.
      relationships.Set(subject, folder, &text);
    }
  }
  return ar;
}

Archive& WriteItemRelationships(Archive& ar, const CItemRelationships& relationships) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(relationships.GetMap().size()));
  for (const auto& [folder, subjects] : relationships.GetMap()) {
    WriteObjectID(ar, folder);
    ar.WriteDword(DWORD(subjects.size()));
    for (const auto& [subject, text] : subjects) {
      WriteObjectID(ar, subject);
      ar.WriteString(text);
    }
  }
  return ar;
}
