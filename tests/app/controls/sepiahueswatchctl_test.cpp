// The hue swatch: the strip's colours and grey look, hues limited at the ends, no notification
// for an unchanged hue, and a cached picture per look.
#include "controls/sepiahueswatchctl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <vector>

#include "controlstestenv.h"

namespace {

// Records the control id of each EN_CHANGE, so the length of the list tells how often the swatch
// reported a new hue.
class SwatchHost : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) changes.push_back(LOWORD(wParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<int> changes;
};

class HueSwatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(m_host.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 100), nullptr, 0));
    m_host.ShowWindow(SW_SHOW);
    ASSERT_TRUE(m_swatch.Create(u"yvoOwnerCtl", nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 214, 40),
                                &m_host, 3272));
    ProcessFor(30);
  }
  void TearDown() override { m_host.DestroyWindow(); }
  // x may be negative. MAKELPARAM keeps its low 16 bits, and the swatch must read them as signed
  // to see a point left of itself.
  static LPARAM At(int x) { return MAKELPARAM(x, 5); }

  SwatchHost m_host;
  CSepiaHueSwatchCtl m_swatch;
};

TEST_F(HueSwatchTest, TheStripRunsThroughTheHuesAndGreysWhenDisabled) {
  struct Case {
    int column, row;
    bool enabled;
    COLORREF expected;
  };
  // Width 400 puts hue (column - 20) at each column; the top row has s 0.1, v 0.9.
  const Case cases[] = {
      {20, 0, true, RGB(229, 206, 206)},   // hue 0
      {140, 0, true, RGB(206, 229, 206)},  // hue 120
      {260, 0, true, RGB(206, 206, 229)},  // hue 240
      {0, 0, true, RGB(229, 206, 214)},    // hue 340, wrapped
      {20, 0, false, RGB(212, 212, 212)},
  };
  // For hue 0 the strongest channel is 0.9 * 255 = 229 and the others are 0.9 * 0.9 * 255 = 206,
  // fractions dropped. Column 0 gives -20, which wraps to 340 and lifts blue a third of the way,
  // to 214.
  for (const Case& c : cases)
    EXPECT_EQ(CSepiaHueSwatchCtl::StripPixel(c.column, c.row, 400, 100, c.enabled), c.expected) << c.column;
  // 399 - 20 = 379 wraps to 19, so the strip repeats some hues at both ends.
  EXPECT_EQ(CSepiaHueSwatchCtl::HueOfColumn(399, 400), 19);
}

TEST_F(HueSwatchTest, DraggingBeyondTheEndsGivesZeroAnd359AndAnUnchangedHueSendsNothing) {
  // Starts away from both ends, so that the first press is a real change.
  m_swatch.m_hue = 100;
  m_swatch.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(-50));
  EXPECT_EQ(m_swatch.m_hue, 0);
  m_swatch.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(-10));  // still 0: nothing sent
  m_swatch.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(1000));
  // The end is 359 and not 360, which would be the same hue as 0.
  EXPECT_EQ(m_swatch.m_hue, 359);
  // The release takes its position as well, and then ends the capture.
  m_swatch.SendMessage(WM_LBUTTONUP, 0, At(100));
  const int middle = m_swatch.HueAt(100);
  EXPECT_EQ(m_swatch.m_hue, middle);
  // Four messages but three reports: 0, 359 and the middle. The move to -10 found the hue at 0
  // already.
  EXPECT_EQ(m_host.changes, (std::vector<int>{3272, 3272, 3272}));
  // Without the capture a move changes nothing.
  m_swatch.SendMessage(WM_MOUSEMOVE, 0, At(5));
  EXPECT_EQ(m_swatch.m_hue, middle);
  EXPECT_EQ(m_host.changes.size(), 3u);
}

TEST_F(HueSwatchTest, EachLookKeepsItsOwnCachedPicture) {
  // Grabbing paints the widget, and painting is what fills the cache, for the current look alone.
  m_swatch.GetWidget()->grab();
  EXPECT_TRUE(m_swatch.IsLookCached(true));
  EXPECT_FALSE(m_swatch.IsLookCached(false));
  m_swatch.EnableWindow(FALSE);
  const QImage grey = m_swatch.GetWidget()->grab().toImage();
  EXPECT_TRUE(m_swatch.IsLookCached(false));
  // Drawing the grey look must not throw away the coloured one.
  EXPECT_TRUE(m_swatch.IsLookCached(true));
  // Equal channels mean grey at any brightness, so the exact shade does not matter.
  const QColor pixel = grey.pixelColor(grey.width() / 3, grey.height() / 2);
  EXPECT_EQ(pixel.red(), pixel.green());
  EXPECT_EQ(pixel.green(), pixel.blue());
}

}  // namespace
