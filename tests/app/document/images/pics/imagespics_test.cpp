// The images facade of the document over an in-memory back end, the processed full picture's
// turn, key and correction on real engine rasters, and chroma-key equality.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <map>

#include "core/myexception.h"
#include "document/images/documentimagessql.h"
#include "document/imageslist.h"
#include "fakesubjects.h"
#include "imaging/raster.h"

using yvoImage::CRaster;
using yvoImage::IRaster;

namespace {

// Builds an engine raster through COM and fills it from a callback asked once per pixel.
// CoCreateInstance can only find the class after RegisterEngineClasses, so callers belong in
// ProcessedPictureTest. The source image is RGB32 and therefore opaque: an alpha below 255 in a
// result comes from the processing.
CComPtr<IRaster> PicRaster(int w, int h, const std::function<QRgb(int, int)>& pixel) {
  CComPtr<IRaster> raster;
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                   reinterpret_cast<void**>(&raster)));
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, pixel(x, y));
  CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

// Lends out the raster's own picture without copying, so the raster has to outlive the reference.
// ProcessFullImage works on the raster in place; the tests call this after it.
const QImage& PicPixels(IRaster* raster) { return CRaster::FromInterface(raster)->Pixels(); }

CChromaKey ProfileKey(const char* profile, bool on = true) {
  CChromaKey key;
  // Mode 1 is the kind that is compared by Profile and ignores Param3, as the equality cases below
  // show.
  key.Mode = 1;
  key.On = on;
  key.Profile = profile;
  return key;
}

class ProcessedPictureTest : public ::testing::Test {
 protected:
  // The ASSERT ends the setup on failure, and gtest then skips the test body, so PicRaster is not
  // reached without its class.
  void SetUp() override { ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses()); }
};

// ----- chroma keys ---------------------------------------------------------------------------

TEST(ImagesPicsChromaKey, EveryKindButTheProfileKindComparesTheSixParameters) {
  // Two keys start out alike, change alters one field of the second, and equal tells whether the
  // pair must still compare as equal.
  struct Case {
    int32_t mode;
    std::function<void(CChromaKey&)> change;
    bool equal;
  };
  // The rows alter Param1, 2, 4, 5 and 6 under other kinds, where one difference is enough to make
  // the keys unequal. The last three turn to Profile: it is ignored under kind 2 but decides under
  // kind 1, where Param3 = 99 changes nothing. A changed value must differ from the field's
  // default, or an unequal row would fail.
  const Case cases[] = {
      {0, [](CChromaKey& k) { k.Param1 = 2; }, false},
      {2, [](CChromaKey& k) { k.Param2 = 7; }, false},
      {5, [](CChromaKey& k) { k.Param5 = 0.5f; }, false},
      {-1, [](CChromaKey& k) { k.Param6 = 0.9f; }, false},
      {3, [](CChromaKey& k) { k.Param4 = 4; }, false},
      {2, [](CChromaKey& k) { k.Profile = "other"; }, true},
      {1, [](CChromaKey& k) { k.Param3 = 99; }, true},
      {1, [](CChromaKey& k) { k.Profile = "other"; }, false},
  };
  for (const Case& c : cases) {
    CChromaKey a, b;
    // Kind and profile go to both keys before the change, so the altered field is the one
    // difference left.
    a.Mode = b.Mode = c.mode;
    a.Profile = b.Profile = "Green";
    c.change(b);
    EXPECT_EQ(c.equal, a == b) << "kind " << c.mode;
  }
}

TEST(ImagesPicsChromaKey, HueValuesOfTheChannelParameter) {
  struct Case {
    int32_t channel;
    int16_t base, second, third;
    bool keyed;
    float hue, width, softness;
  };
  // Hues are degrees divided by 360. Channel 1 over 300 expects 300 + 120 - 360 = 60, channel 2
  // over 200 expects 200 + 240 - 360 = 80, channel 7 expects -1 and channel 0 no values.
  // Remainders keep their sign: 370 becomes 10, -365 becomes -5, and -250 + 120 stays at -130
  // instead of wrapping to 230.
  const Case cases[] = {
      {0, 200, 10, 3, false, 0, 0, 0},
      {2, 200, 10, 3, true, 80.0f / 360, 10.0f / 360, 3.0f / 360},
      {1, 300, 370, -365, true, 60.0f / 360, 10.0f / 360, -5.0f / 360},
      {7, 200, 10, 3, true, -1.0f / 360, 10.0f / 360, 3.0f / 360},
      {1, -250, 10, 3, true, -130.0f / 360, 10.0f / 360, 3.0f / 360},
  };
  for (const Case& c : cases) {
    CChromaKey key;
    key.Param1 = c.channel;
    key.Param2 = c.base;
    key.Param3 = c.second;
    key.Param4 = c.third;
    const auto values = ChromaKeyHueValues(key);
    // Presence is asserted before the optional is read, since dereferencing an empty one is
    // undefined.
    ASSERT_EQ(c.keyed, values.has_value()) << c.channel;
    // A row without a key ends here; its zeros are fillers and are not compared.
    if (!values) continue;
    EXPECT_FLOAT_EQ(c.hue, (*values)[0]) << c.channel << " " << c.base;
    EXPECT_FLOAT_EQ(c.width, (*values)[1]);
    EXPECT_FLOAT_EQ(c.softness, (*values)[2]);
    // Param5 and Param6 keep their defaults in this test, so the last two values are the same for
    // all keyed rows.
    EXPECT_FLOAT_EQ(0.05f, (*values)[3]);
    EXPECT_FLOAT_EQ(0.2f, (*values)[4]);
  }
}

// ----- the processed full picture ------------------------------------------------------------

TEST_F(ProcessedPictureTest, RotationNineHundredIsAClockwiseQuarterTurn) {
  // Left half red, right half blue; the left edge comes to the top.
  CComPtr<IRaster> raster =
      PicRaster(40, 20, [](int x, int) { return x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255); });
  // Angles are tenths of a degree: 900 is 90 degrees, and the 40 by 20 picture must come out 20 by
  // 40.
  ASSERT_TRUE(ProcessFullImage(raster, CChromaKey(), 900, CColorCorrect()));
  const QImage& out = PicPixels(raster);
  ASSERT_EQ(20, out.width());
  ASSERT_EQ(40, out.height());
  // The colours now meet at row 20, so rows 5 and 35 lie well inside their halves, away from any
  // blending. A counter-clockwise turn would swap the two. Setting the alpha bits limits the
  // comparison to colour, because qRgb is fully opaque.
  EXPECT_EQ(qRgb(255, 0, 0), out.pixel(10, 5) | 0xFF000000);
  EXPECT_EQ(qRgb(0, 0, 255), out.pixel(10, 35) | 0xFF000000);
}

TEST_F(ProcessedPictureTest, UncoveredCornersTakeTheProfileBackgroundOnlyUnderAProfileKey) {
  struct Case {
    const char* what;
    CChromaKey key;
    QRgb corner;
  };
  // Mode stays at its default here, so the key is on but has no profile to take a background from.
  CChromaKey parametric;
  parametric.On = true;
  const Case cases[] = {
      {"profile key on", ProfileKey("hue=240 background=FF00FF"), qRgb(255, 0, 255)},
      {"profile key off", ProfileKey("hue=240 background=FF00FF", false), qRgb(255, 255, 255)},
      {"parametric key", parametric, qRgb(255, 255, 255)},
  };
  for (const Case& c : cases) {
    // A fresh raster per row is needed, because ProcessFullImage changes the one it is given.
    CComPtr<IRaster> raster = PicRaster(20, 20, [](int, int) { return qRgb(255, 0, 0); });
    ASSERT_TRUE(ProcessFullImage(raster, c.key, 450, CColorCorrect())) << c.what;
    const QImage& out = PicPixels(raster);
    // A 20 pixel square turned by 45 degrees spans about 20 * 1.414 = 28 pixels. The result must
    // have grown for pixel (0, 0) to lie outside the turned square and show the background.
    ASSERT_GT(out.width(), 20) << c.what;
    EXPECT_EQ(c.corner, out.pixel(0, 0) | 0xFF000000) << c.what;
    // The centre stays covered at any angle, so it must keep the red of the picture; the profile's
    // hue of 240 is far from red.
    EXPECT_EQ(qRgb(255, 0, 0), out.pixel(out.width() / 2, out.height() / 2) | 0xFF000000) << c.what;
  }
  // A profile the engine cannot key by leaves no picture to show; the service's white stands in
  // for its background until then.
  EXPECT_EQ(COLORREF(0xFFFFFF), ChromaKeyProfileBackground("no such profile"));
  // Raster and angle are those of the rows above; the profile alone differs. The refusal arrives
  // as a false return, not as an exception.
  CComPtr<IRaster> refused = PicRaster(20, 20, [](int, int) { return qRgb(255, 0, 0); });
  EXPECT_FALSE(ProcessFullImage(refused, ProfileKey("no such profile"), 450, CColorCorrect()));
}

TEST_F(ProcessedPictureTest, HueKeyTakesTheChannelOffsetOfTheBaseHue) {
  // Hue 80 (channel 2 over base 200) is keyed; hue 200 itself stays.
  CChromaKey key;
  // Mode keeps its default, so the numeric parameters decide the hue, through the rule checked in
  // HueValuesOfTheChannelParameter.
  key.On = true;
  key.Param1 = 2;
  key.Param2 = 200;
  // The colours are picked for their HSV hue: (170, 255, 0) is 60 * (2 - 170/255) = 80 and (0,
  // 170, 255) is 60 * (4 - 170/255) = 200.
  CComPtr<IRaster> raster =
      PicRaster(2, 1, [](int x, int) { return x == 0 ? qRgb(170, 255, 0) : qRgb(0, 170, 255); });
  ASSERT_TRUE(ProcessFullImage(raster, key, 0, CColorCorrect()));
  EXPECT_EQ(0, qAlpha(PicPixels(raster).pixel(0, 0)));
  EXPECT_EQ(255, qAlpha(PicPixels(raster).pixel(1, 0)));

  // The same key switched off must leave the very colour it removed above opaque, which shows that
  // On decides and not the parameters.
  key.On = false;
  CComPtr<IRaster> untouched = PicRaster(1, 1, [](int, int) { return qRgb(170, 255, 0); });
  ASSERT_TRUE(ProcessFullImage(untouched, key, 0, CColorCorrect()));
  EXPECT_EQ(255, qAlpha(PicPixels(untouched).pixel(0, 0)));
}

TEST_F(ProcessedPictureTest, SaturationAloneSetsItsFactor) {
  // Grey of (200, 100, 100) is 130: factor 0.4 moves each channel 1.4 times as far from it,
  // factor -0.2 0.8 times.
  struct Case {
    // The setting is fifty times the factor: 20 gives 0.4 and -10 gives -0.2. Green and blue start
    // equal and must stay equal, so they share one expected value.
    int32_t saturation;
    int red, other;
  };
  // Worked from grey 130: 130 + 1.4 * 70 = 228 and 130 - 1.4 * 30 = 88; then 130 + 0.8 * 70 = 186
  // and 130 - 0.8 * 30 = 106. Zero leaves the colour as it was.
  const Case cases[] = {{20, 228, 88}, {-10, 186, 106}, {0, 200, 100}};
  for (const Case& c : cases) {
    CComPtr<IRaster> raster = PicRaster(1, 1, [](int, int) { return qRgb(200, 100, 100); });
    CColorCorrect cc;
    cc.saturation = c.saturation;
    ASSERT_TRUE(ProcessFullImage(raster, CChromaKey(), 0, cc));
    const QRgb p = PicPixels(raster).pixel(0, 0);
    // One step of tolerance allows for rounding of the grey and of the channels.
    EXPECT_NEAR(c.red, qRed(p), 1) << c.saturation;
    EXPECT_NEAR(c.other, qGreen(p), 1) << c.saturation;
    EXPECT_NEAR(c.other, qBlue(p), 1) << c.saturation;
  }
}

// ----- the document's own image operations ---------------------------------------------------

class CFakeImagesBackEnd : public CFakeSubjectsBackEnd {
 public:
  using CFakeSubjectsBackEnd::CFakeSubjectsBackEnd;

  // Answers from the seeded map and gives a default crop for an unknown image. The view must
  // arrive empty, so a caller passing one fails the test.
  CCropScale GetImageCropScale(const CString& image, const CString& view) override {
    EXPECT_TRUE(view.IsEmpty());
    auto it = crops.find(image);
    return it == crops.end() ? CCropScale() : it->second;
  }
  // The marks do not depend on the image: a test sets head and feet once for all images. The third
  // mark is left unset.
  void GetImageMarks(const CString&, CImageMark& h, CImageMark& f, CImageMark& n) override {
    h = head;
    f = feet;
    n = CImageMark();
  }
  // Counts the call before looking anything up, so reads for subjects without a height count too.
  CString GetItemHeight(const CString& subject) override {
    ++heightReads;
    auto it = heights.find(subject);
    return it == heights.end() ? CString() : it->second;
  }
  // An unknown image gets 0 by 0, which is how a missing picture appears in the landscape test.
  std::pair<int32_t, int32_t> GetImageSize(const CString& image, bool full) override {
    EXPECT_FALSE(full) << "the landscape test asks for the thumbnail";
    auto it = sizes.find(image);
    return it == sizes.end() ? std::pair<int32_t, int32_t>(0, 0) : it->second;
  }
  CDetailValues GetImageDetailFields(const CString&) override { return imageValues; }
  // The second name is fixed and unlike any image name used here, so a caller taking the wrong
  // half of the pair is noticed.
  std::pair<CString, CString> GetImageFileNames(const CString& image, bool withExtension) override {
    return {image + (withExtension ? u".jpg" : u""), u"mask.png"};
  }
  bool CanSelectImages() override { return IsDatabaseJob(); }
  // The comma expression counts the call and then answers true.
  bool SelectImages() override { return ++selections, true; }
  bool CanEditImagePreviews() override { return IsDatabaseJob(); }
  // Records the types in call order, letting a test check both which previews were opened and in
  // what sequence.
  void EditImagePreviewSize(int32_t type) override { previewTypes.push_back(type); }

  std::map<CString, CCropScale> crops;
  CImageMark head{0.8, true}, feet{0.2, true};
  std::map<CString, CString> heights;
  int heightReads = 0;
  std::map<CString, std::pair<int32_t, int32_t>> sizes;
  CDetailValues imageValues;
  int selections = 0;
  std::vector<int32_t> previewTypes;
};

class DocumentImagesTest : public ::testing::Test {
 protected:
  explicit DocumentImagesTest(bool database = true) : doc(0) {
    auto impl = std::make_shared<CFakeImagesBackEnd>(&doc, database);
    // The local shared_ptr ends with the constructor, so this raw pointer relies on the document
    // keeping its share.
    fake = impl.get();
    doc.SetImpl(impl);
  }
  // The hook is set by a free function and so outlasts the fixture. Clearing it keeps a later test
  // from calling a lambda whose captured local is gone.
  void TearDown() override { SetImagePreviewChoiceHook(nullptr); }

  CTheDocument doc;
  CFakeImagesBackEnd* fake;
};

class DocumentImagesFileTest : public DocumentImagesTest {
 protected:
  // Passing false builds the fake as a job file; its two Can... answers follow from
  // IsDatabaseJob().
  DocumentImagesFileTest() : DocumentImagesTest(false) {}
};

// Compares with a tiny tolerance, as the crops are results of floating-point arithmetic; what
// names the failing case.
void ExpectCrop(const CCropScale& expected, const CCropScale& actual, const char* what) {
  EXPECT_NEAR(expected.CropX, actual.CropX, 1e-9) << what;
  EXPECT_NEAR(expected.CropY, actual.CropY, 1e-9) << what;
  EXPECT_NEAR(expected.Scale, actual.Scale, 1e-9) << what;
}

TEST_F(DocumentImagesTest, HeightScaledCropFollowsTheSubjectsHeights) {
  // Marks 0.8 and 0.2 (d 0.6), target 0.9 to 0.3 (span 0.6): the tallest subject gets the scale
  // 1, one half as tall 0.5, each placed so that its feet stand on the target's bottom.
  fake->crops[u"tall"] = fake->crops[u"short"] = fake->crops[u"none"] = CCropScale(0.1, 0.2, 1.0);
  fake->heights = {{u"S1", u"180"}, {u"S2", u"90"}, {u"S3", u""}};
  // The expected scale 0.5 rests on parsed heights being proportional, so that is settled first.
  ASSERT_EQ(2 * doc.ParseHeight(u"90"), doc.ParseHeight(u"180"));
  const std::vector<std::pair<CString, CString>> list = {
      {u"S1", u"tall"}, {u"S2", u"short"}, {u"S3", u"none"}};
  const CCropScale base(0.1, 0.2, 1.0);

  struct Case {
    const char* what;
    double top, bottom;
    const char16_t* image;
    double head, feet;
    CCropScale expected;
  };
  // The expected crops fit 0.1 * scale for CropX and 0.2 - 0.3 * scale for CropY: scale 1 gives
  // 0.1 and -0.1, scale 0.5 gives 0.05 and 0.05. Where no scale can be worked out, the stored crop
  // comes back unchanged; "other" has none stored and gets the default.
  const Case cases[] = {
      {"tallest", 0.9, 0.3, u"tall", 0.8, 0.2, CCropScale(0.1, -0.1, 1.0)},
      {"half as tall", 0.9, 0.3, u"short", 0.8, 0.2, CCropScale(0.05, 0.05, 0.5)},
      {"head not above feet", 0.9, 0.3, u"tall", 0.2, 0.2, base},
      {"empty target", 0.3, 0.3, u"tall", 0.8, 0.2, base},
      {"own height missing", 0.9, 0.3, u"none", 0.8, 0.2, base},
      {"not in the list", 0.9, 0.3, u"other", 0.8, 0.2, CCropScale()},
  };
  for (const Case& c : cases) {
    fake->head = CImageMark{c.head, true};
    fake->feet = CImageMark{c.feet, true};
    ExpectCrop(c.expected, doc.GetHeightScaledCropScale(c.top, c.bottom, list, c.image), c.what);
  }

  // An unset mark also leads back to the stored crop, whatever the heights are.
  fake->head = CImageMark();
  ExpectCrop(base, doc.GetHeightScaledCropScale(0.9, 0.3, list, u"tall"), "head mark not set");
  fake->head = CImageMark{0.8, true};
  ExpectCrop(base, doc.GetHeightScaledCropScale(0.9, 0.3, {{u"S3", u"tall"}}, u"tall"), "no heights");
}

TEST_F(DocumentImagesTest, CropsOverOneListAnswerAsSingleCropsAndReadItsHeightsOnce) {
  fake->crops[u"tall"] = fake->crops[u"short"] = fake->crops[u"twice"] = CCropScale(0.1, 0.2, 1.0);
  fake->heights = {{u"S1", u"180"}, {u"S2", u"90"}, {u"S3", u"120"}, {u"S4", u"x"}, {u"S5", u"150"}};
  // "twice" is named by two subjects: the later one's height is its own.
  const std::vector<std::pair<CString, CString>> list = {
      {u"S1", u"tall"}, {u"S3", u"twice"}, {u"S2", u"short"}, {u"S4", u"short"}, {u"S5", u"twice"}};
  // "tall" is asked for twice so that a repeated request would show up as extra height reads;
  // "other" is not in the list.
  const char16_t* images[] = {u"tall", u"short", u"twice", u"other", u"tall"};
  // The single-crop answers are taken first and serve as the reference for the shared function
  // below.
  std::vector<CCropScale> single;
  for (const char16_t* image : images) single.push_back(doc.GetHeightScaledCropScale(0.9, 0.3, list, image));
  // S1 stays in the shortened list to keep 180 as the greatest height; the result then depends on
  // S5's 150 and not on S3's 120.
  ExpectCrop(doc.GetHeightScaledCropScale(0.9, 0.3, {{u"S1", u"tall"}, {u"S5", u"twice"}}, u"twice"),
             single[2], "the later pair");

  // The single crops above have read heights of their own, so the counter starts again.
  fake->heightReads = 0;
  const auto crops = doc.GetHeightScaledCropScales(0.9, 0.3, list);
  EXPECT_EQ(fake->heightReads, 0) << "nothing is read before a crop needs it";
  for (size_t i = 0; i < std::size(images); ++i) ExpectCrop(single[i], crops(images[i]), "over one list");
  // One read per pair of the list, however many crops were asked for.
  EXPECT_EQ(fake->heightReads, int(list.size()));

  // Without both marks no crop needs the heights.
  fake->heightReads = 0;
  fake->feet = CImageMark();
  const auto unmarked = doc.GetHeightScaledCropScales(0.9, 0.3, list);
  ExpectCrop(CCropScale(0.1, 0.2, 1.0), unmarked(u"tall"), "feet mark not set");
  EXPECT_EQ(fake->heightReads, 0);
}

TEST_F(DocumentImagesTest, LandscapeOnlyWhenWiderThanHigh) {
  // "no picture" is left out on purpose: its size is 0 by 0, and zero is not wider than zero.
  fake->sizes = {{u"wide", {30, 20}}, {u"tall", {20, 30}}, {u"square", {20, 20}}};
  EXPECT_TRUE(doc.IsImageLandscape(u"wide"));
  EXPECT_FALSE(doc.IsImageLandscape(u"tall"));
  EXPECT_FALSE(doc.IsImageLandscape(u"square"));
  EXPECT_FALSE(doc.IsImageLandscape(u"no picture"));
}

TEST_F(DocumentImagesTest, DefaultLabelJoinsTheImageDetailValues) {
  EXPECT_TRUE(doc.GetImageLabel(u"i").IsEmpty()) << "no image fields, no template";
  CDetailFields fields;
  CDetailField a, b;
  a.ID = u"1";
  a.Name = u"Row";
  b.ID = u"2";
  b.Name = u"Seat";
  fields.Add(a);
  fields.Add(b);
  fake->SetImageFieldSet(fields);
  // The values are set in reverse, yet the label reads "B, 7": the order comes from the field set.
  fake->imageValues.SetValue(u"2", _variant_t(u"7"));
  fake->imageValues.SetValue(u"1", _variant_t(u"B"));
  EXPECT_EQ(CString(u"B, 7"), doc.GetImageLabel(u"i"));
  EXPECT_TRUE(doc.GetEmptyImageLabel().IsEmpty());
}

TEST_F(DocumentImagesTest, FileNameIsTheFirstOfThePair) {
  EXPECT_EQ(CString(u"pic.jpg"), doc.GetImageFileName(u"pic", true));
  EXPECT_EQ(CString(u"pic"), doc.GetImageFileName(u"pic", false));
  EXPECT_EQ((std::set<int32_t>{-2, -1}), MakeBuiltinKindSet());
}

TEST_F(DocumentImagesTest, ImageCommandsOfTheJobDatabase) {
  ASSERT_TRUE(doc.OnUpdateLookupImage());
  doc.OnLookupImage();
  EXPECT_EQ(1, fake->selections);

  ASSERT_TRUE(doc.OnUpdateImagePreviews());
  doc.OnIndividualImagePreviews();
  doc.OnGroupImagePreviews();
  // The plain item offers the two actions; choosing none does nothing.
  doc.OnImagePreviews();  // no chooser installed
  int32_t choice = -1;
  // The lambda captures choice by reference, so the assignments below change what the installed
  // chooser answers.
  SetImagePreviewChoiceHook([&] { return choice; });
  doc.OnImagePreviews();
  choice = 0;
  doc.OnImagePreviews();
  choice = -2;
  doc.OnImagePreviews();
  // The first -2 and -1 come from the individual and group commands, the second pair from the
  // choices -1 and -2. The call without a chooser and the choice 0 add nothing.
  EXPECT_EQ((std::vector<int32_t>{-2, -1, -1, -2}), fake->previewTypes);
}

TEST_F(DocumentImagesFileTest, ImageCommandsOfAJobFileStayDisabled) {
  EXPECT_FALSE(doc.OnUpdateLookupImage());
  EXPECT_FALSE(doc.OnUpdateImagePreviews());
  // Called directly while disabled, these two commands return quietly without opening anything,
  // unlike the plain item below.
  doc.OnIndividualImagePreviews();
  doc.OnGroupImagePreviews();
  EXPECT_TRUE(fake->previewTypes.empty());
  // The plain item cannot arrive while disabled: its arrival is the document's own fault.
  SetImagePreviewChoiceHook([] { return -2; });
  try {
    doc.OnImagePreviews();
    FAIL() << "no exception";
  } catch (const CMyException& e) {
    EXPECT_EQ(E_UNEXPECTED, e.GetHResult());
  }
  // The chooser would have answered -2, so an empty list shows that the exception came before any
  // preview was opened.
  EXPECT_TRUE(fake->previewTypes.empty());
}

}  // namespace
