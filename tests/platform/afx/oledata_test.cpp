// Data transfer: text through the clipboard in both text formats, other formats by number, a
// drop target that sees a window's drags, and the key state held for synthetic input.
#include "afx/oledata.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <cstring>

#include "afx/keystate.h"
#include "afxtestenv.h"

namespace {

CString UnicodeOf(const COleDataObject& data) {
  std::vector<BYTE> bytes;
  if (!data.GetData(CF_UNICODETEXT, bytes)) return CString(u"<none>");
  return CString((const char16_t*)bytes.data());
}

TEST(OleData, TextGoesOverTheClipboardInBothTextFormatsAndOwnFormatsByNumber) {
  App();
  auto* source = new COleDataSource;
  const char16_t text[] = u"a\tb\nc\u00e9";
  // sizeof counts bytes and includes the terminating zero, which UnicodeOf needs to find the end.
  source->CacheData(CF_UNICODETEXT, text, sizeof text);
  const BYTE own[] = {1, 2, 3};
  source->CacheData(0xC123, own, sizeof own);
  source->SetClipboard();
  EXPECT_TRUE(COleDataSource::IsOwnDataOnClipboard());
  // Only CF_UNICODETEXT was cached, so the narrow format has to be derived from it.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  COleDataObject data;
  ASSERT_TRUE(data.AttachClipboard());
  EXPECT_EQ(UnicodeOf(data), CString(text));
  std::vector<BYTE> bytes;
  ASSERT_TRUE(data.GetData(0xC123, bytes));
  EXPECT_EQ(bytes, std::vector<BYTE>(own, own + 3));
  EXPECT_FALSE(data.IsDataAvailable(2));
}

// Logs the order of the calls it receives and keeps the latest text. Keys and point are stored on
// entry alone, so they still describe the enter event after a drop.
class RecordingTarget : public COleDropTarget {
 public:
  DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD keys, CPoint point) override {
    calls.push_back("enter");
    text = UnicodeOf(*data);
    lastKeys = keys;
    lastPoint = point;
    return DROPEFFECT_COPY;
  }
  BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) override {
    calls.push_back("drop");
    text = UnicodeOf(*data);
    return TRUE;
  }
  void OnDragLeave(CWnd*) override { calls.push_back("leave"); }
  std::vector<std::string> calls;
  CString text;
  DWORD lastKeys = 0;
  CPoint lastPoint;
};

TEST(OleData, ADropTargetHearsTheWindowsDragsUntilRevoked) {
  App();
  CWnd window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, u"drop", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 100), nullptr, 0));
  RecordingTarget target;
  ASSERT_TRUE(target.Register(&window));
  // A second registration is refused while the first one stands.
  EXPECT_FALSE(target.Register(&window));
  QMimeData mime;
  mime.setText(QStringLiteral("dropped"));
  QDragEnterEvent enter(QPoint(10, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::ControlModifier);
  QApplication::sendEvent(window.GetWidget(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(target.lastPoint, CPoint(10, 20));
  EXPECT_EQ(target.lastKeys, (DWORD)(MK_LBUTTON | MK_CONTROL));
  // The drop carries no modifier, unlike the enter event. The exact call list below also shows
  // that no leave is reported between enter and drop.
  QDropEvent drop(QPoint(10, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.GetWidget(), &drop);
  EXPECT_EQ(target.calls, (std::vector<std::string>{"enter", "drop"}));
  EXPECT_EQ(target.text, CString(u"dropped"));
  target.Revoke();
  QDragEnterEvent again(QPoint(10, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.GetWidget(), &again);
  // Still the two calls from before Revoke, so the second enter event did not reach the target.
  EXPECT_EQ(target.calls.size(), 2u);
  window.DestroyWindow();
}

TEST(KeyState, KeysHeldForSyntheticInputShowInTheKeyState) {
  App();
  // GetKeyState sets the high bit of its signed 16-bit result while a key is down, so held keys
  // read as negative.
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  {
    // The keys count as held until this object goes out of scope, which is why it has a block of
    // its own.
    afx::ScopedKeysHeld held({VK_CONTROL, VK_SHIFT});
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  }
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  int beeps = 0;
  // The hook captures a local by reference, so it must be taken out again before the test returns.
  afx::SetBeepHook([&](UINT) { ++beeps; });
  MessageBeep(MB_OK);
  afx::SetBeepHook(nullptr);
  EXPECT_EQ(beeps, 1);
}

}  // namespace
