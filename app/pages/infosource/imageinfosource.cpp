/*
 * Answers the named fields of one image, loading its related details on the first lookup.
 * LookupField runs from computed texts, through the formatted name, to the detail fields of the
 * image, its folders, the job and the document. The first true answer ends the search, so the
 * order of the steps decides which source wins.
 */
#include "pages/infosource/imageinfosource.h"

CImageInfoSource::CImageInfoSource(CInfoSourceDocument* document, const CObjectID& image)
    : CRecordInfoSource(document), m_image(image) {}

void CImageInfoSource::Load() {
  // Set before the validity check, so an invalid image is tested only once; its detail pointers
  // then stay null.
  m_loaded = true;
  if (!m_document->IsValidImage(m_image)) return;
  m_folder = m_document->GetImageFolder(m_image);
  m_imageDetails = m_document->GetImageDetailPair(m_image);
  if (!m_folder.IsEmpty() && m_document->IsValidFolder(m_folder))
    m_folderDetails = m_document->GetFolderDetailPair(m_folder);
  m_jobDetails = m_document->GetJobDetailPair();
}

bool CImageInfoSource::LookupSpecial(LPCWSTR name, VARIANT* value) {
  // The short names are the image page's own spellings of the shared image fields.
  static constexpr const char16_t* kAliases[][2] = {{u"no", u"imageno"},
                                                    {u"tag", u"imagetag"},
                                                    {u"filename", u"imagefilename"},
                                                    {u"pathfilename", u"imagepathfilename"}};
  // Either spelling asks for the long one: "tag" and "imagetag" both look up "imagetag". A match
  // returns at once, even with false.
  for (const auto& alias : kAliases) {
    if (FieldNameEquals(name, alias[0]) || FieldNameEquals(name, alias[1]))
      return LookupImageField(m_image, alias[1], value);
  }
  if (FieldNameEquals(name, u"corrections") || FieldNameEquals(name, u"imagecorrections"))
    return StoreIfNotEmpty(value, FormatCorrectionsText(m_document->GetImageCorrections(m_image)));
  // With an empty folder id this falls through to false, and LookupField goes on to detail fields
  // called "folder".
  if (FieldNameEquals(name, u"folder") && !m_folder.IsEmpty())
    return StoreIfNotEmpty(value, m_document->GetFolderName(m_folder));
  return false;
}

bool CImageInfoSource::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (!m_document) return false;
  if (!m_loaded) Load();
  // A qualifier settles the question: "folder" asks the folder's own pair without walking further,
  // and other qualifiers get false.
  if (qualifier) {
    if (FieldNameEquals(qualifier, u"folder")) return AskPair(m_folderDetails, name, flags, value, mode);
    return false;
  }
  if (mode == kFieldModeText && !m_image.IsEmpty() && LookupSpecial(name, value)) return true;
  if (FieldNameEquals(name, u"name")) {
    if (AskPair(m_imageDetails, name, flags, value, mode)) return true;
    if (mode == kFieldModeText) {
      CString text;
      if (m_imageDetails) {
        text = m_document->FormatDisplayName(*m_imageDetails);
        if (!text.IsEmpty()) text += u" ";
        text += m_document->FormatAlternateName(*m_imageDetails);
      }
      return StoreText(value, text);
    }
  }
  return AskLevel(m_imageDetails, name, flags, value, mode) ||
         AskFolderWalk(m_folder, name, flags, value, mode) ||
         AskLevel(m_jobDetails, name, flags, value, mode) || AskDocument(name, flags, value, mode);
}
