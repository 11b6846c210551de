// The pack page of a single image (a reprint or an image product): the image and its folder as
// the page's objects.
#pragma once

#include "pages/packpagecommon.h"

class CPackPageImage : public CPackPage_ {
 public:
  CPackPageImage(CPackPageDocument* document, const CObjectID& page, int imageSetKind);

  CPageDigest GetDigest() override;
  std::set<int32_t> GetKindSet() override { return {1}; }
  CTypedObjectID GetTypedKey() override;
  CTypedObjectID GetSourceKey() override { return CTypedObjectID(OBJECT_KIND_IMAGE, m_image); }
  CString GetTitle() override;

  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

 private:
  CComPtr<yvoImage::IImage> ElementPicture(const CPackAttributes* attributes, int flags);
};
