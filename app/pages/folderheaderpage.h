// The page printed before or after the pages of one folder: a folder-header design filled with
// the folder's fields.
#pragma once

#include <memory>

#include "pages/grouppagedocument.h"
#include "pages/page.h"

class CFolderInfoSource;

class CFolderHeaderPage : public CPage {
 public:
  CFolderHeaderPage(CGroupPageDocument* document, const CString& folder, const CString& designKey);
  ~CFolderHeaderPage() override;

  CString GetTitle() override;
  CPageDesignInfo GetDesignInfo() override;
  CComPtr<yvoImage::IImage> GetImage(int kind) override;
  CDesignOptions GetDesignOptions() override;

  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

 private:
  CGroupPageDocument* m_groupDocument;
  CString m_designKey;
  CString m_folder;
  CComPtr<yvoImage::IImage> m_images[3];
  std::unique_ptr<CFolderInfoSource> m_folderSource;
};
