#include "pages/infosource/graphiclist.h"

#include <gtest/gtest.h>

#include <string>

#include "com/atlbase.h"

namespace {

DWORD g_tick = 0;
DWORD g_step = 0;
// The clock moves before it is read: from 1000 with step 1 the first reading is 1001. Step 0
// freezes it, and DWORD addition wraps past zero.
DWORD FakeTicks() { return g_tick += g_step; }

// The text goes into text1, which lets a test tell which stored value came back.
CGraphicValue Named(const char16_t* text) { return CGraphicValue{CGraphic(), text, CString()}; }

class GraphicListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals outlast a test, so both are put back before each one.
    g_tick = 1000;
    g_step = 1;
  }
  // Adds g00, g01 and so on in rising order, which leaves g00 as the least recently used.
  void Fill(int count) {
    for (int i = 0; i < count; ++i) list.Set(Name(i), Named(Name(i)));
  }
  static CString Name(int i) {
    CString name;
    name.Format(u"g%02d", i);
    return name;
  }

  CGraphicList list{16, &FakeTicks};
};

TEST_F(GraphicListTest, SeventeenthNameEvictsTheLeastRecentlyUsed) {
  Fill(16);
  EXPECT_EQ(list.Get(Name(0)).text1, Name(0));  // a use
  EXPECT_TRUE(list.Contains(Name(1)));          // not a use
  list.GetTime(Name(1));                        // not a use
  list.Set(Name(2), Named(u"again"));           // a use, no eviction
  EXPECT_EQ(list.GetCount(), 16u);
  // From oldest to newest the entries now run g01, g03, g04 up to g15, g00, g02. So g01 has to go;
  // had Contains or GetTime counted as a use, g03 would have gone in its place.
  list.Set(u"new", Named(u"new"));
  EXPECT_EQ(list.GetCount(), 16u);
  EXPECT_FALSE(list.Contains(Name(1)));
  EXPECT_TRUE(list.Contains(Name(0)) && list.Contains(Name(2)) && list.Contains(u"new"));
  EXPECT_EQ(list.Get(Name(2)).text1, CString(u"again"));
}

// Uses within one millisecond, and ticks that wrap past zero, still leave one oldest entry.
TEST_F(GraphicListTest, CapacityHoldsWithoutUsableTicks) {
  struct Case {
    DWORD start;
    DWORD step;
  };
  // With step 0 all uses share tick 5000. From 0xFFFFFFF8 with step 1 the eighth reading is 0, so
  // later uses carry smaller ticks than earlier ones and a plain comparison of ticks would pick
  // the wrong entry.
  for (const Case c : {Case{5000, 0}, Case{0xFFFFFFF8u, 1}}) {
    CGraphicList cache(16, &FakeTicks);
    g_tick = c.start;
    g_step = c.step;
    for (int i = 0; i < 40; ++i) {
      cache.Set(Name(i), Named(Name(i)));
      ASSERT_LE(cache.GetCount(), 16u) << c.start;
    }
    // Forty names into 16 places leave the last 16, and 40 - 16 = 24 is the first index that
    // survives. Contains is not a use, so the loop does not disturb what it checks.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(cache.Contains(Name(i)), i >= 24) << c.start << " " << i;
  }
}

TEST_F(GraphicListTest, NamesTimesAndUnknownNames) {
  const FILETIME time{0x11223344, 0x55667788};
  // Names are case-sensitive, and a null name is kept under the same key as the empty one. That
  // gives three entries, and those set without a time report zero.
  list.Set(u"Logo", Named(u"upper"), time);
  list.Set(u"logo", Named(u"lower"));
  list.Set(nullptr, Named(u"nameless"));
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(list.Get(u"Logo").text1, CString(u"upper"));
  EXPECT_EQ(list.Get(u"").text1, CString(u"nameless"));
  EXPECT_EQ(list.GetTime(u"Logo").dwHighDateTime, 0x55667788u);
  EXPECT_EQ(list.GetTime(u"logo").dwLowDateTime, 0u);

  // LOGO matches neither spelling, so the answer is an empty value of kind 0 and not an error.
  const CGraphicValue& unknown = list.Get(u"LOGO");
  EXPECT_EQ(unknown.graphic.GetKind(), 0);
  EXPECT_TRUE(unknown.text1.IsEmpty() && unknown.text2.IsEmpty());
  EXPECT_EQ(list.GetTime(u"LOGO").dwHighDateTime, 0u);

  // Removing an unknown name has to leave both of the other spellings in place.
  list.Remove(u"LOGO");
  list.Remove(u"Logo");
  EXPECT_FALSE(list.Contains(u"Logo"));
  EXPECT_TRUE(list.Contains(u"logo"));
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0u);
}

// ---- graphics with engine holders --------------------------------------------------------

class Counted : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    // COM requires the out pointer to be null when a query fails, so it is cleared in the same
    // statement that returns the error.
    if (iid != IID_IUnknown) return *object = nullptr, E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Nothing is deleted at zero, because the tests keep these objects on the stack and read refs
  // afterwards. The count starts at 1 for the test itself, so 1 at the end means that all other
  // references were given back.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  ULONG refs = 1;
};

// A picture holder that is an image; the second holder class offers no holder interface.
class FakeHolder final : public yvoImage::IPictureHolder, public yvoImage::IImage {
 public:
  explicit FakeHolder(bool isHolder) : m_isHolder(isHolder) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    // Both bases derive from IUnknown, so the object holds two of them. Answering IID_IUnknown
    // with the IPictureHolder one each time keeps a single COM identity, and the casts are needed
    // because the two interfaces lie at different addresses.
    if (iid == IID_IUnknown || (iid == yvoImage::IID_IPictureHolder && m_isHolder))
      *object = static_cast<yvoImage::IPictureHolder*>(this);
    else if (iid == yvoImage::IID_IImage)
      *object = static_cast<yvoImage::IImage*>(this);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    if (--m_refs) return m_refs;
    // After the delete m_refs no longer exists, so a literal zero is returned.
    delete this;
    return 0;
  }
  STDMETHODIMP GetSource(IUnknown** source) override {
    *source = m_source;
    if (m_source) m_source->AddRef();
    return S_OK;
  }
  STDMETHODIMP SetSource(IUnknown* source) override {
    // Taking the new reference first keeps the object alive when the same source is set again.
    if (source) source->AddRef();
    if (m_source) m_source->Release();
    m_source = source;
    return S_OK;
  }
  STDMETHODIMP GetContentKey(BYTE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSize(yvoImage::ImageSize*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(const yvoImage::ImageSize*) override { return E_NOTIMPL; }
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Clone(yvoImage::IImage**) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Update(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Draw(HDC, const RECT*, const RECT*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Render(HDC, void*, void*, void*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP EnumNamedValues(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP SetNamedValue(BSTR, VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP GetNamedValue(BSTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP Refresh(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Prepare(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP ListItems(IUnknown*, const void*, const void*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetFillMode(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetFillMode(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Reserved20() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved21() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved22() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved23() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved24() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved25() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved26() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved27() override { return E_NOTIMPL; }
  STDMETHODIMP DrawOnDevice(HDC, void*, void*, void*) override { return E_NOTIMPL; }

 private:
  // Being private, the destructor is reached through Release alone. It gives back the source
  // reference, without which a raster's count would not return to 1.
  ~FakeHolder() {
    if (m_source) m_source->Release();
  }
  bool m_isHolder;
  ULONG m_refs = 1;
  IUnknown* m_source = nullptr;
};

// The flag is a template argument so that each value yields a separate function with the plain
// creator signature, which has no parameter for it.
template <bool IsHolder>
HRESULT CreateHolder(IUnknown* outer, REFIID iid, void** object) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* holder = new FakeHolder(IsHolder);
  const HRESULT hr = holder->QueryInterface(iid, object);
  // The new holder starts at 1 and a successful query adds 1, so this leaves the caller's
  // reference. After a failed query it drops the count to zero and frees the holder.
  holder->Release();
  return hr;
}

class GraphicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Register(yvoImage::CLSID_ImageHolder, &CreateHolder<true>);
    Register(yvoImage::CLSID_ImageHolder2, &CreateHolder<false>);
  }
  void TearDown() override {
    for (DWORD cookie : m_cookies) CoRevokeClassObject(cookie);
  }
  // Returns void because gtest's ASSERT macros need that; a failure leaves this function only. The
  // cookie is stored last, so TearDown revokes just what was registered.
  void Register(REFCLSID clsid, velmora::com::CreatorFunc creator) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        velmora::com::CreateClassFactory(creator, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    // COM holds its own reference to a registered factory until it is revoked.
    factory->Release();
    m_cookies.push_back(cookie);
  }

  std::vector<DWORD> m_cookies;
};

TEST_F(GraphicTest, RasterGraphicHoldsItsObjectsUntilReleased) {
  // Declared outside the block so that the counts can be read after every graphic, copy and list
  // in it is gone.
  Counted raster, mask;
  const RECT frame{1, 2, 3, 4};
  {
    CGraphic graphic(&raster, CGraphic::Mask{7, &mask}, frame);
    EXPECT_EQ(graphic.GetKind(), CGraphic::kRaster);
    EXPECT_EQ(graphic.GetMaskValue(), 7);
    EXPECT_EQ(graphic.GetFrame().bottom, 4);
    ASSERT_NE(graphic.GetHolder(), nullptr);
    EXPECT_EQ(raster.refs, 3u);  // the graphic's and the holder's references

    CGraphic copy;
    copy = graphic;
    EXPECT_EQ(copy.GetHolder(), graphic.GetHolder());
    // The test, the graphic and the copy make 3. The shared holder refers to the raster but not to
    // the mask.
    EXPECT_EQ(mask.refs, 3u);
    copy.Release();
    EXPECT_EQ(copy.GetRaster(), nullptr);
    EXPECT_EQ(mask.refs, 2u);

    CGraphicList list(16);
    list.Set(u"logo", CGraphicValue{graphic, u"a", u"b"});
    // The temporary value dies at the end of the statement above, so the third reference is the
    // list's own.
    EXPECT_EQ(mask.refs, 3u);
    list.Remove(u"logo");
    EXPECT_EQ(mask.refs, 2u);
    // A graphic made without a mask reports -1; this temporary gives its raster references back
    // within the statement.
    EXPECT_EQ(CGraphic(&raster, frame).GetMaskValue(), -1);
  }
  EXPECT_EQ(raster.refs, 1u);
  EXPECT_EQ(mask.refs, 1u);
}

TEST_F(GraphicTest, HolderClassWithoutTheInterfaceRaisesPointerError) {
  Counted vector;
  try {
    // The vector graphic meets the holder class registered with false, whose query for
    // IPictureHolder fails, so the constructor itself throws.
    CGraphic graphic(CGraphic::Vector{&vector}, RECT{});
    FAIL() << "no error";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
  // A constructor that throws must still give back what it took.
  EXPECT_EQ(vector.refs, 1u);
}

}  // namespace
