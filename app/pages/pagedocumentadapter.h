// The open job as pages read it: the document's answers behind the pages' document seam.
#pragma once

#include "pages/pagedocument.h"

class CTheDocument;

class CPageDocumentAdapter final : public CPageDocument {
 public:
  // The one adapter of a document. Final pictures are shared per adapter, so every page and
  // mode scope of the job must get the same one; it lives as long as the program.
  static CPageDocumentAdapter& Of(CTheDocument& document);

  explicit CPageDocumentAdapter(CTheDocument& document) : m_document(document) {}
  CTheDocument& GetTheDocument() const { return m_document; }

  bool IsValidImage(const CString& image) override;
  CString GetImageName(const CString& image) override;
  int32_t GetImageType(const CString& image) override;
  int32_t GetImageMatchKind(const CString& image) override;
  bool IsImageReference(const CString& image) override;
  CString GetImageReference(const CString& image) override;
  CComPtr<yvoImage::IRaster> OpenImage(const CString& image) override;
  CComPtr<yvoImage::IRaster> GetImageRendition(const CString& image, int code) override;
  CComPtr<yvoImage::IRaster> GetCachedImageRendition(const CString& image, int code) override;
  CComPtr<yvoImage::IRaster> GetProcessedImage(const CString& image) override;
  CComPtr<IUnknown> GetImageMask(const CString& image, bool final) override;
  CString GetImageBackground(const CString& image) override;
  CCropScale GetImageCropScale(const CString& image, const CString& view) override;
  CPageImageRecord GetImageRecord(const CString& image) override;
  int32_t GetImageRecordValue(const CString& image) override;
  CColorCorrect GetImageCorrections(const CString& image) override;
  CPageChromaKey GetImageChromaKey(const CString& image) override;

  CComPtr<IUnknown> GetBackgroundImage(const CString& background, int code) override;
  CComPtr<IUnknown> GetBackgroundBitmap(const CString& background, OnError& onError) override;

  bool IsValidFolder(const CString& folder) override;
  CString GetFolderName(const CString& folder) override;
  bool IsValidItem(const CString& subject) override;
  const CDetailFields& GetFolderFieldSet() override;
  const CDetailFields& GetSubjectFieldSet() override;
  const CDetailFields& GetImageFieldSet() override;
  CDetailValues GetFolderDetails(const CString& folder) override;
  CDetailValues GetItemDetails(const CString& subject) override;
  CDetailValues GetImageDetails(const CString& image) override;

  CDesignSets* GetDesignSets() override;
  // By the job's colour settings of each image type.
  std::unique_ptr<IcmSourceSpace> MakeImageSourceSpace() override;

 private:
  CTheDocument& m_document;
};
