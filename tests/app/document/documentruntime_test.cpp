// Heights, random codes and the picture helpers shared by the back ends.
#include "document/documentruntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "com/comptr.h"
#include "document/documentvoj.h"
#include "imaging/yvoimage.h"

namespace {

using yvoImage::IRaster;

// A sink that keeps what it is given, taking at most `limit` bytes per call.
class Sink : public IStream {
 public:
  // By default there is no limit on the bytes taken per call. With fail set, writes report a full
  // medium and nothing is stored.
  explicit Sink(ULONG limit = ~0u, bool fail = false) : m_limit(limit), m_fail(fail) {}
  // Every interface request is answered with this object, and the reference counts below are
  // constants: sinks live on the stack and are not deleted through Release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override {
    ++calls;
    if (m_fail) return STG_E_MEDIUMFULL;
    // Taking fewer bytes than offered still returns S_OK, so a caller notices a short write only
    // by comparing the count written.
    ULONG n = cb < m_limit ? cb : m_limit;
    bytes.append(static_cast<const char*>(pv), n);
    if (written) *written = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  std::string bytes;
  int calls = 0;

 private:
  ULONG m_limit;
  bool m_fail;
};

class PictureTest : public ::testing::Test {
 protected:
  // Rasters are created through CoCreateInstance, which needs the engine's classes registered
  // first.
  void SetUp() override { ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses()); }
  static CComPtr<IRaster> NewRaster(LONG w, LONG h) {
    CComPtr<IRaster> raster;
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                     reinterpret_cast<void**>(&raster)));
    EXPECT_EQ(S_OK, raster->Create(w, h, 24, 0));
    return raster;
  }
  static std::pair<LONG, LONG> Size(IRaster* raster) {
    LONG w = 0, h = 0;
    raster->get_Width(&w);
    raster->get_Height(&h);
    return {w, h};
  }
};

TEST(DocumentRuntime, Heights) {
  struct {
    // Feet and inches become centimetres with the fraction dropped: 6' is 72 inches or 182.88,
    // giving 182, and 5'11" is 180.34, giving 180. A number without a foot mark or dash is already
    // in centimetres, and text before the height is skipped.
    const char16_t* text;
    int cm;
  } cases[] = {{u"6'", 182}, {u"5'11\"", 180}, {u"5'4", 162}, {u"5-4", 162}, {u"5' 4\"", 162},
               {u"5'", 152}, {u"170", 170},    {u"", 0},      {u"tall", 0},  {u"x 5'4", 162}};
  for (auto& c : cases) EXPECT_EQ(ParseHeightText(c.text), c.cm) << std::u16string(c.text).size();
  CHeightSettings chart{u'A', u"4'", u'K', u"6'"};
  // F is 5 of the 10 steps from A to K. The ends are cut to 121 and 182 first, so the middle is
  // 151.5 and gives 151; with uncut ends it would be 152.4.
  EXPECT_EQ(ParseHeight(u"F", chart), 151);
  EXPECT_EQ(ParseHeight(u"", chart), 0);
  // Without an end letter there is no chart to apply, and the text is read as a plain number.
  EXPECT_EQ(ParseHeight(u"5", CHeightSettings{u'A', u"4'", 0, u""}), 5);
  // Start and end are the same letter, so there are no steps to divide the range by, and the
  // result is 0.
  EXPECT_EQ(ParseHeight(u"F", CHeightSettings{u'A', u"4'", u'A', u"6'"}), 0);
}

TEST(DocumentRuntime, ColourSpaceWarningsAreStrings1809And1810) {
  const struct {
    UINT id;
    bool reading;
    const char16_t* start;
  } cases[] = {{1809, true, u"Unable to read the color space information from this job."},
               {1810, false, u"An error occurred reading the default color space information."}};
  for (const auto& c : cases) {
    CString resource;
    ASSERT_TRUE(resource.LoadString(c.id)) << c.id;
    // The text used by the code and the string resource must agree, so changing one means changing
    // the other.
    EXPECT_EQ(ColourSpaceWarningText(c.reading), resource) << c.id;
    EXPECT_EQ(resource.Find(c.start), 0) << c.id;
  }
}

TEST(DocumentRuntime, RandomCodesUseTheAlphabet) {
  // 4000 characters are drawn in all, enough that one of the four excluded ones would almost
  // surely turn up if the alphabet held it.
  for (int i = 0; i < 500; ++i) {
    CString code = MakeRandomCode();
    ASSERT_EQ(code.GetLength(), 8);
    for (int k = 0; k < 8; ++k) ASSERT_EQ(CString(u"01IO").Find(code[k]), -1);
  }
}

TEST(DocumentRuntime, BudgetSizes) {
  // Both sides shrink by the square root of the excess. 4000 x 3000 at 3 bytes is 36,000,000,
  // twelve times the budget, so each side is divided by about 3.464, giving 1154 and 866 with
  // fractions dropped. A picture that exactly meets the budget, such as 100 x 100 x 3 = 30000, is
  // left as it is.
  struct {
    LONG w, h;
    DWORD budget;
    int bytes;
    bool shrink;
    LONG nw, nh;
  } cases[] = {
      {4000, 3000, 3000000, 3, true, 1154, 866},
      {100, 100, 30000, 3, false, 100, 100},
      {100, 100, 10000, 1, false, 100, 100},
      {3, 2, 5, 3, true, 2, 1},  // equal sizes would make it square
      {1000, 1000, 30000, 3, true, 100, 100},
  };
  for (auto& c : cases) {
    LONG nw = 0, nh = 0;
    EXPECT_EQ(FitWithinBudget(c.w, c.h, c.budget, c.bytes, nw, nh), c.shrink) << c.w << "x" << c.h;
    // The resulting sizes are checked only when the picture has to shrink; otherwise the return
    // value is what counts.
    if (c.shrink) {
      EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h;
      EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h;
    }
  }
}

TEST_F(PictureTest, WithinBudgetReturnsTheSamePictureOrAScaledCopy) {
  CComPtr<IRaster> small = NewRaster(100, 100);
  // 100 x 100 pixels at 3 bytes are exactly 30000, which still fits, so the very same object comes
  // back and no copy is made.
  EXPECT_EQ(MakeColourBitmapWithinBudget(small, 30000, false).p, small.p);
  // A budget of 0 means no limit.
  EXPECT_EQ(MakeColourBitmapWithinBudget(small, 0, false).p, small.p);
  // The last argument demands a copy even when nothing has to shrink, for callers that must not
  // share the original.
  CComPtr<IRaster> copy = MakeColourBitmapWithinBudget(small, 0, true);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.p, small.p);
  EXPECT_EQ(Size(copy), std::make_pair(LONG(100), LONG(100)));
  // 400 x 300 at 3 bytes is 360000, sixteen times the budget of 22500, so each side is divided by
  // 4.
  CComPtr<IRaster> scaled = MakeColourBitmapWithinBudget(NewRaster(400, 300), 3 * 100 * 75, false);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(Size(scaled), std::make_pair(LONG(100), LONG(75)));
  // Without a picture the result is null, even when a copy is demanded.
  EXPECT_FALSE(MakeColourBitmapWithinBudget(nullptr, 100, true));
}

TEST_F(PictureTest, SinkReceivesTheWholeEncodedFileAndShortWritesFail) {
  CComPtr<IRaster> raster = NewRaster(300, 200);
  Sink whole;
  ASSERT_TRUE(WriteBitmapToSink(raster, &whole, 0));
  ASSERT_GT(whole.bytes.size(), 8u);
  // A PNG file has these letters at offsets 1 to 3, after its first signature byte.
  EXPECT_EQ(whole.bytes.substr(1, 3), "PNG");  // quality 0 is lossless
  Sink lossy;
  ASSERT_TRUE(WriteBitmapToSink(raster, &lossy, 80));
  // FF D8 opens a JPEG file, so a quality above 0 selects the lossy format.
  EXPECT_EQ(lossy.bytes.substr(0, 2), "\xFF\xD8");

  Sink shortWrites(100);
  EXPECT_FALSE(WriteBitmapToSink(raster, &shortWrites, 0));
  // The encoded file is handed over in a single write, and a short one is treated as failure
  // without trying to send the rest.
  EXPECT_EQ(shortWrites.calls, 1);
  Sink failing(~0u, true);
  EXPECT_FALSE(WriteBitmapToSink(raster, &failing, 0));
  EXPECT_FALSE(WriteBitmapToSink(nullptr, &whole, 0));
}

// A blob is the picture file's bytes in a byte array, as a database column hands them over.
TEST_F(PictureTest, BlobLoadsThePictureItHolds) {
  Sink file;
  ASSERT_TRUE(WriteBitmapToSink(NewRaster(30, 20), &file, 0));
  // Builds a byte-array variant that owns its data; the caller has to clear it. The array is
  // unlocked after copying, because a locked array cannot be destroyed by VariantClear.
  auto blobOf = [](const std::string& bytes) {
    VARIANT blob;
    VariantInit(&blob);
    blob.vt = VT_ARRAY | VT_UI1;
    blob.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(blob.parray, &data);
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
    SafeArrayUnaccessData(blob.parray);
    return blob;
  };
  VARIANT picture = blobOf(file.bytes);
  CComPtr<IRaster> loaded = LoadBitmapFromBlob(picture);
  ASSERT_TRUE(loaded);
  // The size survives the round trip through encoding and loading.
  EXPECT_EQ(Size(loaded), std::make_pair(LONG(30), LONG(20)));
  VariantClear(&picture);

  VARIANT garbage = blobOf("not a picture");
  // Bytes that are no picture, and below a variant without an array, give a null result instead of
  // an exception.
  EXPECT_FALSE(LoadBitmapFromBlob(garbage));
  VariantClear(&garbage);
  VARIANT empty;
  VariantInit(&empty);
  EXPECT_FALSE(LoadBitmapFromBlob(empty));
}

}  // namespace
