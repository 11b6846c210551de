#include "shell/splashwnd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <vector>

#include "afx/afxwin.h"
#include "controls/memdc.h"
#include "shell/resource.h"
#include "win32/modules.h"
#include "win32/resources.h"

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT kCloseDelay = 3000;
constexpr int kWidth = 499;
constexpr int kHeight = 359;

// The artwork: a 24-bit bottom-up picture, dark at the bottom where the white lines go.
std::vector<BYTE> MakeArtwork() {
  // Bitmap rows are padded to a multiple of four bytes: 499 * 3 = 1497 becomes 1500.
  const int stride = ((kWidth * 3 + 3) / 4) * 4;
  std::vector<BYTE> bytes(40 + (size_t)stride * kHeight, 0);
  auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (BYTE)(v >> (8 * i));
  };
  // The 40-byte BITMAPINFOHEADER, written byte by byte in little-endian order. Fields left at zero
  // include the compression, which means plain uncompressed pixels.
  put32(0, 40);
  put32(4, kWidth);
  put32(8, kHeight);
  bytes[12] = 1;
  bytes[14] = 24;
  for (int row = 0; row < kHeight; ++row) {
    const int y = kHeight - 1 - row;  // rows are stored from the bottom
    BYTE* line = bytes.data() + 40 + (size_t)row * stride;
    for (int x = 0; x < kWidth; ++x) {
      const int dx = x - kWidth * 2 / 3, dy = y - kHeight / 3;
      const bool disc = dx * dx + dy * dy < 90 * 90;
      // Falls from 150 in the top row to 31 in the bottom one (358 * 120 / 359 = 119), so blue
      // runs from 210 down to 91.
      const int shade = 150 - y * 120 / kHeight;
      line[x * 3 + 0] = (BYTE)(disc ? 230 : shade + 60);      // blue
      line[x * 3 + 1] = (BYTE)(disc ? 190 : shade / 2 + 30);  // green
      line[x * 3 + 2] = (BYTE)(disc ? 80 : shade / 3 + 20);   // red
    }
  }
  return bytes;
}

const std::vector<BYTE>& Artwork() {
  static const std::vector<BYTE> bytes = MakeArtwork();
  return bytes;
}

// Artwork() builds its bytes on first call, so the pointer and the size passed here refer to the
// same finished vector, which lives as long as the process.
const ResourceTableRegistrar g_splashResources({}, {{RT_BITMAP, MAKEINTRESOURCE(IDB_SPLASH), Artwork().data(),
                                                     Artwork().size()}});

CSplashWnd* g_current = nullptr;
bool g_startupDone = false;
// g_waiting is true while WaitUntilClosed pumps events; g_timerFired remembers a timer that ran
// out before that.
bool g_waiting = false;
bool g_timerFired = false;

CString VersionValue(const std::vector<BYTE>& block, const char16_t* name) {
  // The first translation's string table.
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  UINT length = 0;
  // The fallback when the block names no translation: US English with code page 0x04b0 (1200,
  // Unicode).
  CString prefix = u"\\StringFileInfo\\040904b0\\";
  if (VerQueryValue(block.data(), u"\\VarFileInfo\\Translation", (LPVOID*)&translations, &length) &&
      length >= sizeof(Translation)) {
    prefix.Format(u"\\StringFileInfo\\%04x%04x\\", translations->language, translations->codePage);
  }
  LPVOID value = nullptr;
  if (!VerQueryValue(block.data(), prefix + name, &value, &length) || !value || length == 0) return CString();
  return CString((const char16_t*)value);
}

std::vector<BYTE> VersionBlock(const CString& moduleFile) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSize(moduleFile, &handle);
  std::vector<BYTE> block(size);
  // Failure leaves an empty block, so callers test empty() before they look up values;
  // VersionValue does not check it.
  if (size == 0 || !GetFileVersionInfo(moduleFile, handle, size, block.data())) block.clear();
  return block;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

CSplashWnd* CSplashWnd::Current() { return g_current; }

void CSplashWnd::ShowSplash(bool startup, CWnd* owner) {
  (void)startup;  // the forms differ only in who starts the timer: StartupDone
  if (g_current) return;
  auto* splash = new CSplashWnd;
  // Set before the window exists, so a failure below has to clear it again, or later calls would
  // return at once.
  g_current = splash;
  if (!splash->m_picture.LoadBitmap(IDB_SPLASH)) {
    g_current = nullptr;
    delete splash;
    return;
  }
  WNDCLASS wc{};
  wc.hCursor = (HCURSOR)IDC_ARROW;
  wc.lpszClassName = u"BundrixSplash";
  wc.hInstance = AfxGetInstanceHandle();
  AfxRegisterClass(&wc);
  const CSize size = splash->m_picture.GetSize();
  if (!splash->CreateEx(0, u"BundrixSplash", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, size.cx, size.cy), owner,
                        0)) {
    if (g_current == splash) g_current = nullptr;
    if (splash->m_hWnd)
      splash->DestroyWindow();
    else
      delete splash;
    return;
  }
  splash->UpdateWindow();
  // Without this reset, a timer that ran out for the start-up splash would make WaitUntilClosed
  // close the About box at once.
  g_waiting = false;
  g_timerFired = false;
}

int CSplashWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  CenterWindow();
  CString title;
  title.LoadString(IDS_BASE_TITLE);
  SetWindowText(title);
  return 0;
}

void CSplashWnd::StartupDone() {
  g_startupDone = true;
  if (!g_current) return;
  g_current->Invalidate();
  g_current->UpdateWindow();
  // Restarts the delay, so the three seconds count from the latest call.
  g_current->KillTimer(kCloseTimer);
  g_current->SetTimer(kCloseTimer, kCloseDelay);
}

void CSplashWnd::OnTimer(UINT_PTR id) {
  if (id != kCloseTimer) return;
  // Outside the wait loop the window stays up and the timer is merely noted; WaitUntilClosed then
  // closes it as soon as it is called.
  if (g_waiting)
    DestroyWindow();
  else
    g_timerFired = true;
}

void CSplashWnd::WaitUntilClosed() {
  if (!g_current) return;
  if (g_timerFired) {
    g_current->DestroyWindow();
    return;
  }
  g_waiting = true;
  // Presses close the splash through FilterMessage, which lets them through while we wait.
  while (g_current && QCoreApplication::instance())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  g_waiting = false;
}

bool CSplashWnd::ClosesSplash(UINT message) {
  switch (message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      return true;
    default:
      return false;
  }
}

bool CSplashWnd::FilterMessage(const MSG* msg) {
  if (!g_current || !msg || !ClosesSplash(msg->message)) return false;
  // Destroying the window ends in PostNcDestroy, which deletes the object, so nothing below may
  // use it.
  g_current->DestroyWindow();
  // In the wait loop the press that closed the splash goes on to its window.
  return !g_waiting;
}

void CSplashWnd::PostNcDestroy() {
  // Clearing the pointer is also what ends the loop in WaitUntilClosed.
  if (g_current == this) g_current = nullptr;
  delete this;
}

CString CSplashWnd::TitleText(const CString& moduleFile) {
  const std::vector<BYTE> block = VersionBlock(moduleFile);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // A release build gets "product Version number". A missing block or a set private-build flag
  // leads to the description below, which prefers computer and user over the PrivateBuild text.
  if (!block.empty() && VerQueryValue(block.data(), u"\\", (LPVOID*)&fixed, &length) && fixed &&
      !(fixed->dwFileFlags & VS_FF_PRIVATEBUILD)) {
    return VersionValue(block, u"ProductName") + u" Version " + VersionValue(block, u"ProductVersion");
  }
  CString title = u"Private build \u00B7 ";
  const CString computer = block.empty() ? CString() : VersionValue(block, u"BuildComputer");
  const CString user = block.empty() ? CString() : VersionValue(block, u"BuildUser");
  if (!computer.IsEmpty() && !user.IsEmpty())
    title += CString(u"\\\\") + computer + u"\\" + user;
  else if (!block.empty())
    title += VersionValue(block, u"PrivateBuild");
  const CString date = block.empty() ? CString() : VersionValue(block, u"BuildDate");
  if (!date.IsEmpty()) title += CString(u" \u00B7 ") + date;
  return title;
}

void CSplashWnd::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  // Drawing goes to a memory bitmap and reaches the screen in one step with CopyToTarget, which
  // avoids flicker.
  CMemDC dc(&paint, &client);
  CDC pictureDC;
  pictureDC.CreateCompatibleDC(&dc);
  CBitmap* oldBitmap = pictureDC.SelectObject(&m_picture);
  const CSize size = m_picture.GetSize();
  dc.BitBlt(0, 0, size.cx, size.cy, &pictureDC, 0, 0, SRCCOPY);
  // The picture must be out of this DC before the DC goes, since m_picture is selected again at
  // the next paint.
  pictureDC.SelectObject(oldBitmap);

  const LONG units = GetDialogBaseUnits();
  const int bx = LOWORD(units), by = HIWORD(units);
  const int textHeight = (int)(by * 7.5 / 8);
  CFont titleFont, textFont;
  titleFont.CreateFont(by * 9 / 8, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"HELV");
  textFont.CreateFont(textHeight, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"HELV");
  const int margin = bx * 6 / 4;
  const int gap = (int)(by * 0.8 / 8);
  const int bottom = by * 6 / 8;
  CRect copyright(margin, 0, size.cx - margin, size.cy - bottom - textHeight - gap);
  copyright.top = copyright.bottom - textHeight;
  CRect titleBox(margin, 0, size.cx - margin, copyright.top - gap);
  titleBox.top = titleBox.bottom - textHeight;

  char16_t module[261] = {};
  // The buffer is zeroed and one character longer than the size passed, so the path stays
  // terminated even when it is cut off.
  GetModuleFileNameW(nullptr, module, 260);
  const CString moduleFile(module);
  const std::vector<BYTE> block = VersionBlock(moduleFile);
  const CString copyrightText = block.empty() ? CString() : VersionValue(block, u"LegalCopyright");

  CFont* oldFont = dc.SelectObject(&titleFont);
  const COLORREF oldColor = dc.SetTextColor(RGB(255, 255, 255));
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  dc.DrawText(TitleText(moduleFile), &titleBox, DT_SINGLELINE | DT_BOTTOM);
  dc.SelectObject(&textFont);
  dc.DrawText(copyrightText, &copyright, DT_SINGLELINE | DT_BOTTOM);
  // The fonts are locals and must not be selected in the DC when they are destroyed.
  dc.SelectObject(oldFont);
  dc.SetTextColor(oldColor);
  dc.SetBkMode(oldMode);
  dc.CopyToTarget();
}
