// The named fields of one subject: its folder and family names, its image and pre-order fields,
// name, keys and height, then the detail fields of the subject, its folders, its family and the job.
#pragma once

#include "pages/infosource/recordinfosource.h"

class CItemInfoSource : public CRecordInfoSource {
 public:
  // The subject's image is the one the document picks from its matched images.
  CItemInfoSource(CInfoSourceDocument* document, const CObjectID& subject);
  CItemInfoSource(CInfoSourceDocument* document, const CObjectID& subject, const CObjectID& image);

  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

 private:
  void Load();
  bool LookupSpecial(LPCWSTR name, VARIANT* value);
  bool LookupKey(LPCWSTR name, VARIANT* value);

  CObjectID m_subject;
  CObjectID m_image;
  CObjectID m_folder;
  CObjectID m_family;
  CInfoDetailsPtr m_subjectDetails;
  CInfoDetailsPtr m_folderDetails;
  CInfoDetailsPtr m_familyDetails;
  CInfoDetailsPtr m_jobDetails;
};
