/*
 * Tests the page kinds that build on others: an image page that sizes itself from its picture, a
 * download page that wraps an inner page and adds a badge, and the preview drawing of the page
 * base. Built canvases are kept for each kind, so the tests compare pointers and count the calls
 * that reach the inner page or the document. ItemsOf opens a canvas to show where its items were
 * placed. The preview test paints into a memory bitmap and reads single pixels back.
 */
#include <gtest/gtest.h>

#include "afx/gdi.h"
#include "com/atlbase.h"
#include "fakepagedocument.h"
#include "pages/downloadpage.h"
#include "pages/imagepage.h"
#include "pages/renderdevice.h"

namespace pagekinds_test {

using pagetest::FakePageDocument;

// An inner page of fixed size whose image and image-set kind the test chooses; it counts the
// calls that reach it.
class InnerPage : public CPage {
 public:
  InnerPage(CPageDocument* document, CPageDesignInfo info, int imageSetKind)
      : CPage(document), m_info(info), m_imageSetKind(imageSetKind) {}
  CPageDesignInfo GetDesignInfo() override { return m_info; }
  // The same sort of empty holder is returned for each kind. The counter goes up before the image
  // check, so refused requests are counted too.
  CComPtr<yvoImage::IImage> GetImage(int kind) override {
    ++imageRequests;
    if (!withImage) return nullptr;
    CComPtr<yvoImage::IImage> image;
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_ImageHolder, nullptr, CLSCTX_ALL, yvoImage::IID_IImage,
                                     reinterpret_cast<void**>(&image)));
    (void)kind;
    return image;
  }
  int GetImageSetKind() override { return m_imageSetKind; }
  bool NeedsVersionChoice() override { return true; }
  CString GetTitle() override { return u"inner"; }
  CTypedObjectID GetSourceKey() override { return {2, u"S1"}; }
  // Differs from what the page base answers, and counts its calls, so a test can tell whether the
  // download page asked here.
  CDesignOptions GetDesignOptions() override {
    ++optionRequests;
    return CDesignOptions{7, 0, nullptr};
  }
  std::set<CString>& GetImageIDs(std::set<CString>& ids) override {
    ids.insert(u"INNER");
    return ids;
  }

  bool withImage = true;
  int imageRequests = 0;
  int optionRequests = 0;

 private:
  CPageDesignInfo m_info;
  int m_imageSetKind;
};

class BadgeLessDownloadPage : public CDownloadPage {
 public:
  using CDownloadPage::CDownloadPage;

 protected:
  // Empty bytes stand for a program without the badge resource.
  QByteArray LoadBadgeBytes() override { return QByteArray(); }
};

struct Placed {
  int count = 0;
  yvoImage::TYvoFrame<> frames[2];
  CComPtr<IUnknown> objects[2];
};

// The count covers the whole canvas, but frames and objects are read for the first two items at
// most, the inner image and the badge.
Placed ItemsOf(yvoImage::IImage* canvas) {
  Placed placed;
  CComQIPtr<yvoImage::IImageComposite> items(canvas);
  LONG count = 0;
  EXPECT_EQ(S_OK, items->GetItemCount(&count));
  placed.count = int(count);
  for (LONG i = 0; i < count && i < 2; ++i) {
    _variant_t index{i};
    EXPECT_EQ(S_OK, items->GetItemFrame(index, &placed.frames[i]));
    EXPECT_EQ(S_OK, items->GetItem(index, &placed.objects[i]));
  }
  return placed;
}

class PageKindsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses()); }
  FakePageDocument doc;
};

TEST_F(PageKindsTest, ImagePageFrameFollowsThePicture) {
  doc.Image(u"IMG1").width = 300;
  doc.Image(u"IMG1").height = 200;
  // A frame of zero size offers no proportion to compute with, so the page falls back to the
  // relative 1 by 1 even though a size of 6 is asked for.
  doc.Image(u"BROKEN").width = 0;  // a picture frame of zero width
  doc.Image(u"BROKEN").height = 0;
  struct Case {
    const char16_t* image;
    double size;
    CPageDesignInfo expected;
  } cases[] = {
      {u"IMG1", 0, {yvoImage::Relative, 1, 1, 0}},
      {u"BROKEN", 6, {yvoImage::Relative, 1, 1, 0}},
      {u"IMG1", 6, {yvoImage::Inch, 6, 4, 0}},
  };
  for (const Case& c : cases) {
    CImagePage page(&doc, c.image, u"", {2, u"S1"}, u"Title", c.size);
    const CPageDesignInfo info = page.GetDesignInfo();
    EXPECT_EQ(c.expected.units, info.units);
    EXPECT_DOUBLE_EQ(c.expected.width, info.width);
    EXPECT_DOUBLE_EQ(c.expected.height, info.height);
    EXPECT_EQ(CPageDigest{}, page.GetDigest());
  }
}

TEST_F(PageKindsTest, ImagePageBuildsEachKindOnceAndKeepsFailures) {
  CImagePage page(&doc, u"IMG1", u"-", {4, u"FAM"}, u"Portrait", 0);
  // The source key pairs the type 6 with the image's own key, while the typed key is the pair
  // given to the constructor.
  EXPECT_EQ(CTypedObjectID(6, u"IMG1"), page.GetSourceKey());
  EXPECT_EQ(CTypedObjectID(4, u"FAM"), page.GetTypedKey());
  EXPECT_EQ(CString(u"Portrait"), page.GetTitle());
  std::set<CString> ids;
  EXPECT_EQ(std::set<CString>{u"IMG1"}, page.GetImageIDSet(ids));

  CComPtr<yvoImage::IImage> first = page.GetImage(1);
  ASSERT_TRUE(first);
  // The second request returns the kept canvas, so the rendition counter stays at 1.
  EXPECT_EQ(first.p, page.GetImage(1).p);
  EXPECT_EQ(1, doc.renditions[2]);
  // The background text "-" leaves the image as the canvas's single item.
  EXPECT_EQ(1, ItemsOf(first).count);

  doc.Image(u"IMG1").renditions = false;
  EXPECT_FALSE(page.GetImage(0));
  // The picture could be loaded again from here on, but the remembered failure is returned and the
  // counter stays at 1.
  doc.Image(u"IMG1").renditions = true;
  EXPECT_FALSE(page.GetImage(0));  // a failed kind stays failed
  EXPECT_EQ(1, doc.renditions[4]);
}

TEST_F(PageKindsTest, DownloadBadgeSitsInTheCornerUnlessCustomerImages) {
  struct Case {
    double width, height;
    int imageSetKind;
    int items;
    // Positions are centres. Both badge cases have a height of 10 and get a side of 3, so the
    // extra width does not enlarge the badge. Its centre lies 1.8 from the far edge in x (10 - 8.2
    // and 15 - 13.2) and 2.1 in y (10 - 7.9). Image set kind 2 gets no badge.
    double side, x, y;
  } cases[] = {
      {10, 10, 0, 2, 3, 8.2, 7.9},
      {15, 10, 1, 2, 3, 13.2, 7.9},
      {10, 10, 2, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto inner =
        MakePage<InnerPage>(&doc, CPageDesignInfo{yvoImage::Inch, c.width, c.height, 0}, c.imageSetKind);
    auto page = MakePage<CDownloadPage>(&doc, inner);
    CComPtr<yvoImage::IImage> canvas = page->GetImage(0);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas.p, page->GetImage(0).p);
    // Two requests to the outer page reach the inner page once, because the finished canvas is
    // kept.
    EXPECT_EQ(1, inner->imageRequests);
    const Placed placed = ItemsOf(canvas);
    ASSERT_EQ(c.items, placed.count);
    // The inner image covers the whole canvas: a width of 10 puts its centre at 5.
    EXPECT_DOUBLE_EQ(c.width / 2, placed.frames[0].x);
    EXPECT_DOUBLE_EQ(c.width, placed.frames[0].width);
    if (c.items < 2) continue;
    // Values such as 8.2 and 7.9 have no exact binary form, so the badge is compared with a small
    // tolerance.
    EXPECT_NEAR(c.side, placed.frames[1].width, 1e-12);
    EXPECT_NEAR(c.side, placed.frames[1].height, 1e-12);
    EXPECT_NEAR(c.x, placed.frames[1].x, 1e-12);
    EXPECT_NEAR(c.y, placed.frames[1].y, 1e-12);
    // The badge shows the program's 128 by 128 picture.
    CComQIPtr<yvoImage::IPictureHolder> badge(placed.objects[1]);
    ASSERT_TRUE(badge);
    CComPtr<IUnknown> source;
    ASSERT_EQ(S_OK, badge->GetSource(&source));
    CComQIPtr<yvoImage::IRaster> raster(source);
    ASSERT_TRUE(raster);
    LONG w = 0, h = 0;
    raster->get_Width(&w);
    raster->get_Height(&h);
    EXPECT_EQ(128, w);
    EXPECT_EQ(128, h);
  }
}

TEST_F(PageKindsTest, DownloadPageCornerCases) {
  auto inner = MakePage<InnerPage>(&doc, CPageDesignInfo{yvoImage::Inch, 10, 10, 0}, 0);
  auto page = MakePage<BadgeLessDownloadPage>(&doc, inner);
  // Kind 3 gives no image, although the inner page would supply one for it.
  EXPECT_FALSE(page->GetImage(3));
  // Without the resource the canvas carries the inner image alone; the badge holder is still
  // placed, showing nothing.
  CComPtr<yvoImage::IImage> canvas = page->GetImage(1);
  ASSERT_TRUE(canvas);
  const Placed placed = ItemsOf(canvas);
  ASSERT_EQ(2, placed.count);
  CComQIPtr<yvoImage::IPictureHolder> badge(placed.objects[1]);
  CComPtr<IUnknown> source;
  ASSERT_EQ(S_OK, badge->GetSource(&source));
  EXPECT_FALSE(source);

  // Uses kind 2 because it has not been built yet; a kept canvas of kind 1 would be returned
  // without asking the inner page.
  inner->withImage = false;
  EXPECT_FALSE(page->GetImage(2));
}

TEST_F(PageKindsTest, DownloadPagePassesMostOperationsToItsInnerPage) {
  auto inner = MakePage<InnerPage>(&doc, CPageDesignInfo{yvoImage::Inch, 10, 10, 0}, 0);
  auto page = MakePage<CDownloadPage>(&doc, inner);
  EXPECT_TRUE(page->NeedsVersionChoice());
  EXPECT_EQ(CString(u"inner"), page->GetTitle());
  EXPECT_EQ(CTypedObjectID(2, u"S1"), page->GetSourceKey());
  std::set<CString> ids;
  EXPECT_EQ(std::set<CString>{u"INNER"}, page->GetImageIDSet(ids));

  class Child : public CInfoSource {
   public:
    // Claims each field without setting a value, since the test looks at the returned truth alone.
    bool LookupField(LPCWSTR, LPCWSTR, int, VARIANT*, int) override { return true; }
  };
  page->AddInfoSource(std::make_shared<Child>());
  _variant_t value;
  // The child was added to the outer page but answers through the inner one, so AddInfoSource is
  // passed on.
  EXPECT_TRUE(inner->GetValue(nullptr, nullptr, u"Any", 0, &value, 0));
  // The kept operations: the page base answers, not the inner page.
  EXPECT_FALSE(page->GetValue(nullptr, nullptr, u"Any", 0, &value, 0));
  // The inner page would have given 0 for this member; its untouched counter confirms that it was
  // not asked.
  EXPECT_EQ(1, page->GetDesignOptions().second);
  EXPECT_EQ(0, inner->optionRequests);
  EXPECT_EQ(nullptr, page->GetDesignSets());
}

// An image that paints a black square when drawn.
class PaintedImage : public velmora::com::CComObjectRootEx, public yvoImage::IImage {
 public:
  BEGIN_COM_MAP(PaintedImage)
  COM_INTERFACE_ENTRY(yvoImage::IImage)
  END_COM_MAP()
  STDMETHODIMP GetContentKey(BYTE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSize(yvoImage::ImageSize*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(const yvoImage::ImageSize*) override { return E_NOTIMPL; }
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Clone(yvoImage::IImage**) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Update(LONG) override { return E_NOTIMPL; }
  // Records the target and paints it black except for a rim of 2 pixels on each side. For a target
  // from 10 to 30 the black runs from 12 up to, but not including, 28, so whatever the caller
  // painted underneath shows at the rim.
  STDMETHODIMP Draw(HDC dc, const RECT* target, const RECT*, DWORD) override {
    drawn = *target;
    const RECT inner{target->left + 2, target->top + 2, target->right - 2, target->bottom - 2};
    CDC::FromHandle(dc)->FillSolidRect(&inner, RGB(0, 0, 0));
    return S_OK;
  }
  STDMETHODIMP Render(HDC, void*, void*, void*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP EnumNamedValues(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP SetNamedValue(BSTR, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP GetNamedValue(BSTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP Refresh(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Prepare(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP ListItems(IUnknown*, const void*, const void*, LONG) override { return E_NOTIMPL; }
#define PAGEKINDS_RESERVED(n) \
  STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }
  STDMETHODIMP GetFillMode(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetFillMode(LONG) override { return E_NOTIMPL; }
  PAGEKINDS_RESERVED(20)
  PAGEKINDS_RESERVED(21)
  PAGEKINDS_RESERVED(22)
  PAGEKINDS_RESERVED(23)
  PAGEKINDS_RESERVED(24)
  PAGEKINDS_RESERVED(25)
  PAGEKINDS_RESERVED(26)
  PAGEKINDS_RESERVED(27)
#undef PAGEKINDS_RESERVED
  STDMETHODIMP DrawOnDevice(HDC, void*, void*, void*) override { return E_NOTIMPL; }
  RECT drawn{};
};

// Draws through the engine's three-argument call with no colour set-up.
class PlainDevice : public RenderDevice {
 public:
  explicit PlainDevice(CDC& dc) : RenderDevice(dc.GetSafeHdc()) {}
  CString GetProfileFileName() override { return CString(); }
  // The untyped arguments carry two rectangle pointers and, in the third, the drawing flags as an
  // integer of pointer size.
  HRESULT Transform(IcmSourceSpace&, yvoImage::IImage* image, void* a, void* b, void* c) override {
    return image->Draw(GetDC(), static_cast<const RECT*>(a), static_cast<const RECT*>(b),
                       DWORD(reinterpret_cast<uintptr_t>(c)));
  }
  HRESULT Transform2(IcmSourceSpace& source, yvoImage::IImage* image, void* a, void* b, void* c,
                     LONG) override {
    // The extra LONG has no effect here; both calls end in the same Draw.
    return Transform(source, image, a, b, c);
  }
};

class PreviewPage : public CPage {
 public:
  using CPage::CPage;
  CPageDesignInfo GetDesignInfo() override { return {}; }
  // Kind 1 alone has an image, so that kind 0 can serve as the case where nothing is drawn.
  CComPtr<yvoImage::IImage> GetImage(int kind) override { return kind == 1 ? image : nullptr; }
  CComPtr<yvoImage::IImage> image;
};

TEST_F(PageKindsTest, DrawPreviewFillsTheFrameWhiteAndDrawsTheImage) {
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 40, 30));
  CBitmap* old = dc.SelectObject(&bitmap);
  // Red marks the pixels that the preview leaves alone, as distinct from its white frame and the
  // black square.
  dc.FillSolidRect(0, 0, 40, 30, RGB(255, 0, 0));

  velmora::com::CComObject<PaintedImage>* painted = nullptr;
  ASSERT_EQ(S_OK, velmora::com::CComObject<PaintedImage>::CreateInstance(&painted));
  PreviewPage page(&doc);
  // The page's smart pointer holds a reference, which keeps the raw pointer usable for the checks
  // below.
  page.image = painted;
  PlainDevice device(dc);
  const yvoImage::TYvoFrameMapping identity;
  // The frame is given by its centre (20, 15) and its size 20 by 10, so it covers x from 10 to 30
  // and y from 10 to 20.
  const yvoImage::TYvoFrame<> frame{yvoImage::Device, 20, 15, 20, 10, 0};
  page.DrawPreview(device, 0, identity, frame, nullptr, 0, 0);  // no image: nothing drawn
  // Without an image not even the white fill takes place, so the centre is still red.
  EXPECT_EQ(RGB(255, 0, 0), dc.GetPixel(20, 15));
  page.DrawPreview(device, 1, identity, frame, nullptr, 0, 0);
  EXPECT_EQ(10, painted->drawn.left);
  EXPECT_EQ(30, painted->drawn.right);
  // Pixel (11, 11) lies inside the frame but within the 2 pixel rim that the image leaves free.
  EXPECT_EQ(RGB(255, 255, 255), dc.GetPixel(11, 11));  // frame, outside the drawn square
  EXPECT_EQ(RGB(0, 0, 0), dc.GetPixel(20, 15));
  EXPECT_EQ(RGB(255, 0, 0), dc.GetPixel(5, 5));  // outside the frame
  // GDI cannot delete a bitmap while it is selected into a device context, so the old one goes
  // back before the bitmap is destroyed.
  dc.SelectObject(old);
}

}  // namespace pagekinds_test
