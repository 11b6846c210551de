/*
 * Answers field requests for one family by trying sources from the most specific to the most
 * general. The family's set, folder and detail records are fetched on the first request and reused
 * after that. A qualifier picks one detail record directly; a plain name runs through the special
 * text fields, the names and keys, and then the detail levels.
 */
#include "pages/infosource/familyinfosource.h"

CFamilyInfoSource::CFamilyInfoSource(CInfoSourceDocument* document, const CObjectID& family,
                                     const CObjectID& image)
    : CRecordInfoSource(document), m_family(family), m_image(image) {}

// Without a document the image stays empty, and LookupField then refuses each request.
CFamilyInfoSource::CFamilyInfoSource(CInfoSourceDocument* document, const CObjectID& family)
    : CFamilyInfoSource(document, family, document ? document->GetFamilyImage(family) : CObjectID()) {}

// The loaded mark is set first, so an invalid family is checked once and not on each request. Its
// folder and detail members then stay as constructed.
void CFamilyInfoSource::Load() {
  m_loaded = true;
  if (!m_document->IsValidFamily(m_family)) return;
  m_set = m_document->GetFamilySet(m_family);
  m_folder = m_document->GetFamilyFolder(m_family);
  m_familyDetails = m_document->GetFamilyDetailPair(m_family);
  if (!m_folder.IsEmpty() && m_document->IsValidFolder(m_folder))
    m_folderDetails = m_document->GetFolderDetailPair(m_folder);
  m_jobDetails = m_document->GetJobDetailPair();
}

// A family without a set or folder gives false here, and LookupField goes on to look for a detail
// field of that name.
bool CFamilyInfoSource::LookupSpecial(LPCWSTR name, VARIANT* value) {
  if (FieldNameEquals(name, u"set"))
    return !m_set.IsEmpty() && StoreIfNotEmpty(value, m_document->GetFamilySetName(m_set));
  if (FieldNameEquals(name, u"folder"))
    return !m_folder.IsEmpty() && StoreIfNotEmpty(value, m_document->GetFolderName(m_folder));
  return LookupImageField(m_image, name, value) ||
         LookupPreOrderField(CTypedObjectID(OBJECT_KIND_FAMILY, m_family), name, value);
}

bool CFamilyInfoSource::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (!m_document || m_family.IsEmpty()) return false;
  if (!m_loaded) Load();
  // A qualified request ends in this block: an unknown qualifier or a field missing from the
  // chosen record is not looked for at the other levels.
  if (qualifier) {
    if (FieldNameEquals(qualifier, u"folder")) return AskPair(m_folderDetails, name, flags, value, mode);
    if (FieldNameEquals(qualifier, u"family")) return AskPair(m_familyDetails, name, flags, value, mode);
    if (FieldNameEquals(qualifier, u"file")) return AskPair(m_jobDetails, name, flags, value, mode);
    return false;
  }
  if (mode == kFieldModeText && LookupSpecial(name, value)) return true;
  // The family's own details may override its name. In other modes than text, a miss falls through
  // to the levels below.
  if (FieldNameEquals(name, u"name") || FieldNameEquals(name, u"family")) {
    if (AskPair(m_familyDetails, name, flags, value, mode)) return true;
    if (mode == kFieldModeText) return StoreText(value, m_document->GetFamilyName(m_family));
  }
  if (mode == kFieldModeText) {
    if (FieldNameEquals(name, u"key") || FieldNameEquals(name, u"familykey"))
      return StoreText(value, m_document->GetFamilyKey(m_family));
    if (FieldNameEquals(name, u"jobkey")) return StoreText(value, m_document->GetJobKey());
  }
  // The first level that answers wins, so the order is the rule of precedence: a field set on the
  // family hides the same field on its folders, the job and the document.
  return AskLevel(m_familyDetails, name, flags, value, mode) ||
         AskFolderWalk(m_folder, name, flags, value, mode) ||
         AskLevel(m_jobDetails, name, flags, value, mode) || AskDocument(name, flags, value, mode);
}
