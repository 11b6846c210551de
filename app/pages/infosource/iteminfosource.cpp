/*
 * Answers the fields of one subject by way of the records around it. The first lookup loads the
 * folder, family and detail pairs, and later ones reuse them. A qualifier confines the question to
 * the folder, family or job; without one, LookupField tries computed texts, the name, then keys
 * and height, and last the detail levels from the subject out to the document.
 */
#include "pages/infosource/iteminfosource.h"

#include "pages/infosource/familyinfosource.h"
#include "pages/infosource/folderinfosource.h"

CItemInfoSource::CItemInfoSource(CInfoSourceDocument* document, const CObjectID& subject,
                                 const CObjectID& image)
    : CRecordInfoSource(document), m_subject(subject), m_image(image) {}

// The argument is worked out before the base class exists, so it uses and null-checks the document
// parameter, not m_document.
CItemInfoSource::CItemInfoSource(CInfoSourceDocument* document, const CObjectID& subject)
    : CItemInfoSource(document, subject, document ? document->GetItemImage(subject) : CObjectID()) {}

void CItemInfoSource::Load() {
  m_loaded = true;
  if (!m_document->IsValidItem(m_subject)) return;
  m_folder = m_document->GetItemFolder(m_subject);
  m_family = m_document->GetItemFamily(m_subject);
  m_subjectDetails = m_document->GetItemDetailPair(m_subject);
  // The ids are kept even when the record is not valid; only its details stay null, and the detail
  // levels then have no pair to ask for it.
  if (!m_folder.IsEmpty() && m_document->IsValidFolder(m_folder))
    m_folderDetails = m_document->GetFolderDetailPair(m_folder);
  if (!m_family.IsEmpty() && m_document->IsValidFamily(m_family))
    m_familyDetails = m_document->GetFamilyDetailPair(m_family);
  m_jobDetails = m_document->GetJobDetailPair();
}

bool CItemInfoSource::LookupSpecial(LPCWSTR name, VARIANT* value) {
  // "folder" and "family" end here without trying image or pre-order fields. False lets
  // LookupField continue to a detail field of the same name.
  if (FieldNameEquals(name, u"folder"))
    return !m_folder.IsEmpty() && StoreIfNotEmpty(value, m_document->GetFolderName(m_folder));
  if (FieldNameEquals(name, u"family"))
    return !m_family.IsEmpty() && StoreIfNotEmpty(value, m_document->GetFamilyName(m_family));
  return LookupImageField(m_image, name, value) ||
         LookupPreOrderField(CTypedObjectID(OBJECT_KIND_SUBJECT, m_subject), name, value);
}

// LookupField asks this before the detail levels, so these names take precedence over detail
// fields called the same, but only in text mode.
bool CItemInfoSource::LookupKey(LPCWSTR name, VARIANT* value) {
  if (FieldNameEquals(name, u"key")) return StoreText(value, m_document->GetItemKey(m_subject));
  if (FieldNameEquals(name, u"folderkey")) return StoreText(value, m_document->GetFolderKey(m_folder));
  if (FieldNameEquals(name, u"familykey")) return StoreText(value, m_document->GetFamilyKey(m_family));
  if (FieldNameEquals(name, u"jobkey")) return StoreText(value, m_document->GetJobKey());
  if (FieldNameEquals(name, u"height")) return StoreText(value, m_document->GetItemHeight(m_subject));
  return false;
}

bool CItemInfoSource::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (!m_document || m_subject.IsEmpty()) return false;
  if (!m_loaded) Load();
  if (qualifier) {
    if (FieldNameEquals(qualifier, u"folder")) {
      // The stored pair goes first. The temporary folder source then gets the bare name, so
      // "folder:x" is asked as "x" of that folder; the family branch works alike.
      if (AskPair(m_folderDetails, name, flags, value, mode)) return true;
      return !m_folder.IsEmpty() &&
             CFolderInfoSource(m_document, m_folder).LookupField(nullptr, name, flags, value, mode);
    }
    if (FieldNameEquals(qualifier, u"family")) {
      if (AskPair(m_familyDetails, name, flags, value, mode)) return true;
      return !m_family.IsEmpty() &&
             CFamilyInfoSource(m_document, m_family).LookupField(nullptr, name, flags, value, mode);
    }
    if (FieldNameEquals(qualifier, u"file")) return AskPair(m_jobDetails, name, flags, value, mode);
    return false;
  }
  if (mode == kFieldModeText && LookupSpecial(name, value)) return true;
  if (FieldNameEquals(name, u"name")) {
    if (AskPair(m_subjectDetails, name, flags, value, mode)) return true;
    if (mode == kFieldModeText) {
      // Used when the details have no "name": the display name and the alternate name are joined
      // by a blank, which is left out if the display name is empty.
      CString text = m_document->GetItemDisplayName(m_subject);
      if (!text.IsEmpty()) text += u" ";
      return StoreText(value, text + m_document->GetItemAlternateName(m_subject));
    }
  }
  if (mode == kFieldModeText && LookupKey(name, value)) return true;
  return AskLevel(m_subjectDetails, name, flags, value, mode) ||
         AskFolderWalk(m_folder, name, flags, value, mode) ||
         AskLevel(m_familyDetails, name, flags, value, mode) ||
         AskLevel(m_jobDetails, name, flags, value, mode) || AskDocument(name, flags, value, mode);
}
