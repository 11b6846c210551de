// The page of one image product: the image by itself on a frame of its own size, without a
// layout design.
#pragma once

#include <map>

#include "pages/page.h"

class CImagePage : public CPage {
 public:
  // pageSize: the side of the square the picture is fitted into, in inches; 0 keeps the
  // 1 by 1 frame of unit kind 2.
  CImagePage(CPageDocument* document, const CString& image, const CString& background,
             const CTypedObjectID& owner, const CString& title, double pageSize);

  CTypedObjectID GetTypedKey() override { return m_owner; }
  CTypedObjectID GetSourceKey() override { return CTypedObjectID(OBJECT_KIND_IMAGE, m_image); }
  CString GetTitle() override { return m_title; }
  CPageDesignInfo GetDesignInfo() override { return m_frame; }
  CComPtr<yvoImage::IImage> GetImage(int kind) override;

 private:
  struct PictureRecord {
    bool failed = false;
    CComPtr<yvoImage::IImage> pageImage;
  };

  CObjectID m_image;
  CString m_background;
  CPageDesignInfo m_frame{yvoImage::Relative, 1.0, 1.0, 0.0};
  CTypedObjectID m_owner;
  CString m_title;
  std::map<int32_t, PictureRecord> m_pictures;
};

// A picture's frame expressed in a parent frame's units: relative sizes scale with the parent,
// physical ones convert, pixel sizes fit the parent keeping their aspect.
yvoImage::ImageSize ImagePageToParentUnits(const yvoImage::ImageSize& child,
                                           const yvoImage::TYvoFrame<>& parent);
