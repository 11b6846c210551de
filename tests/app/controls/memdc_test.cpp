// Off-screen device contexts over DIB sections.
#include "controls/memdc.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "controlstestenv.h"
#include "win32/lasterror.h"

namespace {

// A 24-bit target of the given size selected into its own context.
class Target {
 public:
  // EXPECT is used because a fatal assertion returns from its function and can't be compiled in a
  // constructor.
  Target(int width, int height) { EXPECT_TRUE(dc.CreateForDisplay(96, 96, width, height)); }
  CBitmapDC dc;
};

TEST(MemDC, DrawingLandsOnAScrolledTargetAfterTheCopy) {
  App();
  Target target(40, 30);
  // The shifted origin puts logical (105, 55) at device pixel (5, 5), so a copy that ignored the
  // origin would miss the 40 by 30 bitmap.
  target.dc.SetWindowOrg(100, 50);
  const CRect area(105, 55, 125, 70);  // logical coordinates of the target
  {
    // The buffer takes the target's logical coordinates: the drawing calls below use the same
    // numbers as the later reads from the target.
    CMemDC mem(&target.dc, &area);
    ASSERT_TRUE(mem.IsBuffered());
    mem.FillSolidRect(&area, RGB(0, 0, 255));
    mem.SetPixel(110, 60, RGB(255, 0, 0));
    EXPECT_EQ(target.dc.GetPixel(110, 60), RGB(0, 0, 0)) << "nothing reaches the target before the copy";
    EXPECT_TRUE(mem.CopyToTarget());
  }
  EXPECT_EQ(target.dc.GetPixel(110, 60), RGB(255, 0, 0));
  EXPECT_EQ(target.dc.GetPixel(105, 55), RGB(0, 0, 255));
  EXPECT_EQ(target.dc.GetPixel(124, 69), RGB(0, 0, 255));
  // Right and bottom are exclusive: (124, 69) is the last pixel copied and (125, 70) keeps the
  // target's black.
  EXPECT_EQ(target.dc.GetPixel(125, 70), RGB(0, 0, 0));
  EXPECT_EQ(target.dc.GetPixel(104, 55), RGB(0, 0, 0));
}

TEST(MemDC, WithoutMemoryItDrawsStraightOntoTheTarget) {
  App();
  Target target(8, 8);
  // At 3 bytes a pixel this area would need about 120 GB, which makes the buffer's creation fail.
  const CRect huge(0, 0, 200000, 200000);
  {
    CMemDC mem(&target.dc, &huge);
    EXPECT_FALSE(mem.IsBuffered());
    mem.SetPixel(1, 1, RGB(0, 255, 0));
    // With no buffer there is nothing to copy, yet the call still reports success, so paint code
    // needs no separate branch.
    EXPECT_TRUE(mem.CopyToTarget());
  }
  EXPECT_EQ(target.dc.GetPixel(1, 1), RGB(0, 255, 0));
}

TEST(BitmapDC, HeaderAndBackgrounds) {
  App();
  struct Case {
    COLORREF background;
    BYTE byte;
  };
  // Each background has three equal channels, so a single byte value describes the whole bitmap
  // whatever the channel order. CLR_INVALID leaves the bits at zero.
  for (const Case c : {Case{CLR_INVALID, 0x00}, Case{0xFFFFFF, 0xFF}, Case{RGB(0x11, 0x11, 0x11), 0x11}}) {
    CBitmapDC dc;
    // The background has to be set before the creation, which is when the bits are filled.
    dc.m_background = c.background;
    ASSERT_TRUE(dc.CreateForDisplay(300, 300, 5, 3));
    // 300 dots per inch divided by 0.0254 metres is 11811.02, kept as 11811.
    EXPECT_EQ(dc.m_header.biXPelsPerMeter, 11811);
    EXPECT_EQ(dc.m_header.biYPelsPerMeter, 11811);
    EXPECT_EQ(dc.m_header.biHeight, 3) << "bottom-up";
    EXPECT_EQ(dc.m_header.biBitCount, 24);
    EXPECT_EQ(dc.m_xResolution, 300);
    const auto* bits = (const BYTE*)dc.m_bits;
    for (int row = 0; row < 3; ++row)
      for (int i = 0; i < 15; ++i) ASSERT_EQ(bits[row * 16 + i], c.byte) << row << "," << i;
  }
}

TEST(BitmapDC, AFailedSectionKeepsTheSystemsError) {
  App();
  CBitmapDC dc;
  EXPECT_FALSE(dc.CreateForDisplay(96, 96, 100000, 100000));
  // The error code has to survive whatever the failed creation does to tidy up after itself.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(dc.m_hDC, nullptr);
}

TEST(BitmapDC, ReleasedBitmapOutlivesTheContext) {
  App();
  CBitmap receiver;
  {
    CBitmapDC dc;
    ASSERT_TRUE(dc.CreateForDisplay(96, 96, 4, 4));
    dc.SetPixel(3, 0, RGB(9, 8, 7));
    // The bitmap has to be handed over before the scope ends, because the context is destroyed
    // there.
    dc.Release(&receiver);
  }
  BITMAP bm{};
  ASSERT_TRUE(receiver.GetBitmap(&bm));
  EXPECT_EQ(bm.bmWidth, 4);
  // Drawing it back shows the pixel where it was.
  Target target(4, 4);
  EXPECT_TRUE(DrawCapturedBitmap(receiver, &target.dc, CRect(0, 0, 4, 4)));
  EXPECT_EQ(target.dc.GetPixel(3, 0), RGB(9, 8, 7));
}

TEST(CapturedBitmap, RoundTripsARectangle) {
  App();
  Target source(10, 10);
  // This overload takes a position and a size, so 2, 3, 4, 5 fills the same area as CRect(2, 3, 6,
  // 8), which is captured below.
  source.dc.FillSolidRect(2, 3, 4, 5, RGB(200, 100, 50));
  CBitmap saved;
  ASSERT_TRUE(CaptureToBitmap(saved, &source.dc, CRect(2, 3, 6, 8)));
  Target other(10, 10);
  ASSERT_TRUE(DrawCapturedBitmap(saved, &other.dc, CRect(5, 5, 9, 10)));
  EXPECT_EQ(other.dc.GetPixel(5, 5), RGB(200, 100, 50));
  EXPECT_EQ(other.dc.GetPixel(8, 9), RGB(200, 100, 50));
  EXPECT_EQ(other.dc.GetPixel(4, 5), RGB(0, 0, 0));
}

}  // namespace

namespace {

// The paint handlers' pattern: buffer the client area, draw, copy once.
class BufferedView : public CWnd {
 protected:
  DECLARE_MESSAGE_MAP()
  void OnPaint() override {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CMemDC mem(&dc, &client);
    // The white fill has to come first and cover the whole client area, since OnEraseBkgnd claims
    // the erasing without painting anything.
    mem.FillSolidRect(&client, RGB(255, 255, 255));
    mem.FillSolidRect(10, 10, 20, 20, RGB(200, 0, 0));
    mem.SetTextColor(RGB(0, 0, 0));
    mem.TextOut(40, 10, u"Text");
    mem.CopyToTarget();
  }
  BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
};
BEGIN_MESSAGE_MAP(BufferedView, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST(MemDC, APaintHandlerDrawsThroughIt) {
  App();
  BufferedView view;
  ASSERT_TRUE(view.Create(nullptr, u"View", WS_OVERLAPPEDWINDOW, CRect(0, 0, 120, 60), nullptr, 0));
  // grab() makes the widget paint into a pixmap, so the view needn't be shown for OnPaint to run.
  const QImage shot = view.GetWidget()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(15, 15), QColor(200, 0, 0));
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(255, 255, 255));
  // Some of the text's pixels are dark.
  int dark = 0;
  for (int y = 10; y < 30; ++y)
    for (int x = 40; x < 80; ++x) dark += shot.pixelColor(x, y).lightness() < 128;
  // A low bound is enough, as the exact number of dark pixels depends on the font.
  EXPECT_GT(dark, 10);
  view.DestroyWindow();
}

}  // namespace
