// A subject strip: a strip design whose picture frames all show one subject's picture and whose
// texts carry the subject's fields, its picture's number, tag, file name and corrections.
#pragma once

#include <memory>

#include "pages/grouppagedocument.h"
#include "pages/page.h"

class CItemInfoSource;

class CSubjectStripPage : public CPage {
 public:
  CSubjectStripPage(CGroupPageDocument* document, const CString& subject, const CString& designKey);
  ~CSubjectStripPage() override;

  CString GetTitle() override;
  CString GetImageNumberText() override;
  CString GetImageTagText() override;
  CString GetCorrectionsText() override;
  CPageDesignInfo GetDesignInfo() override;
  CComPtr<yvoImage::IImage> GetImage(int kind) override;
  CDesignOptions GetDesignOptions() override;

  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

 private:
  // The subject's picture prepared for an image kind; null without one. landscape is set from
  // the picture's proportions.
  CComPtr<yvoImage::IImage> MakeHolder(const CString& image, int kind, bool& landscape);
  bool IsLandscape();
  bool LookupSubjectByText(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode,
                           bool& handled);
  bool LookupImageField(LPCWSTR name, VARIANT* value, int mode);

  CGroupPageDocument* m_groupDocument;
  CString m_designKey;
  CString m_subject;
  CString m_folder;
  CString m_image;
  CComPtr<yvoImage::IImage> m_designs[3];
  std::unique_ptr<CItemInfoSource> m_subjectSource;
};
