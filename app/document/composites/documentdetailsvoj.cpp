// Details of a job file: the field definitions and tag settings with their identifiers
// completed, the job's own values and tags, the reset to an empty job, and the clean-up of links
// to subjects and families the job no longer holds.
#include <set>

#include "com/comdef.h"
#include "core/stringutils.h"
#include "document/documentvoj.h"

namespace {

[[noreturn]] void DetailsTopicMissing() { _com_issue_error(E_NOTIMPL); }

// A tag that the tab-separated reader would split or unquote goes in quotes, inner quotes doubled.
CString DetailsQuotedTag(const CString& tag) {
  if (tag.Find(u'\t') < 0 && (tag.IsEmpty() || tag[0] != u'"')) return tag;
  CString quoted = tag;
  quoted.Replace(u"\"", u"\"\"");
  return u"\"" + quoted + u"\"";
}

}  // namespace

void CTheDocumentImpl::SetJobDetails(const CDetailValues&) { DetailsTopicMissing(); }
void CTheDocumentImpl::SetJobExtra(const CString&, const VARIANT&) { DetailsTopicMissing(); }
CTagSet CTheDocumentImpl::GetJobTags() { DetailsTopicMissing(); }
void CTheDocumentImpl::SetJobTags(const CTagSet&) { DetailsTopicMissing(); }

CDetailFields CTheDocumentVOJ::CompleteFieldIdentifiers(const CDetailFields& fields) {
  CDetailFields completed;
  for (int i = 0; i < fields.GetCount(); ++i) {
    CDetailField field = fields.GetAt(i);
    if (field.ID.IsEmpty()) field.ID = CObjectID(CString(NewFormattedGID()));
    completed.Add(field);
  }
  return completed;
}

void CTheDocumentVOJ::SetDetailsSettings(const CDetailsSettings& settings) {
  details = settings;
  for (int set : {CDetailsSettings::FIELDS_JOB, CDetailsSettings::FIELDS_FOLDERS, CDetailsSettings::FIELDS_SUBJECTS,
                  CDetailsSettings::FIELDS_FAMILIES, CDetailsSettings::FIELDS_IMAGES})
    details.fields[set] = CompleteFieldIdentifiers(details.fields[set]);
}

void CTheDocumentVOJ::SetJobDetails(const CDetailValues& values) {
  jobDetailValues = values;
  SetModified();
}

void CTheDocumentVOJ::SetJobExtra(const CString& field, const VARIANT& value) {
  if (_variant_t(jobDetailValues.GetValue(field)) == value) return;
  jobDetailValues.SetValue(field, value);
  SetModified();
}

CTagSet CTheDocumentVOJ::GetJobTags() {
  CTagSet tags;
  CString rest = jobTags;
  while (!rest.IsEmpty()) tags.insert(TakeDelimitedField(rest, u'\t'));
  return tags;
}

void CTheDocumentVOJ::SetJobTags(const CTagSet& tags) {
  CString text;
  for (const CString& tag : tags) {
    if (tag.IsEmpty()) continue;
    if (!text.IsEmpty()) text += u'\t';
    text += DetailsQuotedTag(tag);
  }
  jobTags = text;
  SetModified();
}

void CTheDocumentVOJ::ResetDetails() {
  details = CDetailsSettings();
  jobDetailValues.Clear();
  jobDetails.Clear();
  jobTags.Empty();
  folders.Clear();
  subjects.Clear();
  familySets.Clear();
  families.Clear();
  folderParent.RemoveAll();
  imageFolder.RemoveAll();
  folderImage.RemoveAll();
  subjectFolders.RemoveAll();
  subjectHome.RemoveAll();
  subjectRelationships.Clear();
  familyFolder.RemoveAll();
  familyFolders.RemoveAll();
  familyHome.RemoveAll();
  familySubjects.RemoveAll();
  subjectAttributes.Clear();
  groupFolder.RemoveAll();
  compositeLinks.RemoveAll();
  InvalidateItemCaches();
  familyUniqueIds.clear();
  familyUniqueIdsStale = true;
  matchTable.Clear();
  matchTable.RebuildNumberIndex();
}

void CTheDocumentVOJ::DropSubjectLinks(const CIdList& subjects) {
  const CIdList walked = subjects;
  // The links tables hand their subjects over in identifier order: one walk finds them all.
  const std::vector<char> valid = this->subjects.ExistAll(walked);
  for (size_t i = 0; i < walked.size(); ++i) {
    if (valid[i]) continue;
    const CObjectID& subject = walked[i];
    subjectFolders.Remove(subject);
    subjectHome.RemoveKey(subject);
    subjectRelationships.RemoveSubject(subject);
  }
}

void CTheDocumentVOJ::DropFamilyLinks(const CIdList& families) {
  const CIdList walked = families;
  for (const CObjectID& family : walked) {
    if (IsValidFamily(family)) continue;
    familyFolders.Remove(family);
    familyHome.RemoveKey(family);
  }
}
