// The clipboard opened by a program: one opener at a time, blocks owned by the clipboard once
// accepted, data seen by the data objects of the class library and by Qt, and the caret.
#include "afx/clipboarddata.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <cstring>
#include <string>

#include "afx/caret.h"
#include "afx/clipboard.h"
#include "afx/oledata.h"
#include "afxtestenv.h"
#include "com/hglobal.h"

namespace {

// Copies the bytes into a fresh global block that belongs to the caller until SetClipboardData
// accepts it. GlobalLock works for fixed and movable blocks alike, so one helper serves both kinds
// of flags.
HGLOBAL Block(const void* bytes, size_t size, UINT flags = GMEM_FIXED) {
  HGLOBAL block = GlobalAlloc(flags, size);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  return block;
}

// Takes the length from GlobalSize instead of looking for a terminator, so zeros inside the data
// survive.
std::string BytesOf(HANDLE block) {
  std::string bytes((const char*)GlobalLock(block), GlobalSize(block));
  GlobalUnlock(block);
  return bytes;
}

TEST(ClipboardData, BlocksGoOutOnCloseAndComeBackByFormat) {
  App();
  const UINT format = RegisterClipboardFormatW(u"velmora test block");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr)) << "one opener at a time";
  ASSERT_TRUE(EmptyClipboard());
  // The embedded zeros would cut the data short if it were handled as a string anywhere on the
  // way.
  const char own[] = {1, 0, 2, 0, 3};
  EXPECT_NE(SetClipboardData(format, Block(own, sizeof own)), nullptr);
  const char16_t text[] = u"caf\u00e9";
  // sizeof counts the terminator: five UTF-16 units, ten bytes. Reading the block back as a plain
  // string below depends on it.
  EXPECT_NE(SetClipboardData(CF_UNICODETEXT, Block(text, sizeof text, GMEM_MOVEABLE)), nullptr);
  ASSERT_TRUE(CloseClipboard());

  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf16(u"caf\u00e9"));
  COleDataObject data;
  data.AttachClipboard();
  EXPECT_TRUE(data.IsDataAvailable((CLIPFORMAT)format));

  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE back = GetClipboardData(format);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(BytesOf(back), std::string(own, sizeof own));
  HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(unicode, nullptr);
  EXPECT_EQ(std::u16string((const char16_t*)GlobalLock(unicode)), u"caf\u00e9");
  GlobalUnlock(unicode);
  EXPECT_EQ(GetClipboardData(0xC000 + 0x3FFF), nullptr);
  CloseClipboard();
}

TEST(ClipboardData, RefusalsLeaveTheBlockWithTheCaller) {
  App();
  const char one = 1;
  HGLOBAL block = Block(&one, 1);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr) << "closed clipboard";
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_FALSE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The same block is refused twice, first for the closed clipboard and now for format 0.
  // GlobalFree then answers null for success, which shows that neither refusal took ownership.
  EXPECT_EQ(SetClipboardData(0, block), nullptr);
  EXPECT_EQ(GlobalFree(block), nullptr) << "the block still belongs to the caller";
  CloseClipboard();
}

TEST(Caret, NestsShowsAndHides) {
  App();
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, u"caret", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 60), nullptr, 0));
  ASSERT_TRUE(CreateCaret(owner.m_hWnd, nullptr, 0, 17));
  EXPECT_EQ(afx::CaretOwner(), owner.m_hWnd);
  EXPECT_FALSE(afx::IsCaretShown()) << "a new caret starts hidden";
  // A requested width of 0 gives a caret one pixel wide.
  EXPECT_EQ(afx::CaretSize().cx, 1);
  EXPECT_EQ(afx::CaretSize().cy, 17);
  EXPECT_TRUE(ShowCaret(owner.m_hWnd));
  EXPECT_TRUE(afx::IsCaretShown());
  // Hides add up: after two of them the first ShowCaret leaves the caret hidden and the second
  // brings it back.
  EXPECT_TRUE(HideCaret(owner.m_hWnd));
  EXPECT_TRUE(HideCaret(owner.m_hWnd));
  EXPECT_TRUE(ShowCaret(owner.m_hWnd));
  EXPECT_FALSE(afx::IsCaretShown());
  EXPECT_TRUE(ShowCaret(owner.m_hWnd));
  EXPECT_TRUE(afx::IsCaretShown());
  EXPECT_TRUE(SetCaretPos(5, 7));
  POINT at{};
  GetCaretPos(&at);
  EXPECT_EQ(at.x, 5);
  EXPECT_EQ(at.y, 7);
  // The caret outlives its owner window here, so the first DestroyCaret still succeeds and the
  // second finds nothing.
  owner.DestroyWindow();
  EXPECT_TRUE(DestroyCaret());
  EXPECT_EQ(afx::CaretOwner(), nullptr);
  EXPECT_FALSE(DestroyCaret());
}

}  // namespace
