/*
 * Tests the ways a picture's pixels are made transparent: by a hue range, by a profile written as
 * text, and by lists of rectangles and ellipses. The picture tests build a small raster, key it,
 * and read the alpha of chosen pixels back. The two text parsers are also tested alone, with
 * tables of inputs. The largest test compares ApplyKeyRegions with a slow reference written beside
 * it, over pseudo-random regions and several turns.
 */
#include "imaging/chromakeyprofiles.h"
#include "imaging/regions.h"
#include "rasterfixture.h"

using namespace yvoImage;

namespace {

// Owns a BSTR for one call: a temporary lives to the end of the full expression, so b stays valid
// until the called method returns, and is freed after that.
struct Bstr {
  explicit Bstr(const char16_t* s) : b(SysAllocString(s)) {}
  ~Bstr() { SysFreeString(b); }
  BSTR b;
};

// Green on the left, red on the right, grey in the last column.
QRgb Screen(int x, int) {
  return x == 3 ? qRgb(128, 128, 128) : x < 2 ? qRgb(20, 230, 30) : qRgb(220, 20, 20);
}

}  // namespace

TEST_F(RasterTest, KeyByHueClearsOnlyTheHueRange) {
  CComPtr<IRaster> raster = MakeRaster(4, 1, Screen);
  ASSERT_EQ(S_OK, raster->KeyByHue(120.0f / 360.0f, 20.0f / 360.0f, 3.0f / 360.0f, 0.05f, 0.2f));
  const QImage& out = Pixels(raster);
  EXPECT_EQ(0, qAlpha(out.pixel(0, 0)));
  EXPECT_EQ(255, qAlpha(out.pixel(2, 0)));
  EXPECT_EQ(255, qAlpha(out.pixel(3, 0)));                     // no saturation: never keyed
  // The keyed pixel has alpha 0 while qRgb gives 255, so the OR leaves only the colour to be
  // compared.
  EXPECT_EQ(qRgb(20, 230, 30), out.pixel(0, 0) | 0xFF000000);  // colour kept under the alpha
}

TEST_F(RasterTest, KeyByProfile) {
  CComPtr<IRaster> raster = MakeRaster(4, 1, Screen);
  ASSERT_EQ(S_OK, As<IKeyByProfile>(raster)->KeyByProfile(Bstr(u"Green").b));
  EXPECT_EQ(0, qAlpha(Pixels(raster).pixel(1, 0)));
  EXPECT_EQ(255, qAlpha(Pixels(raster).pixel(2, 0)));

  CComPtr<IRaster> red = MakeRaster(4, 1, Screen);
  ASSERT_EQ(S_OK, As<IKeyByProfile>(red)->KeyByProfile(Bstr(u"hue=0 width=15").b));
  EXPECT_EQ(255, qAlpha(Pixels(red).pixel(0, 0)));
  EXPECT_EQ(0, qAlpha(Pixels(red).pixel(2, 0)));

  EXPECT_EQ(E_INVALIDARG, As<IKeyByProfile>(red)->KeyByProfile(Bstr(u"Purple").b));
  EXPECT_EQ(E_INVALIDARG, As<IKeyByProfile>(red)->KeyByProfile(Bstr(u"").b));
}

// A profile is a colour name or a hue in degrees. Without a background of its own it answers the
// pure colour of its hue: 60 gives RGB(255, 255, 0). A written background is hexadecimal with red
// first, though COLORREF keeps red in the low byte, so 102030 becomes the value 0x302010.
TEST(KeyProfile, Parsing) {
  struct Case {
    const char16_t* text;
    bool ok;
    float hue;
    COLORREF background;
  } cases[] = {
      {u"Green", true, 120, RGB(0, 255, 0)},
      {u"blue", true, 240, RGB(0, 0, 255)},
      {u"Blue; background=102030", true, 240, RGB(0x10, 0x20, 0x30)},
      {u"hue=60 width=5", true, 60, RGB(255, 255, 0)},
      {u"", false, 0, 0},
      {u"hue=abc", false, 0, 0},
      {u"shade=3", false, 0, 0},
      {u"background=1000000", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    auto p = ParseKeyProfile(c.text);
    ASSERT_EQ(c.ok, p.has_value());
    // A refused text has no profile to read; the hue and background in its row are only fillers.
    if (!p) continue;
    EXPECT_EQ(c.hue, p->hue);
    EXPECT_EQ(c.background, p->background);
  }
}

TEST_F(RasterTest, ProfileServiceAnswersTheBackgroundColour) {
  CComPtr<IChromaKeyProfiles> service;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ChromaKeyProfiles, nullptr, CLSCTX_ALL, uuidof<IChromaKeyProfiles>(),
                                   reinterpret_cast<void**>(&service)));
  // Starts at a value that differs from the expected blue, so a getter that succeeds without
  // writing is noticed.
  COLORREF color = 1;
  EXPECT_EQ(E_UNEXPECTED, service->get_BackgroundColor(&color));
  ASSERT_EQ(S_OK, service->put_Profile(Bstr(u"Blue").b));
  ASSERT_EQ(S_OK, service->get_BackgroundColor(&color));
  EXPECT_EQ(RGB(0, 0, 255), color);
  EXPECT_EQ(E_INVALIDARG, service->put_Profile(Bstr(u"nothing known").b));
  EXPECT_EQ(E_POINTER, service->get_BackgroundColor(nullptr));
}

// A region is five numbers: the kind, 0 for a rectangle or 1 for an ellipse, then two opposite
// corners in thousandths of the picture. Groups before a bad one are kept and later ones are
// dropped: kind 2 in the third group leaves 2 regions, while -1 in the first leaves none although
// a good group follows.
TEST(KeyRegions, ParsingStopsAtTheFirstBadGroup) {
  struct Case {
    const char* text;
    size_t count;
  } cases[] = {
      {" 1 0 0 500 500 0 10 10 20 20 2 1 1 1 1", 2},
      {"1 2 3", 0},
      {"-1 0 0 1 1 1 0 0 1 1", 0},
      {"1\t0\r\n0 5x 6 0 1 1 1", 1},  // "5x" reads as 5; the second group is short
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.count, ParseRegions(c.text).size());
  }
  EXPECT_EQ((KeyRegion{1, 0, 0, 5, 6}), ParseRegions("1\t0\r\n0 5x 6")[0]);
}

TEST_F(RasterTest, KeyRegionsForceOpaqueAndClearAreas) {
  // All green: keying clears everything, the opaque left half comes back.
  CComPtr<IRaster> raster = MakeRaster(4, 2, [](int, int) { return qRgb(0, 255, 0); });
  ASSERT_EQ(S_OK, As<IKeyByProfile>(raster)->KeyByProfile(Bstr(u"Green").b));
  // The first list makes areas opaque and the second clears them. In a picture 4 wide the column
  // centres lie at 125, 375, 625 and 875 thousandths, so a right edge of 500 takes in columns 0
  // and 1 only.
  ASSERT_EQ(S_OK, As<IKeyRegions>(raster)->KeyRegions(Bstr(u" 0 0 0 500 1000").b, Bstr(u"").b, 0.0f));
  EXPECT_EQ(255, qAlpha(Pixels(raster).pixel(0, 1)));
  EXPECT_EQ(255, qAlpha(Pixels(raster).pixel(1, 0)));
  EXPECT_EQ(0, qAlpha(Pixels(raster).pixel(2, 0)));

  // Garbage clears a picture with no key colour.
  CComPtr<IRaster> red = MakeRaster(4, 2, [](int, int) { return qRgb(255, 0, 0); });
  ASSERT_EQ(S_OK, As<IKeyRegions>(red)->KeyRegions(Bstr(u"").b, Bstr(u" 0 500 0 1000 1000").b, 0.0f));
  EXPECT_EQ(255, qAlpha(Pixels(red).pixel(1, 0)));
  EXPECT_EQ(0, qAlpha(Pixels(red).pixel(3, 1)));
}

// Regions are drawn on the picture before its turn: after a quarter turn clockwise the left
// half of the original is the top half.
TEST_F(RasterTest, KeyRegionsFollowTheTurn) {
  CComPtr<IRaster> raster = MakeRaster(4, 2, [](int, int) { return qRgb(255, 0, 0); });
  ASSERT_EQ(S_OK, raster->Rotate(0.25f));
  // The angle is passed as -0.75, which is the same position as the quarter turn made above; whole
  // turns must make no difference.
  ASSERT_EQ(S_OK, As<IKeyRegions>(raster)->KeyRegions(Bstr(u"").b, Bstr(u" 0 0 0 500 1000").b, 0.25f - 1.0f));
  const QImage& out = Pixels(raster);
  ASSERT_EQ(QSize(2, 4), out.size());
  for (int x = 0; x < 2; ++x) {
    EXPECT_EQ(0, qAlpha(out.pixel(x, 0)));
    EXPECT_EQ(0, qAlpha(out.pixel(x, 1)));
    EXPECT_EQ(255, qAlpha(out.pixel(x, 2)));
    EXPECT_EQ(255, qAlpha(out.pixel(x, 3)));
  }
}

// The regions' pixels are found a row at a time; they must be exactly the pixels whose centres
// lie inside a region, as a pixel-by-pixel look at every region finds them.
TEST(KeyRegions, RowRunsMatchThePixelByPixelDefinition) {
  auto reference = [](QImage& argb, const std::vector<KeyRegion>& regions, int alpha, float angle) {
    const double w = argb.width(), h = argb.height(), a = 2.0 * M_PI * double(angle);
    const double c = std::cos(a), s = std::sin(a), det = c * c - s * s;
    double w0 = w, h0 = h;
    if (std::fabs(det) > 0.05) {
      // Finds the size before the turn from the bounding box after it, by solving w = w0|c| +
      // h0|s| and h = w0|s| + h0|c|. A 2 x 4 result of a quarter turn gives 4 x 2. Near an eighth
      // of a turn det approaches zero and the equations have no single answer, so the present size
      // is used.
      w0 = (w * std::fabs(c) - h * std::fabs(s)) / det;
      h0 = (h * std::fabs(c) - w * std::fabs(s)) / det;
      if (w0 <= 0 || h0 <= 0) w0 = w, h0 = h;
    }
    for (int y = 0; y < argb.height(); ++y)
      for (int x = 0; x < argb.width(); ++x) {
        const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
        // Turns the pixel's centre back about the middle and scales it to thousandths. For the
        // quarter turn above, pixel (0, 0) has dx = -0.5 and dy = -1.5, which gives ux = 125 and
        // vy = 750: the centre of the original's pixel (0, 1).
        const double ux = ((dx * c + dy * s) / w0 + 0.5) * 1000.0,
                     vy = ((-dx * s + dy * c) / h0 + 0.5) * 1000.0;
        for (const KeyRegion& r : regions) {
          // Corners may be given in either order.
          const double l = std::min(r[1], r[3]), t = std::min(r[2], r[4]);
          const double rr = std::max(r[1], r[3]), b = std::max(r[2], r[4]);
          bool in = false;
          if (r[0] == 0) {
            in = ux >= l && ux < rr && vy >= t && vy < b;
          } else {
            const double rx = (rr - l) / 2.0, ry = (b - t) / 2.0;
            // An ellipse without width or height covers nothing, and its radius would be a divisor
            // below.
            if (rx <= 0 || ry <= 0) continue;
            const double ex = (ux - (l + rx)) / rx, ey = (vy - (t + ry)) / ry;
            in = ex * ex + ey * ey <= 1.0;
          }
          if (in) {
            argb.setPixel(
                x, y,
                qRgba(qRed(argb.pixel(x, y)), qGreen(argb.pixel(x, y)), qBlue(argb.pixel(x, y)), alpha));
            // One region is enough, since they all set the same alpha.
            break;
          }
        }
      }
  };
  std::srand(7);
  auto any = [](int from, int to) { return from + std::rand() % (to - from + 1); };
  for (int round = 0; round < 40; ++round) {
    QImage base(any(1, 90), any(1, 70), QImage::Format_ARGB32);
    base.fill(qRgba(10, 20, 30, 128));
    std::vector<KeyRegion> regions;
    for (int k = any(1, 6); k > 0; --k)
      regions.push_back({any(0, 1), any(-100, 1100), any(-100, 1100), any(-100, 1100), any(-100, 1100)});
    regions.push_back({0, 250, 250, 250, 750});  // empty: no width
    const float angles[] = {0.0f, 0.25f, -0.25f, 0.5f, 0.125f, 0.3f, float(any(0, 999)) / 1000.0f};
    const float angle = angles[round % 7];
    QImage ours = base, theirs = base;
    ApplyKeyRegions(ours, regions, 0, angle);
    reference(theirs, regions, 0, angle);
    ASSERT_EQ(ours, theirs) << "round " << round << " angle " << angle;
  }
  // Lists long enough that the rectangles are looked up in a grid of thousandths, with ellipses
  // among them; with a rectangle reaching far outside the picture the grid would cost more than
  // the rows, which are swept instead.
  for (const float angle : {0.0f, 0.3f})
    for (const bool far : {false, true}) {
      QImage base(160, 120, QImage::Format_ARGB32);
      base.fill(qRgba(10, 20, 30, 128));
      std::vector<KeyRegion> regions;
      for (int k = 0; k < 1000; ++k) {
        if (k % 5 == 0) {
          const int left = any(-50, 1000), top = any(-50, 1000);
          regions.push_back({1, left, top, left + any(1, 600), top + any(1, 600)});
        } else {
          const int left = any(100, 400), top = any(100, 400);
          regions.push_back({0, left, top, left + any(1, 100), top + any(200, 300)});
        }
      }
      // The width of 4000000000 does not fit a 32-bit int; the reference subtracts in double.
      // Unturned, the rectangle covers just the last of the 120 rows, whose centre is at about 996
      // thousandths, while the row above is at 987.5.
      if (far) regions.push_back({0, -2000000000, 990, 2000000000, 2000000000});
      QImage ours = base, theirs = base;
      ApplyKeyRegions(ours, regions, 0, angle);
      reference(theirs, regions, 0, angle);
      ASSERT_EQ(ours, theirs) << "angle " << angle << (far ? " with a far rectangle" : "");
    }
  // A stored list of many regions.
  QImage large(1000, 750, QImage::Format_ARGB32);
  large.fill(qRgba(10, 20, 30, 255));
  std::vector<KeyRegion> many(655, KeyRegion{1, 0, 0, 1000, 1000});
  ApplyKeyRegions(large, many, 0, 0.1f);
  EXPECT_EQ(0, qAlpha(large.pixel(500, 375)));
  EXPECT_EQ(255, qAlpha(large.pixel(0, 0)));
}
