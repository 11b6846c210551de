// The named fields of one image: number, tag, file names, corrections, folder and name, then the
// detail fields of the image, its folders and the job.
#pragma once

#include "pages/infosource/recordinfosource.h"

class CImageInfoSource : public CRecordInfoSource {
 public:
  CImageInfoSource(CInfoSourceDocument* document, const CObjectID& image);

  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

 private:
  void Load();
  bool LookupSpecial(LPCWSTR name, VARIANT* value);

  CObjectID m_image;
  CObjectID m_folder;
  CInfoDetailsPtr m_imageDetails;
  CInfoDetailsPtr m_folderDetails;
  CInfoDetailsPtr m_jobDetails;
};
