// The pack pages of a subject, a family and a folder: the page's pictures chosen by poses,
// views and fills for the layout's image elements, item designs rendered into elements, the
// owner's images by name, and the text answers of the owner's record and of other records a
// field names. The kinds differ in the poses and images each fill reaches.
#pragma once

#include <map>
#include <memory>

#include "pages/packpagecommon.h"

class CPackPageObject : public CPackPage_ {
 public:
  CPackPageObject(CPackPageDocument* document, const CObjectID& page, int imageSetKind);
  ~CPackPageObject() override;

  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

  // The image found for a pose of an owner kind, cached also when empty.
  CObjectID GetPoseImage(int32_t fillKind, const CString& pose);
  size_t GetPoseLookups() const { return m_poseLookups; }

 protected:
  // The owner kind whose poses and images a fill value uses.
  virtual int32_t FillKindOf(LONG fill) = 0;
  // The image of a pose of the fill kind, asked of the document.
  virtual CObjectID FindPoseImage(int32_t fillKind, const CString& pose) = 0;
  // Fills that show the owner's images: true when the fill is one; image gets what it shows.
  // A matched pose shows the image found for it, so "*" and the owner poses keep their meaning.
  virtual bool OwnerFillImage(LONG fill, const CString& matched, const CString& matchedImage, bool posesGiven,
                              CString& image) = 0;
  // Names with a picture of their own ("folder", "family"): true when the name is one.
  virtual bool NamedOwnerImage(LPCWSTR name, CObjectID& image) = 0;
  // Family and folder pages render the plate's design for keyed elements.
  virtual bool KeyedFillsUseLayoutItem() const { return false; }
  // The record source of the owner shown with one of its images.
  virtual std::shared_ptr<CInfoSource> MakeImageSource(const CObjectID& image) = 0;
  // Another record a field names; false when the kind reads no other records.
  virtual bool LookupOtherRecord(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
    (void)qualifier, (void)name, (void)flags, (void)value, (void)mode;
    return false;
  }
  // The engine picture of another record's image for an object request.
  bool AnswerOtherImage(const CObjectID& image, int flags, VARIANT* value);

  RenderState& CurrentState();
  CComPtr<yvoImage::IImage> LayoutFill(const CPackAttributes* attributes, int flags);
  // An item design rendered with this page as its source; null when the set lacks it or it is
  // being rendered already.
  CComPtr<yvoImage::IImage> RenderDesign(RenderState& state, CString name, int flags, bool landscape,
                                         const CString& cacheKey);

  std::map<CString, std::shared_ptr<CInfoSource>> m_imageSources;
  std::map<int32_t, std::map<CString, CObjectID>> m_poseImages;
  size_t m_poseLookups = 0;
};
