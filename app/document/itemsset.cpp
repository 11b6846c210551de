/*
 * Keeps labels findable by subject and by label, and stores a page's whole choice. Reader and
 * writer pass the same fields in the same order: four identifier lists, two identifier sets, the
 * labels and, in version 2, the extra copies. Nothing in the stream names a field, so a change of
 * order has to be made on both sides.
 */
#include "document/itemsset.h"

#include "core/archive.h"

void CItemLabels::SetLabel(const CString& subject, const CString& label) {
  const CObjectID id(subject);
  auto it = m_labels.find(id);
  if (it != m_labels.end()) {
    if (it->second == label) return;
    // The label index goes first, as its entry is looked up by the text that erasing from m_labels
    // destroys.
    EraseEntryOf(m_byLabel, it->second, id);
    m_labels.erase(it);
  }
  // Tested after the old entry is gone, which is how an empty label removes one.
  if (label.IsEmpty()) return;
  m_labels.emplace(id, label);
  m_byLabel.emplace(label, id);
}

CSharedIDSet CItemLabels::FindByLabel(const CString& label) const {
  CSharedIDSet ids;
  auto [first, last] = m_byLabel.equal_range(label);
  for (; first != last; ++first) ids.Add(first->second);
  return ids;
}

namespace {

// Lists and sets of ids share one stored shape; only how a read id is kept differs.
template <class Keep>
void ReadIDs(Archive& ar, int line, Keep keep) {
  // The line is the calling reader's, so the error tells a refused list from a refused set.
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, line);
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CObjectID id;
    ReadObjectID(ar, id);
    keep(id);
  }
}

void ReadIDList(Archive& ar, std::vector<CObjectID>& ids) {
  ReadIDs(ar, __LINE__, [&](const CObjectID& id) { ids.push_back(id); });
}

void ReadIDSet(Archive& ar, CSharedIDSet& ids) {
  ReadIDs(ar, __LINE__, [&](const CObjectID& id) { ids.Add(id); });
}

template <class Ids>
void WriteIDs(Archive& ar, const Ids& ids) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(ids.size()));
  for (const CObjectID& id : ids) WriteObjectID(ar, id);
}

}  // namespace

Archive& ReadItemsSet(Archive& ar, CItemsSet& set) {
  const WORD word = ar.ReadSchema();
  const int major = HIBYTE(word);
  if (major != 1 && major != 2) throw Archive::BadSchema(__FILE__, __LINE__);
  // Overwritten, while the lists and sets below are added to. The word 0x0210 is version 2 with
  // this bit set.
  set.CopiesFromOrder = (word & 0x0010) != 0;
  ReadIDList(ar, set.IncludedFolders);
  ReadIDList(ar, set.IncludedSubjects);
  ReadIDList(ar, set.ExcludedFolders);
  ReadIDList(ar, set.ExcludedSubjects);
  ReadIDSet(ar, set.FoldersWithoutCopies);
  ReadIDSet(ar, set.SubjectsWithoutCopies);
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  LONG labels = 0;
  ar.ReadDword(labels);
  for (LONG i = 0; i < labels; ++i) {
    CObjectID subject;
    CString label;
    ReadObjectID(ar, subject);
    ar.ReadString(label);
    // Going through SetLabel fills both maps; a subject that occurs twice keeps its later label.
    set.Labels.SetLabel(subject, label);
  }
  // A version 1 set leaves ExtraCopies as the caller had it, 0 in a new set.
  if (major == 2) {
    SHORT extra = 0;
    ar.ReadWord(extra);
    set.ExtraCopies = extra;
  }
  return ar;
}

Archive& WriteItemsSet(Archive& ar, const CItemsSet& set) {
  // Version 2 is chosen by the same test that writes the number at the end; if the two differed,
  // the reader would lose its place in the stream.
  ar.WriteSchema(WORD((set.ExtraCopies != 0 ? 0x0200 : 0x0100) | (set.CopiesFromOrder ? 0x0010 : 0)));
  WriteIDs(ar, set.IncludedFolders);
  WriteIDs(ar, set.IncludedSubjects);
  WriteIDs(ar, set.ExcludedFolders);
  WriteIDs(ar, set.ExcludedSubjects);
  WriteIDs(ar, set.FoldersWithoutCopies.Get());
  WriteIDs(ar, set.SubjectsWithoutCopies.Get());
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(set.Labels.GetMap().size()));
  for (const auto& [subject, label] : set.Labels.GetMap()) {
    WriteObjectID(ar, subject);
    ar.WriteString(label);
  }
  // A negative number survives the trip: -1 is written as 0xFFFF and read back through a SHORT as
  // -1.
  if (set.ExtraCopies != 0) ar.WriteWord(WORD(set.ExtraCopies));
  return ar;
}
