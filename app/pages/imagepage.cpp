/*
 * Makes a page out of a single picture. The constructor settles the page frame once, from the
 * picture's size and the page square, and GetImage later wraps the picture of a requested kind in
 * a design package of that frame. The package, or the absence of a picture, is remembered per
 * kind, so repeated requests are answered without building anything again.
 */
#include "pages/imagepage.h"

#include "com/comdef.h"
#include "core/myexception.h"
#include "imaging/designimage.h"

yvoImage::ImageSize ImagePageToParentUnits(const yvoImage::ImageSize& child,
                                           const yvoImage::TYvoFrame<>& parent) {
  using namespace yvoImage;
  if (child.units == Relative) return parent.MapSize(child);
  if (detail::IsPhysical(child.units) && detail::IsPhysical(parent.units))
    return {parent.units, ConvertFrameUnits(child.width, child.units, parent.units),
            ConvertFrameUnits(child.height, child.units, parent.units), child.angle};
  // Width and height go in under the parent's unit, so just their ratio matters: 3000 by 2000 in
  // an 8 inch square is fitted as 3 to 2. The fit is made at angle 0, and the child's own angle is
  // put back in the result.
  const TYvoFrame<> fitted = parent.Fit(TYvoSize{parent.units, child.width, child.height, 0});
  return {parent.units, fitted.width, fitted.height, child.angle};
}

CImagePage::CImagePage(CPageDocument* document, const CString& image, const CString& background,
                       const CTypedObjectID& owner, const CString& title, double pageSize)
    : CPage(document), m_image(image), m_background(background), m_owner(owner), m_title(title) {
  if (!image.IsEmpty()) InsertImageKey(image);
  if (pageSize == 0) return;
  CComPtr<yvoImage::IImage> picture = GetPageImage({image, CString()}, background, 0, true);
  if (!picture) return;
  yvoImage::ImageSize size{};
  const HRESULT hr = picture->GetSize(&size);
  if (FAILED(hr)) _com_issue_error(hr);
  // A zero side leaves no proportions to fit, so m_frame stays at its 1 by 1 default, as it does
  // without a picture.
  if (size.width == 0 || size.height == 0) return;
  // Frames are placed by their centre: a page size of 8 gives an 8 by 8 inch square centred at 4,
  // 4.
  const yvoImage::TYvoFrame<> parent{yvoImage::Inch, pageSize / 2, pageSize / 2, pageSize, pageSize, 0};
  m_frame = ImagePageToParentUnits(size, parent);
}

CComPtr<yvoImage::IImage> CImagePage::GetImage(int kind) {
  if (kind < 0 || kind > 2) THROW_MY_EXCEPTION(E_UNEXPECTED);
  PictureRecord& record = m_pictures[kind];
  if (record.failed) return nullptr;
  if (record.pageImage) return record.pageImage;

  CComPtr<yvoImage::IImage> picture = GetPageImage({m_image, CString()}, m_background, kind, true);
  if (!picture) {
    record.failed = true;
    return nullptr;
  }
  CComPtr<IUnknown> created;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_DesignTemplate, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&created));
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(created);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<yvoImage::IImageComposite> package;
  hr = created->QueryInterface(yvoImage::IID_IImageComposite, reinterpret_cast<void**>(&package));
  // E_NOINTERFACE passes this test and ends as E_POINTER on the next line; other failures keep
  // their own code.
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  if (!package) _com_issue_error(E_POINTER);
  CComQIPtr<yvoImage::IImage> packageImage(package);
  if (!packageImage) _com_issue_error(E_NOINTERFACE);

  hr = picture->SetSize(&m_frame);
  if (FAILED(hr)) _com_issue_error(hr);
  // Half the width and height put the centre in the middle of the page, so the picture covers it
  // exactly: 8 by 5 is centred at 4, 2.5.
  const yvoImage::TYvoFrame<> place{m_frame.units, m_frame.width / 2, m_frame.height / 2,
                                    m_frame.width, m_frame.height,    m_frame.angle};
  // The item's record: placement kind 0 with its second value 2, unscaled and without offset.
  yvoImage::ItemFrameRecord itemRecord;
  itemRecord.kind = 0;
  itemRecord.reserved = 2;
  itemRecord.frame = place;
  VARIANT append;
  VariantInit(&append);
  hr = package->AddItem(append, nullptr, &place, &itemRecord, picture);
  if (FAILED(hr)) _com_issue_error(hr);
  // Stored only once AddItem has succeeded. If a step above raises, the record stays untouched and
  // the next request for this kind starts afresh.
  record.pageImage = packageImage;
  return record.pageImage;
}
