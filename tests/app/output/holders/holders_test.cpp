/*
 * Checks image holders and the walks over a page's items. One group creates holders and reads
 * their crop, aspect ratio, mask and background back through the engine's interfaces. A second
 * lists page items and page references, using real composites and also hand-written COM fakes that
 * can supply records and owners a real page would not. The rest covers what survives cloning and
 * how content keys are formed when holders are filled or show a mask or background. The fakes live
 * on the stack and only count references, so they must outlive the code that is handed their
 * pointers.
 */
#include <algorithm>
#include <functional>

#include "holderstest.h"
#include "output/renderdigest.h"
#include "output/renderfill.h"
#include "output/renderholders.h"

namespace {

using namespace holderstest;

class HoldersTest : public EngineTest {};

// With the default arguments the aspect switch is off, so the 1:1 terms are carried but not
// applied.
CCropScale Crop(double x, double y, double scale, bool aspect = false, int32_t a = 1, int32_t b = 1) {
  CCropScale record;
  record.CropX = x;
  record.CropY = y;
  record.Scale = scale;
  record.Flag = aspect;
  record.Value1 = a;
  record.Value2 = b;
  return record;
}

// The zero defaults match what a holder without a ratio reports.
struct Aspect {
  ULONG first = 0, second = 0;
  LONG enabled = 0;
};

// Reads the ratio through the aspect interface, so the tests see the terms as the holder answers
// them, after any turning to the picture's orientation.
Aspect AspectOf(IUnknown* holder) {
  Aspect a;
  auto face = As<IHolderAspect>(holder);
  EXPECT_TRUE(face);
  face->get_First(&a.first);
  face->get_Second(&a.second);
  face->get_Enabled(&a.enabled);
  return a;
}

// The larger term always goes with the picture's longer side; a square picture counts as portrait.
TEST_F(HoldersTest, AspectTermsFollowThePicturesOrientation) {
  struct Case {
    int32_t a, b;
    LONG width, height;
    ULONG first, second;
  };
  // 4:5 and 5:4 on a 600 by 400 picture both give 5:4, and both give 4:5 on a 400 by 600 one, so
  // the order in the record does not matter. Equal terms such as 7:7 have nothing to turn but
  // still switch the ratio on.
  const Case cases[] = {
      {4, 5, 600, 400, 5, 4}, {5, 4, 600, 400, 5, 4}, {4, 5, 400, 600, 4, 5},
      {5, 4, 400, 600, 4, 5}, {4, 5, 500, 500, 4, 5}, {7, 7, 600, 400, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ":" << c.b << " on " << c.width << "x" << c.height);
    auto raster = Raster(c.width, c.height);
    CComPtr<IImage> holder =
        RenderCreateImageHolder(raster, nullptr, nullptr, Crop(0.1, -0.2, 1.5, true, c.a, c.b));
    ASSERT_TRUE(holder);
    const Aspect aspect = AspectOf(holder);
    EXPECT_EQ(c.first, aspect.first);
    EXPECT_EQ(c.second, aspect.second);
    EXPECT_EQ(1, aspect.enabled);
  }
}

TEST_F(HoldersTest, HolderShowsThePictureWithItsCropMaskAndBackground) {
  auto raster = Raster(60, 40);
  // The mask is a separate raster of the picture's size, so the identity checks below tell the two
  // apart where a size comparison could not.
  auto mask = Raster(60, 40);
  auto background = Raster(30, 30);
  CComPtr<IImage> holder = RenderCreateImageHolder(raster, mask, background, Crop(0.25, -0.5, 2));
  ASSERT_TRUE(holder);
  CComPtr<IUnknown> shown, heldMask, heldBackground;
  ASSERT_EQ(S_OK, As<IPictureHolder>(holder)->GetSource(&shown));
  EXPECT_TRUE(SameObject(shown, raster));
  As<IHolderMask>(holder)->get_Mask(&heldMask);
  As<IHolderBackground>(holder)->get_Background(&heldBackground);
  EXPECT_TRUE(SameObject(heldMask, mask));
  EXPECT_TRUE(SameObject(heldBackground, background));
  // The crop values differ from each other and from these zeros, so a mixed-up or unset value
  // shows.
  double x = 0, y = 0, scale = 0;
  auto crop = As<IHolderCrop>(holder);
  crop->get_CropX(&x);
  crop->get_CropY(&y);
  crop->get_Scale(&scale);
  EXPECT_EQ(0.25, x);
  EXPECT_EQ(-0.5, y);
  EXPECT_EQ(2.0, scale);
  // Without the aspect switch no ratio is set.
  EXPECT_EQ(0, AspectOf(holder).enabled);
}

// A holder given its ratio unturned through its parts answers it turned like the aspect face.
TEST_F(HoldersTest, RatioFromThePartsIsTurnedToTheRaster) {
  auto holder = Create<IPictureHolder>(CLSID_ImageHolder);
  ASSERT_EQ(S_OK, holder->SetSource(Raster(600, 400)));
  // The members are the two offsets, the scale, the switch and the two terms. The raster is wider
  // than high, so the stored 4:5 has to be answered as 5:4 although RenderCreateImageHolder, which
  // the aspect test above uses, is not involved.
  const HolderCrop crop{0, 0, 1, 1, 4, 5};
  ASSERT_EQ(S_OK, As<IHolderParts>(holder)->SetCrop(&crop));
  const Aspect aspect = AspectOf(holder);
  EXPECT_EQ(5u, aspect.first);
  EXPECT_EQ(4u, aspect.second);
  EXPECT_EQ(1, aspect.enabled);
}

// Without a raster, or with a picture that has no pixel size, there is no aspect ratio even when
// the record asks for one; the holder shows whatever it was given.
TEST_F(HoldersTest, HolderWithoutRasterGetsNoAspect) {
  // The two entries take different paths: no picture at all, and an object that can be shown but
  // has no pixel size from which to choose an orientation.
  const CComPtr<IUnknown> pictures[] = {nullptr, Create<IUnknown>(CLSID_Fill)};
  for (IUnknown* picture : pictures) {
    SCOPED_TRACE(picture ? "not a raster" : "none");
    CComPtr<IImage> holder = RenderCreateImageHolder(picture, nullptr, nullptr, Crop(0, 0, 1, true, 4, 5));
    ASSERT_TRUE(holder);
    CComPtr<IUnknown> shown;
    As<IPictureHolder>(holder)->GetSource(&shown);
    // The fill must still be held as the source; only the ratio is dropped.
    EXPECT_EQ(picture != nullptr, shown != nullptr);
    const Aspect aspect = AspectOf(holder);
    EXPECT_EQ(0, aspect.enabled);
    EXPECT_EQ(0u, aspect.first);
  }
}

// An engine holder offering only its picture interface; it notes every interface asked of it.
class BareHolder : public IPictureHolder {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // Noted before the answer is decided, so refused interfaces are in the log as well. Asked
    // relies on that.
    asked.push_back(iid);
    if (iid == IID_IUnknown || iid == uuidof<IPictureHolder>()) {
      *out = static_cast<IPictureHolder*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Reaching zero must not delete, because the tests create this object on the stack.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  // CopyTo adds a reference for the caller, as a COM out parameter requires.
  STDMETHODIMP GetSource(IUnknown** source) override { return source_.CopyTo(source); }
  STDMETHODIMP SetSource(IUnknown* source) override {
    source_ = source;
    return S_OK;
  }
  bool Asked(REFIID iid) const { return std::find(asked.begin(), asked.end(), iid) != asked.end(); }

  ULONG refs = 1;
  std::vector<IID> asked;
  CComPtr<IUnknown> source_;
};

TEST_F(HoldersTest, HolderLackingItsFacesIsMadeAllTheSame) {
  auto raster = Raster(60, 40);
  {
    BareHolder holder;
    // The crop and aspect interfaces are asked for and refused. The set-up must carry on
    // regardless and still store the picture.
    RenderSetUpImageHolder(&holder, raster, nullptr, nullptr, Crop(0.1, 0.1, 1, true, 4, 5));
    EXPECT_TRUE(holder.source_);
    EXPECT_TRUE(holder.Asked(uuidof<IHolderCrop>()));
    EXPECT_TRUE(holder.Asked(uuidof<IHolderAspect>()));
    // A missing mask or background is never asked for.
    EXPECT_FALSE(holder.Asked(uuidof<IHolderMask>()));
    EXPECT_FALSE(holder.Asked(uuidof<IHolderBackground>()));
  }
  {
    // A new holder starts with an empty log; the first one has already noted the aspect interface.
    BareHolder holder;
    auto mask = Raster(4, 4);
    // One raster serves as both mask and background, as only the requests are of interest. The
    // aspect switch is off this time, so that interface must not be asked for.
    RenderSetUpImageHolder(&holder, raster, mask, mask, Crop(0, 0, 1));
    EXPECT_TRUE(holder.Asked(uuidof<IHolderMask>()));
    EXPECT_TRUE(holder.Asked(uuidof<IHolderBackground>()));
    EXPECT_FALSE(holder.Asked(uuidof<IHolderAspect>()));
  }
}

// The image itself (no owner), then its own items, each placed on the pixel rectangle; items of
// nested composites are not listed.
TEST_F(HoldersTest, ImageElementListsItsItemsOnThePixelRectangle) {
  // A null image is reported as a _com_error, not as an empty list.
  EXPECT_THROW(RenderCreateImageElement(nullptr, RECT{0, 0, 10, 10}), _com_error);
  auto page = Page(8, 10);
  auto fill = Create<IUnknown>(CLSID_Fill);
  auto inner = Page(2, 2);
  // This fill sits inside the nested composite and must not raise the count below, which is three:
  // the page, its fill and the inner page.
  Add(inner, Create<IUnknown>(CLSID_Fill), {Inch, 1, 1, 1, 1, 0});
  Add(page, fill, {Inch, 2, 3, 2, 4, 0});
  Add(page, inner, {Inch, 6, 8, 2, 2, 0});
  // The rectangle gives 100 pixels per inch on an 8 by 10 inch page, so the fill at {2, 3, 2, 4}
  // is expected at {200, 300, 200, 400}, still measured from its centre.
  CComPtr<IItemCollector> list = RenderCreateImageElement(page, RECT{0, 0, 800, 1000});
  ASSERT_TRUE(list);
  LONG count = 0;
  ASSERT_EQ(S_OK, list->get_Count(&count));
  ASSERT_EQ(3, count);
  CComPtr<IUnknown> head;
  // Index 0 is the page itself, so the page's own items start at index 1.
  ASSERT_EQ(S_OK, list->Item(_variant_t(0L), &head));
  CComPtr<IImageParseItem> headOwner;
  CComPtr<IUnknown> headObject;
  ASSERT_EQ(S_OK, As<IImageParseItem>(head)->GetOwner(&headOwner));
  As<IImageParseItem>(head)->GetObject(&headObject);
  EXPECT_FALSE(headOwner);
  EXPECT_TRUE(SameObject(page, headObject));
  CComPtr<IUnknown> item;
  ASSERT_EQ(S_OK, list->Item(_variant_t(1L), &item));
  ItemFrame48 placement;
  ASSERT_EQ(S_OK, As<IImageParseItem>(item)->GetPlacement(&placement));
  EXPECT_EQ(Device, placement.units);
  EXPECT_DOUBLE_EQ(200, placement.x);
  EXPECT_DOUBLE_EQ(300, placement.y);
  EXPECT_DOUBLE_EQ(200, placement.width);
  EXPECT_DOUBLE_EQ(400, placement.height);
  CComPtr<IUnknown> object;
  As<IImageParseItem>(item)->GetObject(&object);
  EXPECT_TRUE(SameObject(fill, object));
}

// The kind and name go through the reference interface, while the optional value is stored under
// "size" through the general image interface. Without a value nothing is stored, so the list of
// named values stays empty.
CComPtr<IUnknown> Reference(LONG kind, const char16_t* name, const char16_t* value = nullptr) {
  auto reference = Create<IPageReference>(CLSID_PageReference);
  EXPECT_EQ(S_OK, reference->put_Kind(_variant_t(kind)));
  EXPECT_EQ(S_OK, reference->put_Name(_variant_t(_bstr_t(name))));
  if (value) {
    EXPECT_EQ(S_OK, As<IImage>(reference)->SetNamedValue(_bstr_t(u"size"), _variant_t(_bstr_t(value))));
  }
  return As<IUnknown>(reference);
}

// Compares whole records, so bytes that the tests do not check by member name are covered too.
bool SameBytes(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

TEST_F(HoldersTest, PageReferencesComeInCollectorOrderWithTheirGeometry) {
  // Unlike the element list, collecting from a null image gives an empty list and does not throw.
  EXPECT_TRUE(RenderCollectPageReferences(nullptr).isEmpty());
  auto page = Page(8, 10);
  auto first = Reference(3, u"Pack", u"L");
  auto nested = Page(2, 2);
  // A reference inside a nested composite; the expected count of two shows that it is skipped.
  Add(nested, Reference(9, u"Inner"), {Inch, 1, 1, 1, 1, 0});
  Add(page, first, {Inch, 2, 3, 2, 4, 0});
  Add(page, Create<IUnknown>(CLSID_Fill), {Inch, 4, 4, 1, 1, 0});
  Add(page, nested, {Inch, 6, 8, 2, 2, 0});
  // Placed in relative units to test the conversion: 0.5 of the 8 inch width must come back as x =
  // 4 inches, while the quarter turn passes through unchanged.
  Add(page, Reference(-1, u"@Folder"), {Relative, 0.5, 0.5, 0.25, 0.25, 0.25});
  EXPECT_TRUE(RenderCollectPageReferences(Page(8, 10)).isEmpty());

  const QList<RenderPageReference> list = RenderCollectPageReferences(page);
  ASSERT_EQ(2, list.size());
  EXPECT_EQ(3, list[0].kind);
  EXPECT_EQ(CString(u"Pack"), list[0].name);
  ASSERT_EQ(1u, list[0].namedValues.size());
  EXPECT_EQ(CString(u"L"), CString(list[0].namedValues.begin()->second.bstrVal));
  EXPECT_EQ(-1, list[1].kind);
  EXPECT_EQ(CString(u"@Folder"), list[1].name);
  EXPECT_TRUE(list[1].namedValues.empty());
  // The item frame on the page, in the page's units; the placement as the holder hands it out.
  EXPECT_EQ(Inch, list[0].frame.units);
  EXPECT_DOUBLE_EQ(2, list[0].frame.x);
  EXPECT_DOUBLE_EQ(4, list[0].frame.height);
  HolderPlacement64 placement;
  // The expected placement is read from the reference itself and compared over its full 64 bytes.
  ASSERT_EQ(S_OK, As<IImageHolder>(first)->GetPlacement(&placement));
  EXPECT_TRUE(SameBytes(&placement, &list[0].placement, 64));
  EXPECT_EQ(Inch, list[1].frame.units);
  EXPECT_DOUBLE_EQ(4, list[1].frame.x);
  EXPECT_DOUBLE_EQ(0.25, list[1].frame.angle);

  // A second walk must give the same records in the same order, so collecting may not alter the
  // page.
  const QList<RenderPageReference> again = RenderCollectPageReferences(page);
  ASSERT_EQ(list.size(), again.size());
  for (int i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].kind, again[i].kind);
    EXPECT_EQ(list[i].name, again[i].name);
    EXPECT_TRUE(SameBytes(&list[i].frame, &again[i].frame, 48));
    EXPECT_TRUE(SameBytes(&list[i].placement, &again[i].placement, 64));
  }
}

// A page that remembers the flags of every parse it is asked for.
class FlagsRecordingPage : public yvoImage::CCompositeImage {
 public:
  STDMETHODIMP Parse(IUnknown* collector, LONG reserved, const void* mapping, const void* frame,
                     const void* clip, LONG flags) override {
    // Recorded first, then passed to the real implementation with the same arguments, so the walk
    // under test still gets its items.
    parseFlags.push_back(flags);
    return yvoImage::CCompositeImage::Parse(collector, reserved, mapping, frame, clip, flags);
  }
  std::vector<LONG> parseFlags;
};

// Each walk asks the engine with its own flags; what the flags select is the engine's.
TEST_F(HoldersTest, WalksParseWithTheirOwnFlags) {
  struct Case {
    const char* walk;
    std::function<void(IImage*)> run;
    LONG flags;
  };
  FixedSource source;
  // The digest walk is the one with different flags. The other three pass 1.
  const Case cases[] = {
      {"item list",
       [](IImage* image) {
         RenderCreateImageElement(image, RECT{0, 0, 80, 100});
       },
       1},
      {"page references", [](IImage* image) { RenderCollectPageReferences(image); }, 1},
      {"filling", [&source](IImage* image) { RenderApplyInfoSource(image, source, false, 0); }, 1},
      {"digest",
       [](IImage* image) {
         PicturePage page(image);
         RenderPageDigest(page, {Inch, 4, 5, 8, 10, 0});
       },
       0x1009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.walk);
    // The concrete pointer is kept beside the interface pointer because parseFlags cannot be
    // reached through IImage.
    velmora::com::CComObject<FlagsRecordingPage>* made = nullptr;
    ASSERT_EQ(S_OK, velmora::com::CComObject<FlagsRecordingPage>::CreateInstance(&made));
    CComPtr<IImage> page(static_cast<IImage*>(made));
    const ImageSize size{Inch, 8, 10, 0};
    ASSERT_EQ(S_OK, page->SetSize(&size));
    Add(page, Create<IUnknown>(CLSID_Fill), {Inch, 2, 3, 2, 4, 0});
    c.run(page);
    // Comparing with a one-element vector checks the count as well as the value: a walk that
    // parsed the page twice would fail.
    EXPECT_EQ(std::vector<LONG>{c.flags}, made->parseFlags);
  }
}

// ---- a collector the test fills: owners of any kind and records of any bytes --------------
class FakeParseItem : public IImageParseItem {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == uuidof<IImageParseItem>()) {
      *out = static_cast<IImageParseItem*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  // A null owner is a valid answer with S_OK, as for the head of a list. Otherwise the caller
  // receives a reference of its own.
  STDMETHODIMP GetOwner(IImageParseItem** out) override {
    *out = owner;
    if (owner) owner->AddRef();
    return S_OK;
  }
  STDMETHODIMP GetObject(IUnknown** out) override { return object.CopyTo(out); }
  STDMETHODIMP GetFrame(void* frame) override {
    // Copies the bytes as they are, so a test can use patterns that are no meaningful frame.
    std::memcpy(frame, frameBytes, 48);
    return S_OK;
  }
  // Refused on purpose: the listing test passes only if the placement is taken from the reference
  // object and not from its parse item.
  STDMETHODIMP GetPlacement(void*) override { return E_NOTIMPL; }
  STDMETHODIMP GetClip(void*) override { return E_NOTIMPL; }

  ULONG refs = 1;
  // A plain pointer without a reference; the owner is another local of the same test and lives as
  // long as this item.
  IImageParseItem* owner = nullptr;
  CComPtr<IUnknown> object;
  BYTE frameBytes[48];
};

// Returns a fixed sequence of entries, which lets a test mix orders, owners and foreign objects
// freely.
class FakeCollector : public IItemCollector {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == uuidof<IItemCollector>()) {
      *out = static_cast<IItemCollector*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP get_Count(LONG* count) override {
    *count = LONG(items.size());
    return S_OK;
  }
  STDMETHODIMP Item(VARIANT index, IUnknown** item) override {
    *item = items.at(size_t(index.lVal));
    (*item)->AddRef();
    return S_OK;
  }
  STDMETHODIMP RemoveAt(VARIANT) override { return E_NOTIMPL; }

  ULONG refs = 1;
  // Plain pointers, so whoever fills the list must keep the entries alive while it is in use.
  std::vector<IUnknown*> items;
};

// A page-reference hole whose placement record has every byte set.
class PatternReference : public CPageReference {
 public:
  STDMETHODIMP GetPlacement(void* placement) override {
    // Gives the bytes 0xA0 to 0xDF. All 64 differ, so a byte dropped, shifted or cleared in
    // copying shows up.
    for (int i = 0; i < 64; ++i) static_cast<BYTE*>(placement)[i] = BYTE(0xA0 + i);
    return S_OK;
  }
};

TEST_F(HoldersTest, ListingKeepsOnlyReferencesOwnedByACompositeAndCopiesRecordsWhole) {
  velmora::com::CComObject<PatternReference>* made = nullptr;
  ASSERT_EQ(S_OK, velmora::com::CComObject<PatternReference>::CreateInstance(&made));
  CComPtr<IUnknown> reference(static_cast<IImage*>(made));
  ASSERT_EQ(S_OK, As<IPageReference>(reference)->put_Name(_variant_t(_bstr_t(u"Sheet"))));

  FakeParseItem compositeOwner, fillOwner, underComposite, underFill, ownerless;
  // The three listed items share one reference and differ in their owner: a composite, a fill, or
  // none. The owner alone therefore decides which is kept.
  compositeOwner.object = As<IUnknown>(Page(1, 1));
  fillOwner.object = Create<IUnknown>(CLSID_Fill);
  underComposite.owner = &compositeOwner;
  underComposite.object = reference;
  // The bytes 0x10 to 0x3F, distinct from each other and from the placement pattern, so the two
  // records cannot be confused.
  for (int i = 0; i < 48; ++i) underComposite.frameBytes[i] = BYTE(0x10 + i);
  underFill.owner = &fillOwner;
  underFill.object = reference;
  ownerless.object = reference;
  FakeCollector collector;
  // The entry that qualifies comes last, so the walk has to pass over the other two without
  // stopping.
  collector.items = {&ownerless, &underFill, &underComposite};

  const QList<RenderPageReference> list = RenderListPageReferences(&collector);
  ASSERT_EQ(1, list.size());
  EXPECT_EQ(CString(u"Sheet"), list[0].name);
  EXPECT_TRUE(SameBytes(underComposite.frameBytes, &list[0].frame, 48));
  BYTE pattern[64];
  for (int i = 0; i < 64; ++i) pattern[i] = BYTE(0xA0 + i);
  EXPECT_TRUE(SameBytes(pattern, &list[0].placement, 64));
  // The records must also stay whole when the list and its elements are copied.
  const QList<RenderPageReference> copy = list;
  EXPECT_TRUE(SameBytes(&copy[0].frame, &list[0].frame, 48));
  EXPECT_TRUE(SameBytes(&copy[0].placement, &list[0].placement, 64));

  // An entry that is no parsed item stops the walk with E_POINTER.
  CComPtr<IUnknown> stray = Create<IUnknown>(CLSID_Fill);
  // Added behind the valid entries; the local pointer keeps it alive, since the collector holds no
  // reference.
  collector.items.push_back(stray);
  try {
    RenderListPageReferences(&collector);
    // Reached only if the walk returns normally, which would otherwise pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const _com_error& e) {
    EXPECT_EQ(E_POINTER, e.Error());
  }
}

// Labels, page references and their filters are design settings: they survive a copy through
// the persisted form; what a page showed in the hole does not.
TEST_F(HoldersTest, HolesKeepTheirSettingsAndFilterWhenCopied) {
  auto labelled = Create<ILabelledHolder>(CLSID_LabelledHolder);
  ASSERT_EQ(S_OK, labelled->put_Label(_variant_t(_bstr_t(u"Photo"))));
  auto sepia = Create<ISepiaFilter>(CLSID_SepiaFilter);
  sepia->put_Density(0.75f);
  sepia->put_Contrast(1.5f);
  As<ISepiaHue>(sepia)->put_Hue(200);
  ASSERT_EQ(S_OK, As<IFilterHost>(labelled)->put_Filter(sepia));
  // The hole is given content so that its absence from the copy means something.
  ASSERT_EQ(S_OK, As<IImageHolder>(labelled)->SetContent(Raster(4, 4)));
  CComPtr<IImage> copy;
  ASSERT_EQ(S_OK, As<IImage>(labelled)->Clone(&copy));
  _variant_t label;
  ASSERT_EQ(S_OK, As<ILabelledHolder>(copy)->get_Label(&label));
  EXPECT_EQ(CString(u"Photo"), CString(label.bstrVal));
  CComPtr<IUnknown> shown, filter;
  As<IImageHolder>(copy)->GetContent(&shown);
  EXPECT_FALSE(shown);
  ASSERT_EQ(S_OK, As<IFilterHost>(copy)->get_Filter(&filter));
  // Starting from zero, a getter that writes nothing cannot match the expected factors or hue.
  float density = 0, contrast = 0;
  SHORT hue = 0;
  ASSERT_TRUE(As<ISepiaFilter>(filter));
  As<ISepiaFilter>(filter)->get_Density(&density);
  As<ISepiaFilter>(filter)->get_Contrast(&contrast);
  As<ISepiaHue>(filter)->get_Hue(&hue);
  EXPECT_EQ(0.75f, density);
  EXPECT_EQ(1.5f, contrast);
  EXPECT_EQ(200, hue);

  CComPtr<IImage> reference;
  // The reference goes through the same clone, with its kind, name and named value checked on the
  // copy.
  ASSERT_EQ(S_OK, As<IImage>(Reference(4, u"Back", u"M"))->Clone(&reference));
  _variant_t kind, name, size;
  As<IPageReference>(reference)->get_Kind(&kind);
  As<IPageReference>(reference)->get_Name(&name);
  reference->GetNamedValue(_bstr_t(u"size"), &size);
  EXPECT_EQ(4, kind.lVal);
  EXPECT_EQ(CString(u"Back"), CString(name.bstrVal));
  EXPECT_EQ(CString(u"M"), CString(size.bstrVal));
}

// ---- content keys of filled holders ------------------------------------------------------
std::vector<BYTE> Md5Of(std::initializer_list<std::vector<BYTE>> parts) {
  // Joins the parts without separators or lengths and returns the digest as a vector, which
  // compares directly with KeyOf. A part may be a full key or the single turn byte.
  Stream s;
  for (const auto& p : parts) s.Key(p);
  const CPageDigest d = s.Md5();
  return {d.begin(), d.end()};
}

TEST_F(HoldersTest, FilledHoldersTakeKeysOverHolderKeyImageKeyAndTurn) {
  auto picture = RenderCreateImageHolder(Raster(60, 40), nullptr, nullptr, Crop(0, 0, 1));
  SetKey(picture, 0x42);
  FixedSource source;
  source.fields[u"Photo"] = _variant_t(static_cast<IUnknown*>(picture.p));
  source.fields[u""] = _variant_t(static_cast<IUnknown*>(picture.p));

  auto labelled = Create<ILabelledHolder>(CLSID_LabelledHolder);
  ASSERT_EQ(S_OK, labelled->put_LabelText(_bstr_t(u"Photo")));
  SetKey(labelled, 0x11);
  // Read before filling, because filling overwrites the key and the old one is part of the
  // expected input.
  const std::vector<BYTE> oldLabelled = KeyOf(labelled);
  RenderFillContext context;
  RenderFillLabelledHolder(context, labelled, source, false);
  // A labelled holder's key covers its old key and the picture's key, with no turn byte, unlike
  // the holes below.
  EXPECT_EQ(Md5Of({oldLabelled, KeyOf(picture)}), KeyOf(labelled));

  // Inside a composite with turning on, the turn byte is 1.
  auto page = Page(8, 10);
  auto hole = Create<IUnknown>(CLSID_Layout);
  // The hole is higher than wide and the 60 by 40 picture wider than high, so with turning allowed
  // the fill has something to turn.
  Add(page, hole, {Inch, 2, 2, 2, 3, 0});
  SetKey(hole, 0x22);
  const std::vector<BYTE> oldHole = KeyOf(hole);
  RenderFillHolder(context, As<IImageComposite>(page), hole, source, false, true);
  EXPECT_EQ(Md5Of({oldHole, KeyOf(picture), {1}}), KeyOf(hole));

  auto plain = Create<IUnknown>(CLSID_Layout);
  // Gets the same starting key as the hole above, so oldHole serves for both and the digests
  // differ by the turn byte alone.
  SetKey(plain, 0x22);
  // Without a composite and with turning off, the byte is still written, as 0.
  RenderFillHolder(context, nullptr, plain, source, false, false);
  EXPECT_EQ(Md5Of({oldHole, KeyOf(picture), {0}}), KeyOf(plain));
}

// Holders of one identity still differ in key when they show different backgrounds.
TEST_F(HoldersTest, ImageHolderKeyCoversItsBackground) {
  auto raster = Raster(60, 40);
  // The two backgrounds have the same size and are told apart by the keys set below.
  auto blue = RenderCreateImageHolder(Raster(8, 8), nullptr, nullptr, Crop(0, 0, 1));
  auto red = RenderCreateImageHolder(Raster(8, 8), nullptr, nullptr, Crop(0, 0, 1));
  SetKey(blue, 0xB0);
  SetKey(red, 0xE0);
  auto withBlue = RenderCreateImageHolder(raster, nullptr, blue, Crop(0, 0, 1));
  auto withBlueToo = RenderCreateImageHolder(raster, nullptr, blue, Crop(0, 0, 1));
  auto withRed = RenderCreateImageHolder(raster, nullptr, red, Crop(0, 0, 1));
  auto bare = RenderCreateImageHolder(raster, nullptr, nullptr, Crop(0, 0, 1));
  // One key for all four holders, over the same raster, leaves the background as the only possible
  // source of a difference.
  for (IImage* holder : {withBlue.p, withBlueToo.p, withRed.p, bare.p}) SetKey(holder, 0x77);
  EXPECT_EQ(KeyOf(withBlue), KeyOf(withBlueToo));
  EXPECT_NE(KeyOf(withBlue), KeyOf(withRed));
  EXPECT_NE(KeyOf(withBlue), KeyOf(bare));
  // A holder showing nothing besides its picture keeps the picture's key.
  EXPECT_EQ(std::vector<BYTE>(16, 0x77), KeyOf(bare));
  // Raster masks count by their pixels.
  auto masked = RenderCreateImageHolder(raster, Raster(8, 8), nullptr, Crop(0, 0, 1));
  // A separate raster of the same size as the first mask and without a key set, so equal keys must
  // come from equal content, not from a shared object.
  auto maskedToo = RenderCreateImageHolder(raster, Raster(8, 8), nullptr, Crop(0, 0, 1));
  auto otherMask = RenderCreateImageHolder(raster, Raster(9, 8), nullptr, Crop(0, 0, 1));
  for (IImage* holder : {masked.p, maskedToo.p, otherMask.p}) SetKey(holder, 0x77);
  EXPECT_EQ(KeyOf(masked), KeyOf(maskedToo));
  // Asking twice must give the same key, so working it out may not change what the holder stores.
  EXPECT_EQ(KeyOf(masked), KeyOf(masked));
  EXPECT_NE(KeyOf(masked), KeyOf(otherMask));
  EXPECT_NE(KeyOf(masked), KeyOf(bare));
}

}  // namespace
