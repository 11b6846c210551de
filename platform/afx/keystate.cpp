/*
 * Answers key, button and cursor questions from Qt's state and from tables the program fills
 * itself. ScopedKeysHeld feeds g_held, which GetKeyState asks before Qt; RegisterResourceCursor
 * feeds the table from which LoadCursor makes handles that SetCursor turns back into shapes. The
 * tables have no lock, so their use belongs on one thread.
 */
#include "afx/keystate.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <algorithm>

#include "afx/qtbridge.h"

namespace {
// A static inside the function is built at the first call, so a hook can be set even while other
// static objects are being constructed.
std::function<void(UINT)>& BeepHook() {
  static std::function<void(UINT)> hook;
  return hook;
}
std::vector<int> g_held;
std::vector<std::pair<UINT, int>> g_resourceCursors;
// Handles of registered cursors lie above the 16-bit numbers, so they cannot equal an IDC_ value:
// number 5 becomes 0x10005.
constexpr uintptr_t kResourceCursorBase = 0x10000;

const std::pair<UINT, int>* FindResourceCursor(UINT id) {
  for (const auto& entry : g_resourceCursors)
    if (entry.first == id) return &entry;
  return nullptr;
}
HCURSOR g_cursor = (HCURSOR)IDC_ARROW;
RECT g_clip{};
}  // namespace

SHORT GetKeyState(int virtualKey) {
  constexpr SHORT kDown = (SHORT)0x8000;
  // Held keys come first, so they work for every key code and without an application object.
  if (std::find(g_held.begin(), g_held.end(), virtualKey) != g_held.end()) return kDown;
  if (!QCoreApplication::instance()) return 0;
  const Qt::KeyboardModifiers modifiers = afx::KeyModifiers();
  switch (virtualKey) {
    case VK_SHIFT:
      return (modifiers & Qt::ShiftModifier) ? kDown : 0;
    case VK_CONTROL:
      return (modifiers & Qt::ControlModifier) ? kDown : 0;
    case VK_MENU:
      return (modifiers & Qt::AltModifier) ? kDown : 0;
    case VK_LBUTTON:
      return (QApplication::mouseButtons() & Qt::LeftButton) ? kDown : 0;
    case VK_RBUTTON:
      return (QApplication::mouseButtons() & Qt::RightButton) ? kDown : 0;
    default:
      return 0;
  }
}

BOOL MessageBeep(UINT type) {
  if (BeepHook()) {
    BeepHook()(type);
    return TRUE;
  }
  if (QCoreApplication::instance()) QApplication::beep();
  return TRUE;
}

namespace afx {
ScopedKeysHeld::ScopedKeysHeld(std::initializer_list<int> virtualKeys) : m_keys(virtualKeys) {
  g_held.insert(g_held.end(), m_keys.begin(), m_keys.end());
}
// Takes out one entry per key, not all equal ones: when two scopes hold VK_SHIFT, the end of the
// inner one leaves it held for the outer.
ScopedKeysHeld::~ScopedKeysHeld() {
  for (int key : m_keys) {
    const auto it = std::find(g_held.begin(), g_held.end(), key);
    if (it != g_held.end()) g_held.erase(it);
  }
}
void SetBeepHook(std::function<void(UINT)> hook) { BeepHook() = std::move(hook); }
void RegisterResourceCursor(UINT id, int shape) {
  for (auto& entry : g_resourceCursors)
    if (entry.first == id) {
      entry.second = shape;
      return;
    }
  g_resourceCursors.emplace_back(id, shape);
}
}  // namespace afx

HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name) {
  const auto id = (uintptr_t)name;
  // A value below 0x10000 is a number and not a pointer to text. Registered numbers are looked up
  // first and so win over a system cursor of the same number.
  if (id < 0x10000 && FindResourceCursor(UINT(id))) return (HCURSOR)(kResourceCursorBase + id);
  if (instance) return nullptr;
  return (HCURSOR)name;
}

HCURSOR GetCursor() { return g_cursor; }

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR previous = g_cursor;
  g_cursor = cursor;
  if (!QCoreApplication::instance()) return previous;
  // A handle that matches none of the cases below, null included, shows the arrow.
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (cursor == (HCURSOR)IDC_SIZEWE)
    shape = Qt::SizeHorCursor;
  else if (cursor == (HCURSOR)IDC_SIZENS)
    shape = Qt::SizeVerCursor;
  else if (cursor == (HCURSOR)IDC_WAIT)
    shape = Qt::WaitCursor;
  else if (cursor == (HCURSOR)IDC_IBEAM)
    shape = Qt::IBeamCursor;
  else if (cursor == (HCURSOR)IDC_SIZEALL)
    shape = Qt::SizeAllCursor;
  else if (cursor == (HCURSOR)IDC_SIZENWSE)
    shape = Qt::SizeFDiagCursor;
  else if (cursor == (HCURSOR)IDC_SIZENESW)
    shape = Qt::SizeBDiagCursor;
  else if (cursor == (HCURSOR)IDC_CROSS)
    shape = Qt::CrossCursor;
  else if ((uintptr_t)cursor > kResourceCursorBase && (uintptr_t)cursor < 2 * kResourceCursorBase)
    if (const auto* own = FindResourceCursor(UINT((uintptr_t)cursor - kResourceCursorBase)))
      shape = Qt::CursorShape(own->second);
  // The shape is set on the widget under the mouse only; where there is none, the handle is just
  // remembered for GetCursor.
  if (QWidget* widget = QApplication::widgetAt(QCursor::pos())) widget->setCursor(shape);
  return previous;
}

BOOL ClipCursor(const RECT* rect) {
  g_clip = rect ? *rect : RECT{};
  return TRUE;
}
