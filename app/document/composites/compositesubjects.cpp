/*
 * Works out the set of subjects a composite covers, then derives the two subsets from it.
 * Inclusions are gathered first and exclusions taken away afterwards, so a subject named by both
 * is left out. The working set is a std::set, which drops duplicates and hands the members on in
 * identifier order.
 */
#include "document/composites/compositesubjects.h"

#include <set>

#include "document/thedocumentimpl.h"

CCompositeSubjectSets ResolveCompositeSubjects(CTheDocumentImpl& impl, const CompositeItemLists& items) {
  std::set<CObjectID> members;
  for (const CObjectID& folder : items.IncludedFolders) {
    // An empty folder identifier stands for all the items the document has.
    if (folder.IsEmpty()) {
      for (const CObjectID& subject : impl.GetAllItems()) members.insert(subject);
    } else if (impl.IsValidFolder(folder)) {
      for (const CObjectID& subject : impl.GetFolderItems(folder)) members.insert(subject);
    }
  }
  for (const CObjectID& subject : items.IncludedSubjects)
    if (impl.IsValidItem(subject)) members.insert(subject);
  for (const CObjectID& folder : items.ExcludedFolders)
    for (const CObjectID& subject : impl.GetFolderItems(folder)) members.erase(subject);
  for (const CObjectID& subject : items.ExcludedSubjects) members.erase(subject);

  CCompositeSubjectSets sets;
  // Overrides can name subjects the page does not cover, so each is checked against the finished
  // member set.
  for (const CObjectID& folder : items.FoldersWithoutCopies.Get()) {
    if (!impl.IsValidFolder(folder)) continue;
    for (const CObjectID& subject : impl.GetFolderItems(folder))
      if (members.count(subject)) sets.withoutCopies.Add(subject);
  }
  for (const CObjectID& subject : items.SubjectsWithoutCopies.Get())
    if (members.count(subject)) sets.withoutCopies.Add(subject);
  for (const CObjectID& subject : members) {
    sets.members.Add(subject);
    // Photographed: a match entry of the subject holds an image.
    if (!impl.HasItemFilledMatch(subject)) sets.unavailable.Add(subject);
  }
  return sets;
}
