// The named fields of one folder: name, keys, counts of its subjects and families, the fields of
// its image and pre-orders, then the detail fields of the folder, the folders above it and the job.
#pragma once

#include "pages/infosource/recordinfosource.h"

class CFolderInfoSource : public CRecordInfoSource {
 public:
  CFolderInfoSource(CInfoSourceDocument* document, const CObjectID& folder);
  // The folder shown with one of its images, taken as given.
  CFolderInfoSource(CInfoSourceDocument* document, const CObjectID& folder, const CObjectID& image);

  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

 private:
  void Load();
  bool LookupSpecial(LPCWSTR name, VARIANT* value);

  CObjectID m_folder;
  CObjectID m_image;
  CInfoDetailsPtr m_folderDetails;
  CInfoDetailsPtr m_jobDetails;
};
