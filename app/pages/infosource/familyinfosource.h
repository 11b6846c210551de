// The named fields of one family: set, folder, image and pre-order fields, name and keys, then the
// detail fields of the family, its folders and the job.
#pragma once

#include "pages/infosource/recordinfosource.h"

class CFamilyInfoSource : public CRecordInfoSource {
 public:
  // The family's image is the one the document picks from its matched images.
  CFamilyInfoSource(CInfoSourceDocument* document, const CObjectID& family);
  CFamilyInfoSource(CInfoSourceDocument* document, const CObjectID& family, const CObjectID& image);

  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

 private:
  void Load();
  bool LookupSpecial(LPCWSTR name, VARIANT* value);

  CObjectID m_family;
  CObjectID m_image;
  CObjectID m_set;
  CObjectID m_folder;
  CInfoDetailsPtr m_familyDetails;
  CInfoDetailsPtr m_folderDetails;
  CInfoDetailsPtr m_jobDetails;
};
