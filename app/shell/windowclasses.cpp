#include "shell/windowclasses.h"

#include <atomic>

#include "afx/afxwin.h"
#include "afx/classproc.h"
#include "afx/clipboard.h"
#include "afx/loadimage.h"
#include "win32/resources.h"

#ifndef COLOR_BTNFACE
#define COLOR_BTNFACE 15
#endif

namespace {

std::atomic<WNDPROC> g_previousStaticProc{nullptr};
std::atomic<UINT> g_textImageFormat{0};

HMODULE ProgramModule() { return ResourceModuleFromAddress((const void*)&StaticBitmapWndProc); }

LRESULT CallPreviousStaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProc(g_previousStaticProc.load(), hwnd, message, wParam, lParam);
}

}  // namespace

bool RegisterButtonListClass() {
  const HINSTANCE instance = AfxGetInstanceHandle();
  WNDCLASS wc{};
  if (GetClassInfo(instance, u"yvoButtonListCtl", &wc)) return true;
  if (!GetClassInfo(instance, u"wyrGridCtl", &wc)) return false;
  // Styles, extra bytes and icon stay the grid's.
  wc.lpfnWndProc = nullptr;
  wc.hInstance = instance;
  wc.hCursor = (HCURSOR)IDC_ARROW;
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = u"yvoButtonListCtl";
  return AfxRegisterClass(&wc) != FALSE;
}

void SubclassStaticClass() {
  // A second replacement would hand the class to itself and loop forever.
  if (g_previousStaticProc.load() || AfxGetClassWndProc(u"Static") == &StaticBitmapWndProc) return;
  g_previousStaticProc = AfxSetClassWndProc(u"Static", &StaticBitmapWndProc);
}

LRESULT CALLBACK StaticBitmapWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* cs = (CREATESTRUCT*)lParam;
  if (message != WM_CREATE || !cs || cs->hInstance != ProgramModule() ||
      ((DWORD)cs->style & SS_TYPEMASK) != SS_BITMAP || !cs->lpszName || !cs->lpszName[0])
    return CallPreviousStaticProc(hwnd, message, wParam, lParam);
  const LPCWSTR name = cs->lpszName[0] == 0xFFFF ? MAKEINTRESOURCE(cs->lpszName[1]) : cs->lpszName;
  // The previous procedure is to load nothing itself.
  cs->lpszName = nullptr;
  if (CallPreviousStaticProc(hwnd, WM_CREATE, wParam, lParam) == -1) return -1;
  HANDLE bitmap = LoadImage(ProgramModule(), name, IMAGE_BITMAP, 0, 0, LR_SHARED | LR_LOADMAP3DCOLORS);
  CallPreviousStaticProc(hwnd, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
  return 0;
}

void RegisterTextImageClipboardFormat() { g_textImageFormat = RegisterClipboardFormat(u"vm_wyr_TextImage"); }

UINT TextImageClipboardFormat() { return g_textImageFormat.load(); }

namespace {

// Before the application object exists, so that every static control of the program is made
// through the replacement.
const bool g_setUp = (SubclassStaticClass(), RegisterTextImageClipboardFormat(), true);

}  // namespace
