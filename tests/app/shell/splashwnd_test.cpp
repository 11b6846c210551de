// The splash window and About box: one at a time, closed by a press or by its timer after
// start-up, and titled as a private build without a version resource.
#include "shell/splashwnd.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "afx/afxwin.h"
#include "shell/orlenthapp.h"
#include "shell/versioninfo.h"
#include "shelltestenv.h"
#include "win32/modules.h"
#include "win32/resources.h"

namespace {

// Gives each test its own application, with Qt created before any window. The current splash is
// static state shared by the tests, so TearDown closes one left open when an ASSERT ends a test
// early, while m_app still exists.
class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override { m_app.CreateQtApp(); }
  void TearDown() override {
    if (CSplashWnd* splash = CSplashWnd::Current()) splash->DestroyWindow();
  }
  COrlenthApp m_app;
};

TEST_F(SplashTest, OneSplashAtATimeAtThePicturesSizeAndAPressClosesAndIsSwallowed) {
  CSplashWnd::ShowSplash(true, nullptr);
  CSplashWnd* splash = CSplashWnd::Current();
  ASSERT_NE(splash, nullptr);
  // A second call while a splash is open must keep the same window, not replace it.
  CSplashWnd::ShowSplash(true, nullptr);
  EXPECT_EQ(CSplashWnd::Current(), splash);
  CRect rect;
  splash->GetClientRect(&rect);
  EXPECT_EQ(rect.Width(), 499);
  EXPECT_EQ(rect.Height(), 359);
  EXPECT_TRUE(splash->IsWindowVisible());
  EXPECT_EQ(splash->GetWindowTextString(), CString(u"Bundrix"));

  // FilterMessage returns true when it swallows a message. A mouse move passes and leaves the
  // splash open, a key press closes it and is swallowed, and the same key passes once there is no
  // splash left to close.
  MSG move{nullptr, WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
  EXPECT_FALSE(CSplashWnd::FilterMessage(&move));
  MSG key{nullptr, WM_KEYDOWN, VK_SPACE, 0, 0, {0, 0}};
  EXPECT_TRUE(CSplashWnd::FilterMessage(&key));
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
  EXPECT_FALSE(CSplashWnd::FilterMessage(&key));
}

// No input is sent here, so the splash can only go by itself: StartupDone comes first, then
// WaitUntilClosed runs until it has closed.
TEST_F(SplashTest, AfterStartupTheTimerClosesTheSplashOnceSomebodyWaits) {
  CSplashWnd::ShowSplash(true, nullptr);
  ASSERT_NE(CSplashWnd::Current(), nullptr);
  CSplashWnd::StartupDone();
  CSplashWnd::WaitUntilClosed();
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
}

TEST_F(SplashTest, TheAboutBoxStaysUntilAPress) {
  CSplashWnd::ShowSplash(false, nullptr);
  ASSERT_NE(CSplashWnd::Current(), nullptr);
  // Runs the real event loop for 200 ms, so that a short close timer, if one were set for the
  // About box, would get its chance to fire.
  ProcessFor(200);
  EXPECT_NE(CSplashWnd::Current(), nullptr);
  MSG click{nullptr, WM_LBUTTONDOWN, 0, 0, 0, {0, 0}};
  EXPECT_TRUE(CSplashWnd::FilterMessage(&click));
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
}

// Counts the left presses that arrive at the window procedure, then hands every message on to
// CWnd.
class ClickRecorder : public CWnd {
 public:
  int clicks = 0;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LBUTTONDOWN) ++clicks;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// Unlike a press given straight to FilterMessage, which is swallowed, one that arrives through
// Qt's queue during the wait must both close the splash and be counted once by the window under
// it.
TEST_F(SplashTest, AClickDuringTheStartupWaitClosesTheSplashAndReachesTheWindow) {
  ClickRecorder main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200),
                            nullptr, 0));
  CSplashWnd::ShowSplash(true, nullptr);
  ASSERT_NE(CSplashWnd::Current(), nullptr);
  QWidget* target = main.GetWidget();
  // Queued now, delivered by the wait itself: no race with the splash's own close timer.
  QCoreApplication::postEvent(
      target, new QMouseEvent(QEvent::MouseButtonPress, QPointF(20, 20), target->mapToGlobal(QPoint(20, 20)),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  CSplashWnd::WaitUntilClosed();
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
  EXPECT_EQ(main.clicks, 1);
  main.DestroyWindow();
}

// With no version data to read, only the fixed text and its separator remain, with nothing after
// the dot.
TEST(SplashTitle, AProgramWithoutAVersionResourceIsAPrivateBuild) {
  EXPECT_EQ(CSplashWnd::TitleText(u"/nonexistent/bundrix4"), CString(u"Private build \u00B7 "));
}

// Without the private flag the title is product name and version. With it, computer and user are
// joined as \\LAB7\ann, followed by the date, and the PrivateBuild text is used only when one of
// the two is missing.
TEST(SplashTitle, TheVersionResourceNamesTheProductOrThePrivateBuild) {
  using Values = std::vector<std::pair<std::u16string, std::u16string>>;
  const struct {
    DWORD flags;
    Values values;
    const char16_t* title;
  } cases[] = {
      {0, {{u"ProductName", u"Bundrix"}, {u"ProductVersion", u"4.2.1"}}, u"Bundrix Version 4.2.1"},
      {VS_FF_PRIVATEBUILD,
       {{u"ProductName", u"Bundrix"},
        {u"BuildComputer", u"LAB7"},
        {u"BuildUser", u"ann"},
        {u"PrivateBuild", u"ignored"},
        {u"BuildDate", u"2026-12-13"}},
       u"Private build \u00B7 \\\\LAB7\\ann \u00B7 2026-12-13"},
      // Without both the computer and the user the private build's own text is shown.
      {VS_FF_PRIVATEBUILD,
       {{u"BuildUser", u"ann"}, {u"PrivateBuild", u"nightly"}},
       u"Private build \u00B7 nightly"},
  };
  char16_t module[4096] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, 4096);
  ASSERT_GT(length, 0u);
  for (const auto& c : cases) {
    VS_FIXEDFILEINFO fixed{};
    // The mask says which flag bits are valid; it has to include VS_FF_PRIVATEBUILD for that flag
    // to count.
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileFlags = c.flags;
    // Language 0x0409 and code page 1200, which is 0x04B0, form the string table key 040904B0.
    const std::vector<BYTE> bytes = win32::BuildVersionResource(fixed, {{0x0409, 1200, c.values}});
    const BinaryResourceEntry entry{RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), bytes.data(), bytes.size()};
    const uintptr_t token = RegisterModuleResources(nullptr, nullptr, 0, &entry, 1);
    // EXPECT rather than ASSERT, so a wrong title still lets the resource be unregistered. Each
    // case must see only its own resource, and the bytes behind it end with this turn of the loop.
    EXPECT_EQ(CSplashWnd::TitleText(CString(module)), CString(c.title));
    UnregisterModuleResources(token);
  }
}

// The program's own version resource makes it a release: product name and version, a copyright.
TEST(SplashTitle, TheProgramsVersionResourceReadsAsARelease) {
  char16_t module[4096] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, module, 4096), 0u);
  const uintptr_t token = RegisterProgramVersion();
  ASSERT_NE(token, 0u);
  EXPECT_EQ(CSplashWnd::TitleText(CString(module)), CString(u"Bundrix Version ") + ProgramVersionText());
  EXPECT_FALSE(ProgramVersionText().IsEmpty());
  DWORD handle = 0;
  std::vector<BYTE> block(GetFileVersionInfoSize(module, &handle));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfo(module, handle, DWORD(block.size()), block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValue(block.data(), u"\\", (LPVOID*)&fixed, &length));
  EXPECT_EQ(fixed->dwFileFlags & (VS_FF_PRIVATEBUILD | VS_FF_DEBUG | VS_FF_PRERELEASE), 0u);
  LPVOID copyright = nullptr;
  ASSERT_TRUE(
      VerQueryValue(block.data(), u"\\StringFileInfo\\040904B0\\LegalCopyright", &copyright, &length));
  // Only the first nine letters, the word itself, are compared, so the rest of the notice may
  // change freely.
  EXPECT_EQ(CString((const char16_t*)copyright).Left(9), CString(u"Copyright"));
  UnregisterModuleResources(token);
}

}  // namespace
