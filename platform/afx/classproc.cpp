/*
 * Maps upper-cased class names to window procedures for the whole process and supplies the one for
 * STATIC, built on a Qt label. Setting a procedure only swaps an existing entry; it adds no class.
 * The STATIC procedure finds the label from the window handle, keeps the handle of the bitmap
 * shown in a property of the label, and leaves other messages to CWnd's default handling. The lock
 * covers the table alone and is not held while a procedure runs.
 */
#include "afx/classproc.h"

#include <QLabel>
#include <QPixmap>
#include <QVariant>
#include <map>
#include <mutex>
#include <string>

#include "afx/afxmsg.h"
#include "afx/gdi.h"
#include "afx/loadimage.h"
#include "afx/qtbridge.h"
#include "win32/codepage.h"
#include "win32/resources.h"

namespace {

constexpr const char* kImageProperty = "afxImage";

// Upper-cases a copy, so "Static" and "STATIC" reach the same entry.
std::u16string ClassKey(LPCWSTR className) {
  std::u16string key(className);
  CharUpperBuffW(key.data(), (DWORD)key.size());
  return key;
}

std::mutex& ClassLock() {
  static std::mutex lock;
  return lock;
}

// Callers hold ClassLock while they use the map or an iterator into it.
std::map<std::u16string, WNDPROC>& ClassProcs() {
  static std::map<std::u16string, WNDPROC> procs{{u"STATIC", &afx::StaticWndProc}};
  return procs;
}

// Answers the handle shown before, so that whoever set it can delete it, or 0 if there was none or
// the window is no label. A null bitmap clears the label.
LRESULT SetImage(HWND hwnd, HBITMAP bitmap) {
  auto* label = qobject_cast<QLabel*>(afx::WindowWidget(hwnd));
  if (!label) return 0;
  const auto previous = (HBITMAP)(quintptr)label->property(kImageProperty).value<quintptr>();
  label->setProperty(kImageProperty, QVariant::fromValue((quintptr)bitmap));
  if (bitmap)
    label->setPixmap(QPixmap::fromImage(afx::BitmapImage(bitmap)));
  else
    label->setPixmap(QPixmap());
  return (LRESULT)previous;
}

}  // namespace

WNDPROC AfxGetClassWndProc(LPCWSTR className) {
  if (!className) return nullptr;
  std::lock_guard<std::mutex> guard(ClassLock());
  auto it = ClassProcs().find(ClassKey(className));
  return it == ClassProcs().end() ? nullptr : it->second;
}

WNDPROC AfxSetClassWndProc(LPCWSTR className, WNDPROC proc) {
  if (!className || !proc) return nullptr;
  std::lock_guard<std::mutex> guard(ClassLock());
  auto it = ClassProcs().find(ClassKey(className));
  if (it == ClassProcs().end()) return nullptr;
  WNDPROC previous = it->second;
  it->second = proc;
  return previous;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null procedure answers 0 instead of being called.
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT CALLBACK afx::StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* cs = (const CREATESTRUCT*)lParam;
      if (!cs || !cs->lpszName) return 0;
      // The mask drops the other style bits, which would otherwise make the comparison fail.
      if (((DWORD)cs->style & SS_TYPEMASK) != SS_BITMAP) {
        if (CWnd* wnd = CWnd::FromHandle(hwnd)) wnd->SetWindowText(cs->lpszName);
        return 0;
      }
      if (!cs->lpszName[0]) return 0;
      // A name of 0xFFFF followed by 12 becomes MAKEINTRESOURCE(12); any other name goes on as it
      // is.
      const LPCWSTR name = cs->lpszName[0] == 0xFFFF ? MAKEINTRESOURCE(cs->lpszName[1]) : cs->lpszName;
      // Shared, so that the control never owns what it shows; a missing bitmap shows nothing.
      SetImage(hwnd, (HBITMAP)LoadImageW(cs->hInstance, name, IMAGE_BITMAP, 0, 0, LR_SHARED));
      return 0;
    }
    case STM_SETIMAGE:
      return wParam == IMAGE_BITMAP ? SetImage(hwnd, (HBITMAP)lParam) : 0;
    case STM_GETIMAGE:
      if (auto* label = qobject_cast<QLabel*>(WindowWidget(hwnd)); label && wParam == IMAGE_BITMAP)
        return (LRESULT)label->property(kImageProperty).value<quintptr>();
      return 0;
    default:
      // The qualified call runs CWnd's own version; a plain virtual call would run a derived
      // class's override instead.
      if (CWnd* wnd = CWnd::FromHandle(hwnd)) return wnd->CWnd::DefWindowProc(message, wParam, lParam);
      return 0;
  }
}
