/*
 * Checks the digest that identifies what a page shows. The fixture builds a small page, and the
 * tests write the expected byte stream by hand with Stream, hash it with MD5 and compare it with
 * the result of RenderPageDigest. Other tests change one thing, such as a key, a crop, a frame or
 * a field value, and state whether the digest must follow. The last group tests the building
 * blocks directly: frame intersection and the bytes fed for frames and clips. Item order matters
 * throughout, because the stream follows the order in which items were added to the page.
 */
#include "holderstest.h"
#include "output/renderdigest.h"
#include "output/renderfill.h"
#include "output/renderholders.h"

namespace {

using namespace holderstest;

CCropScale NoCrop() { return CCropScale(); }

// An 8 x 10 inch page: a labelled holder showing a picture, a fill clipped to two frames and an
// empty hole. The whole page is visible; its mapping onto whole "pixels" keeps the numbers.
class DigestTest : public EngineTest {
 protected:
  // The base set-up runs before any engine object is made. The order of the Add calls fixes the
  // item indices and the stream order: 0 is the labelled holder, 1 the fill, 2 the empty hole. The
  // keys are fixed bytes so that expected streams can be built without hashing real content.
  void SetUp() override {
    EngineTest::SetUp();
    page = Page(8, 10);
    picture = RenderCreateImageHolder(Raster(60, 40), nullptr, nullptr, NoCrop());
    SetKey(picture, 0x55);
    labelled = Create<IUnknown>(CLSID_LabelledHolder);
    ASSERT_EQ(S_OK, As<IImageHolder>(labelled)->SetContent(picture));
    fill = Create<IUnknown>(CLSID_Fill);
    SetKey(fill, 0x66);
    Add(page, labelled, {Inch, 2, 3, 2, 2, 0});
    Add(page, fill, {Inch, 5, 8, 4, 2, 0}, {fillClip1, fillClip2});
    Add(page, Create<IUnknown>(CLSID_Layout), {Inch, 6, 2, 1, 1, 0});
  }

  // Frames give their centre, not a corner, so the default {4, 5, 8, 10} spans 0 to 8 and 0 to 10,
  // the whole page. The PicturePage is made anew per call, so changes to the page's items are
  // picked up.
  CPageDigest Digest(const TYvoFrame<>& visible = {Inch, 4, 5, 8, 10, 0}) {
    PicturePage p(page);
    return RenderPageDigest(p, visible);
  }

  // The labelled holder's part of the stream, up to its filter.
  void HolderPart(Stream& s) {
    // The order is a tag, the frame in device units, the clip, the placement and the picture's
    // key. The clip is kind 1 with one frame record, equal to the item's own frame. The placement
    // is a unit followed by seven doubles, the last three zero while the picture is neither moved
    // nor turned. A filter's bytes would follow the key, which is why this helper stops there.
    s.Tag("holder/").Frame(Device, 2, 3, 2, 2, 0);
    s.I32(1).Record48({Inch, 2, 3, 2, 2, 0});
    s.I32(Inch).F64(2).F64(3).F64(2).F64(2).F64(0).F64(0).F64(0);
    s.Key(KeyOf(picture));
  }
  void FillPart(Stream& s) {
    // A clip of kind 2 writes its frame count before the records. The fill spans x 3 to 7, and the
    // two clip frames split it at x 5.
    s.Tag("item/").Frame(Device, 5, 8, 4, 2, 0);
    s.I32(2).U16(2).Record48(fillClip1).Record48(fillClip2);
    s.Key(KeyOf(fill));
  }

  // Initialised with the object, so both clips are ready when SetUp passes them to Add.
  const TYvoFrame<> fillClip1{Inch, 4, 8, 2, 2, 0};
  const TYvoFrame<> fillClip2{Inch, 6, 8, 2, 2, 0};
  CComPtr<IImage> page;
  CComPtr<IImage> picture;
  CComPtr<IUnknown> labelled;
  CComPtr<IUnknown> fill;
};

TEST_F(DigestTest, DigestIsTheMd5OfTheStreamOfItsVisibleItems) {
  // The empty hole is on the page too but has no part in this stream.
  Stream plain;
  HolderPart(plain);
  FillPart(plain);
  EXPECT_EQ(plain.Md5(), Digest());

  struct Case {
    const char* name;
    std::function<CComPtr<IUnknown>()> make;
    std::function<void(Stream&)> tail;
  };
  const Case cases[] = {
      {"black and white",
       [] {
         auto f = Create<IBlackWhiteFilter>(CLSID_BlackWhiteFilter);
         // Distinct, exactly representable factors make a swapped order visible and keep the float
         // bytes exact.
         f->put_Density(0.5f);
         f->put_Contrast(1.25f);
         return As<IUnknown>(f);
       },
       [](Stream& s) { s.Tag("bw-filter,").F32(0.5f).F32(1.25f); }},
      {"sepia",
       [] {
         auto f = Create<ISepiaFilter>(CLSID_SepiaFilter);
         f->put_Density(0.75f);
         f->put_Contrast(0.5f);
         // Hue 40 is 0x28 and enters the stream as two little-endian bytes. The expected bytes are
         // given with an explicit length because the second one is zero.
         As<ISepiaHue>(f)->put_Hue(40);
         return As<IUnknown>(f);
       },
       // The hue follows the two factors.
       [](Stream& s) { s.Tag("sepia-filter,").F32(0.75f).F32(0.5f).Bytes("\x28\x00", 2); }},
      {"cross processing",
       [] {
         auto f = Create<ICrossProcessFilter>(CLSID_CrossProcessFilter);
         // This filter's stream order is saturation, contrast, density, unlike the two above,
         // which start with density.
         f->put_Saturation(1.5f);
         f->put_Contrast(0.25f);
         f->put_Density(2.0f);
         return As<IUnknown>(f);
       },
       [](Stream& s) { s.Tag("e6xp-filter,").F32(1.5f).F32(0.25f).F32(2.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same holder is used in every case, and each case's filter replaces the one before.
    ASSERT_EQ(S_OK, As<IFilterHost>(labelled)->put_Filter(c.make()));
    Stream s;
    HolderPart(s);
    c.tail(s);
    // The filter's bytes belong to the holder, so they must come before the fill's part.
    FillPart(s);
    EXPECT_EQ(s.Md5(), Digest());
  }
}

TEST_F(DigestTest, PageWithoutImageHasNoDigest) {
  PicturePage empty(nullptr);
  EXPECT_EQ(CPageDigest{}, RenderPageDigest(empty, {Inch, 4, 5, 8, 10, 0}));
}

TEST_F(DigestTest, OnlyVisibleItemsCountAndOddTurnsAlwaysDo) {
  // Spans 0 to 4 both ways. It contains the labelled holder, at x 1 to 3 and y 2 to 4, but not the
  // fill, which starts at y 7.
  const TYvoFrame<> corner{Inch, 2, 2, 4, 4, 0};
  const CPageDigest before = Digest(corner);
  auto outside = Create<IUnknown>(CLSID_Fill);
  SetKey(outside, 0x99);
  Add(page, outside, {Inch, 7, 9, 1, 1, 0});
  EXPECT_EQ(before, Digest(corner));
  // Touching the visible frame's edge is not being inside it.
  TYvoFrame<> touching{Inch, 4.5, 2, 1, 1, 0};
  // Index 3 is the item added just above, after the fixture's three. Its frame now spans x 4 to 5
  // and meets the visible area only along x = 4.
  ASSERT_EQ(S_OK, As<IImageComposite>(page)->SetItemFrame(_variant_t(3L), &touching));
  EXPECT_EQ(before, Digest(corner));
  // The frame lies outside the corner, but a turn that is no multiple of a quarter is not tested
  // for overlap and the item counts as visible.
  TYvoFrame<> turned{Inch, 7, 9, 1, 1, 0.1};
  ASSERT_EQ(S_OK, As<IImageComposite>(page)->SetItemFrame(_variant_t(3L), &turned));
  EXPECT_NE(before, Digest(corner));
  // At a quarter turn the bounds can be computed by swapping width and height, so the item is
  // outside again.
  TYvoFrame<> quarter{Inch, 7, 9, 1, 1, 0.25};
  ASSERT_EQ(S_OK, As<IImageComposite>(page)->SetItemFrame(_variant_t(3L), &quarter));
  EXPECT_EQ(before, Digest(corner));
}

TEST_F(DigestTest, PlacementCountsThePictureOnlyByItsKey) {
  const CPageDigest before = Digest();
  // The same content key in another object: nothing changes.
  auto twin = RenderCreateImageHolder(Raster(60, 40), nullptr, nullptr, NoCrop());
  SetKey(twin, 0x55);
  ASSERT_EQ(S_OK, As<IImageHolder>(labelled)->SetContent(twin));
  EXPECT_EQ(before, Digest());
  // The picture moved inside its hole.
  ASSERT_EQ(S_OK, As<IHolderCrop>(twin)->put_CropX(0.125));
  EXPECT_NE(before, Digest());
  // Putting the crop back must restore the digest, so no trace of the change may stay behind.
  ASSERT_EQ(S_OK, As<IHolderCrop>(twin)->put_CropX(0));
  EXPECT_EQ(before, Digest());
  // The hole moved on the page.
  TYvoFrame<> moved{Inch, 2.5, 3, 2, 2, 0};
  // Index 0 is the labelled holder. Its centre moves from x 2 to 2.5 while the size and the
  // picture stay.
  ASSERT_EQ(S_OK, As<IImageComposite>(page)->SetItemFrame(_variant_t(0L), &moved));
  EXPECT_NE(before, Digest());
}

TEST_F(DigestTest, EmptyHolderAddsNothing) {
  const CPageDigest before = Digest();
  Add(page, Create<IUnknown>(CLSID_LabelledHolder), {Inch, 3, 3, 1, 1, 0});
  Add(page, Create<IUnknown>(CLSID_Layout), {Inch, 4, 3, 1, 1, 0});
  EXPECT_EQ(before, Digest());
  // Clearing the picture removes the holder's entire part, tag and frames included, so the fill's
  // part alone remains.
  ASSERT_EQ(S_OK, As<IImageHolder>(labelled)->SetContent(nullptr));
  Stream fillOnly;
  FillPart(fillOnly);
  EXPECT_EQ(fillOnly.Md5(), Digest());
}

TEST_F(DigestTest, RelativeUnitFrameStandsForTheWholeImage) {
  // The second frame has the same numbers as the relative one and is likewise taken as the whole
  // image, not as a one-millimetre square. The last frame spans y 0.5 to 9.5 and still contains
  // both keyed items whole, so its digest differs through the frames written for them, not through
  // a missing item.
  const CPageDigest whole = Digest();
  EXPECT_EQ(whole, Digest({Relative, 0, 0, 1, 1, 0}));
  EXPECT_EQ(whole, Digest({Millimetre, 0, 0, 1, 1, 0}));
  EXPECT_NE(whole, Digest({Inch, 4, 5, 8, 9, 0}));
}

// A barcode's filler gives it a key from its text: another field's value, another digest.
TEST_F(DigestTest, FilledTextChangesTheDigest) {
  // Builds and fills a new design per call. Equal values must then give equal digests across
  // different objects, which would fail if anything tied to one object entered the stream.
  auto digestWith = [&](const char16_t* value) {
    auto design = Page(8, 10);
    auto barcode = Create<IBarcode>(CLSID_Barcode);
    EXPECT_EQ(S_OK, barcode->put_Text(_bstr_t(u"@Code")));
    Add(design, barcode, {Inch, 4, 5, 3, 1, 0});
    FixedSource source;
    source.fields[u"Code"] = _variant_t(_bstr_t(value));
    // Filling has to come before the digest, since it replaces the barcode's text and updates its
    // key.
    RenderApplyInfoSource(design, source, false, 0);
    PicturePage p(design);
    return RenderPageDigest(p, {Inch, 4, 5, 8, 10, 0});
  };
  EXPECT_EQ(digestWith(u"1234"), digestWith(u"1234"));
  EXPECT_NE(digestWith(u"1234"), digestWith(u"5678"));
}

TEST_F(DigestTest, PagesDifferingOnlyInABackgroundDiffer) {
  auto digestWith = [&](BYTE backgroundKey) {
    auto background = RenderCreateImageHolder(Raster(8, 8), nullptr, nullptr, NoCrop());
    SetKey(background, backgroundKey);
    auto shown = RenderCreateImageHolder(Raster(60, 40), nullptr, background, NoCrop());
    // The shown holder's own key is 0x55 in both cases, so only the background's key can separate
    // the digests.
    SetKey(shown, 0x55);
    EXPECT_EQ(S_OK, As<IImageHolder>(labelled)->SetContent(shown));
    return Digest();
  };
  EXPECT_EQ(digestWith(1), digestWith(1));
  EXPECT_NE(digestWith(1), digestWith(2));
}

// Pictures without a key of their own are keyed by their bytes, several at once: each key lands
// in its own holder's place in the stream, a picture shown twice included.
TEST_F(DigestTest, PicturesKeyedByTheirBytesKeepTheirPlaces) {
  // Sizes differ, so keys do.
  const CComPtr<IRaster> pictures[] = {Raster(60, 40), Raster(61, 40), Raster(63, 40)};
  // Asks the engine for the object's digest directly, giving the expected key independently of the
  // page walk.
  auto keyOf = [](IUnknown* picture) {
    std::vector<BYTE> key(16);
    EXPECT_EQ(S_OK, yvoImage::detail::DigestObject(picture, key.data()));
    return key;
  };
  auto holderAt = [](IUnknown* content) {
    auto holder = Create<IUnknown>(CLSID_LabelledHolder);
    EXPECT_EQ(S_OK, As<IImageHolder>(holder)->SetContent(content));
    return holder;
  };
  // The placement record is the engine's, as the holder hands it out.
  auto holderPart = [&](Stream& s, double x, double y, IUnknown* holder) {
    s.Tag("holder/").Frame(Device, x, y, 2, 2, 0);
    s.I32(1).Record48({Inch, x, y, 2, 2, 0});
    HolderPlacement64 placement;
    EXPECT_EQ(S_OK, As<IImageHolder>(holder)->GetPlacement(&placement));
    s.I32(placement.value).Bytes(&placement.values[0], 7 * sizeof(double));
    CComPtr<IUnknown> content;
    EXPECT_EQ(S_OK, As<IImageHolder>(holder)->GetContent(&content));
    s.Key(keyOf(content));
  };
  ASSERT_EQ(S_OK, As<IImageHolder>(labelled)->SetContent(pictures[0]));
  // The middle holder shows the same raster as the labelled one. A key stored per picture must
  // still be written at both places.
  const CComPtr<IUnknown> holders[] = {holderAt(pictures[1]), holderAt(pictures[0]), holderAt(pictures[2])};
  Add(page, holders[0], {Inch, 6, 3, 2, 2, 0});
  Add(page, holders[1], {Inch, 2, 8, 2, 2, 0});
  Add(page, holders[2], {Inch, 6, 8, 2, 2, 0});

  Stream s;
  // Page order: the fixture's holder and fill come first, its empty hole adds nothing, and the
  // three new holders follow as added.
  holderPart(s, 2, 3, labelled);
  FillPart(s);
  holderPart(s, 6, 3, holders[0]);
  holderPart(s, 2, 8, holders[1]);
  holderPart(s, 6, 8, holders[2]);
  EXPECT_EQ(s.Md5(), Digest());
}

// Nested composites count with their items: a change inside shows.
TEST_F(DigestTest, NestedItemsCount) {
  auto inner = Page(2, 2);
  auto innerFill = Create<IUnknown>(CLSID_Fill);
  SetKey(innerFill, 0x10);
  Add(inner, innerFill, {Inch, 1, 1, 1, 1, 0});
  Add(page, inner, {Inch, 6, 8, 2, 2, 0});
  const CPageDigest before = Digest();
  // Repeating the digest without a change shows that the difference below comes from the new key.
  EXPECT_EQ(before, Digest());
  // The key is changed after the fill was placed two levels deep, so the walk has to reach the
  // nested object itself.
  SetKey(innerFill, 0x11);
  EXPECT_NE(before, Digest());
}

TEST(DigestFramesTest, IntersectionOfFrames) {
  struct Case {
    const char* name;
    TYvoFrame<> visible, item, expected;
  };
  // In "overlap" the visible x range is 0 to 8 and the item's is 5 to 9, leaving 5 to 8: centre
  // 6.5, width 3. In the quarter turn a 4 by 2 frame becomes 2 by 4, spanning x 7 to 9, so 7 to 8
  // remains: centre 7.5, width 1. An empty result is all zeros in the visible frame's units, while
  // an odd turn yields the whole relative frame.
  const Case cases[] = {
      {"overlap", {Inch, 4, 5, 8, 10, 0}, {Inch, 7, 9, 4, 4, 0}, {Inch, 6.5, 8.5, 3, 3, 0}},
      {"inside", {Inch, 4, 5, 8, 10, 0}, {Inch, 2, 3, 2, 2, 0}, {Inch, 2, 3, 2, 2, 0}},
      {"touching edges", {Inch, 4, 5, 8, 10, 0}, {Inch, 9, 5, 2, 2, 0}, {Inch, 0, 0, 0, 0, 0}},
      {"apart", {Inch, 4, 5, 8, 10, 0}, {Inch, 4, 12, 2, 2, 0}, {Inch, 0, 0, 0, 0, 0}},
      {"millimetres in inches",
       {Inch, 1, 1, 2, 2, 0},
       {Millimetre, 25.4, 25.4, 25.4, 50.8, 0},
       {Inch, 1, 1, 1, 2, 0}},
      {"quarter turn swaps", {Inch, 4, 5, 8, 10, 0}, {Inch, 8, 5, 4, 2, 0.25}, {Inch, 7.5, 5, 1, 4, 0}},
      {"half turn keeps", {Inch, 4, 5, 8, 10, 0}, {Inch, 8, 5, 4, 2, 0.5}, {Inch, 7, 5, 2, 2, 0}},
      {"odd turn counts", {Inch, 4, 5, 8, 10, 0}, {Inch, 40, 50, 1, 1, 0.1}, {Relative, 0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TYvoFrame<> r = RenderIntersectFrames(c.visible, c.item);
    EXPECT_EQ(c.expected.units, r.units);
    EXPECT_NEAR(c.expected.x, r.x, 1e-9);
    EXPECT_NEAR(c.expected.y, r.y, 1e-9);
    EXPECT_NEAR(c.expected.width, r.width, 1e-9);
    EXPECT_NEAR(c.expected.height, r.height, 1e-9);
    // The result is upright even for turned items, because the turn has already been worked into
    // its width and height.
    EXPECT_EQ(0, r.angle);
  }
}

TEST(DigestFramesTest, FramesFeedUnitsAndFiveDoubles) {
  CMD5 md5;
  // The quarter turn is fed as the fifth double and not worked into width and height, unlike in
  // the intersection above.
  RenderDigestFrame(md5, TYvoFrame<>{Inch, 1.5, 2, 3, 4, 0.25});
  CPageDigest got{};
  md5.Final(got.data());
  EXPECT_EQ(Stream().Frame(Inch, 1.5, 2, 3, 4, 0.25).Md5(), got);
}

// A kind-2 clip names at most the eight frames its record holds, whatever its count says.
TEST(DigestFramesTest, ClipsFeedTheirKindCountAndRecords) {
  std::vector<TYvoFrame<>> frames;
  for (int i = 0; i < 8; ++i) frames.push_back({Inch, double(i), 1, 2, 3, 0});
  ItemFrameRecord clip = Record({Inch, 1, 2, 3, 4, 0}, frames);
  // The record holds eight frames. The false count of 9 must reach the stream unchanged while the
  // reading of frames stops at eight.
  clip.count = 9;
  CMD5 md5;
  RenderDigestClip(md5, clip);
  CPageDigest got{};
  md5.Final(got.data());
  Stream s;
  s.I32(2).U16(9);
  for (const auto& f : frames) s.Record48(f);
  EXPECT_EQ(s.Md5(), got);

  // A clip of a kind other than 1 or 2 contributes its kind number; the frame in its record stays
  // out of the digest.
  const ItemFrameRecord other = [] {
    ItemFrameRecord r = Record({Inch, 1, 2, 3, 4, 0});
    r.kind = 7;
    return r;
  }();
  CMD5 md5Other;
  RenderDigestClip(md5Other, other);
  md5Other.Final(got.data());
  EXPECT_EQ(Stream().I32(7).Md5(), got);
}

}  // namespace
