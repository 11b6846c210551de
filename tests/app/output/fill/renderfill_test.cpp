/*
 * Checks how filling puts a source's values into a page's items and how each item's content key
 * follows from the change. Tests build a page from engine objects, run RenderApplyInfoSource on it
 * with a fake source, then read back the items, their keys and the lookups the source recorded.
 * Items inside a composite are replaced by filled clones, so results must be fetched from the
 * composite again, while an object passed in directly is changed in place. Expected keys are
 * recomputed as MD5 digests that start from the old key, which therefore has to be read before the
 * filling.
 */
#include "output/renderfill.h"

#include <gtest/gtest.h>

#include "app/output/fill/filltest.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "output/rendertext.h"

namespace renderfill_test {

using filltest::Create;
using filltest::FakeSource;
using filltest::KeyOf;
using filltest::NewText;
using filltest::TextOf;
using yvoImage::TYvoFrame;

// Wraps the object so that a composite can find an item by identity instead of by index. The true
// makes the variant take its own reference, leaving the caller's intact.
_variant_t Item(IUnknown* object) { return _variant_t(object, true); }

// page and composite are two interfaces of one object: tests add items through composite, fill
// through page and see the result in composite.
class RenderFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filltest::Gui();
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    page = Create<yvoImage::IImage>(yvoImage::CLSID_DesignTemplate);
    yvoImage::ImageSize size{yvoImage::Inch, 8, 10, 0};
    ASSERT_EQ(S_OK, page->SetSize(&size));
    composite = CComQIPtr<yvoImage::IImageComposite>(page);
    source.fields[u"Name"] = u"Ann";
  }

  // A null object adds an empty item. A failing ASSERT here leaves only this helper, not the test
  // that called it.
  void Add(IUnknown* object, const TYvoFrame<>& frame = {yvoImage::Inch, 2, 2, 2, 3, 0}) {
    ASSERT_EQ(S_OK, composite->AddItem(_variant_t(), nullptr, &frame, nullptr, object));
  }
  CComPtr<IUnknown> ItemAt(LONG index) {
    CComPtr<IUnknown> object;
    EXPECT_EQ(S_OK, composite->GetItem(_variant_t(index), &object));
    return object;
  }
  // A picture of that size: a composite image stands for any engine picture.
  static CComPtr<yvoImage::IImage> Picture(double width, double height) {
    auto picture = Create<yvoImage::IImage>(yvoImage::CLSID_DesignTemplate);
    yvoImage::ImageSize size{yvoImage::Inch, width, height, 0};
    EXPECT_EQ(S_OK, picture->SetSize(&size));
    return picture;
  }
  // An object that is no holder fails the test and gives null.
  static CComPtr<IUnknown> ContentOf(IUnknown* object) {
    CComQIPtr<yvoImage::IImageHolder> holder(object);
    CComPtr<IUnknown> content;
    EXPECT_TRUE(holder);
    if (holder) {
      EXPECT_EQ(S_OK, holder->GetContent(&content));
    }
    return content;
  }
  // Pointers to different interfaces of one COM object may differ, but asking for IUnknown must
  // give the same pointer each time, so only those are compared. Two nulls count as the same.
  static bool Same(IUnknown* a, IUnknown* b) {
    CComPtr<IUnknown> ua, ub;
    if (a) a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
    if (b) b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
    return ua == ub;
  }
  template <class I>
  static CComPtr<I> As(IUnknown* object) {
    CComQIPtr<I> result(object);
    return CComPtr<I>(result);
  }

  FakeSource source;
  CComPtr<yvoImage::IImage> page;
  CComPtr<yvoImage::IImageComposite> composite;
};

TEST_F(RenderFillTest, TemplateItemsOfACompositeAreClonedNeverChanged) {
  CComPtr<yvoImage::ITextContent> text = NewText(u"Hi @Name");
  Add(text);
  // Taken before filling, to show afterwards that the template kept its key while the clone got
  // another.
  const std::array<BYTE, 16> key = KeyOf(text);
  RenderApplyInfoSource(page, source, false, 0);
  EXPECT_EQ(u"Hi @Name", TextOf(text));
  EXPECT_EQ(key, KeyOf(text));
  CComPtr<IUnknown> filled = ItemAt(0);
  // The item has to be fetched again: the composite now holds the clone in the template's place.
  ASSERT_FALSE(Same(filled, text));
  EXPECT_EQ(u"Hi Ann", TextOf(As<yvoImage::ITextContent>(filled)));
  EXPECT_NE(key, KeyOf(filled));
}

// Empty items are passed over, whether a filled item follows them or none does.
TEST_F(RenderFillTest, EmptyItemsAreLeftAndTheItemsAfterThemFilled) {
  Add(nullptr);
  RenderApplyInfoSource(page, source, false, 0);
  EXPECT_FALSE(ItemAt(0));
  // The second pass runs over the same page, now with an empty item at 0 and a text at 1, so
  // stopping at the empty one would leave the text unfilled.
  Add(NewText(u"Hi @Name"));
  RenderApplyInfoSource(page, source, false, 0);
  EXPECT_FALSE(ItemAt(0));
  EXPECT_EQ(u"Hi Ann", TextOf(As<yvoImage::ITextContent>(ItemAt(1))));
}

TEST_F(RenderFillTest, SetPropertiesClonesIntoPlaceWithTheItemsKey) {
  auto barcode = Create<yvoImage::IBarcode>(yvoImage::CLSID_Barcode);
  Add(barcode);
  // A recognisable key set by hand, so that equal keys below mean the clone took over the item's
  // key.
  BYTE given[16] = {1, 2, 3};
  ASSERT_EQ(S_OK, As<yvoImage::IContentKey>(barcode)->SetContentKey(given));
  CComPtr<yvoImage::IImage> clone = RenderSetProperties(composite, barcode, true);
  ASSERT_TRUE(clone);
  EXPECT_TRUE(Same(ItemAt(0), clone));
  EXPECT_EQ(KeyOf(barcode), KeyOf(clone));
  // A missing item is answered with null, while a missing composite is an error and throws.
  EXPECT_EQ(nullptr, RenderSetProperties(composite, nullptr, true).p);
  try {
    RenderSetProperties(nullptr, barcode, true);
    ADD_FAILURE() << "no composite must throw";
  } catch (const CMyException& e) {
    EXPECT_EQ(E_UNEXPECTED, e.GetHResult());
    EXPECT_NE(std::string::npos, std::string(e.what()).find("render("));
  }
}

// The new key is the MD5 of the old 16 bytes followed by the expanded text. A text without fields
// changes the key too: "12345" adds its own 10 bytes.
TEST_F(RenderFillTest, SymbolKeysDigestTheExpandedText) {
  struct Case {
    const char16_t* text;
    const char16_t* expanded;
  };
  for (const Case& c : {Case{u"ID-@Name", u"ID-Ann"}, Case{u"12345", u"12345"}}) {
    auto barcode = Create<yvoImage::IBarcode>(yvoImage::CLSID_Barcode);
    auto qr = Create<yvoImage::IBarcode2D>(yvoImage::CLSID_Barcode2D);
    BSTR text = SysAllocString(c.text);
    ASSERT_EQ(S_OK, barcode->put_Text(text));
    ASSERT_EQ(S_OK, qr->put_Text(text));
    SysFreeString(text);
    // Both symbols are filled directly, outside a composite, so the same object carries the new
    // text and key afterwards.
    for (IUnknown* object : {static_cast<IUnknown*>(barcode.p), static_cast<IUnknown*>(qr.p)}) {
      const std::array<BYTE, 16> old = KeyOf(object);
      RenderApplyInfoSource(object, source, false, 0);
      CMD5 md5;
      md5.Update(old.data(), 16);
      // The text goes in as UTF-16 bytes without its terminator: "ID-Ann" has 6 characters and
      // adds 12 bytes.
      md5.Update(c.expanded, std::char_traits<char16_t>::length(c.expanded) * 2);
      std::array<BYTE, 16> expected;
      md5.Final(expected.data());
      EXPECT_EQ(expected, KeyOf(object)) << CStringA(c.text).GetString();
    }
    BSTR filled = nullptr;
    ASSERT_EQ(S_OK, barcode->get_Text(&filled));
    EXPECT_EQ(std::u16string(c.expanded), std::u16string(filled));
    SysFreeString(filled);
  }
}

TEST_F(RenderFillTest, FillColoursComeFromTheirFields) {
  auto fill = Create<yvoImage::IFill>(yvoImage::CLSID_Fill);
  ASSERT_EQ(S_OK, fill->SetColors(0x111111, 0x222222));
  BSTR name = SysAllocString(u"color2field");
  // The named value says which field supplies the second colour. The part before the double colon
  // becomes the qualifier, the rest the name; the fake source joins them with a single colon.
  ASSERT_EQ(S_OK, As<yvoImage::IImage>(fill)->SetNamedValue(name, _variant_t(u"order::Second")));
  SysFreeString(name);
  const std::array<BYTE, 16> old = KeyOf(fill);

  // An unknown field keeps both colours and the key.
  RenderApplyInfoSource(fill, source, false, 0);
  COLORREF first = 0, second = 0;
  fill->get_FromColor(&first);
  fill->get_ToColor(&second);
  EXPECT_EQ(COLORREF(0x111111), first);
  EXPECT_EQ(COLORREF(0x222222), second);
  EXPECT_EQ(old, KeyOf(fill));
  // The recorded lookup shows that the colours stayed because the field was not found, not because
  // nobody asked for it.
  ASSERT_FALSE(source.asked.empty());
  EXPECT_EQ(CString(u"order"), source.asked.back().qualifier);
  EXPECT_EQ(CString(u"Second"), source.asked.back().name);

  source.fields[u"order:Second"] = u"/C:0,0,255";
  RenderApplyInfoSource(fill, source, false, 0);
  fill->get_FromColor(&first);
  fill->get_ToColor(&second);
  EXPECT_EQ(COLORREF(0x111111), first);
  // A COLORREF holds red in its lowest byte and blue in its third, so 0,0,255 becomes 0xFF0000.
  EXPECT_EQ(COLORREF(0xFF0000), second);
  CMD5 md5;
  // The first pass left the key alone, so the digest still starts from old. Both colours go in,
  // first then second, although only the second changed.
  md5.Update(old.data(), 16);
  md5.Update(&first, 4);
  md5.Update(&second, 4);
  std::array<BYTE, 16> expected;
  md5.Final(expected.data());
  EXPECT_EQ(expected, KeyOf(fill));
}

TEST_F(RenderFillTest, LabelsAreResolvedOncePerPageWhateverTheirCase) {
  CComPtr<yvoImage::IImage> picture = Picture(3, 2);
  source.objects[u"Photo"] = picture;
  auto addLabelled = [&](const char16_t* label) {
    auto holder = Create<yvoImage::ILabelledHolder>(yvoImage::CLSID_LabelledHolder);
    BSTR text = SysAllocString(label);
    EXPECT_EQ(S_OK, holder->put_LabelText(text));
    SysFreeString(text);
    Add(holder);
  };
  addLabelled(u"Photo");
  RenderApplyInfoSource(page, source, false, 0);
  // One label may cost several lookups, so the count for a single one is measured rather than
  // assumed.
  const size_t once = source.asked.size();
  // With no lookups at all, the comparison below would hold without proving anything.
  ASSERT_GT(once, 0u);

  source.asked.clear();
  ASSERT_EQ(S_OK, composite->RemoveAllItems());
  addLabelled(u"Photo");
  addLabelled(u"photo");
  RenderApplyInfoSource(page, source, false, 0);
  // Two labels that differ only in case cost as many lookups as one, so the second was served from
  // the first one's answer. The earlier pass had asked already, yet the count is not lower:
  // answers are not carried from one call to the next.
  EXPECT_EQ(once, source.asked.size());
  EXPECT_TRUE(Same(ContentOf(ItemAt(0)), picture));
  EXPECT_TRUE(Same(ContentOf(ItemAt(1)), picture));
}

TEST_F(RenderFillTest, PageReferencesShowTheirPageUnlessTheFlagKeepsThem) {
  auto referenced = MakePage<filltest::FakePage>();
  referenced->image = Picture(4, 6);
  source.pages[{2, u"P2"}] = referenced;
  source.fields[u"Which"] = u"P2";
  auto reference = Create<yvoImage::IPageReference>(yvoImage::CLSID_PageReference);
  ASSERT_EQ(S_OK, reference->put_Kind(_variant_t(LONG(2))));
  ASSERT_EQ(S_OK, reference->put_Name(_variant_t(u"@Which")));
  CComPtr<yvoImage::IImage> before = Picture(1, 1);
  ASSERT_EQ(S_OK, As<yvoImage::IImageHolder>(reference)->SetContent(before));
  Add(reference);

  RenderApplyInfoSource(page, source, true, kRenderFillKeepPageReferences);
  // With the flag set the source is not asked for a page, and the reference stays in place
  // uncloned with its old content.
  EXPECT_TRUE(source.pageCalls.empty());
  EXPECT_TRUE(Same(ItemAt(0), reference));
  EXPECT_TRUE(Same(ContentOf(reference), before));

  RenderApplyInfoSource(page, source, true, 0);
  // The name is asked as it is, then expanded.
  ASSERT_EQ(2u, source.pageCalls.size());
  EXPECT_EQ(CString(u"@Which"), source.pageCalls[0].second);
  EXPECT_EQ(CString(u"P2"), source.pageCalls[1].second);
  // The page's image is fetched once, although its name took two lookups.
  EXPECT_EQ(std::vector<int>{2}, referenced->kinds);
  EXPECT_TRUE(Same(ContentOf(ItemAt(0)), referenced->image));
}

// One holder frame, the flags and the picture's size, followed by the frame expected after
// filling.
struct TurnCase {
  double width, height, angle;
  LONG flags;
  double pictureWidth, pictureHeight;
  double wantWidth, wantHeight, wantAngle;
};

TEST_F(RenderFillTest, HoldersInACompositeTurnToTheirPicture) {
  // Angles count in whole turns. An upright 2 by 3 holder with a wide 6 by 4 picture swaps its
  // sides and gains 0.25; from 0.75 that makes a full turn, which is written as 0. Without the
  // flag, with a square holder or when both already lie the same way, nothing turns. The last case
  // does not turn either, but its sides are rounded to 2 and 3.
  const TurnCase cases[] = {
      {2, 3, 0, kRenderFillTurnHolders, 6, 4, 3, 2, 0.25},
      {2, 3, 0.75, kRenderFillTurnHolders, 6, 4, 3, 2, 0},
      {2, 3, 0, 0, 6, 4, 2, 3, 0},
      {2, 2, 0, kRenderFillTurnHolders, 6, 4, 2, 2, 0},
      {3, 2, 0, kRenderFillTurnHolders, 6, 4, 3, 2, 0},
      {2.00049, 3.0004, 0, kRenderFillTurnHolders, 4, 6, 2, 3, 0},
  };
  for (const TurnCase& c : cases) {
    // Emptying the composite puts each case's holder at index 0 again.
    ASSERT_EQ(S_OK, composite->RemoveAllItems());
    CComPtr<yvoImage::IImage> picture = Picture(c.pictureWidth, c.pictureHeight);
    source.objects[u""] = picture;
    auto holder = Create<yvoImage::IImageHolder>(yvoImage::CLSID_ImageHolder);
    Add(holder, {yvoImage::Inch, 3, 3, c.width, c.height, c.angle});
    const std::array<BYTE, 16> holderKey = KeyOf(holder);
    RenderApplyInfoSource(page, source, false, c.flags);
    CComPtr<IUnknown> filled = ItemAt(0);
    TYvoFrame<> frame;
    ASSERT_EQ(S_OK, composite->GetItemFrame(Item(filled), &frame));
    EXPECT_DOUBLE_EQ(c.wantWidth, frame.width);
    EXPECT_DOUBLE_EQ(c.wantHeight, frame.height);
    EXPECT_DOUBLE_EQ(c.wantAngle, frame.angle);
    EXPECT_TRUE(Same(ContentOf(filled), picture));
    const std::array<BYTE, 16> imageKey = KeyOf(picture);
    // The digest takes the flag as it was passed, not whether the holder really turned: the square
    // holder contributes a 1 as well.
    const BYTE turn = c.flags & kRenderFillTurnHolders ? 1 : 0;
    CMD5 md5;
    // The order matters to the digest: the holder's old key, the picture's key, then the turn
    // byte.
    md5.Update(holderKey.data(), 16);
    md5.Update(imageKey.data(), 16);
    md5.Update(&turn, 1);
    std::array<BYTE, 16> expected;
    md5.Final(expected.data());
    EXPECT_EQ(expected, KeyOf(filled));
  }
}

TEST(RenderRoundFrameTest, RoundsInchesAndMillimetres) {
  struct Case {
    int32_t units;
    double width, height, wantWidth, wantHeight;
  };
  // Inches are rounded to thousandths, so 3.0005 becomes 3.001, and millimetres to hundredths, so
  // 20.0051 becomes 20.01. Twips pass unchanged.
  const Case cases[] = {
      {yvoImage::Inch, 2.00049, 3.0005, 2.0, 3.001},
      {yvoImage::Millimetre, 10.004, 20.0051, 10.0, 20.01},
      {yvoImage::Twip, 1.23456, 2.5, 1.23456, 2.5},
  };
  for (const Case& c : cases) {
    const TYvoFrame<> rounded = RenderRoundFrame({c.units, 1.23456, 2.34567, c.width, c.height, 0.1});
    EXPECT_DOUBLE_EQ(c.wantWidth, rounded.width);
    EXPECT_DOUBLE_EQ(c.wantHeight, rounded.height);
    // Only the sides are rounded; the position keeps all its decimals.
    EXPECT_DOUBLE_EQ(1.23456, rounded.x);
    EXPECT_DOUBLE_EQ(0.1, rounded.angle);
  }
}

TEST_F(RenderFillTest, NamedValuesAreReadWhole) {
  // Names that differ only in case are separate entries, so "b" and "B" both survive and three
  // values come back.
  for (const char16_t* name : {u"b", u"a", u"B"}) {
    BSTR key = SysAllocString(name);
    ASSERT_EQ(S_OK, page->SetNamedValue(key, _variant_t(name)));
    SysFreeString(key);
  }
  const RenderNamedValues values = RenderGetNamedValues(page);
  ASSERT_EQ(3u, values.size());
  EXPECT_EQ(_variant_t(u"B"), values.at(u"B"));
  EXPECT_EQ(_variant_t(u"a"), values.at(u"a"));
}

}  // namespace renderfill_test
