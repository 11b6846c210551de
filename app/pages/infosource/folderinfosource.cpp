/*
 * Answers field requests for one folder, fetching the folder and job details on the first request.
 * Plain names meet the image, pre-order and count fields first, in text mode only, then the
 * folder's name and key, and finally the detail levels. The first source that answers ends the
 * search.
 */
#include "pages/infosource/folderinfosource.h"

namespace {

CString Count(size_t count) {
  CString text;
  text.Format(u"%d", int(count));
  return text;
}

}  // namespace

// The document chooses the image here; without a document it stays empty and LookupField answers
// nothing.
CFolderInfoSource::CFolderInfoSource(CInfoSourceDocument* document, const CObjectID& folder)
    : CRecordInfoSource(document), m_folder(folder) {
  if (m_document) m_image = m_document->GetFolderImage(m_folder);
}

CFolderInfoSource::CFolderInfoSource(CInfoSourceDocument* document, const CObjectID& folder, const CObjectID& image)
    : CRecordInfoSource(document), m_folder(folder), m_image(image) {}

void CFolderInfoSource::Load() {
  m_loaded = true;
  m_folderDetails = m_document->GetFolderDetailPair(m_folder);
  m_jobDetails = m_document->GetJobDetailPair();
}

// Image and pre-order fields come before the counts, so one of them would win over a count of the
// same name.
bool CFolderInfoSource::LookupSpecial(LPCWSTR name, VARIANT* value) {
  if (LookupImageField(m_image, name, value)) return true;
  if (LookupPreOrderField(CTypedObjectID(OBJECT_KIND_FOLDER, m_folder), name, value)) return true;
  // The plain counts include linked entries, while the home counts ask for the folder's own list.
  // Each is taken anew from the document, so it follows changes made after Load.
  if (FieldNameEquals(name, u"subjectscount"))
    return StoreText(value, Count(m_document->GetFolderItems(m_folder).size()));
  if (FieldNameEquals(name, u"homesubjectscount"))
    return StoreText(value, Count(m_document->GetItemsInFolder(m_folder).size()));
  // Counted like subjectscount: home and linked families, each once.
  if (FieldNameEquals(name, u"familiescount"))
    return StoreText(value, Count(m_document->GetFolderFamilies(m_folder).size()));
  if (FieldNameEquals(name, u"homefamiliescount"))
    return StoreText(value, Count(m_document->GetFamiliesInFolder(m_folder).size()));
  return false;
}

bool CFolderInfoSource::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (!m_document) return false;
  if (!m_loaded) Load();
  // The job's details, under "file", are the one record that can be named directly; another
  // qualifier gives false without a further search.
  if (qualifier) {
    if (FieldNameEquals(qualifier, u"file")) return AskPair(m_jobDetails, name, flags, value, mode);
    return false;
  }
  if (mode == kFieldModeText && LookupSpecial(name, value)) return true;
  // An empty folder is answered with empty text, which keeps the request from reaching a "folder"
  // field at the levels below.
  if (FieldNameEquals(name, u"folder"))
    return StoreText(value, m_folder.IsEmpty() ? CString() : m_document->GetFolderName(m_folder));
  if (FieldNameEquals(name, u"key") || FieldNameEquals(name, u"folderkey"))
    return StoreText(value, m_document->GetFolderKey(m_folder));
  return AskLevel(m_folderDetails, name, flags, value, mode) ||
         AskFolderWalk(m_folder, name, flags, value, mode) ||
         AskLevel(m_jobDetails, name, flags, value, mode) || AskDocument(name, flags, value, mode);
}
