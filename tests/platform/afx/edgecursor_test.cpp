// Sunken edges, dash-dot pens, text turned by its escapement, the program's own cursors, and the
// cursor question the system asks before each mouse move.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "afx/keystate.h"
#include "afx/syscolor.h"
#include "afxtestenv.h"

namespace {

// A white 64 x 64 bitmap selected into a memory context.
class Canvas64 {
 public:
  Canvas64() {
    // The bitmap is made compatible with a display context rather than with dc, because in GDI a
    // fresh memory context holds a monochrome bitmap and would pass that format on.
    dc.CreateCompatibleDC(nullptr);
    CDC screen;
    screen.CreateIC(u"DISPLAY", nullptr, nullptr, nullptr);
    bitmap.CreateCompatibleBitmap(&screen, 64, 64);
    previous = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 64, 64, RGB(255, 255, 255));
  }
  // Puts the old bitmap back before the members go. Members are destroyed in reverse order, bitmap
  // before dc, so without this the bitmap would be destroyed while still selected.
  ~Canvas64() { dc.SelectObject(previous); }
  CDC dc;
  CBitmap bitmap;
  CBitmap* previous = nullptr;
};

TEST(AfxEdge, ASunkenEdgeDrawsTwoBordersAndAdjusts) {
  App();
  Canvas64 canvas;
  RECT r{10, 10, 50, 40};
  // EDGE_SUNKEN is an outer and an inner border, each one pixel thick, so BF_ADJUST moves every
  // side in by two: 10 to 12, 50 to 48, 40 to 38.
  ASSERT_TRUE(DrawEdge(canvas.dc.GetSafeHdc(), &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.top, 12);
  EXPECT_EQ(r.right, 48);
  EXPECT_EQ(r.bottom, 38);
  // Row 20 crosses the left and right borders away from the corners. Columns 10 and 11 are the
  // outer and inner left border; 49 and 48 are the outer and inner right one, since right = 50 is
  // itself outside the rectangle.
  EXPECT_EQ(canvas.dc.GetPixel(10, 20), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(canvas.dc.GetPixel(11, 20), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(canvas.dc.GetPixel(49, 20), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(canvas.dc.GetPixel(48, 20), GetSysColor(COLOR_3DLIGHT));
  // The first row inside the adjusted rectangle is still white: without BF_MIDDLE the interior is
  // not filled.
  EXPECT_EQ(canvas.dc.GetPixel(20, 12), RGB(255, 255, 255));
  // Without BF_ADJUST the rectangle stays; an information context only measures.
  RECT kept{0, 0, 10, 10};
  DrawEdge(canvas.dc.GetSafeHdc(), &kept, EDGE_SUNKEN, BF_RECT);
  EXPECT_EQ(kept.right, 10);
  CDC ic;
  ASSERT_TRUE(ic.CreateIC(u"DISPLAY", nullptr, nullptr, nullptr));
  RECT measured{0, 0, 100, 100};
  ASSERT_TRUE(DrawEdge(ic.GetSafeHdc(), &measured, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
  EXPECT_EQ(measured.left, 2);
  EXPECT_EQ(measured.bottom, 98);
}

TEST(AfxEdge, ADashDotLineDiffersFromADashedOne) {
  App();
  std::string patterns[2];
  const int styles[2] = {PS_DASH, PS_DASHDOT};
  for (int i = 0; i < 2; ++i) {
    Canvas64 canvas;
    // The width stays at 1 because GDI's dashed cosmetic styles apply only to pens that thin.
    CPen pen(styles[i], 1, RGB(0, 0, 0));
    CPen* old = canvas.dc.SelectObject(&pen);
    canvas.dc.MoveTo(0, 10);
    canvas.dc.LineTo(64, 10);
    // The pen is declared after the canvas and so is destroyed first; it must be out of the
    // context by then.
    canvas.dc.SelectObject(old);
    for (int x = 0; x < 64; ++x) patterns[i] += canvas.dc.GetPixel(x, 10) == RGB(0, 0, 0) ? '#' : '.';
  }
  // The two patterns are compared with each other, not with fixed dash lengths. The next two
  // checks rule out a dash-dot line that is blank or solid.
  EXPECT_NE(patterns[0], patterns[1]);
  EXPECT_NE(patterns[1].find('.'), std::string::npos);
  EXPECT_NE(patterns[1].find('#'), std::string::npos);
}

TEST(AfxEdge, TextTurnedBy900RunsUpwards) {
  App();
  int extents[2][4];  // min x, max x, min y, max y of the ink
  for (int turned = 0; turned < 2; ++turned) {
    Canvas64 canvas;
    LOGFONT log{};
    log.lfHeight = -10;
    // Escapement counts tenths of a degree counterclockwise, so 900 is a quarter turn. Orientation
    // gets the same value so that the glyphs turn together with their base line.
    log.lfEscapement = log.lfOrientation = turned ? 900 : 0;
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&log));
    CFont* old = canvas.dc.SelectObject(&font);
    canvas.dc.SetBkMode(TRANSPARENT);
    canvas.dc.TextOut(20, 50, CString(u"WWWW"));
    canvas.dc.SelectObject(old);
    int* e = extents[turned];
    // The minima start above and the maxima below any pixel coordinate, so the first inked pixel
    // replaces all four. If nothing was drawn, max x stays -1 under min x 64 and the assertion
    // after the scan stops the test.
    e[0] = e[2] = 64;
    e[1] = e[3] = -1;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (canvas.dc.GetPixel(x, y) != RGB(255, 255, 255)) {
          e[0] = std::min(e[0], x), e[1] = std::max(e[1], x);
          e[2] = std::min(e[2], y), e[3] = std::max(e[3], y);
        }
    ASSERT_GE(e[1], e[0]) << turned;
  }
  // Level text is wider than high and lies below its reference point; turned text is higher
  // than wide and lies above it, right of the reference point by at most its height.
  EXPECT_GT(extents[0][1] - extents[0][0], extents[0][3] - extents[0][2]);
  // The default alignment puts the reference point (20, 50) at the top left of the text. After a
  // quarter turn the text runs up from y = 50 and its downward side points right, hence the bounds
  // on max y and min x below.
  EXPECT_GE(extents[0][2], 50);
  EXPECT_GT(extents[1][3] - extents[1][2], extents[1][1] - extents[1][0]);
  EXPECT_LE(extents[1][3], 50);
  EXPECT_GE(extents[1][0], 20);
}

TEST(AfxCursor, ResourceCursorsAreTheProgramsOwn) {
  App();
  // The address of a static gives a non-null instance handle that differs from any other object's
  // address, without loading a module.
  static int module;
  const auto instance = reinterpret_cast<HINSTANCE>(&module);
  // This has to come before the registration, which makes the same lookup succeed for this
  // instance too.
  EXPECT_EQ(LoadCursor(instance, MAKEINTRESOURCE(3203)), nullptr);
  afx::RegisterResourceCursor(3203, Qt::CrossCursor);
  EXPECT_EQ(LoadCursor(instance, MAKEINTRESOURCE(3203)), LoadCursor(nullptr, MAKEINTRESOURCE(3203)));
  const HCURSOR own = LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(3203));
  EXPECT_NE(own, nullptr);
  EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(3203)), own);
  EXPECT_NE(LoadCursor(nullptr, IDC_SIZENESW), LoadCursor(nullptr, IDC_SIZENWSE));
  SetCursor(own);
  EXPECT_EQ(GetCursor(), own);
  // The current cursor outlives the test body, so the arrow is set again for whatever runs next.
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

// Logs both handlers into one vector, so that their relative order can be compared, not just their
// counts.
class CursorAsker : public CWnd {
 public:
  std::vector<UINT> messages;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override {
    // Only a question about this very window, over its client area and caused by a mouse move, is
    // logged; one with other arguments would leave a gap in the expected sequence.
    if (wnd == this && hitTest == HTCLIENT && message == WM_MOUSEMOVE) messages.push_back(WM_SETCURSOR);
    return TRUE;
  }
  void OnMouseMove(UINT, CPoint) override { messages.push_back(WM_MOUSEMOVE); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CursorAsker, CWnd)
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

TEST(AfxCursor, TheCursorIsAskedForBeforeEachMouseMove) {
  App();
  CursorAsker window;
  ASSERT_TRUE(
      window.CreateEx(0, nullptr, u"asker", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr, 0));
  QWidget* widget = window.GetWidget();
  for (const QPoint p : {QPoint(10, 10), QPoint(20, 30)}) {
    // A move has no button that caused it, hence NoButton, while LeftButton is reported as held.
    // sendEvent delivers before it returns, so the event can live on the stack and the log is
    // complete after the loop.
    QMouseEvent move(QEvent::MouseMove, p, widget->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }
  EXPECT_EQ(window.messages, (std::vector<UINT>{WM_SETCURSOR, WM_MOUSEMOVE, WM_SETCURSOR, WM_MOUSEMOVE}));
  window.DestroyWindow();
}

}  // namespace
