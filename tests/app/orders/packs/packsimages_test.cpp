// Pack layout and plate images on small designs made here: which layout each frame receives,
// what stays untouched, and the layout sizes in inches.
#include <gtest/gtest.h>

#include <vector>

#include "com/combase.h"
#include "com/comdef.h"
#include "designs/design.h"
#include "designs/designs.h"
#include "imaging/yvoimage.h"
#include "oleaut/oleauto.h"
#include "orders/packs.h"

namespace {

// Creates an engine object by class id. A failure is recorded but does not stop the test, and the
// caller then receives a null pointer. The engine classes must have been registered before the
// call.
template <class T>
CComPtr<T> Make(const CLSID& clsid) {
  CComPtr<T> object;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<T>(),
                                   reinterpret_cast<void**>(&object)));
  return object;
}

// A design with the named layouts "default", "bitmap" and "image", and one item per entry.
struct SmallDesign {
  // Registration comes first because every Make below depends on it. The order of the names fixes
  // the positions in namedImages: 0 is default, 1 is bitmap and 2 is image, and the tests compare
  // against these numbers.
  SmallDesign() {
    EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    image = Make<yvoImage::IImage>(yvoImage::CLSID_DesignTemplate);
    composite = CComQIPtr<yvoImage::IImageComposite>(image);
    for (const char16_t* name : {u"default", u"bitmap", u"image"}) {
      CComPtr<yvoImage::IImage> named = Make<yvoImage::IImage>(yvoImage::CLSID_DesignTemplate);
      VARIANT key;
      VariantInit(&key);
      key.vt = VT_BSTR;
      key.bstrVal = SysAllocString(name);
      EXPECT_EQ(S_OK, composite->SetNamedImage(key, 0, named));
      // The variant owns the string allocated above, so clearing it frees the string in each
      // round.
      VariantClear(&key);
      namedImages.push_back(named);
    }
  }
  // A layout frame whose "fill" is the value given (none when empty).
  void AddFrame(const _variant_t& fill) {
    CComPtr<yvoImage::IImage> frame = Make<yvoImage::IImage>(yvoImage::CLSID_Layout);
    // An empty variant leaves "fill" unset, which is a different case for the parser from a fill
    // of 0.
    if (fill.vt != VT_EMPTY) {
      EXPECT_EQ(S_OK, frame->SetNamedValue(_bstr_t(u"fill"), fill));
    }
    Add(frame);
  }
  // The empty variant as position appends the item, so items are numbered in the order in which
  // they were added. The object is also kept in originals at the same number, which lets a test
  // see later whether parsing replaced it.
  void Add(IUnknown* object) {
    VARIANT end;
    VariantInit(&end);
    originals.push_back(object);
    EXPECT_EQ(S_OK, composite->AddItem(end, nullptr, nullptr, nullptr, object));
  }
  CComPtr<IUnknown> Item(LONG i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    CComPtr<IUnknown> object;
    EXPECT_EQ(S_OK, composite->GetItem(index, &object));
    return object;
  }
  // The named image that the item's layout shows; null for no layout.
  CComPtr<IUnknown> LayoutShown(LONG i) {
    // There are two steps from an item to its named image: the frame holds a layout, and that
    // layout holds the image. An item that is no holder, or a frame without content, gives null.
    CComQIPtr<yvoImage::IImageHolder> frame(Item(i));
    if (!frame) return nullptr;
    CComPtr<IUnknown> layout;
    EXPECT_EQ(S_OK, frame->GetContent(&layout));
    CComQIPtr<yvoImage::IImageHolder> holder(layout);
    if (!holder) return nullptr;
    CComPtr<IUnknown> shown;
    EXPECT_EQ(S_OK, holder->GetContent(&shown));
    return shown;
  }
  // COM guarantees a stable pointer only for IUnknown, so both sides are queried for it before
  // comparing. Pointers to different interfaces of one object may differ. Two nulls count as the
  // same.
  bool Same(IUnknown* a, IUnknown* b) {
    CComPtr<IUnknown> x, y;
    if (a) a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&x));
    if (b) b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&y));
    return x == y;
  }

  // Both pointers refer to the same object, seen through two interfaces.
  CComPtr<yvoImage::IImage> image;
  CComQIPtr<yvoImage::IImageComposite> composite;
  std::vector<CComPtr<yvoImage::IImage>> namedImages;  // default, bitmap, image
  std::vector<CComPtr<IUnknown>> originals;
};

TEST(PackLayoutImages, FillOneGivesTheBitmapLayoutAndEverythingElseTheDefault) {
  SmallDesign design;
  // The five frames cover 1 as a number and as text, another number, the text "0" and no fill at
  // all. Only the first two may receive the bitmap layout.
  design.AddFrame(_variant_t(LONG(1)));
  design.AddFrame(_variant_t(u"1"));
  design.AddFrame(_variant_t(LONG(2)));
  design.AddFrame(_variant_t(u"0"));
  design.AddFrame(_variant_t());
  CComPtr<IUnknown> text = Make<IUnknown>(yvoImage::CLSID_Text);
  design.Add(text);

  // The parser returns the very image it was given, so the design is changed in place and its
  // items are exchanged for copies.
  EXPECT_EQ(ParsePackLayout(design.image), design.image.p);
  const int expected[] = {1, 1, 0, 0, 0};  // index into the named images
  for (LONG i = 0; i < 5; ++i) {
    // Each frame is a copy of its own, showing the chosen layout.
    EXPECT_FALSE(design.Same(design.Item(i), design.originals[size_t(i)])) << i;
    EXPECT_TRUE(design.Same(design.LayoutShown(i), design.namedImages[size_t(expected[i])])) << i;
  }
  // Items that are no layout stay as they were.
  EXPECT_TRUE(design.Same(design.Item(5), text));
  // The frames of the design itself are not changed.
  CComQIPtr<yvoImage::IImageHolder> original(design.originals[0]);
  // Starts from the frame that was added, not from the item now in the design, and expects it to
  // hold nothing still.
  CComPtr<IUnknown> content;
  ASSERT_EQ(S_OK, original->GetContent(&content));
  EXPECT_EQ(content, nullptr);
}

// Designs may use picture holders for their frames: each gets its layout as its picture, and the
// page's filling copies it (by its saved form) before it sets the subject's picture.
TEST(PackLayoutImages, PictureHolderFramesGetTheirLayoutAndCopy) {
  SmallDesign design;
  // Fill 1 comes first and fill 0 second, so frame i is expected to show named image 1 - i: bitmap
  // for frame 0, default for frame 1.
  for (const LONG fill : {1, 0}) {
    CComPtr<yvoImage::IImage> frame = Make<yvoImage::IImage>(yvoImage::CLSID_ImageHolder);
    EXPECT_EQ(S_OK, frame->SetNamedValue(_bstr_t(u"fill"), _variant_t(fill)));
    design.Add(frame);
  }
  EXPECT_EQ(ParsePackLayout(design.image), design.image.p);
  for (LONG i = 0; i < 2; ++i) {
    EXPECT_TRUE(design.Same(design.LayoutShown(i), design.namedImages[size_t(1 - i)])) << i;
    CComQIPtr<yvoImage::IImage> frame(design.Item(i));
    CComPtr<yvoImage::IImage> copy;
    ASSERT_EQ(S_OK, frame->Clone(&copy)) << i;
    BYTE key[16];
    // The value of the key is not compared; the call only has to succeed on the copy.
    EXPECT_EQ(S_OK, copy->GetContentKey(key)) << i;
    CComQIPtr<yvoImage::IImageHolder> holder(copy);
    CComPtr<IUnknown> shown;
    ASSERT_EQ(S_OK, holder->GetContent(&shown));
    // The picture inside the copy must itself be a holder. If copying had replaced the layout by a
    // plain picture, this query would give null.
    EXPECT_TRUE(CComQIPtr<yvoImage::IImageHolder>(shown)) << "the copy still shows a layout";
  }
}

TEST(PackPlateImages, EveryFrameGetsTheImageLayoutAlsoWithFillOne) {
  SmallDesign design;
  design.AddFrame(_variant_t(LONG(1)));
  design.AddFrame(_variant_t(LONG(0)));
  CComPtr<IUnknown> text = Make<IUnknown>(yvoImage::CLSID_Text);
  design.Add(text);

  EXPECT_EQ(ParsePackPlate(design.image), design.image.p);
  // Position 2 is the "image" layout. Both frames get it, so a plate ignores the fill value that
  // decides between layouts in a pack.
  for (LONG i = 0; i < 2; ++i) EXPECT_TRUE(design.Same(design.LayoutShown(i), design.namedImages[2])) << i;
  EXPECT_TRUE(design.Same(design.Item(2), text));
}

TEST(PackLayoutImages, DesignWithoutTheNamedLayoutFails) {
  EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  CComPtr<yvoImage::IImage> bare = Make<yvoImage::IImage>(yvoImage::CLSID_DesignTemplate);
  // Returning normally is a failure as well, hence the ADD_FAILURE after the call. An exception
  // other than _com_error is not caught here.
  try {
    ParsePackLayout(bare);
    ADD_FAILURE() << "a design without its layouts parses";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_INVALIDARG);
  }
}

TEST(PackLayoutImages, SizesInInches) {
  EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  CComPtr<yvoImage::IImage> image = Make<yvoImage::IImage>(yvoImage::CLSID_DesignTemplate);
  // Millimetres are divided by 25.4: 254 gives 10 and 203.2 gives 8. For 152.4 the expected value
  // is 5.9999995, not 6, and the comparison is exact, so a change in the order or precision of the
  // arithmetic would show up here. Inches pass through unchanged, and a size in twips comes back
  // as 0.
  struct Case {
    int32_t units;
    double width, height;
    float inchesWide, inchesHigh;
  } cases[] = {
      {yvoImage::Millimetre, 254, 203.2, 10.0f, 8.0f},
      {yvoImage::Millimetre, 152.4, 152.4, 5.9999995f, 5.9999995f},
      {yvoImage::Inch, 8.5, 11, 8.5f, 11.0f},
      {yvoImage::Twip, 1440, 1440, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const yvoImage::ImageSize size{c.units, c.width, c.height, 0};
    ASSERT_EQ(S_OK, image->SetSize(&size));
    // The outputs start at 7 so that a value left unwritten is noticed, above all where the
    // expected result is 0.
    float x = 7, y = 7, width = 7, height = 7;
    CPacks::GetImageSize(image, x, y, width, height);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(width, c.inchesWide) << c.width;
    EXPECT_EQ(height, c.inchesHigh) << c.height;
  }
}

TEST(PackLayoutImages, UnknownNamesGiveNoImageAndLeaveSizes) {
  // The packs object is given a pointer to the registry, so the registry is declared first and
  // destroyed last.
  CDesigns designs(nullptr);
  CPacks packs(&designs);
  EXPECT_EQ(packs.GetLayoutImage(u"none", false, true), nullptr);
  EXPECT_EQ(packs.GetCustomerLayoutImage(u"none", false, true), nullptr);
  EXPECT_EQ(packs.GetPlateImage(u"none", false, true), nullptr);
  // For an unknown name the size calls must neither fail nor write to width and height, so callers
  // keep whatever they passed in.
  float x = 1, y = 2, width = 3, height = 4;
  packs.GetLayoutSize(u"none", x, y, width, height);
  packs.GetCustomerLayoutSize(u"none", false, x, y, width, height);
  EXPECT_EQ(width, 3.0f);
  EXPECT_EQ(height, 4.0f);
}

// A design the registry has already opened: its default image and, when given, a customer set.
class FakeDesign : public CDesign {
 public:
  // The fixed answers describe an ordinary pack layout; the tests vary only the two images.
  DesignKind GetType() const override { return PackLayout; }
  int RefusesBarcodes() const override { return 0; }
  int IsTraitB() const override { return 0; }
  bool IsPlate() const override { return false; }
  bool IsPageLayout() const override { return false; }
  CComPtr<yvoImage::IImage> GetImage(bool) override { return defaultImage; }
  // Every kind other than Customer falls back to the default image, so a caller has to ask
  // HasImageSet to learn whether a kind really exists.
  CComPtr<yvoImage::IImage> GetImageForKind(ImageSetKind kind, bool) override {
    return kind == Customer ? customerImage : defaultImage;
  }
  // The customer set exists as soon as customerImage is assigned, which lets a test add it between
  // two calls.
  bool HasImageSet(ImageSetKind kind) override {
    return kind == Default || (kind == Customer && customerImage);
  }
  CCutMarks& GetCutMarks() override { return cutMarks; }

  CComPtr<yvoImage::IImage> defaultImage, customerImage;
  CCutMarks cutMarks;
};

// Labels an image with a named value. Parsed results are copies with other pointers, so the label
// is what tells from which source image a result came.
void Mark(yvoImage::IImage* image, const char16_t* which) {
  EXPECT_EQ(S_OK, image->SetNamedValue(_bstr_t(u"which"), _variant_t(which)));
}

CString Which(yvoImage::IImage* image) {
  _variant_t value;
  EXPECT_EQ(S_OK, image->GetNamedValue(_bstr_t(u"which"), &value));
  // A value that is not a string gives an empty label, which matches none of the labels used here.
  return value.vt == VT_BSTR ? CString(value.bstrVal) : CString();
}

// The layout of the first frame of a parsed image: the named image it shows.
CComPtr<IUnknown> FirstFrameShows(yvoImage::IImage* image) {
  // Follows the same two steps as LayoutShown but works on any composite image, so it can be used
  // on the copies that CPacks returns. Null means that the first frame shows no layout.
  CComQIPtr<yvoImage::IImageComposite> composite(image);
  VARIANT first;
  VariantInit(&first);
  first.vt = VT_I4;
  first.lVal = 0;
  CComPtr<IUnknown> frame;
  EXPECT_EQ(S_OK, composite->GetItem(first, &frame));
  CComQIPtr<yvoImage::IImageHolder> holder(frame);
  CComPtr<IUnknown> layout, shown;
  if (holder) holder->GetContent(&layout);
  CComQIPtr<yvoImage::IImageHolder> layoutHolder(layout);
  if (layoutHolder) layoutHolder->GetContent(&shown);
  return shown;
}

TEST(PackLayoutImages, RegistryDesignsAreCopiedAndParsed) {
  // Each design has one frame without content, so a layout found in it later can only come from
  // parsing.
  SmallDesign layout, customer, plate;
  layout.AddFrame(_variant_t(LONG(1)));
  customer.AddFrame(_variant_t(LONG(0)));
  plate.AddFrame(_variant_t(LONG(1)));
  Mark(layout.image, u"default");
  Mark(customer.image, u"customer");

  CDesigns designs(nullptr);
  CPacks packs(&designs);
  designs.PackLayoutDesigns().Add(u"Layout", DesignReference::FromFile(u"/d/layout.yvd"), u"Layout", u"", u"",
                                  u"", u"", u"");
  designs.PlateDesigns().Add(u"Plate", DesignReference::FromFile(u"/d/plate.yvd"), u"Plate", u"", u"", u"",
                             u"", u"");
  auto layoutDesign = std::make_shared<FakeDesign>();
  layoutDesign->defaultImage = layout.image;
  // Entries() gives read-only access, so the cast is needed to attach the fake. With a design in
  // place the registry has no need to open the path given above.
  const_cast<DesignEntry&>(designs.PackLayoutDesigns().Entries().front()).design = layoutDesign;
  auto plateDesign = std::make_shared<FakeDesign>();
  plateDesign->defaultImage = plate.image;
  const_cast<DesignEntry&>(designs.PlateDesigns().Entries().front()).design = plateDesign;

  // Without a customer set the customer variant is the parsed default image.
  CComPtr<yvoImage::IImage> image = packs.GetCustomerLayoutImage(u"layout", false, true);
  ASSERT_NE(image, nullptr);
  // A different pointer with the same label proves that the result is a copy of the registry's
  // image.
  EXPECT_NE(image.p, layout.image.p);
  EXPECT_EQ(Which(image), CString(u"default"));
  EXPECT_NE(FirstFrameShows(image), nullptr);
  // The registry's own image keeps its frames as they were.
  EXPECT_EQ(layout.LayoutShown(0), nullptr);

  // The same layout was already asked for once, and the next call must still pick up the new
  // customer image.
  layoutDesign->customerImage = customer.image;
  image = packs.GetCustomerLayoutImage(u"Layout", false, true);
  EXPECT_EQ(Which(image), CString(u"customer"));
  EXPECT_TRUE(packs.HasLayoutImageSet(u"Layout", 2));
  // The fake has only a Default and a Customer set, and the number 1 is reported as absent.
  EXPECT_FALSE(packs.HasLayoutImageSet(u"Layout", 1));
  EXPECT_TRUE(packs.HasLayoutImageSet(u"Layout", 7));

  CComPtr<yvoImage::IImage> plateImage = packs.GetPlateImage(u"plate", false, true);
  ASSERT_NE(plateImage, nullptr);
  EXPECT_NE(FirstFrameShows(plateImage), nullptr);
  // As with the layout, parsing worked on a copy, so the frame in the registry's plate is still
  // empty.
  EXPECT_EQ(plate.LayoutShown(0), nullptr);
}

}  // namespace
