// Handles that are gone, made up or of another kind: every call answers failure and nothing that
// a handle no longer stands for is touched (the suite runs under AddressSanitizer too).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "afx/qtbridge.h"
#include "afxtestenv.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/sync.h"

namespace {

// Exercises the rules for bad handles across drawing objects, device contexts, events and windows.
// Most tests bring a handle into a bad state (deleted, of another kind or made up) and pass a
// table of calls to ExpectRefused, which runs them one by one and compares the last error. Live
// objects stand beside several of these tables, so a call that hit the wrong one would show as a
// failed delete, wait or fill. The later tests delete widgets behind the back of their CWnd and
// let a posted message outlive its target.
constexpr UINT WM_TEST = WM_USER + 11;

// A call that must fail, and the last error it must leave (0: none is promised).
struct Refusal {
  std::string what;
  std::function<bool()> refused;
  DWORD error;
};

// Runs the calls in order, each under its own trace; a lambda answers true when its call was
// refused. An error of 0 drops only the last-error check, the call must still fail. Where a lambda
// makes several calls, the error compared is the one standing after the last of them.
void ExpectRefused(const std::vector<Refusal>& refusals) {
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // Cleared before each call, so an error left by the row before cannot pass for this one's.
    SetLastError(0);
    EXPECT_TRUE(r.refused());
    if (r.error) {
      EXPECT_EQ(GetLastError(), r.error);
    }
  }
}

HBITMAP MakeSection(int width, int height) {
  BITMAPINFO info{};
  // The negative height asks for a top-down section, whose first row in memory is the top one. 32
  // bits a pixel with BI_RGB needs no colour table.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

HFONT MakeFont() {
  LOGFONT log{};
  // A negative height gives the character height without internal leading, here 12 pixels.
  log.lfHeight = -12;
  return CreateFontIndirect(&log);
}

// Pairs a name for the trace with a function that makes a fresh object at each call. The caller
// has to delete what it gets.
struct Maker {
  const char* kind;
  std::function<HGDIOBJ()> make;
};

const std::vector<Maker>& DrawingObjects() {
  // Static, so the reference handed out stays good after the function returns.
  static const std::vector<Maker> makers{
      {"bitmap", [] { return (HGDIOBJ)CreateCompatibleBitmap(nullptr, 4, 4); }},
      {"section", [] { return (HGDIOBJ)MakeSection(4, 4); }},
      {"pen", [] { return (HGDIOBJ)CreatePen(PS_SOLID, 1, RGB(1, 2, 3)); }},
      {"brush", [] { return (HGDIOBJ)CreateSolidBrush(RGB(1, 2, 3)); }},
      {"font", [] { return (HGDIOBJ)MakeFont(); }},
  };
  return makers;
}

TEST(AfxHandles, DeletedDrawingObjectsAnswerFailureAndTheirValuesAreNotReused) {
  App();
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  for (const Maker& maker : DrawingObjects()) {
    SCOPED_TRACE(maker.kind);
    HGDIOBJ object = maker.make();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(CGdiObject::FromHandle(object), nullptr);  // a wrapper that goes with the object
    ASSERT_TRUE(DeleteObject(object));
    // Made straight after the delete, when a freed value would be most likely to come round again.
    // A repeated value would let the stale handle act on this new object.
    HGDIOBJ next = maker.make();
    EXPECT_NE(next, object);
    DIBSECTION buffer{};
    ExpectRefused({
        {"deleted twice", [&] { return !DeleteObject(object); }, ERROR_INVALID_HANDLE},
        {"read", [&] { return GetObject(object, sizeof(buffer), &buffer) == 0; }, ERROR_INVALID_HANDLE},
        {"selected", [&] { return SelectObject(dc, object) == nullptr; }, ERROR_INVALID_HANDLE},
        {"wrapped", [&] { return CGdiObject::FromHandle(object) == nullptr; }, ERROR_INVALID_HANDLE},
        {"attached",
         [&] {
           CGdiObject wrapper;
           // A refused Attach must also leave the wrapper empty, or the wrapper would go on
           // holding a handle it never took over.
           return !wrapper.Attach(object) && !wrapper.m_hObject;
         },
         ERROR_INVALID_HANDLE},
        {"drawn", [&] { return afx::BitmapImage(object).isNull(); }, ERROR_INVALID_HANDLE},
    });
    // The next object of the kind is untouched by all of that.
    EXPECT_TRUE(DeleteObject(next));
  }
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(AfxHandles, DeletedDeviceContextsAnswerFailureAndReleaseTheirBitmap) {
  App();
  HBITMAP bitmap = MakeSection(2, 2);
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(SelectObject(dc, bitmap), nullptr);
  // Nothing selects the former bitmap back first, so deleting the context has to release the
  // section by itself.
  ASSERT_TRUE(DeleteDC(dc));
  // A live destination, so the blit in the table can be refused only because of its source.
  HDC other = CreateCompatibleDC(nullptr);
  POINT origin{};
  ExpectRefused({
      {"deleted twice", [&] { return !DeleteDC(dc); }, ERROR_INVALID_HANDLE},
      {"select", [&] { return SelectObject(dc, GetStockObject(BLACK_PEN)) == nullptr; },
       ERROR_INVALID_HANDLE},
      {"set pixel", [&] { return SetPixel(dc, 0, 0, RGB(1, 1, 1)) == CLR_INVALID; }, ERROR_INVALID_HANDLE},
      {"get pixel", [&] { return GetPixel(dc, 0, 0) == CLR_INVALID; }, ERROR_INVALID_HANDLE},
      {"colour", [&] { return SetBkColor(dc, RGB(1, 1, 1)) == CLR_INVALID; }, ERROR_INVALID_HANDLE},
      {"origin", [&] { return !GetWindowOrgEx(dc, &origin); }, ERROR_INVALID_HANDLE},
      {"pattern", [&] { return !PatBlt(dc, 0, 0, 1, 1, WHITENESS); }, ERROR_INVALID_HANDLE},
      {"blit from", [&] { return !BitBlt(other, 0, 0, 1, 1, dc, 0, 0, SRCCOPY); }, ERROR_INVALID_HANDLE},
      {"capabilities", [&] { return GetDeviceCaps(dc, HORZRES) == 0; }, ERROR_INVALID_HANDLE},
      {"painter", [&] { return afx::PainterOf(dc) == nullptr; }, ERROR_INVALID_HANDLE},
      {"wrapped", [&] { return CDC::FromHandle(dc) == nullptr; }, ERROR_INVALID_HANDLE},
      {"attached",
       [&] {
         CDC wrapper;
         // After the refused attach m_hDC is still null, and GetPixel through the empty wrapper
         // answers CLR_INVALID instead of reaching the deleted context.
         return !wrapper.Attach(dc) && !wrapper.m_hDC && wrapper.GetPixel(0, 0) == CLR_INVALID;
       },
       ERROR_INVALID_HANDLE},
  });
  EXPECT_TRUE(DeleteObject(bitmap)) << "the deleted context let go of its bitmap";
  EXPECT_TRUE(DeleteDC(other));
}

// One value never stands for two things: handed to a function for another kind, a handle is
// refused and the object behind it lives on.
TEST(AfxHandles, HandlesOfAnotherKindAreRefusedAndLeftAlive) {
  App();
  CWnd wnd;
  ASSERT_TRUE(wnd.Create(nullptr, u"Kinds", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100), nullptr, 0));
  const HWND hwnd = wnd.m_hWnd;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = MakeSection(2, 2);
  HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  // Manual reset and signalled from the start, so the wait with no timeout after the table
  // succeeds at once, provided that neither DeleteObject nor another call has closed the event.
  HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(dc && bitmap && brush && pen && event);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  const RECT area{0, 0, 1, 1};
  DIBSECTION buffer{};
  const auto madeUp = (HGDIOBJ)(uintptr_t)0x7FFF1235;
  // The function called decides the error, not the handle passed. A window given to DeleteDC
  // leaves ERROR_INVALID_HANDLE, while a brush given to DestroyWindow leaves
  // ERROR_INVALID_WINDOW_HANDLE. IsWindow just answers no, so its row promises no error.
  ExpectRefused({
      {"DeleteObject on a made-up value", [&] { return !DeleteObject(madeUp); }, ERROR_INVALID_HANDLE},
      {"a made-up value selected", [&] { return SelectObject(dc, madeUp) == nullptr; }, ERROR_INVALID_HANDLE},
      {"DeleteDC on a made-up value", [&] { return !DeleteDC((HDC)madeUp); }, ERROR_INVALID_HANDLE},
      {"DeleteObject on a device context", [&] { return !DeleteObject((HGDIOBJ)dc); }, ERROR_INVALID_HANDLE},
      {"DeleteObject on a window", [&] { return !DeleteObject((HGDIOBJ)hwnd); }, ERROR_INVALID_HANDLE},
      {"DeleteObject on an event", [&] { return !DeleteObject((HGDIOBJ)event); }, ERROR_INVALID_HANDLE},
      {"DeleteDC on a brush", [&] { return !DeleteDC((HDC)brush); }, ERROR_INVALID_HANDLE},
      {"DeleteDC on a window", [&] { return !DeleteDC((HDC)hwnd); }, ERROR_INVALID_HANDLE},
      {"CloseHandle on a pen", [&] { return !CloseHandle(pen); }, ERROR_INVALID_HANDLE},
      {"waiting on a brush", [&] { return WaitForSingleObject(brush, 0) == WAIT_FAILED; },
       ERROR_INVALID_HANDLE},
      {"a device context selected", [&] { return SelectObject(dc, (HGDIOBJ)dc) == nullptr; },
       ERROR_INVALID_HANDLE},
      {"selecting into a brush", [&] { return SelectObject((HDC)brush, pen) == nullptr; },
       ERROR_INVALID_HANDLE},
      {"a bitmap as a brush", [&] { return FillRect(dc, &area, (HBRUSH)bitmap) == 0; }, ERROR_INVALID_HANDLE},
      {"a pen as a bitmap", [&] { return afx::BitmapImage(pen).isNull(); }, ERROR_INVALID_HANDLE},
      {"reading a window", [&] { return GetObject((HGDIOBJ)hwnd, sizeof(buffer), &buffer) == 0; },
       ERROR_INVALID_HANDLE},
      {"a font wrapper over a device context",
       [&] {
         CFont font;
         return !font.Attach((HGDIOBJ)dc);
       },
       ERROR_INVALID_HANDLE},
      {"DestroyWindow on a brush", [&] { return !DestroyWindow((HWND)brush); }, ERROR_INVALID_WINDOW_HANDLE},
      {"a device context as a window", [&] { return !IsWindow((HWND)dc); }, 0},
  });
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // One fill checks three survivors together: context, bitmap and brush must all still work for
  // the pixel at 0, 0 to come out as 10, 20, 30.
  EXPECT_EQ(FillRect(dc, &area, brush), 1);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(10, 20, 30));
  // The bitmap comes back as the previous selection, which shows that the refused selections in
  // the table did not displace it. It must leave the context before it is deleted.
  EXPECT_EQ(SelectObject(dc, previous), (HGDIOBJ)bitmap);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(CloseHandle(event));
}

// A pen or font deleted while a context holds it stays what the context draws with until the
// context lets go; its handle is gone at once.
TEST(AfxHandles, ObjectsDeletedWhileSelectedServeTheContextUntilReplaced) {
  App();
  HBITMAP bitmap = MakeSection(8, 8);
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ previousPen = SelectObject(dc, pen);
  CFont font;
  // CreatePointFont counts in tenths of a point, so 240 means 24 points. A context that fell back
  // to another font after the delete would be expected to measure a different extent.
  ASSERT_TRUE(font.CreatePointFont(240, u"Arial"));
  CFont* previousFont = dc.SelectObject(&font);
  const CSize extent = dc.GetTextExtent(u"Wide");

  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(font.DeleteObject());
  // Whitens the whole section first, so that red at the corner can come only from the pen.
  dc.PatBlt(0, 0, 8, 8, WHITENESS);
  ASSERT_TRUE(dc.Rectangle(0, 0, 4, 4));
  // Rectangle draws its outline with the selected pen, and 0, 0 is the corner of that outline.
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetTextExtent(u"Wide"), extent);

  // The deleted pen's value is still reported as the previous selection, although it no longer
  // names a usable object: selecting it again on the next line is refused.
  EXPECT_EQ(SelectObject(dc, previousPen), (HGDIOBJ)pen);
  EXPECT_EQ(SelectObject(dc, pen), nullptr);
  EXPECT_EQ(dc.SelectObject(previousFont), nullptr) << "the deleted font has no wrapper to answer";
  SelectObject(dc, previousBitmap);
  EXPECT_TRUE(DeleteObject(bitmap));
}

// Values that are no window: the address of a widget that is gone, a drawing object's handle, a
// made-up number. Each call fails as the system fails it and reads nothing behind the value.
TEST(AfxHandles, CallsOnInvalidWindowHandlesFailWithInvalidWindowHandle) {
  App();
  auto* gone = new QWidget;
  // A window handle here is the widget's address, so this value points at freed memory once the
  // widget is deleted. It may be compared but not followed.
  const HWND goneHandle = (HWND)gone;
  delete gone;
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
  const std::vector<std::pair<std::string, HWND>> handles{
      {"widget gone", goneHandle}, {"brush", (HWND)brush}, {"made up", (HWND)(uintptr_t)0x5A5A0}};
  AnswerHook hook;
  for (const auto& [name, hwnd] : handles) {
    SCOPED_TRACE(name);
    // Starts out with values other than zero, so the GetClientRect row can tell that a refused
    // call clears the rectangle and does not merely leave it alone.
    RECT rect{1, 2, 3, 4};
    const DWORD refused = ERROR_INVALID_WINDOW_HANDLE;
    ExpectRefused({
        {"IsWindow", [&] { return !IsWindow(hwnd); }, 0},
        {"SendMessage", [&] { return SendMessage(hwnd, WM_SETTEXT, 0, (LPARAM)u"x") == 0; }, refused},
        {"PostMessage", [&] { return !PostMessage(hwnd, WM_TEST, 0, 0); }, refused},
        {"GetClientRect", [&] { return !GetClientRect(hwnd, &rect) && CRect(rect).IsRectNull(); }, refused},
        {"GetParent", [&] { return GetParent(hwnd) == nullptr; }, refused},
        {"SetFocus", [&] { return SetFocus(hwnd) == nullptr; }, refused},
        {"SetCapture", [&] { return SetCapture(hwnd) == nullptr && GetCapture() == nullptr; }, refused},
        {"SetTimer", [&] { return SetTimer(hwnd, 1, 10, nullptr) == 0; }, refused},
        {"KillTimer", [&] { return !KillTimer(hwnd, 1); }, refused},
        {"DestroyWindow", [&] { return !DestroyWindow(hwnd); }, refused},
        {"MessageBox", [&] { return MessageBoxW(hwnd, u"text", u"caption", MB_OK) == 0; }, refused},
        {"static control image",
         [&] { return CallWindowProc(afx::StaticWndProc, hwnd, STM_GETIMAGE, IMAGE_BITMAP, 0) == 0; },
         refused},
        {"wrapped", [&] { return CWnd::FromHandle(hwnd) == nullptr; }, refused},
        {"attached",
         [&] {
           CWnd wnd;
           return !wnd.Attach(hwnd) && !wnd.m_hWnd;
         },
         refused},
    });
  }
  EXPECT_TRUE(hook.texts.empty()) << "no message box was shown for a bad owner";
  EXPECT_TRUE(DeleteObject(brush));
}

TEST(AfxHandles, AWindowObjectLetsGoOfAForeignWidgetDeletedUnderIt) {
  App();
  auto* edit = new QLineEdit;
  const HWND hwnd = (HWND)edit;
  {
    CWnd wnd;
    // The widget was made by Qt directly, and Attach ties it to a CWnd that did not create it.
    ASSERT_TRUE(wnd.Attach(hwnd));
    wnd.SetWindowText(u"typed");
    EXPECT_EQ(wnd.GetWindowTextString(), CString(u"typed"));
    // Deleting the widget goes round the CWnd, which has to notice it: m_hWnd becomes null, the
    // handle leaves the permanent map, the text reads as empty and DestroyWindow fails.
    delete edit;
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
    EXPECT_TRUE(wnd.GetWindowTextString().IsEmpty());
    EXPECT_FALSE(wnd.DestroyWindow());
  }  // and its destructor has nothing left to destroy
  EXPECT_FALSE(IsWindow(hwnd));
}

// Counts the test messages that arrive through its message map, so a delivery to the dead window
// would show as a count above 0.
class PostTarget : public CWnd {
 public:
  int received = 0;

 protected:
  DECLARE_MESSAGE_MAP()
  LRESULT OnTest(WPARAM, LPARAM) {
    ++received;
    return 0;
  }
};

BEGIN_MESSAGE_MAP(PostTarget, CWnd)
ON_MESSAGE(WM_TEST, OnTest)
END_MESSAGE_MAP()

TEST(AfxHandles, AMessagePostedToAWindowThatIsGoneBeforeDeliveryReachesNobody) {
  App();
  PostTarget wnd;
  ASSERT_TRUE(wnd.Create(nullptr, u"Target", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100), nullptr, 0));
  const HWND hwnd = wnd.m_hWnd;
  int filtered = 0;
  // Counts the message as it passes and returns FALSE, so the filter itself is not what keeps it
  // from the window.
  App().filter = [&](MSG* msg) {
    if (msg->message == WM_TEST && msg->hwnd == hwnd) ++filtered;
    return FALSE;
  };
  ASSERT_TRUE(PostMessage(hwnd, WM_TEST, 0, 0));
  // The message is already queued at this point, and the widget goes while the PostTarget object
  // lives on to be asked for its count.
  delete wnd.GetWidget();
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  // Waits until the message has left the queue. Without this, a count of 0 could simply mean that
  // it had not been read yet.
  const bool delivered = ProcessUntil([&] { return filtered > 0; });
  // Reset before the assertion, which may leave the test early: the lambda refers to locals that
  // end with it.
  App().filter = nullptr;
  ASSERT_TRUE(delivered);
  EXPECT_EQ(wnd.received, 0);
}

TEST(AfxHandles, DestroyWindowEndsALiveWindowOnce) {
  App();
  // Not deleted by the test, since DestroyWindow is what ends this widget.
  auto* widget = new QWidget;
  const HWND hwnd = (HWND)widget;
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(DestroyWindow(hwnd));
  // The widget may go only when events are next processed, so the second DestroyWindow has to wait
  // until the handle is dead.
  ASSERT_TRUE(ProcessUntil([&] { return !IsWindow(hwnd); }));
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace
