// The engine's design items: copies made member by member against copies loaded from their saved
// bytes (the two must not differ in anything a caller can see), and the item faces each class
// answers.
#include "imaging/designitems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "com/comdef.h"
#include "com/streams.h"
#include "imaging/curvedtext.h"
#include "imaging/designimage.h"
#include "imaging/nameselement.h"
#include "imaging/raster.h"
#include "imaging/textcontent.h"
#include "support/testsupport.h"
#include "savedbytes.h"

using namespace yvoImage;

namespace designitems_test {

// One type parameter supplies both the interface identifier and the pointer type, so the void**
// cast cannot receive a pointer of another interface. A failed creation is recorded but does not
// end the test, and the pointer is returned as it stands; callers that need an object check it for
// null.
template <class I>
CComPtr<I> Create(REFCLSID clsid) {
  CComPtr<I> object;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<I>(), reinterpret_cast<void**>(&object)));
  return object;
}

// The result of QueryInterface is dropped on purpose: a null pointer is the answer "this object
// has no such face", and a null object gives the same. The returned pointer holds its own
// reference until the end of the full expression, which is what lets callers write
// As<X>(item)->Call() in one line.
template <class I>
CComPtr<I> As(IUnknown* object) {
  CComPtr<I> result;
  if (object) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
  return result;
}

// Rasters told apart by their width.
CComPtr<IRaster> NewRaster(int width) {
  auto raster = Create<IRaster>(CLSID_Raster);
  EXPECT_EQ(S_OK, raster->Create(width, 2, 24, 0));
  return raster;
}

// What a caller can ask of an item besides its saved bytes, as text: its digest, the content it
// shows, its holder parts, its filter, its placement while no page placed it, its fill mode.
std::string Observed(IUnknown* object) {
  // Everything goes into one string as a label followed by raw bytes, so a single comparison
  // covers all of it. A face that only one of two objects answers shows up too, because its labels
  // are then missing from the other string.
  std::string seen;
  // The length is passed explicitly because the data is binary: a digest or a number may hold zero
  // bytes, at which a plain C string append would stop.
  auto add = [&seen](const char* what, const void* data, size_t size) {
    seen += what;
    seen.append(static_cast<const char*>(data), size);
  };
  BYTE digest[16]{};
  EXPECT_EQ(S_OK, As<IImage>(object)->GetDigest(digest));
  add("digest", digest, 16);
  // Starts at -1 and the call's result is not checked, since some items have no fill mode. If the
  // call leaves the variable alone, -1 is recorded for both objects and they still compare equal.
  LONG fillMode = -1;
  As<IImage>(object)->GetFillMode(&fillMode);
  add("fill", &fillMode, sizeof fillMode);
  if (auto hole = As<IImageHolder>(object)) {
    CComPtr<IUnknown> content;
    hole->GetContent(&content);
    // Only the presence of content is recorded. Its address would differ between any two copies
    // that each own their content, and the strings could then never match.
    add(content ? "content" : "no content", "", 0);
    HolderPlacement64 placement;
    EXPECT_EQ(S_OK, hole->GetPlacement(&placement));
    add("placement", &placement, sizeof placement);
  }
  if (auto parts = As<IHolderParts>(object)) {
    CComPtr<IUnknown> mask, background;
    parts->GetMask(&mask);
    parts->GetBackground(&background);
    HolderCrop crop;
    parts->GetCrop(&crop);
    VARIANT_BOOL final = VARIANT_FALSE;
    parts->get_Final(&final);
    add(mask ? "mask" : "no mask", "", 0);
    add(background ? "background" : "no background", "", 0);
    // Takes three doubles' worth of bytes starting at x, 24 in all. Whatever the structure holds
    // outside that span has no part in the comparison.
    add("crop", &crop.x, sizeof(double) * 3);
    add("final", &final, sizeof final);
  }
  if (auto aspect = As<IHolderAspect>(object)) {
    LONG enabled = 0;
    aspect->get_Enabled(&enabled);
    add("aspect", &enabled, sizeof enabled);
  }
  if (auto host = As<IFilterHost>(object)) {
    CComPtr<IUnknown> filter;
    host->get_Filter(&filter);
    // The filter's kind is found by asking for one interface after the other. A null filter needs
    // no test of its own: As turns it into null twice and the chain ends at "no filter". Density,
    // contrast and hue are not recorded.
    add(As<ISepiaFilter>(filter)        ? "sepia"
        : As<IBlackWhiteFilter>(filter) ? "black and white"
                                        : "no filter",
        "", 0);
  }
  if (auto names = As<INamesElementLog>(object)) {
    _variant_t log;
    names->GetCallLog(&log);
    // SysStringLen counts UTF-16 units while add wants bytes, hence the factor of two: a log of 5
    // characters adds 10 bytes.
    add("log", log.bstrVal, SysStringLen(log.bstrVal) * 2);
  }
  return seen;
}

// Size, a named value, the fill mode where the item has one, an effect and a given identity.
void SetCommon(IImage* item) {
  ImageSize size{Inch, 2, 3, 0.5};
  EXPECT_EQ(S_OK, item->SetSize(&size));
  EXPECT_EQ(S_OK, item->SetNamedValue(_bstr_t(u"kind"), _variant_t(_bstr_t(u"seven"))));
  item->SetFillMode(FillStretch);
  auto shadow = Create<IDropShadowEffect>(CLSID_DropShadowEffect);
  EXPECT_EQ(S_OK, shadow->put_Opacity(0.25f));
  EXPECT_EQ(S_OK, shadow->put_Color(RGB(1, 2, 3)));
  // This is the first effect the test gives the item, and the ownership check further down relies
  // on finding it at index 0.
  EXPECT_EQ(S_OK, As<IEffectList>(item)->Add(As<IEffect>(shadow)));
  BYTE identity[16];
  // Gives the bytes 0x40 to 0x4F. None is zero, so the identity cannot be mistaken for the zeroed
  // buffer that Observed starts from.
  for (int i = 0; i < 16; ++i) identity[i] = BYTE(0x40 + i);
  EXPECT_EQ(S_OK, As<IImageIdentity>(item)->SetDigest(identity));
}

// Registration has to come before any Create, which finds its classes through CoCreateInstance. As
// the assertion sits in SetUp, a failure there keeps the test body from running. SetUp runs once
// per test, so registering again in the same process must succeed as well.
class DesignItemsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, RegisterEngineClasses()); }
};

// Every kind of item with every setting away from its default, and the parts that a save leaves
// out (shown content, background, crop, aspect, a holder's filter, placement, identity, the names
// element's call log) set as well.
TEST_F(DesignItemsTest, ItemsCopyAsTheirSavedBytesLoad) {
  // Builds a new filter at each call, so no two cases share one and a change to one item's filter
  // cannot reach another's.
  auto sepia = [] {
    auto filter = Create<ISepiaFilter>(CLSID_SepiaFilter);
    filter->put_Density(0.75f);
    filter->put_Contrast(1.25f);
    As<ISepiaHue>(filter)->put_Hue(40);
    return CComPtr<IUnknown>(filter);
  };
  // An ASSERT inside a lambda returns from that lambda only, not from the test. The same holds for
  // the set functions in the table, which is why the loop asks HasFatalFailure after running them.
  auto shown = [](IUnknown* item) {
    ASSERT_EQ(S_OK, As<IImageHolder>(item)->SetContent(NewRaster(3)));
    TYvoFrame<> placement{Inch, 1, 1, 2, 2, 0};
    ASSERT_EQ(S_OK, As<IHolePlacement>(item)->PlaceOnPage(&placement));
  };
  // Each row pairs a class with the function that moves its own settings off their defaults; what
  // all kinds share is set by SetCommon beforehand. The rows that capture by reference use sepia
  // and shown, which must therefore be declared above the table and outlive it.
  const struct {
    const char* name;
    const CLSID& clsid;
    std::function<void(IUnknown*)> set;
  } cases[] = {
      {"barcode", CLSID_Barcode,
       [](IUnknown* item) {
         auto code = As<IBarcode>(item);
         ASSERT_EQ(S_OK, code->put_Symbology(5));
         ASSERT_EQ(S_OK, code->put_Text(_bstr_t(u"4006381333931")));
         ASSERT_EQ(S_OK, code->put_CharsPerInch(12));
         ASSERT_EQ(S_OK, code->put_BarColor(RGB(9, 8, 7)));
         ASSERT_EQ(S_OK, As<IBarcodeAlignment>(item)->put_Alignment(2));
       }},
      {"2-D barcode", CLSID_Barcode2D,
       [](IUnknown* item) {
         auto code = As<IBarcode2D>(item);
         ASSERT_EQ(S_OK, code->put_Symbology(3));
         ASSERT_EQ(S_OK, code->put_Text(_bstr_t(u"https://example.invalid/")));
         ASSERT_EQ(S_OK, code->put_BarColor(RGB(9, 8, 7)));
       }},
      {"fill", CLSID_Fill,
       [](IUnknown* item) {
         auto fill = As<IFill>(item);
         ASSERT_EQ(S_OK, fill->put_Type(1));
         ASSERT_EQ(S_OK, fill->put_Opacity(0.5f));
         ASSERT_EQ(S_OK, fill->put_Angle(0.125f));
         ASSERT_EQ(S_OK, fill->SetColors(RGB(255, 0, 0), RGB(0, 0, 255)));
       }},
      {"layout", CLSID_Layout, shown},
      {"holder of a raster", CLSID_ImageHolder,
       [&](IUnknown* item) {
         ASSERT_EQ(S_OK, As<IPictureHolder>(item)->SetSource(NewRaster(4)));
         auto parts = As<IHolderParts>(item);
         ASSERT_EQ(S_OK, parts->SetMask(NewRaster(4)));
         ASSERT_EQ(S_OK, parts->SetBackground(NewRaster(5)));
         HolderCrop crop{0.25, -0.5, 2.0, 1, 3, 2};
         ASSERT_EQ(S_OK, parts->SetCrop(&crop));
         ASSERT_EQ(S_OK, parts->put_Final(VARIANT_TRUE));
         auto aspect = As<IHolderAspect>(item);
         ASSERT_EQ(S_OK, aspect->put_First(4));
         ASSERT_EQ(S_OK, aspect->put_Second(5));
         ASSERT_EQ(S_OK, aspect->put_Enabled(1));
         ASSERT_EQ(S_OK, As<IFilterHost>(item)->put_Filter(sepia()));
         TYvoFrame<> placement{Inch, 1, 1, 2, 2, 0};
         ASSERT_EQ(S_OK, As<IHolePlacement>(item)->PlaceOnPage(&placement));
       }},
      {"holder of a layout", CLSID_ImageHolder,
       [](IUnknown* item) {
         // Here the source is itself a design item rather than a raster, so the copy has to
         // descend into a second item. The named value gives that inner item something of its own
         // to lose.
         auto layout = Create<IImage>(CLSID_Layout);
         ASSERT_EQ(S_OK, layout->SetNamedValue(_bstr_t(u"shown"), _variant_t(3L)));
         ASSERT_EQ(S_OK, As<IPictureHolder>(item)->SetSource(layout));
       }},
      {"page reference", CLSID_PageReference,
       [&](IUnknown* item) {
         auto reference = As<IPageReference>(item);
         ASSERT_EQ(S_OK, reference->put_Kind(_variant_t(3L)));
         ASSERT_EQ(S_OK, reference->put_Name(_variant_t(_bstr_t(u"Back"))));
         ASSERT_EQ(S_OK, As<IFilterHost>(item)->put_Filter(sepia()));
         shown(item);
       }},
      {"labelled holder", CLSID_LabelledHolder,
       [&](IUnknown* item) {
         ASSERT_EQ(S_OK, As<ILabelledHolder>(item)->put_LabelText(_bstr_t(u"Logo")));
         auto filter = Create<IBlackWhiteFilter>(CLSID_BlackWhiteFilter);
         filter->put_Density(0.5f);
         ASSERT_EQ(S_OK, As<IFilterHost>(item)->put_Filter(filter));
         shown(item);
       }},
      {"block area", CLSID_BlockArea, [](IUnknown*) {}},
      {"main block area", CLSID_MainBlockArea, [](IUnknown*) {}},
      {"unfeatured area", CLSID_UnfeaturedArea, [](IUnknown*) {}},
      {"featured area", CLSID_FeaturedArea, [](IUnknown*) {}},
      {"names element", CLSID_NamesElement,
       [](IUnknown* item) {
         auto names = As<INamesElement>(item);
         // AddRow writes the number of the new row, which both AddName calls need, so the order of
         // these calls is fixed.
         LONG row = -1, index = -1;
         ASSERT_EQ(S_OK, names->AddRow(_bstr_t(u"Front row"), &row));
         ASSERT_EQ(S_OK, names->AddName(row, _bstr_t(u"Ann"), &index));
         ASSERT_EQ(S_OK, names->AddName(row, _bstr_t(u"Bo"), &index));
       }},
      {"vector holder", CLSID_ImageHolder2,
       [](IUnknown* item) { ASSERT_EQ(S_OK, As<IPictureHolder2>(item)->SetSource(NewRaster(2))); }},
      {"curved text", CLSID_CurvedText,
       [](IUnknown* item) {
         auto curved = As<ICurvedText>(item);
         ASSERT_EQ(S_OK, curved->SetKerning(1.5));
         TextSizeUnit height{Inch, 0.25};
         ASSERT_EQ(S_OK, curved->SetTextHeight(&height));
         ASSERT_EQ(S_OK, curved->SetSpacing(0.75));
         ASSERT_EQ(S_OK, curved->SetAlignment(2));
         // The length is in characters without the terminator: "Class of 2026" has 13.
         ASSERT_EQ(S_OK, As<ITextContent>(item)->AppendText(u"Class of 2026", 13));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = Create<IImage>(c.clsid);
    ASSERT_TRUE(item);
    SetCommon(item);
    c.set(item);
    // Stops before comparing if the setup broke off halfway; otherwise a half-configured item
    // could pass with its remaining settings still at their defaults.
    ASSERT_FALSE(HasFatalFailure());
    CComPtr<IUnknown> direct, streamed;
    ASSERT_EQ(S_OK, detail::CopyObject(item, &direct));
    ASSERT_EQ(S_OK, detail::CloneObject(item, &streamed));
    ASSERT_TRUE(direct);
    EXPECT_NE(CComPtr<IUnknown>(item), direct);
    // The original's bytes are the yardstick for every copy, taken once after all settings are in
    // place.
    const std::string saved = SavedBytes(item);
    EXPECT_EQ(SavedBytes(direct), saved);
    EXPECT_EQ(SavedBytes(streamed), saved);
    // The two copies are compared with each other and not with the original. A save leaves out
    // parts such as shown content and background, so the original may show more than a loaded copy
    // does, and the direct copy has to drop the same things.
    EXPECT_EQ(Observed(direct), Observed(streamed));
    // The copy's pictures, mask and effects are its own objects.
    auto ownCopy = [&](const char* what, const std::function<CComPtr<IUnknown>(IUnknown*)>& part) {
      const CComPtr<IUnknown> original = part(item);
      if (!original) return;
      const CComPtr<IUnknown> copied = part(direct);
      EXPECT_TRUE(copied) << what;
      EXPECT_NE(copied, original) << what;
    };
    ownCopy("source", [](IUnknown* o) {
      CComPtr<IUnknown> source;
      if (auto holder = As<IPictureHolder>(o)) holder->GetSource(&source);
      if (auto holder = As<IPictureHolder2>(o)) holder->GetSource(&source);
      return source;
    });
    ownCopy("mask", [](IUnknown* o) {
      CComPtr<IUnknown> mask;
      if (auto parts = As<IHolderParts>(o)) parts->GetMask(&mask);
      return mask;
    });
    ownCopy("effect", [](IUnknown* o) {
      CComPtr<IUnknown> effect;
      // The list is used without a null test because SetCommon has already added an effect through
      // this interface on every item in the table.
      As<IEffectList>(o)->GetItem(0, &effect);
      return effect;
    });
    // Through IImage::Clone too.
    CComPtr<IImage> clone;
    ASSERT_EQ(S_OK, item->Clone(&clone));
    EXPECT_EQ(SavedBytes(clone), saved);
    EXPECT_EQ(Observed(clone), Observed(streamed));
  }
}

// A page of items copies them as its own; a holder whose picture cannot be saved fails the copy
// as saving it fails.
TEST_F(DesignItemsTest, PagesCopyTheirItemsAndFailAsTheirSaveFails) {
  auto page = Create<IImage>(CLSID_DesignTemplate);
  ImageSize size{Millimetre, 30, 40, 0};
  ASSERT_EQ(S_OK, page->SetSize(&size));
  auto composite = As<IImageComposite>(page);
  auto holder = Create<IImage>(CLSID_ImageHolder);
  SetCommon(holder);
  // Centre and size in millimetres: 26 by 30 around (15, 17) spans 2 to 28 across and 2 to 32
  // down, inside the page of 30 by 40.
  TYvoFrame<> frame{Millimetre, 15, 17, 26, 30, 0};
  ASSERT_EQ(S_OK, composite->AddItem(_variant_t(), _bstr_t(u"picture"), &frame, nullptr, holder));
  auto fill = Create<IImage>(CLSID_Fill);
  ASSERT_EQ(S_OK, composite->AddItem(_variant_t(), _bstr_t(u"fill"), nullptr, nullptr, fill));
  CComPtr<IImage> copy;
  ASSERT_EQ(S_OK, page->Clone(&copy));
  CComPtr<IUnknown> streamed;
  ASSERT_EQ(S_OK, detail::CloneObject(page, &streamed));
  EXPECT_EQ(SavedBytes(copy), SavedBytes(page));
  CComPtr<IUnknown> copiedHolder, streamedHolder;
  // The holder was added before the fill, so it is item 0 on both copies.
  ASSERT_EQ(S_OK, As<IImageComposite>(copy)->GetItem(_variant_t(0L), &copiedHolder));
  ASSERT_EQ(S_OK, As<IImageComposite>(streamed)->GetItem(_variant_t(0L), &streamedHolder));
  EXPECT_NE(copiedHolder, CComPtr<IUnknown>(holder));
  // Placed on the copied page as on the loaded one.
  EXPECT_EQ(Observed(copiedHolder), Observed(streamedHolder));

  auto unsaved = Create<IUnknown>(CLSID_ItemList);
  // Changes the holder after it was added to the page. The page's own clone fails below because it
  // refers to this same object, so this step has to follow the successful copies above.
  ASSERT_EQ(S_OK, As<IPictureHolder>(holder)->SetSource(unsaved));
  CComPtr<IUnknown> failed;
  EXPECT_EQ(STG_E_CANTSAVE, detail::CloneObject(holder, &failed));
  EXPECT_EQ(STG_E_CANTSAVE, detail::CopyObject(holder, &failed));
  // One pointer served both failed calls, so this shows that neither of them left a partly built
  // object behind.
  EXPECT_FALSE(failed);
  CComPtr<IImage> failedPage;
  // One item that cannot be saved fails the whole page; the error comes through unchanged and no
  // page without that item is handed out.
  EXPECT_EQ(STG_E_CANTSAVE, page->Clone(&failedPage));
  EXPECT_FALSE(failedPage);
}

// Each class answers what its objects answer when asked, the second object of a class as the
// first; objects of other classes are left to the caller.
TEST_F(DesignItemsTest, KnownItemFacesAreWhatTheObjectsAnswer) {
  const uint32_t holder = ItemFaceImageHolder;
  // The faces are bit flags joined with OR: a labelled holder answers as an image holder and as a
  // labelled one. Zero is a real answer, meaning a known class with none of these faces, and
  // differs from the false returned for unknown objects.
  const struct {
    const CLSID& clsid;
    uint32_t faces;
  } cases[] = {{CLSID_ImageHolder, holder},
               {CLSID_Layout, holder},
               {CLSID_LabelledHolder, holder | ItemFaceLabelledHolder},
               {CLSID_PageReference, holder | ItemFacePageReference},
               {CLSID_Text, ItemFaceTextContent},
               {CLSID_CurvedText, ItemFaceTextContent},
               {CLSID_Barcode, ItemFaceBarcode},
               {CLSID_Barcode2D, ItemFaceBarcode2D},
               {CLSID_Fill, ItemFaceFill},
               {CLSID_ImageHolder2, 0},
               {CLSID_NamesElement, 0},
               {CLSID_DesignTemplate, 0},
               {CLSID_BlockArea, 0},
               {CLSID_MainBlockArea, 0},
               {CLSID_UnfeaturedArea, 0},
               {CLSID_FeaturedArea, 0}};
  for (const auto& c : cases) {
    for (int round = 0; round < 2; ++round) {
      auto object = Create<IUnknown>(c.clsid);
      ASSERT_TRUE(object);
      // Starts with all bits set, so a call that returns true without writing the value fails the
      // comparison, even for the classes whose expected value is 0.
      uint32_t faces = ~0u;
      ASSERT_TRUE(KnownItemFaces(object, &faces)) << round;
      EXPECT_EQ(faces, c.faces) << round;
      // The table entry and the object's own answers are checked separately, so a known value that
      // no longer fits the object is caught even if the table has the same mistake.
      EXPECT_EQ(faces, AskItemFaces(object)) << round;
    }
  }
  uint32_t faces = 0;
  EXPECT_FALSE(KnownItemFaces(NewRaster(2), &faces));
  EXPECT_FALSE(KnownItemFaces(Create<IUnknown>(CLSID_ItemList), &faces));
  EXPECT_FALSE(KnownItemFaces(nullptr, &faces));
}

}  // namespace designitems_test
