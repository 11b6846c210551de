// The named fields of one item of a processed order; names it does not know go to the record the
// item is for and then to its order.
#pragma once

#include <memory>

#include "pages/infosource/familyinfosource.h"
#include "pages/infosource/folderinfosource.h"
#include "pages/infosource/iteminfosource.h"
#include "pages/infosource/orderinfosource.h"

// Loads of background pictures for an order item go on without them; failed, when given, learns
// that one was skipped.
class OnErrorIgnore : public CInfoErrorPolicy {
 public:
  explicit OnErrorIgnore(bool* failed = nullptr) : m_failed(failed) {}
  bool OnErrorMessage(const CString& text) override;

 private:
  bool* m_failed;
};

class COrderItemInfoSource : public CInfoSource {
 public:
  COrderItemInfoSource(CInfoSourceDocument* document, const CObjectID& item);
  ~COrderItemInfoSource() override;
  COrderItemInfoSource(const COrderItemInfoSource&) = delete;
  COrderItemInfoSource& operator=(const COrderItemInfoSource&) = delete;

  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

  // The record an item is for, answering an object request with no name with the record's
  // picture over the item's first background.
  template <class Base>
  class CTargetSource : public Base {
   public:
    CTargetSource(CInfoSourceDocument* document, const CObjectID& target, int kind, const CObjectID& image,
                  const CObjectID& background)
        : Base(document, target),
          m_document(document),
          m_target(target),
          m_kind(kind),
          m_image(image),
          m_background(background) {}
    bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

   private:
    CInfoSourceDocument* m_document;
    CObjectID m_target;
    int m_kind;
    CObjectID m_image;
    CObjectID m_background;
  };
  using CMyItemInfoSource = CTargetSource<CItemInfoSource>;
  using CMyFamilyInfoSource = CTargetSource<CFamilyInfoSource>;
  using CMyFolderInfoSource = CTargetSource<CFolderInfoSource>;

 private:
  bool LookupItemField(LPCWSTR name, VARIANT* value);

  CInfoSourceDocument* m_document;
  CObjectID m_item;
  CObjectID m_order;
  std::unique_ptr<COrderInfoSource> m_orderSource;
  std::unique_ptr<CInfoSource> m_target;
};

// The source of the subject, family or folder the item is for; null for other items.
std::unique_ptr<CInfoSource> CreateOrderItemTargetSource(CInfoSourceDocument* document,
                                                         const CObjectID& item);

// "P1: Portrait pack - Class 4B x3 - K-17", then the identity in round brackets when the item
// has one.
CString BuildOrderItemDescription(CInfoSourceDocument* document, const COrderItem& item);

// The image over its mask and background, cropped for the default view, as an engine object;
// final asks for the original picture and the background's full bitmap. Null when the raster
// refuses the picture.
CComPtr<yvoImage::IImage> BuildOrderItemImage(CInfoSourceDocument* document, const CObjectID& image,
                                              const CObjectID& background, bool final);
