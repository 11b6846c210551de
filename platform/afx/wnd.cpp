/*
 * Gives Qt widgets the behaviour of Win32 windows, with CWnd objects as their C++ face. A Qt event
 * enters at TranslateWidgetEvent, becomes one or more messages and runs through
 * AfxDispatchToWindow, CWnd::WindowProc and the message maps; what no handler takes falls to
 * DefWindowProc, which either lets the widget see the original event or acts on the widget
 * directly. SendMessage enters the same route without an event. The window table, the two
 * widget-to-CWnd maps and the current-message pointer are shared by all of this, so creating,
 * attaching and destroying have to keep them in step. Much of the order in the code is there
 * because a handler may destroy the window in the middle of a message, or because a plug-in may be
 * unloaded while widgets live on.
 */
#include "afx/wnd.h"

#include <link.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "afx/afxexception.h"
#include "afx/buttonimage.h"
#include "afx/gdi.h"
#include "afx/qtbridge.h"
#include "afx/winapp.h"
#include "afx/wndproc.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace afx {
namespace {

// Dynamic properties keep on the widget what Qt has no place for, so that a temporary wrapper and
// an attached object read the same id, styles and font for one widget.
constexpr const char* kIdProperty = "afxId";
constexpr const char* kStyleProperty = "afxStyle";
constexpr const char* kExStyleProperty = "afxExStyle";
constexpr const char* kFontProperty = "afxFont";

// Objects bound to a widget by Attach(), at most one for each widget. The map does not own them:
// when the widget ends, the object merely loses its handle. There is no lock here, unlike for the
// window table.
QHash<QWidget*, CWnd*>& Permanent() {
  static QHash<QWidget*, CWnd*> map;
  return map;
}

// Wrappers that FromHandle() made for widgets without an attached object. The map owns them, and
// they are deleted when the widget ends, when a real object is attached to it, or when a plug-in's
// copy is unloaded.
QHash<QWidget*, CWnd*>& Temporary() {
  static QHash<QWidget*, CWnd*> map;
  return map;
}

// Every live widget is a window, and a window handle is the widget's address. Qt sends each
// widget QEvent::Create from its constructor and QEvent::Destroy at the end of its destructor,
// after its children, where it drops the widget from its own list; a watcher on the application
// keeps this table from both, so that a handle is checked without touching memory that may be
// gone. Threads that post messages check handles too, hence the lock.
struct WindowTable {
  std::mutex mutex;
  std::unordered_set<const void*> widgets;
};

void InstallWindowWatcher();

// Whether an address lies in the program's own loaded segments (the first object listed).
int FindInProgram(dl_phdr_info* info, size_t, void* data) {
  auto* address = static_cast<std::pair<ElfW(Addr), bool>*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const ElfW(Addr) start = info->dlpi_addr + segment.p_vaddr;
    // The range is half open: a segment at 0x1000 of size 0x200 holds 0x11FF but not 0x1200. The
    // second half of the pair is only ever set to true, so one matching segment is enough.
    if (segment.p_type == PT_LOAD && address->first >= start && address->first < start + segment.p_memsz)
      address->second = true;
  }
  // A non-zero result ends dl_iterate_phdr, so the libraries listed after the program are not
  // looked at.
  return 1;
}

// The program's copy keeps its table to the very end, for threads that still check handles while
// the program ends. A plug-in's copy hands its table back when it is unloaded, or each load would
// leave one behind; it is made before this copy's watcher and window maps (see WatcherSlot), so
// it outlives everything of the copy that reports a widget's end.
struct WindowTableHolder {
  WindowTable* table = new WindowTable;
  // Called for its side effect: the answer is worked out and stored now, and the destructor then
  // merely reads it.
  WindowTableHolder() { InPluginCopy(); }
  ~WindowTableHolder() {
    // The exchange leaves a null pointer behind, which is how Windows() notices that the table has
    // gone.
    if (InPluginCopy()) delete std::exchange(table, nullptr);
  }
};

WindowTableHolder& TableHolder() {
  static WindowTableHolder holder;
  return holder;
}

WindowTable& Windows() {
  WindowTableHolder& holder = TableHolder();
  // Only a plug-in's teardown gets here after its table went; what is left is not tracked.
  if (!holder.table) holder.table = new WindowTable;
  // Runs on each access and returns at once when the watcher is in place. Callers must fetch the
  // table before they lock its mutex: the first installation adds the existing widgets through
  // AddWindow(), which takes the same non-recursive mutex.
  InstallWindowWatcher();
  return *holder.table;
}

bool InWindowTable(HWND hwnd) {
  WindowTable& table = Windows();
  std::lock_guard lock(table.mutex);
  return table.widgets.count(hwnd) != 0;
}

void AddWindow(QWidget* widget) {
  WindowTable& table = Windows();
  std::lock_guard lock(table.mutex);
  table.widgets.insert(widget);
}

// The widget is already being destroyed when this runs, so its address serves as a key and nothing
// is read from it.
void ForgetWindow(QWidget* widget) {
  {
    // The inner block holds the lock for the table alone; the two maps below are handled after it
    // is released.
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    table.widgets.erase(widget);
  }
  // Only our own widgets end their window from their destructor; an object attached to any
  // other widget lets go of it here.
  if (CWnd* wnd = Permanent().take(widget)) wnd->m_hWnd = nullptr;
  if (CWnd* temp = Temporary().take(widget)) {
    temp->m_hWnd = nullptr;
    delete temp;
  }
}

// The window holding the mouse capture (SetCapture), if any.
QPointer<QWidget> g_capture;

// A modal window that blocks the one holding the mouse capture ends the capture, as the system
// cancels it when it disables that window's owner for a modal loop: the modal window takes the
// clicks, and the first click after it closes goes where it is aimed.
void ReleaseCaptureOfBlocked(QObject* blocked) {
  QWidget* capture = g_capture.data();
  if (!capture) return;
  QWidget* top = capture->window();
  // The application's filter sees the blocking event for the widget and for its QWindow, so either
  // one may arrive as the blocked object.
  if (blocked == top || blocked == top->windowHandle()) ReleaseCapture();
}

class WindowWatcher : public QObject {
 public:
  using QObject::QObject;
  // Without the application nothing reports a widget's end any more.
  ~WindowWatcher() override {
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    table.widgets.clear();
  }

 protected:
  // Watches without interfering: the result is false for each event, so delivery goes on as if the
  // filter were not there.
  bool eventFilter(QObject* object, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowBlocked) ReleaseCaptureOfBlocked(object);
    if ((type == QEvent::Create || type == QEvent::Destroy) && object->isWidgetType()) {
      if (type == QEvent::Create)
        AddWindow(static_cast<QWidget*>(object));
      else
        ForgetWindow(static_cast<QWidget*>(object));
    }
    return false;
  }
};

// The watcher of this copy of the window layer; a plug-in has a copy of its own. It is installed
// on the first use of the table rather than from a start-up routine of the toolkit, which would
// keep pointing into a plug-in after the plug-in is unloaded; and it goes with its copy, since the
// application would otherwise keep sending events into unloaded code.
struct WatcherSlot {
  QPointer<WindowWatcher> watcher;
  // Written on the application's thread and read by other threads that check handles, hence
  // atomic. It holds the application the watcher was made for, so a different application object
  // gets a watcher of its own.
  std::atomic<QCoreApplication*> installedFor{nullptr};
  // The window table and maps are made first, so they outlive this.
  WatcherSlot() {
    TableHolder();
    Permanent();
    Temporary();
  }
  ~WatcherSlot() {
    // In the program's own copy the watcher is a child of the application and is deleted with it,
    // so there is nothing to do here.
    if (!InPluginCopy()) return;
    // Going with the watcher, the end-of-widget connections made for other code's widgets
    // (CWnd::FromHandle) no longer lead into this copy's unloaded code; the objects made for
    // those widgets go too.
    delete watcher.data();
    // Clearing the handle first turns the CWnd destructor into a no-op, so nothing touches the map
    // while it is being walked; the map is emptied in one go afterwards.
    for (CWnd* temp : std::as_const(Temporary())) {
      temp->m_hWnd = nullptr;
      delete temp;
    }
    Temporary().clear();
  }
} g_watcher;

// Widgets of this copy whose deletion waits for the event loop. A plug-in's copy deletes them
// itself when it is unloaded first: the loop would run their destructors from unloaded code.
struct PendingDeletes {
  std::vector<QPointer<QWidget>> widgets;
  // Defined after the watcher, which makes the window maps first: all three are destroyed after
  // this, and the widgets deleted below look themselves up in them.
  void Add(QWidget* widget) {
    InPluginCopy();
    // Drops the entries whose widgets the event loop has deleted by now, which keeps the list from
    // growing with each window ever destroyed.
    std::erase_if(widgets, [](const QPointer<QWidget>& w) { return w.isNull(); });
    widgets.emplace_back(widget);
    widget->deleteLater();
  }
  ~PendingDeletes() {
    QCoreApplication* app = QCoreApplication::instance();
    // Widgets may only be deleted on the application's thread and while the application exists.
    // The program's own copy leaves them to deleteLater().
    if (!app || QThread::currentThread() != app->thread() || !InPluginCopy()) return;
    // Deleting a widget deletes its children as well; a child that is also listed has a null
    // pointer by the time its turn comes, and deleting null does nothing.
    for (const QPointer<QWidget>& widget : widgets) delete widget.data();
  }
} g_pendingDeletes;

void InstallWindowWatcher() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || g_watcher.installedFor.load(std::memory_order_acquire) == app) return;
  // Other threads use the table as they find it; the filter is installed by the first use on the
  // application's thread.
  if (QThread::currentThread() != app->thread()) return;
  // Has to be stored before the widgets are added below: AddWindow() comes back here through
  // Windows(), and this value is what ends that recursion.
  g_watcher.installedFor.store(app, std::memory_order_release);
  InPluginCopy();
  // The application is the parent and so owns the watcher; its destructor then empties the window
  // table.
  g_watcher.watcher = new WindowWatcher(app);
  app->installEventFilter(g_watcher.watcher);
  // Widgets made before this code was first used.
  for (QWidget* widget : QApplication::allWidgets()) AddWindow(widget);
}

// The message being handled, kept so that Default() can run it and so that a message that
// came from a Qt event can hand the event back to the widget.
struct CurrentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Null for a message sent with SendMessage(); set where a Qt event can still be handed to the
  // widget after the handlers have run.
  QEvent* qtEvent;
  // Set by DefWindowProc() when a handler asks for the default action of a message that carries a
  // Qt event; RunQtMessage() returns it.
  bool defaultWanted;
};
// Points to the record of the innermost message, which lives on the stack of the function that
// dispatches it. Each dispatcher saves the previous pointer and puts it back, so a handler that
// sends another message finds its own record again afterwards.
CurrentMessage* g_current = nullptr;
QEvent* g_defaultDelivery = nullptr;
int g_translating = 0;

// A counter rather than a flag, because one default delivery can lead to another before it
// returns; the state ends when the outermost scope does.
struct TranslatingScope {
  TranslatingScope() { ++g_translating; }
  ~TranslatingScope() { --g_translating; }
};

// Delivers an event straight to a widget's own handling (and, unless the widget is ours, through
// Qt's delivery, which propagates what the widget ignores).
void DeliverDefault(QWidget* widget, QEvent* event) {
  TranslatingScope scope;
  // The event is published through DefaultDeliveryEvent() while sendEvent() runs. The previous one
  // is kept and restored so that a nested delivery does not end the outer one's mark.
  QEvent* previous = g_defaultDelivery;
  g_defaultDelivery = event;
  QCoreApplication::sendEvent(widget, event);
  g_defaultDelivery = previous;
}

AFX_WNDPROC_HOOK g_wndProcHook = nullptr;

}  // namespace

QEvent* DefaultDeliveryEvent() { return g_defaultDelivery; }
bool IsTranslatingMessage() { return g_translating > 0; }

// A null pointer becomes a null QString rather than being read.
QString ToQString(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }
// The length is passed along, so the text is not cut at an embedded zero character.
QString ToQString(const CString& text) { return QString::fromUtf16(text.GetString(), text.GetLength()); }
CString FromQString(const QString& text) { return CString((const char16_t*)text.utf16(), text.size()); }

// Maps a Qt key to a virtual key, with the keypad modifier telling twin keys apart: Key_5 gives
// '5' from the main block and VK_NUMPAD0 + 5 from the keypad. Qt's codes for letters and digits
// equal their ASCII values, so those ranges need plain arithmetic. Keys that are not listed give
// 0.
UINT VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers & Qt::KeypadModifier;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return (UINT)('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : (UINT)key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return keypad ? VK_DECIMAL : VK_DELETE;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_Pause:
      return VK_PAUSE;
    case Qt::Key_CapsLock:
      return VK_CAPITAL;
    case Qt::Key_Asterisk:
      // Virtual keys name keys, not characters. On a US keyboard the asterisk is typed on the 8
      // key and the percent sign on the 5 key, and plus shares its key with the equals sign.
      return keypad ? VK_MULTIPLY : (UINT)'8';
    case Qt::Key_Plus:
      return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus:
      return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period:
      return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash:
      return keypad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Comma:
      return VK_OEM_COMMA;
    case Qt::Key_Equal:
      return VK_OEM_PLUS;
    case Qt::Key_Semicolon:
      return VK_OEM_1;
    case Qt::Key_Percent:
      return '5';
    default:
      return 0;
  }
}

// Not an exact inverse of VirtualKeyFromQt(): keypad digits come back as plain digits, and the
// keypad modifier is lost. A key that is not listed gives 0, for which DefaultWidgetProc()
// delivers no event.
int QtKeyFromVirtualKey(UINT vk) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (int)(vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (int)(vk - '0');
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return Qt::Key_0 + (int)(vk - VK_NUMPAD0);
  if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + (int)(vk - VK_F1);
  switch (vk) {
    case VK_RETURN:
      return Qt::Key_Return;
    case VK_ESCAPE:
      return Qt::Key_Escape;
    case VK_TAB:
      return Qt::Key_Tab;
    case VK_BACK:
      return Qt::Key_Backspace;
    case VK_SPACE:
      return Qt::Key_Space;
    case VK_LEFT:
      return Qt::Key_Left;
    case VK_RIGHT:
      return Qt::Key_Right;
    case VK_UP:
      return Qt::Key_Up;
    case VK_DOWN:
      return Qt::Key_Down;
    case VK_HOME:
      return Qt::Key_Home;
    case VK_END:
      return Qt::Key_End;
    case VK_PRIOR:
      return Qt::Key_PageUp;
    case VK_NEXT:
      return Qt::Key_PageDown;
    case VK_INSERT:
      return Qt::Key_Insert;
    case VK_DELETE:
      return Qt::Key_Delete;
    default:
      return 0;
  }
}

// Qt names letter keys by their capitals, so 'a' is moved to Key_A. Other printable characters,
// 'A' and '7' among them, already equal their key code and pass through.
int QtKeyFromCharacter(char16_t ch) {
  if (ch >= u'a' && ch <= u'z') return Qt::Key_A + (ch - u'a');
  switch (ch) {
    case u'\r':
    case u'\n':
      return Qt::Key_Return;
    case u'\b':
      return Qt::Key_Backspace;
    case u'\t':
      return Qt::Key_Tab;
    case 27:
      return Qt::Key_Escape;
    default:
      return ch;
  }
}

// Packs the key message's lParam: repeat count 1 in the low word, scan code in bits 16 to 23, Alt
// in bit 29, previously down in bit 30 and released in bit 31. For scan code 0x1E a first press
// gives 0x001E0001, a repeat 0x401E0001 and the release 0xC01E0001.
LPARAM KeyData(const QKeyEvent* key) {
  DWORD data = 1 | ((key->nativeScanCode() & 0xFFu) << 16);
  if (key->modifiers() & Qt::AltModifier) data |= 0x20000000u;
  if (key->isAutoRepeat()) data |= 0x40000000u;
  if (key->type() == QEvent::KeyRelease) data |= 0xC0000000u;
  return (LPARAM)data;
}

// For a press, Qt's buttons() already includes the button going down, and for a release it no
// longer includes the one let go, so the flags describe the state after the event.
UINT MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  UINT flags = 0;
  if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

// Each coordinate is cut to 16 bits with its sign kept in the bit pattern: (-5, 10) becomes
// 0x000AFFFB, and GET_X_LPARAM reads -5 back. Negative values are ordinary while the mouse is
// captured or on a screen left of the primary one.
LPARAM PointParam(QPoint p) { return MAKELPARAM((WORD)(short)p.x(), (WORD)(short)p.y()); }

// The message of a mouse event, 0 for none.
UINT MouseMessage(const QMouseEvent* mouse) {
  const Qt::MouseButton button = mouse->button();
  switch (mouse->type()) {
    case QEvent::MouseMove:
      return WM_MOUSEMOVE;
    case QEvent::MouseButtonPress:
      // A button that is neither the left nor the right one is reported as the middle one, here
      // and in the two cases below.
      return button == Qt::LeftButton    ? WM_LBUTTONDOWN
             : button == Qt::RightButton ? WM_RBUTTONDOWN
                                         : WM_MBUTTONDOWN;
    case QEvent::MouseButtonRelease:
      return button == Qt::LeftButton    ? WM_LBUTTONUP
             : button == Qt::RightButton ? WM_RBUTTONUP
                                         : WM_MBUTTONUP;
    case QEvent::MouseButtonDblClick:
      return button == Qt::LeftButton    ? WM_LBUTTONDBLCLK
             : button == Qt::RightButton ? WM_RBUTTONDBLCLK
                                         : WM_MBUTTONDBLCLK;
    default:
      return 0;
  }
}

// Runs a message that came from a Qt event through the window's procedure; answers whether the
// widget's own handling should see the event.
bool RunQtMessage(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam, QEvent* event) {
  // The answer is read from this record on the stack, so it does not depend on the state in which
  // the handler leaves the window.
  CurrentMessage current{wnd->m_hWnd, message, wParam, lParam, event, false};
  CurrentMessage* previous = g_current;
  g_current = &current;
  AfxDispatchToWindow(wnd, message, wParam, lParam);
  g_current = previous;
  return current.defaultWanted;
}

// Returns true when the event was turned into a message that settles its fate; passToBase then
// says whether the widget's own handling should still see it. For size, focus and visibility
// changes it returns false with passToBase left true, because those messages are mere notices and
// the widget needs the event in any case.
bool TranslateWidgetEvent(QWidget* widget, QEvent* event, bool* passToBase) {
  CWnd* wnd = CWnd::FromHandlePermanent((HWND)widget);
  *passToBase = true;
  // A widget with no attached object is left to Qt entirely; a temporary wrapper does not count,
  // as it has no handlers of its own.
  if (!wnd) return false;
  switch (event->type()) {
    case QEvent::Paint:
      *passToBase = RunQtMessage(wnd, WM_PAINT, 0, 0, event);
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool alt = key->modifiers() & Qt::AltModifier;
      const UINT vk = VirtualKeyFromQt(key->key(), key->modifiers());
      const LPARAM data = KeyData(key);
      bool pass;
      if (event->type() == QEvent::KeyRelease) {
        pass = RunQtMessage(wnd, alt ? WM_SYSKEYUP : WM_KEYUP, vk, data, event);
      } else {
        pass = RunQtMessage(wnd, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, data, event);
        // A press sends the key message first and then one character message for each UTF-16 unit
        // of its text. The widget sees the event only if all of them asked for the default, so a
        // WM_CHAR handler that swallows a letter keeps it out of an edit field. Keys without text,
        // such as the arrows, are decided by the key message alone.
        const QString text = key->text();
        for (QChar ch : text) {
          // The key-down handler, or the one for an earlier character, may have destroyed the
          // window.
          if (!wnd->m_hWnd) break;
          pass = RunQtMessage(wnd, alt ? WM_SYSCHAR : WM_CHAR, ch.unicode(), data, event) && pass;
        }
      }
      *passToBase = pass;
      return true;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const UINT message = MouseMessage(mouse);
      const UINT flags = MouseKeyFlags(mouse->buttons(), mouse->modifiers());
      // As the system asks the window under the mouse for its cursor before each move.
      if (message == WM_MOUSEMOVE)
        RunQtMessage(wnd, WM_SETCURSOR, (WPARAM)wnd->m_hWnd, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), nullptr);
      // The cursor handler just run may have ended the window, in which case there is nobody left
      // to send the mouse message to.
      if (!wnd->m_hWnd) return true;
      // A window that calls a point of its own a sizing border (a size grip) is sized from there.
      if (message == WM_LBUTTONDOWN && widget->isWindow() && widget->windowHandle()) {
        const QPoint screen = mouse->globalPos();
        // WM_NCHITTEST takes screen coordinates, unlike the button messages, which carry the
        // position inside the widget.
        const LRESULT hit = wnd->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(screen.x(), screen.y()));
        if (hit == 17 /* HTBOTTOMRIGHT */) {
          // The window system takes over the drag from here, so the press is neither sent as
          // WM_LBUTTONDOWN nor passed on to the widget.
          widget->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
          *passToBase = false;
          return true;
        }
      }
      *passToBase = RunQtMessage(wnd, message, flags, PointParam(mouse->pos()), event);
      return true;
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      const UINT flags = MouseKeyFlags(wheel->buttons(), wheel->modifiers());
      // The low word holds the button and modifier flags, the high word the signed rotation: a
      // common wheel notch towards the user gives -120, stored as 0xFF88. The position in lParam
      // is in screen coordinates.
      const WPARAM wParam = MAKEWPARAM(flags, (WORD)(short)wheel->angleDelta().y());
      *passToBase =
          RunQtMessage(wnd, WM_MOUSEWHEEL, wParam, PointParam(wheel->globalPosition().toPoint()), event);
      return true;
    }
    case QEvent::Resize: {
      auto* resize = static_cast<QResizeEvent*>(event);
      const WPARAM type = widget->isMaximized()   ? SIZE_MAXIMIZED
                          : widget->isMinimized() ? SIZE_MINIMIZED
                                                  : SIZE_RESTORED;
      // With no event in the record, Default() runs the widget's default procedure instead of
      // asking for the Qt event, which the widget receives anyway because of the false result.
      RunQtMessage(wnd, WM_SIZE, type, MAKELPARAM(resize->size().width(), resize->size().height()), nullptr);
      return false;
    }
    case QEvent::FocusIn:
      RunQtMessage(wnd, WM_SETFOCUS, 0, 0, nullptr);
      return false;
    case QEvent::FocusOut:
      RunQtMessage(wnd, WM_KILLFOCUS, (WPARAM)QApplication::focusWidget(), 0, nullptr);
      return false;
    case QEvent::Show:
      RunQtMessage(wnd, WM_SHOWWINDOW, TRUE, 0, nullptr);
      return false;
    case QEvent::Hide:
      RunQtMessage(wnd, WM_SHOWWINDOW, FALSE, 0, nullptr);
      return false;
    case QEvent::Close:
      // Closing a window destroys it unless a handler says otherwise; the widget itself never
      // closes on its own.
      RunQtMessage(wnd, WM_CLOSE, 0, 0, nullptr);
      // The message above is deliberately run without its event. With one, DefWindowProc() would
      // merely note that the default is wanted; without it, it reaches DestroyWindow(), so an
      // unhandled WM_CLOSE ends the window while Qt is told to leave the widget alone.
      event->ignore();
      *passToBase = false;
      return true;
    case QEvent::ContextMenu: {
      auto* menu = static_cast<QContextMenuEvent*>(event);
      *passToBase = RunQtMessage(wnd, WM_CONTEXTMENU, (WPARAM)widget, PointParam(menu->globalPos()), event);
      return true;
    }
    default:
      return false;
  }
}

// Turns a handle into a widget pointer after checking it, so stale handles yield null and set the
// last error. A null handle yields null too but leaves the last error untouched.
QWidget* WindowWidget(HWND hwnd) {
  if (!hwnd) return nullptr;
  if (IsWindow(hwnd)) return static_cast<QWidget*>(hwnd);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

// After CWnd::DestroyWindow() the object is already detached and the lookup finds nothing, so the
// end-of-window messages are not sent a second time when the widget is finally deleted.
void WidgetDestroyed(QWidget* widget) {
  if (CWnd* wnd = CWnd::FromHandlePermanent((HWND)widget)) wnd->WidgetGone();
}

CWnd* WndForTimer(HWND hwnd) { return CWnd::FromHandlePermanent(hwnd); }

}  // namespace afx

using namespace afx;

// ---- window procedure -------------------------------------------------------------------------

LRESULT AfxProcessWndProcException(CException* e, const MSG* msg) {
  e->ReportError(MB_ICONEXCLAMATION);
  // The value -1 for WM_CREATE is what CreateEx() takes as a refusal, so an exception in a
  // creation handler destroys the half-made window and makes the creation fail.
  return msg && msg->message == WM_CREATE ? -1 : 0;
}

// The handle is passed in separately because the object may have lost its own by the time an
// exception is caught, and the report still names the window concerned.
LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return wnd->WindowProc(message, wParam, lParam);
  } catch (CException* e) {
    MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
    const LRESULT result = AfxProcessWndProcException(e, &msg);
    // Class library exceptions are thrown as pointers, and whoever catches one has to release it
    // after its last use.
    e->Delete();
    return result;
  }
}

AFX_WNDPROC_HOOK AfxSetWndProcHook(AFX_WNDPROC_HOOK hook) {
  AFX_WNDPROC_HOOK old = g_wndProcHook;
  g_wndProcHook = hook;
  return old;
}

// Every message a window gets goes through here: the installed guard, or the class library's
// procedure with a last resort for exceptions that are not the class library's.
LRESULT AfxDispatchToWindow(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = wnd->m_hWnd;
  // An installed hook replaces the whole route, the catch blocks below included, so catching
  // exceptions becomes the hook's business.
  if (g_wndProcHook) return g_wndProcHook(wnd, hwnd, message, wParam, lParam);
  try {
    return AfxCallWndProc(wnd, hwnd, message, wParam, lParam);
  } catch (const std::bad_alloc&) {
    CMemoryException e(FALSE);
    MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
    return AfxProcessWndProcException(&e, &msg);
  } catch (...) {
    // Foreign exceptions are ended here because Qt's event delivery, which is usually further up
    // the stack, does not support exceptions passing through it.
    CNotSupportedException e(FALSE);
    MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
    return AfxProcessWndProcException(&e, &msg);
  }
}

// ---- CCmdTarget --------------------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Searches from the most derived map towards the root, so the first match is the overriding
// handler. Commands and notifications must match in code and fall into the entry's id range, both
// ends included: an entry for 100 to 110 takes id 105. Other messages match by number alone.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code,
                                                     UINT id) {
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      if (e->nMessage != message) continue;
      if (message == WM_COMMAND || message == WM_NOTIFY) {
        if (e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
      } else {
        return e;
      }
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), WM_COMMAND, (UINT)nCode, nID);
  if (!e) return FALSE;
  // With a handler record the call is a question: it reports who would handle the command and does
  // not run the handler. CCmdUI::DoUpdate() relies on this.
  if (pHandlerInfo) {
    pHandlerInfo->pTarget = this;
    pHandlerInfo->pfn = e->pfn;
    return TRUE;
  }
  if ((UINT)nCode == CN_UPDATE_COMMAND_UI) {
    e->pfn(this, nID, (LPARAM)pExtra);
    return TRUE;
  }
  e->pfn(this, nID, (LPARAM)pExtra);
  return TRUE;
}

// ---- CCmdUI ------------------------------------------------------------------------------------

void CCmdUI::Enable(BOOL on) {
  if (m_pOther) {
    // A control that loses its enabled state while it has the focus hands the focus on first.
    if (!on && ::GetFocus() == m_pOther->m_hWnd) {
      if (CWnd* parent = m_pOther->GetParent()) parent->SetFocus();
    }
    m_pOther->EnableWindow(on);
  }
  // Set even when there is no control to change, because DoUpdate() reads it to learn whether a
  // handler has decided the state.
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  if (m_pOther) {
    if (auto* button = qobject_cast<QAbstractButton*>(m_pOther->GetWidget())) {
      // Plain push buttons are skipped; for the others, any non-zero value counts as checked.
      if (button->isCheckable()) button->setChecked(check != 0);
    }
  }
}

void CCmdUI::SetRadio(BOOL on) { SetCheck(on ? 1 : 0); }

void CCmdUI::SetText(LPCWSTR text) {
  if (m_pOther) m_pOther->SetWindowText(text);
}

// Lets the target's update handler set the state first. If there is none and disableIfNoHandler is
// set, the item is enabled exactly when the target has a handler for the command itself. A null
// target counts as dealt with.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (!target) return TRUE;
  m_bEnableChanged = FALSE;
  m_bContinueRouting = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, (int)CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!handled && disableIfNoHandler && !m_bEnableChanged) {
    // Passing this record makes OnCmdMsg() answer without carrying out the command.
    AFX_CMDHANDLERINFO info{nullptr, nullptr};
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    handled = TRUE;
  }
  return handled;
}

// ---- CWnd --------------------------------------------------------------------------------------

// The base map lists only what every window must see: the end of the window ends the
// thread's loop when it is the main window.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// Destroys the window only if this object is the one attached to it; a temporary wrapper just lets
// go. By this point the derived parts are gone, so the end-of-window messages reach CWnd's own
// handlers and not overrides. A class that needs them must destroy its window earlier.
CWnd::~CWnd() {
  if (m_hWnd) {
    if (Permanent().value((QWidget*)m_hWnd) == this) {
      DestroyWindow();
    } else {
      m_hWnd = nullptr;
    }
  }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!hwnd) return nullptr;
  return Permanent().value((QWidget*)hwnd, nullptr);
}

// Answers with the attached object, else with an existing wrapper, else with a new one. Wrappers
// belong to the Temporary() map: callers must not delete them, nor keep them beyond the widget's
// life or a later Attach() to the same widget.
CWnd* CWnd::FromHandle(HWND hwnd) {
  QWidget* widget = WindowWidget(hwnd);
  if (!widget) return nullptr;
  if (CWnd* wnd = Permanent().value(widget, nullptr)) return wnd;
  if (CWnd* wnd = Temporary().value(widget, nullptr)) return wnd;
  auto* wnd = new CWnd;
  wnd->m_hWnd = hwnd;
  Temporary().insert(widget, wnd);
  // Captures the address as a bare key, since the widget is ending when this runs. ForgetWindow()
  // may have removed the wrapper already; take() then returns null and nothing is deleted twice.
  auto forget = [widget]() {
    if (CWnd* temp = Temporary().take(widget)) {
      temp->m_hWnd = nullptr;
      delete temp;
    }
  };
  // Tied to this copy's watcher where there is one: a plug-in's copy may be unloaded while the
  // widget lives on, and the connection must not call into it afterwards.
  if (QObject* context = g_watcher.watcher.data())
    QObject::connect(widget, &QObject::destroyed, context, forget);
  else
    QObject::connect(widget, &QObject::destroyed, forget);
  return wnd;
}

// Refuses a null or dead handle, and an object that already has a window. A wrapper made earlier
// for the widget is deleted, so pointers to it obtained from FromHandle() become invalid.
BOOL CWnd::Attach(HWND hwnd) {
  if (!hwnd || m_hWnd) return FALSE;
  QWidget* widget = WindowWidget(hwnd);
  if (!widget) return FALSE;
  if (CWnd* temp = Temporary().take(widget)) {
    temp->m_hWnd = nullptr;
    delete temp;
  }
  // An object attached before loses its handle but is not deleted; having no handle, it will not
  // destroy the widget that now belongs to this one.
  if (CWnd* old = Permanent().value(widget, nullptr)) old->m_hWnd = nullptr;
  Permanent().insert(widget, this);
  m_hWnd = hwnd;
  return TRUE;
}

// Leaves the widget alive and hands it to the caller. The map entry goes only if it names this
// object, so detaching a temporary wrapper does not unhook the attached one.
HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd && Permanent().value((QWidget*)hwnd) == this) Permanent().remove((QWidget*)hwnd);
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  CWnd* item = parent ? parent->GetDlgItem((int)id) : nullptr;
  if (!item) return FALSE;
  // Saved first, because Attach() deletes the item if it is a temporary wrapper; item must not be
  // used after that call.
  HWND hwnd = item->m_hWnd;
  // The dialog's own wrapper of the control steps aside.
  item->m_hWnd = nullptr;
  Permanent().remove((QWidget*)hwnd);
  return Attach(hwnd);
}

QWidget* CWnd::CreateWidget(QWidget* parent, DWORD) { return new AfxWidget<QWidget>(parent); }

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void*) {
  return CreateEx(0, className, windowName, style, rect, parent, id, nullptr);
}

// Builds the widget, records id and styles on it, attaches this object and then sends WM_CREATE.
// On failure it returns FALSE, and this object is left without a window unless it had one before
// the call.
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
  if (m_hWnd) return FALSE;
  // Widgets cannot exist before the Qt application does, so a window made early brings the
  // application into being.
  if (!QCoreApplication::instance()) {
    if (CWinApp* app = AfxGetApp()) app->CreateQtApp();
    if (!QCoreApplication::instance()) return FALSE;
  }
  QWidget* parentWidget = parent ? parent->GetWidget() : nullptr;
  QWidget* widget = CreateWidget(parentWidget, style);
  if (!widget) return FALSE;
  if (!(style & WS_CHILD)) {
    Qt::WindowFlags flags = Qt::Window;
    // WS_CAPTION consists of two bits, one of them WS_BORDER, so the whole value has to be
    // compared: a popup with just a border has no caption and is made frameless.
    if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if (exStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
    widget->setWindowFlags(widget->windowFlags() | flags);
  }
  widget->setProperty(kIdProperty, (int)id);
  widget->setProperty(kStyleProperty, (uint)style);
  widget->setProperty(kExStyleProperty, (uint)exStyle);
  if (windowName) {
    if (style & WS_CHILD)
      SetWindowText(windowName);
    else
      widget->setWindowTitle(ToQString(windowName));
  }
  // Comes before WM_CREATE, since messages find their object through the map that Attach() fills.
  Attach((HWND)widget);
  if (windowName && (style & WS_CHILD)) SetWindowText(windowName);
  const CRect r(rect);
  // An empty rectangle means no size was given: a top-level window then starts at 640 by 480,
  // while a child keeps the geometry Qt gave it.
  if (!r.IsRectEmpty())
    widget->setGeometry(r.left, r.top, r.Width(), r.Height());
  else if (!(style & WS_CHILD))
    widget->resize(640, 480);
  // Height comes before width and top before left in this structure. It lives on the stack, so a
  // handler must copy what it wants to keep beyond WM_CREATE.
  CREATESTRUCT cs{param,       AfxGetInstanceHandle(),
                  nullptr,     parentWidget,
                  r.Height(),  r.Width(),
                  r.top,       r.left,
                  (LONG)style, windowName,
                  className,   exStyle};
  if (SendMessage(WM_CREATE, 0, (LPARAM)&cs) == -1) {
    DestroyWindow();
    return FALSE;
  }
  // The handler may have destroyed the window and still returned success.
  if (!m_hWnd) return FALSE;
  // Disabling and showing wait until WM_CREATE has been handled, so the window first appears with
  // the children its handler made.
  if (style & WS_DISABLED) widget->setEnabled(false);
  if (style & WS_VISIBLE) widget->show();
  return TRUE;
}

bool afx::InPluginCopy() {
  // Settled while the program runs, not in a destructor while the loader unloads the library.
  static const bool plugin = [] {
    // The probe is the address of a function compiled into this very copy: if it lies outside the
    // program's segments, this copy was loaded as a library.
    std::pair<ElfW(Addr), bool> address{reinterpret_cast<ElfW(Addr)>(&FindInProgram), false};
    dl_iterate_phdr(&FindInProgram, &address);
    return !address.second;
  }();
  return plugin;
}

// Ends the window in a fixed order: the mouse capture, WM_DESTROY, the children, WM_NCDESTROY,
// then detaching and queueing the widget for deletion. The object itself survives unless
// PostNcDestroy() deletes it.
BOOL CWnd::DestroyWindow() {
  QWidget* widget = GetWidget();
  if (!widget) return FALSE;
  if (g_capture == widget) ReleaseCapture();
  SendMessage(WM_DESTROY);
  // Children go before their parent, as the system destroys them.
  for (QObject* child : widget->children()) {
    if (!child->isWidgetType()) continue;
    if (CWnd* wnd = FromHandlePermanent((HWND)child)) wnd->DestroyWindow();
  }
  // A handler of WM_DESTROY, here or in a child, may already have finished this window off.
  if (!m_hWnd) return TRUE;
  widget->hide();
  SendMessage(WM_NCDESTROY);
  // A WM_NCDESTROY handler may have detached the object; the widget still has to go, but
  // PostNcDestroy() is then not called.
  if (m_hWnd) {
    Detach();
    // The widget may be in the middle of delivering the event that destroys it.
    g_pendingDeletes.Add(widget);
    // The last thing done with this object: no member is touched afterwards, so an override may
    // delete it.
    PostNcDestroy();
  } else {
    g_pendingDeletes.Add(widget);
  }
  return TRUE;
}

// The counterpart of DestroyWindow() for a widget that is ending by itself. Handlers still get
// both messages while the handle is set, but the widget is neither hidden nor queued, as it is
// already on its way out. PostNcDestroy() again comes last.
void CWnd::WidgetGone() {
  SendMessage(WM_DESTROY);
  SendMessage(WM_NCDESTROY);
  if (m_hWnd) {
    Detach();
    PostNcDestroy();
  }
}

void CWnd::PostNcDestroy() {}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
  QWidget* widget = GetWidget();
  if (!widget) return;
  // A list of its own, so children added by a handler do not disturb the loop. One that ends
  // meanwhile is caught by the handle check in SendMessage() and FromHandle().
  const QList<QWidget*> children = widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    ::SendMessage((HWND)child, message, wParam, lParam);
    if (deep)
      if (CWnd* wnd = CWnd::FromHandle((HWND)child))
        wnd->SendMessageToDescendants(message, wParam, lParam, TRUE);
  }
}

// The message maps come first. The default procedure runs when they have no entry, and its result
// then replaces the one from OnWndMsg().
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  BOOL handled = FALSE;
  if (message == WM_COMMAND) {
    handled = OnCommand(wParam, lParam);
    // A handled command answers 1; if it is not handled, WindowProc() overwrites this value.
    r = 1;
  } else if (message == WM_NOTIFY) {
    handled = OnNotify(wParam, lParam, &r);
  } else if (const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), message, 0, 0)) {
    r = e->pfn(this, wParam, lParam);
    handled = TRUE;
  }
  if (result) *result = r;
  return handled;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word is the command id, the high word the notification code: 0x00010064 means id 100
  // with code 1.
  const UINT id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  // A control's notification is first offered back to the control (reflection is left out).
  (void)lParam;
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* header = (NMHDR*)lParam;
  if (!header) return FALSE;
  const AFX_MSGMAP_ENTRY* e =
      FindMessageEntry(GetMessageMap(), WM_NOTIFY, header->code, (UINT)header->idFrom);
  if (!e) return FALSE;
  *result = e->pfn(this, 0, lParam);
  return TRUE;
}

BOOL CWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Repeats the innermost message with the values it arrived with, so a handler that changed its own
// arguments does not affect the default action. Outside any message it does nothing and returns 0.
LRESULT CWnd::Default() {
  if (!g_current) return 0;
  return DefWindowProc(g_current->message, g_current->wParam, g_current->lParam);
}

namespace {

// What the system's default procedure does for a message sent to a widget.
LRESULT DefaultWidgetProc(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CHAR:
    case WM_SYSCHAR: {
      const auto ch = (char16_t)wParam;
      // Reads scan code and repeat bit back from lParam, the reverse of KeyData(). The event
      // carries the character as its text, which is what makes an edit field insert it.
      QKeyEvent key(QEvent::KeyPress, QtKeyFromCharacter(ch), Qt::NoModifier,
                    (quint32)((lParam >> 16) & 0xFF), 0, 0, QString(QChar(ch)), (lParam & 0x40000000) != 0,
                    1);
      DeliverDefault(widget, &key);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP: {
      const int qtKey = QtKeyFromVirtualKey((UINT)wParam);
      if (!qtKey) return 0;
      // The text stays empty here: the character arrives with WM_CHAR, and giving it in both
      // events would type it twice.
      QKeyEvent key(message == WM_KEYDOWN ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier,
                    (quint32)((lParam >> 16) & 0xFF), (quint32)wParam, 0, QString(), false, 1);
      DeliverDefault(widget, &key);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      const QPoint global(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      const QPoint delta(0, GET_WHEEL_DELTA_WPARAM(wParam));
      QWheelEvent wheel(widget->mapFromGlobal(global), global, QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      DeliverDefault(widget, &wheel);
      return 0;
    }
    case WM_SETTEXT:
      if (CWnd* wnd = CWnd::FromHandle((HWND)widget)) wnd->SetWindowText((LPCWSTR)lParam);
      return TRUE;
    case WM_CLOSE:
      // An attached object must go through its own DestroyWindow(), so that its end-of-window
      // messages are sent; a plain widget is closed the Qt way.
      if (CWnd* wnd = CWnd::FromHandlePermanent((HWND)widget))
        wnd->DestroyWindow();
      else
        widget->close();
      return 0;
    case WM_ERASEBKGND:
      if (CDC* dc = CDC::FromHandle((HDC)wParam)) {
        CRect client;
        ::GetClientRect((HWND)widget, &client);
        const QColor color = widget->palette().color(widget->backgroundRole());
        dc->FillSolidRect(&client, RGB(color.red(), color.green(), color.blue()));
      }
      // Non-zero tells the sender that the background has been dealt with.
      return 1;
    case WM_SETFONT:
      if (auto* font = (CFont*)CGdiObject::FromHandle((HGDIOBJ)wParam)) widget->setFont(font->GetQFont());
      return 0;
    case BM_SETIMAGE:
      return (LRESULT)afx::SetButtonImage(widget, (UINT)wParam, (HANDLE)lParam);
    case BM_GETIMAGE:
      return (LRESULT)afx::GetButtonImage(widget, (UINT)wParam);
    case WM_GETDLGCODE: {
      // As the system's edit controls answer: they take the characters typed into them.
      auto* combo = qobject_cast<QComboBox*>(widget);
      if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
          qobject_cast<QAbstractSpinBox*>(widget) || widget->inherits("QTextEdit") ||
          (combo && combo->isEditable()))
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // When the message being handled came from a Qt event and is asked for unchanged, nothing is
  // done but to note the wish: the real event reaches the widget after the handlers return, with
  // details a rebuilt one would lose. If a handler for 'a' calls this with 'b' instead, wParam
  // differs, and a new key event for 'b' is built below.
  if (g_current && g_current->qtEvent && g_current->hwnd == m_hWnd && g_current->message == message &&
      g_current->wParam == wParam) {
    g_current->defaultWanted = true;
    return 0;
  }
  QWidget* widget = GetWidget();
  if (!widget) return 0;
  if (message == WM_CLOSE) {
    DestroyWindow();
    return 0;
  }
  return DefaultWidgetProc(widget, message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler) {
  QWidget* widget = GetWidget();
  if (!widget) return;
  for (QObject* child : widget->children()) {
    if (!child->isWidgetType()) continue;
    auto* childWidget = static_cast<QWidget*>(child);
    const int id = childWidget->property(kIdProperty).toInt();
    // Id 0 means the child has none, and 0xFFFF is the shared id of static controls, so neither
    // can name a command.
    if (id <= 0 || id == 0xFFFF) continue;
    CCmdUI state;
    state.m_nID = (UINT)id;
    state.m_pOther = CWnd::FromHandle((HWND)childWidget);
    // A control that answers its own command does not want it disabled for lack of a handler.
    if (!state.DoUpdate(this, FALSE)) state.DoUpdate(target, disableIfNoHandler);
  }
}

// Returns whether the window was visible before, not whether the call succeeded.
BOOL CWnd::ShowWindow(int cmdShow) {
  QWidget* widget = GetWidget();
  if (!widget) return FALSE;
  const BOOL wasVisible = widget->isVisible();
  switch (cmdShow) {
    case SW_HIDE:
      widget->hide();
      break;
    case SW_SHOWMAXIMIZED:
      widget->showMaximized();
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      widget->showMinimized();
      break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      // The attribute is set for this one show and taken back, so a later ordinary show activates
      // the window again.
      widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
      widget->show();
      widget->setAttribute(Qt::WA_ShowWithoutActivating, false);
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      if (widget->isWindow())
        widget->showNormal();
      else
        widget->show();
      break;
    default:
      widget->show();
      break;
  }
  return wasVisible;
}

void CWnd::UpdateWindow() {
  // Paints at once, before returning, whereas Invalidate() merely asks for a paint event that Qt
  // delivers later and may merge with others.
  if (QWidget* widget = GetWidget()) widget->repaint();
}
void CWnd::Invalidate(BOOL) {
  if (QWidget* widget = GetWidget()) widget->update();
}
void CWnd::InvalidateRect(LPCRECT rect, BOOL) {
  QWidget* widget = GetWidget();
  if (!widget) return;
  if (rect)
    widget->update(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  else
    widget->update();
}
void CWnd::RedrawWindow() {
  if (QWidget* widget = GetWidget()) widget->repaint();
}
BOOL CWnd::IsWindowVisible() const { return GetWidget() && GetWidget()->isVisible(); }
BOOL CWnd::EnableWindow(BOOL enable) {
  QWidget* widget = GetWidget();
  if (!widget) return FALSE;
  // The result is the earlier disabled state. Qt also reports a widget as disabled when one of its
  // parents is.
  const BOOL wasDisabled = !widget->isEnabled();
  widget->setEnabled(enable);
  return wasDisabled;
}
BOOL CWnd::IsWindowEnabled() const { return GetWidget() && GetWidget()->isEnabled(); }

void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }

void CWnd::GetWindowRect(LPRECT rect) const {
  QWidget* widget = GetWidget();
  if (!widget) {
    *rect = RECT{0, 0, 0, 0};
    return;
  }
  // A top-level window is measured with its frame, in screen coordinates already; a child's
  // geometry is relative to its parent and has to be mapped. Right and bottom are computed from
  // the size because QRect::right() is one less: left 10 and width 100 give 110, not 109.
  const QRect frame = widget->isWindow() ? widget->frameGeometry() : widget->geometry();
  const QPoint topLeft =
      widget->isWindow() ? frame.topLeft() : widget->parentWidget()->mapToGlobal(frame.topLeft());
  *rect = RECT{topLeft.x(), topLeft.y(), topLeft.x() + frame.width(), topLeft.y() + frame.height()};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
  if (QWidget* widget = GetWidget()) widget->setGeometry(x, y, width, height);
}
void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  QWidget* widget = GetWidget();
  if (!widget) return FALSE;
  if (!(flags & SWP_NOZORDER)) {
    // Without a window to go behind, the widget is raised to the top.
    const HWND after = insertAfter ? insertAfter->m_hWnd : HWND_TOP;
    if (after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
      const bool visible = widget->isVisible();
      widget->setWindowFlag(Qt::WindowStaysOnTopHint, after == HWND_TOPMOST);
      // Changing a window flag hides the widget in Qt, so one that was visible must be shown
      // again.
      if (visible) widget->show();
    } else if (after == HWND_BOTTOM) {
      widget->lower();
    } else if (after == HWND_TOP) {
      widget->raise();
    } else if (insertAfter && insertAfter->GetWidget()) {
      widget->stackUnder(insertAfter->GetWidget());
    }
  }
  if (!(flags & SWP_NOMOVE)) widget->move(x, y);
  if (!(flags & SWP_NOSIZE)) widget->resize(cx, cy);
  if (flags & SWP_SHOWWINDOW) ShowWindow((flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) widget->hide();
  return TRUE;
}

void CWnd::ClientToScreen(LPPOINT point) const {
  if (QWidget* widget = GetWidget()) {
    const QPoint p = widget->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
  }
}
void CWnd::ClientToScreen(LPRECT rect) const {
  // A rectangle is two points laid out one after the other, left with top and right with bottom,
  // so each pair is converted in place.
  ClientToScreen((LPPOINT)&rect->left);
  ClientToScreen((LPPOINT)&rect->right);
}
void CWnd::ScreenToClient(LPPOINT point) const {
  if (QWidget* widget = GetWidget()) {
    const QPoint p = widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
  }
}
void CWnd::ScreenToClient(LPRECT rect) const {
  ScreenToClient((LPPOINT)&rect->left);
  ScreenToClient((LPPOINT)&rect->right);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
  QWidget* widget = GetWidget();
  if (!widget) return;
  QRect area;
  QWidget* owner = alternateOwner ? alternateOwner->GetWidget() : widget->parentWidget();
  if (widget->isWindow()) {
    if (owner && owner->isVisible()) {
      area = owner->window()->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
      area = screen->availableGeometry();
    }
  } else if (owner) {
    area = owner->rect();
  }
  // Reached with nothing to centre on, for instance a child without a parent or a missing screen;
  // the widget then stays where it is.
  if (area.isEmpty()) return;
  const QSize size = widget->size();
  // An owner at (100, 100) of 400 by 300 and a window of 200 by 100 give x = 100 + 200 / 2 = 200
  // and y = 100 + 200 / 2 = 200.
  QPoint at(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
  // A window centred on a small owner near the screen's edge is kept on the screen, its top-left
  // corner first where it is larger than the screen.
  if (widget->isWindow()) {
    QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
      const QRect free = screen->availableGeometry();
      // The one is added because QRect::right() is inclusive. On a screen from 0 to 1919, a window
      // 500 wide wanted at 1700 is moved to 1420. One 2000 wide gets -80 from the inner minimum,
      // and the outer maximum then puts it at 0; swapping the two would push its left edge off the
      // screen.
      at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - size.width())));
      at.setY(std::max(free.top(), std::min(at.y(), free.bottom() + 1 - size.height())));
    }
  }
  widget->move(at);
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const {
  QWidget* widget = GetWidget();
  if (!widget || !placement) return FALSE;
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = 0;
  placement->showCmd = widget->isMaximized()   ? SW_SHOWMAXIMIZED
                       : widget->isMinimized() ? SW_SHOWMINIMIZED
                                               : SW_SHOWNORMAL;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  const QRect normal = widget->isWindow() ? widget->normalGeometry() : widget->geometry();
  // Qt has no valid normal geometry for some windows, such as one not shown yet, so the present
  // geometry stands in.
  const QRect r = normal.isValid() ? normal : widget->geometry();
  placement->rcNormalPosition = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return TRUE;
}

BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* placement) {
  QWidget* widget = GetWidget();
  if (!widget || !placement) return FALSE;
  const RECT& r = placement->rcNormalPosition;
  QRect wanted(r.left, r.top, r.right - r.left, r.bottom - r.top);
  // A window stored on a screen that is gone would open where nobody sees it: one that lies on
  // no screen at all is brought onto the primary one, as the system does.
  if (widget->isWindow()) {
    bool visible = false;
    for (QScreen* screen : QGuiApplication::screens())
      visible = visible || screen->availableGeometry().intersects(wanted);
    if (QScreen* primary = QGuiApplication::primaryScreen(); primary && !visible) {
      const QRect area = primary->availableGeometry();
      // Shrinks before moving, so the window fits: 3000 by 800 on an area of 1920 by 1040 becomes
      // 1920 by 800 at the area's top-left corner.
      wanted.setSize(wanted.size().boundedTo(area.size()));
      wanted.moveTopLeft(area.topLeft());
    }
  }
  // Set before the show state, so that a window shown maximized has this rectangle to return to.
  widget->setGeometry(wanted);
  if (placement->showCmd != SW_HIDE) ShowWindow((int)placement->showCmd);
  return TRUE;
}

BOOL CWnd::IsIconic() const { return GetWidget() && GetWidget()->isMinimized(); }
BOOL CWnd::IsZoomed() const { return GetWidget() && GetWidget()->isMaximized(); }

void CWnd::SetWindowText(LPCWSTR text) {
  QWidget* widget = GetWidget();
  if (!widget) return;
  const QString t = ToQString(text);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(t);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(t);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(t);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(t);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    // Line ends are CR LF for callers and a single LF inside Qt; GetWindowTextString() converts
    // them back.
    plain->setPlainText(QString(t).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    if (combo->isEditable()) combo->setEditText(t);
  } else {
    // A child window keeps its text for whoever paints it; a top-level one shows it as its title.
    widget->setProperty("afxText", t);
    widget->setWindowTitle(t);
  }
}

CString CWnd::GetWindowTextString() const {
  QWidget* widget = GetWidget();
  if (!widget) return CString();
  if (auto* label = qobject_cast<QLabel*>(widget)) return FromQString(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return FromQString(button->text());
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return FromQString(group->title());
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return FromQString(edit->text());
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
    return FromQString(plain->toPlainText().replace(QLatin1String("\n"), QLatin1String("\r\n")));
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return FromQString(combo->currentText());
  // A child's text comes from the property SetWindowText() left on it; if none was set, the
  // widget's title answers.
  if (!widget->isWindow()) {
    const QVariant text = widget->property("afxText");
    if (text.isValid()) return FromQString(text.toString());
  }
  return FromQString(widget->windowTitle());
}

void CWnd::SetFont(CFont* font, BOOL) {
  QWidget* widget = GetWidget();
  if (!widget || !font) return;
  widget->setFont(font->GetQFont());
  // The widget gets the font's values, but the CFont is remembered as a bare pointer for
  // GetFont(), so it has to stay alive for as long as anyone asks for it.
  widget->setProperty(kFontProperty, QVariant::fromValue((void*)font));
}

CFont* CWnd::GetFont() const {
  QWidget* widget = GetWidget();
  if (!widget) return nullptr;
  return (CFont*)widget->property(kFontProperty).value<void*>();
}

CWnd* CWnd::GetParent() const {
  QWidget* widget = GetWidget();
  return widget ? CWnd::FromHandle((HWND)widget->parentWidget()) : nullptr;
}

CWnd* CWnd::SetParent(CWnd* parent) {
  QWidget* widget = GetWidget();
  if (!widget) return nullptr;
  CWnd* previous = GetParent();
  // isHidden() rather than isVisible(): a child whose parent is not on screen yet is not visible,
  // though it was not hidden either, and should show up along with its new parent.
  const bool visible = !widget->isHidden();
  const QRect place = widget->geometry();
  // Qt hides a widget that changes parent and may move it, so geometry and visibility are restored
  // below. Passing the old flags keeps a top-level window top-level.
  widget->setParent(parent ? parent->GetWidget() : nullptr, widget->windowFlags());
  widget->setGeometry(place);
  if (visible) widget->show();
  return previous;
}

CWnd* CWnd::GetTopLevelParent() const {
  QWidget* widget = GetWidget();
  return widget ? CWnd::FromHandle((HWND)widget->window()) : nullptr;
}

// Looks at direct children alone and takes the first with this id, so a control nested in another
// container is not found from here.
CWnd* CWnd::GetDlgItem(int id) const {
  QWidget* widget = GetWidget();
  if (!widget) return nullptr;
  for (QObject* child : widget->children()) {
    if (child->isWidgetType() && child->property(kIdProperty).toInt() == id)
      return CWnd::FromHandle((HWND)child);
  }
  return nullptr;
}

int CWnd::GetDlgCtrlID() const {
  QWidget* widget = GetWidget();
  return widget ? widget->property(kIdProperty).toInt() : 0;
}

int CWnd::SetDlgCtrlID(int id) {
  QWidget* widget = GetWidget();
  if (!widget) return 0;
  const int old = widget->property(kIdProperty).toInt();
  widget->setProperty(kIdProperty, id);
  return old;
}

void CWnd::SetDlgItemText(int id, LPCWSTR text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

CString CWnd::GetDlgItemTextString(int id) const {
  CWnd* item = GetDlgItem(id);
  return item ? item->GetWindowTextString() : CString();
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  text = GetDlgItemTextString(id);
  return text.GetLength();
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
  CString text;
  if (isSigned)
    text.Format(u"%d", (int)value);
  else
    text.Format(u"%u", value);
  SetDlgItemText(id, text);
}

UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
  const QString text = ToQString(GetDlgItemTextString(id)).trimmed();
  bool ok = false;
  UINT value = 0;
  if (isSigned) {
    const int v = text.toInt(&ok);
    value = (UINT)v;
  } else {
    value = text.toUInt(&ok);
  }
  if (translated) *translated = ok;
  // Text that is no number, empty text included, gives 0, the same as a real zero; translated is
  // what tells them apart. Signed values return as their bit pattern, -5 as 0xFFFFFFFB.
  return ok ? value : 0;
}

void CWnd::CheckDlgButton(int id, UINT check) {
  if (CWnd* item = GetDlgItem(id))
    if (auto* button = qobject_cast<QAbstractButton*>(item->GetWidget())) button->setChecked(check != 0);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
  CWnd* item = GetDlgItem(id);
  auto* button = item ? qobject_cast<QAbstractButton*>(item->GetWidget()) : nullptr;
  return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

DWORD CWnd::GetStyle() const {
  QWidget* widget = GetWidget();
  if (!widget) return 0;
  DWORD style = widget->property(kStyleProperty).toUInt();
  // Visibility and the enabled state are read from the widget, because Qt or other code may have
  // changed them since the stored style was written.
  style = widget->isVisible() ? (style | WS_VISIBLE) : (style & ~WS_VISIBLE);
  style = widget->isEnabled() ? (style & ~WS_DISABLED) : (style | WS_DISABLED);
  return style;
}

DWORD CWnd::GetExStyle() const {
  QWidget* widget = GetWidget();
  return widget ? widget->property(kExStyleProperty).toUInt() : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  QWidget* widget = GetWidget();
  if (!widget) return FALSE;
  const DWORD old = widget->property(kStyleProperty).toUInt();
  // Removal comes first, so a bit named in both masks ends up set.
  const DWORD style = (old & ~remove) | add;
  widget->setProperty(kStyleProperty, (uint)style);
  // These two bits act on the widget, and only if the caller names them; a change to any other bit
  // is just recorded for GetStyle().
  if ((remove | add) & WS_VISIBLE) widget->setVisible(style & WS_VISIBLE);
  if ((remove | add) & WS_DISABLED) widget->setEnabled(!(style & WS_DISABLED));
  return old != style;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  QWidget* widget = GetWidget();
  if (!widget) return FALSE;
  const DWORD old = widget->property(kExStyleProperty).toUInt();
  const DWORD style = (old & ~remove) | add;
  widget->setProperty(kExStyleProperty, (uint)style);
  if ((add & WS_EX_APPWINDOW) && widget->isWindow()) {
    // An owned window is transient for its owner and window managers leave it off the
    // taskbar; a plain top-level window gets its own button.
    const bool visible = widget->isVisible();
    // Replaces the window type, such as a dialog or tool window, with a plain window and keeps the
    // other flags as they were.
    const Qt::WindowFlags flags = (widget->windowFlags() & ~Qt::WindowType_Mask) | Qt::Window;
    if (widget->parentWidget())
      widget->setParent(nullptr, flags);
    else
      widget->setWindowFlags(flags);
    if (visible) widget->show();
  }
  return old != style;
}

CWnd* CWnd::SetFocus() { return CWnd::FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return CWnd::FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return CWnd::FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return CWnd::FromHandle(::GetCapture()); }
CWnd* CWnd::WindowFromPoint(POINT point) { return CWnd::FromHandle(::WindowFromPoint(point)); }
CWnd* CWnd::GetActiveWindow() { return CWnd::FromHandle((HWND)QApplication::activeWindow()); }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) {
  return ::SetTimer(m_hWnd, id, elapse, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

// The handlers from here on pass their message to its default action. An override that does not
// call its base version, or Default(), swallows the message, and for one that came from a Qt event
// the widget then does not see that event.
int CWnd::OnCreate(LPCREATESTRUCT) { return (int)Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() {
  CWinThread* thread = AfxGetThread();
  if (thread && thread->m_pMainWnd == this) {
    // Cleared before the quit message is posted, so the thread is not left with a pointer to a
    // window that has ended.
    thread->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  Default();
}
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return (BOOL)Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return (BOOL)Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return (BOOL)Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }

// ---- handle forms ------------------------------------------------------------------------------

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return 0;
  if (CWnd* wnd = CWnd::FromHandlePermanent(hwnd)) {
    // A sent message is no Qt event: Default() runs the widget's default procedure for it.
    CurrentMessage current{hwnd, message, wParam, lParam, nullptr, false};
    CurrentMessage* previous = g_current;
    g_current = &current;
    const LRESULT result = AfxDispatchToWindow(wnd, message, wParam, lParam);
    g_current = previous;
    return result;
  }
  QWidget* widget = WindowWidget(hwnd);
  if (!widget) return 0;
  return DefaultWidgetProc(widget, message, wParam, lParam);
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd || !QCoreApplication::instance()) return FALSE;
  // The window table is asked first; a widget with an attached object also counts when the table
  // does not list it.
  return InWindowTable(hwnd) || Permanent().contains(static_cast<QWidget*>(hwnd));
}

BOOL DestroyWindow(HWND hwnd) {
  // A plain widget gets a temporary wrapper here, so it can be destroyed through the same steps as
  // an attached window.
  CWnd* wnd = CWnd::FromHandle(hwnd);
  if (!wnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return wnd->DestroyWindow();
}

HWND GetFocus() { return QCoreApplication::instance() ? (HWND)QApplication::focusWidget() : nullptr; }

HWND SetFocus(HWND hwnd) {
  QWidget* widget = WindowWidget(hwnd);
  if (hwnd && !widget) return nullptr;
  HWND old = GetFocus();
  if (widget) {
    QWidget* window = widget->window();
    if (window->isVisible() && QApplication::activeWindow() != window) {
      // Activation is a request to the window system that takes effect later; telling Qt directly
      // as well lets the focus below move within a window it already takes for active.
      window->activateWindow();
      QApplication::setActiveWindow(window);
    }
    widget->setFocus(Qt::OtherFocusReason);
  }
  return old;
}

HWND GetCapture() { return (HWND)g_capture.data(); }

HWND SetCapture(HWND hwnd) {
  QWidget* widget = WindowWidget(hwnd);
  if (hwnd && !widget) return nullptr;
  QWidget* old = g_capture.data();
  if (old && old != widget) {
    old->releaseMouse();
    // The loser learns the new holder from lParam. While it handles this, GetCapture() still names
    // it, as the switch is made afterwards.
    SendMessage((HWND)old, WM_CAPTURECHANGED, 0, (LPARAM)hwnd);
  }
  g_capture = widget;
  // Qt can grab the mouse only for a visible widget; for a hidden one the capture is recorded
  // without a grab.
  if (widget && widget->isVisible()) widget->grabMouse();
  return (HWND)old;
}

BOOL ReleaseCapture() {
  QWidget* old = g_capture.data();
  // Cleared before the message goes out, so a handler of WM_CAPTURECHANGED finds no capture, and a
  // ReleaseCapture() called from it does nothing more.
  g_capture = nullptr;
  if (old) {
    old->releaseMouse();
    SendMessage((HWND)old, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

HWND WindowFromPoint(POINT point) {
  if (!QCoreApplication::instance()) return nullptr;
  return (HWND)QApplication::widgetAt(point.x, point.y);
}

HWND GetParent(HWND hwnd) {
  QWidget* widget = WindowWidget(hwnd);
  return widget ? (HWND)widget->parentWidget() : nullptr;
}

BOOL GetCursorPos(LPPOINT point) {
  const QPoint p = QCursor::pos();
  *point = POINT{p.x(), p.y()};
  return TRUE;
}

// The origin is (0, 0), so right and bottom equal the width and height. A bad handle zeroes the
// rectangle as well as failing, but rect itself must not be null.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  QWidget* widget = WindowWidget(hwnd);
  if (!widget) {
    *rect = RECT{0, 0, 0, 0};
    return FALSE;
  }
  const QSize size = widget->size();
  *rect = RECT{0, 0, size.width(), size.height()};
  return TRUE;
}

int GetSystemMetrics(int index) {
  // The screen size is the only metric read from the system, and it is 0 without an application or
  // screen. The others are fixed numbers, whatever the desktop's style, and an index not listed
  // gives 0.
  QScreen* screen = QCoreApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
  switch (index) {
    case SM_CXSCREEN:
      return screen ? screen->geometry().width() : 0;
    case SM_CYSCREEN:
      return screen ? screen->geometry().height() : 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CYCAPTION:
      return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CYMENU:
      return 20;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    default:
      return 0;
  }
}

UINT RegisterWindowMessage(LPCWSTR name) {
  static std::map<std::u16string, UINT> messages;
  if (!name || !*name) return 0;
  // Numbers are handed out in order from 0xC000: the first name gets 0xC000, the second 0xC001.
  // The map's size is taken before the insertion, and a name already known keeps its number, so
  // equal names agree.
  auto [it, added] = messages.try_emplace(std::u16string(name), 0xC000u + (UINT)messages.size());
  return it->second;
}

namespace {
std::map<std::u16string, WNDCLASS>& WindowClasses() {
  static std::map<std::u16string, WNDCLASS> classes;
  return classes;
}
}  // namespace

BOOL AfxRegisterClass(WNDCLASS* wndClass) {
  if (!wndClass || !wndClass->lpszClassName) return FALSE;
  // Registering a name again replaces the earlier entry. The key is a copy of the name, but
  // pointers inside the structure are stored as they are, so what they point to must outlive the
  // entry. CreateEx() does not look classes up here; it merely passes the name on to the creation
  // handler.
  WindowClasses()[wndClass->lpszClassName] = *wndClass;
  return TRUE;
}

// A null wndClass is allowed and turns the call into a test of whether the class is registered.
BOOL GetClassInfo(HINSTANCE, LPCWSTR className, WNDCLASS* wndClass) {
  if (!className) return FALSE;
  auto it = WindowClasses().find(className);
  if (it == WindowClasses().end()) return FALSE;
  if (wndClass) *wndClass = it->second;
  return TRUE;
}
