/*
 * Runs Win32-style message handling on Qt's event loop. A posted message becomes a Qt event sent
 * to one bridge object, which also turns timer timeouts into WM_TIMER; both then pass the thread's
 * filter and are dispatched. Key and mouse events are caught earlier, in the application's
 * notify(), shown to the same filter as messages, and still delivered by Qt unless it consumes
 * them. Messages that count for idle set a flag on the bridge, and the bridge runs OnIdle once the
 * event loop is about to block. The bridge is a child of the Qt application, so one must exist
 * before posting or setting timers works.
 */
#include "afx/winapp.h"

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "afx/afxexception.h"
#include "afx/qtbridge.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/wintime.h"

namespace afx {
namespace {

CWinApp* g_app = nullptr;
// Kept per thread: a thread that has made no CWinThread reads null here, and its messages then
// skip the filter and idle bookkeeping.
thread_local CWinThread* t_thread = nullptr;

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::User + 0x3A1);
const QEvent::Type kKickIdleEvent = static_cast<QEvent::Type>(QEvent::User + 0x3A2);

// Posted messages not yet delivered, in posting order, so that PeekMessage can find and take
// them; Qt's queue itself cannot be searched.
std::mutex g_postedLock;
// Holds plain pointers; Qt owns the events. Each event enters and leaves the list itself, under
// g_postedLock, so no pointer here outlives its event.
std::list<class MessageEvent*> g_posted;

// A posted message on its way through Qt's queue. It leaves g_posted exactly once: through Take()
// on delivery, through PeekMessage, or in the destructor when Qt discards it undelivered. m_taken
// records that this has happened and makes the later ones do nothing.
class MessageEvent : public QEvent {
 public:
  explicit MessageEvent(const MSG& msg) : QEvent(kMessageEvent), m_msg(msg) {
    std::lock_guard<std::mutex> lock(g_postedLock);
    // The iterator stays valid while other messages come and go, so the event can later erase
    // itself without a search.
    m_place = g_posted.insert(g_posted.end(), this);
  }
  ~MessageEvent() override {
    std::lock_guard<std::mutex> lock(g_postedLock);
    if (!m_taken) g_posted.erase(m_place);
  }
  // Off the list: a message that PeekMessage removed is not delivered any more.
  bool Take() {
    std::lock_guard<std::mutex> lock(g_postedLock);
    if (m_taken) return false;
    m_taken = true;
    g_posted.erase(m_place);
    return true;
  }
  MSG m_msg;
  std::list<MessageEvent*>::iterator m_place;
  bool m_taken = false;
};

// The callback is kept beside the timer so that setting the timer again can replace it without a
// new connection.
struct ThreadTimer {
  QPointer<QTimer> timer;
  TIMERPROC proc;
};

// Per-application state of the message queue: idle bookkeeping, posted messages and timers.
class Bridge : public QObject {
 public:
  explicit Bridge(QObject* parent) : QObject(parent) {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
      connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Bridge::AboutToBlock);
  }

  // Restarting the count at 0 makes the next pass a first pass again, and that is the one in which
  // the default OnIdle updates the command state.
  void MarkIdleWanted() {
    m_idleWanted = true;
    m_idleCount = 0;
  }

  // The queue ran dry: an idle pass is due when a message that counts came since the last one.
  void AboutToBlock() {
    // m_kickPosted keeps at most one kick in the queue, however often the loop is about to block
    // before it is delivered.
    if (m_idleWanted && !m_kickPosted) PostKick();
  }

  void PostKick() {
    m_kickPosted = true;
    // Low priority lets posted messages already waiting go first, so the idle pass comes after the
    // real work.
    QCoreApplication::postEvent(this, new QEvent(kKickIdleEvent), Qt::LowEventPriority);
  }

  // One idle pass, repeated through a new kick while OnIdle asks for more. With the default
  // OnIdle, pass 0 answers TRUE and posts a kick, pass 1 answers FALSE and clears m_idleWanted;
  // then nothing runs until another message counts. Going back through the queue between passes
  // lets input in.
  void RunIdlePass() {
    m_kickPosted = false;
    // A kick that arrives while a pass runs (a modal loop inside OnIdle) is swallowed.
    if (m_idleRunning || !m_idleWanted) return;
    CWinThread* thread = AfxGetThread();
    if (!thread) return;
    m_idleRunning = true;
    // Stays FALSE when OnIdle throws, so a failing handler ends the idle run instead of being
    // called again and again.
    BOOL more = FALSE;
    try {
      more = thread->OnIdle(m_idleCount++);
    } catch (CException* e) {
      e->Delete();
    } catch (...) {
    }
    m_idleRunning = false;
    if (!more)
      m_idleWanted = false;
    else if (!m_kickPosted)
      PostKick();
  }

  bool event(QEvent* e) override {
    if (e->type() == kKickIdleEvent) {
      RunIdlePass();
      return true;
    }
    if (e->type() == kMessageEvent) {
      auto* posted = static_cast<MessageEvent*>(e);
      // PeekMessage already handed this message out, so the event is used up without a dispatch.
      if (!posted->Take()) return true;
      // A copy, because the filter gets a pointer it may write through.
      MSG msg = posted->m_msg;
      DispatchQueuedMessage(msg);
      return true;
    }
    return QObject::event(e);
  }

  // Sets a timer without a window. A known id restarts its timer with the new interval and
  // callback. An id that is 0 or unknown is replaced by a fresh one: asking for 7 when no timer
  // was ever set answers 1. The caller must therefore keep the returned id for KillThreadTimer.
  UINT_PTR SetThreadTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) {
    auto it = id ? m_threadTimers.find(id) : m_threadTimers.end();
    if (it == m_threadTimers.end() || !it->second.timer) {
      id = ++m_lastTimerId;
      auto* timer = new QTimer(this);
      it = m_threadTimers.insert_or_assign(id, ThreadTimer{timer, proc}).first;
      connect(timer, &QTimer::timeout, this, [this, id]() {
        // The callback is looked up at each timeout, so one replaced by a later SetTimer takes
        // effect on the existing connection.
        auto found = m_threadTimers.find(id);
        if (found == m_threadTimers.end()) return;
        MSG msg{nullptr, WM_TIMER, id, (LPARAM)found->second.proc, GetTickCount(), {0, 0}};
        DispatchQueuedMessage(msg);
      });
    }
    it->second.proc = proc;
    it->second.timer->start((int)elapse);
    return id;
  }

  BOOL KillThreadTimer(UINT_PTR id) {
    auto it = m_threadTimers.find(id);
    if (it == m_threadTimers.end()) return FALSE;
    if (it->second.timer) {
      it->second.timer->stop();
      // Deleted later, not at once, because a timer is often killed from inside its own callback,
      // while its timeout signal is still being delivered.
      it->second.timer->deleteLater();
    }
    m_threadTimers.erase(it);
    return TRUE;
  }

  // Sets a timer identified by window and id together, so two windows can use the same id. Setting
  // it again keeps the QTimer and changes just the callback and interval.
  UINT_PTR SetWindowTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    auto key = std::make_pair(hwnd, id);
    QPointer<QTimer>& timer = m_windowTimers[key];
    // Null for a new key, and also when an earlier window with this handle value was destroyed and
    // took its timer along; both cases need a new timer.
    if (!timer) {
      // The window is the parent, so destroying the window stops and deletes the timer and no
      // WM_TIMER follows for a dead handle.
      timer = new QTimer((QWidget*)hwnd);
      connect(timer, &QTimer::timeout, this, [this, key]() {
        auto found = m_windowTimerProcs.find(key);
        MSG msg{key.first,      WM_TIMER,
                key.second,     (LPARAM)(found != m_windowTimerProcs.end() ? found->second : nullptr),
                GetTickCount(), {0, 0}};
        DispatchQueuedMessage(msg);
      });
    }
    m_windowTimerProcs[key] = proc;
    timer->start((int)elapse);
    return id ? id : 1;
  }

  BOOL KillWindowTimer(HWND hwnd, UINT_PTR id) {
    auto key = std::make_pair(hwnd, id);
    auto it = m_windowTimers.find(key);
    if (it == m_windowTimers.end()) return FALSE;
    if (it->second) {
      it->second->stop();
      it->second->deleteLater();
    }
    m_windowTimers.erase(it);
    m_windowTimerProcs.erase(key);
    return TRUE;
  }

 private:
  bool m_idleWanted = false;
  bool m_kickPosted = false;
  bool m_idleRunning = false;
  LONG m_idleCount = 0;
  UINT_PTR m_lastTimerId = 0;
  std::map<UINT_PTR, ThreadTimer> m_threadTimers;
  std::map<std::pair<HWND, UINT_PTR>, QPointer<QTimer>> m_windowTimers;
  std::map<std::pair<HWND, UINT_PTR>, TIMERPROC> m_windowTimerProcs;
};

// Turns null when the Qt application deletes its child, so GetBridge makes a new bridge for the
// next application instead of returning a dangling one.
QPointer<Bridge> g_bridge;
// A plug-in's copy of this layer takes its bridge along when it is unloaded: the bridge's timers
// and events would otherwise run code that is gone.
struct BridgeOwner {
  // g_bridge is defined before this object and is therefore destroyed after it, so it can still be
  // read here.
  ~BridgeOwner() {
    if (InPluginCopy()) delete g_bridge.data();
  }
} g_bridgeOwner;

// Makes the bridge on first use. Null while no Qt application exists, which callers must check.
Bridge* GetBridge() {
  if (!g_bridge && QCoreApplication::instance()) {
    InPluginCopy();
    g_bridge = new Bridge(QCoreApplication::instance());
  }
  return g_bridge;
}

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The position at the time of the call. For mouse and wheel input FilterInput overwrites it with
  // the position stored in the event.
  const QPoint cursor = QCursor::pos();
  return MSG{hwnd, message, wParam, lParam, GetTickCount(), {cursor.x(), cursor.y()}};
}

// Idle bookkeeping and the thread's message filter; true when the filter consumed the message.
bool RunThreadFilter(MSG& msg) {
  // Idle is marked before the filter runs, so a message the filter consumes still leads to an idle
  // pass. Exceptions end here, since they must not travel through Qt's event loop; a filter that
  // throws counts as not having consumed the message.
  CWinThread* thread = AfxGetThread();
  if (!thread) return false;
  try {
    if (thread->IsIdleMessage(&msg))
      if (Bridge* bridge = GetBridge()) bridge->MarkIdleWanted();
    return thread->PreTranslateMessage(&msg) != FALSE;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return false;
}

// A key event that already passed the filter and is being delivered.
QEvent* g_filtered = nullptr;

// The modifiers of the key being filtered; events sent straight to a widget leave
// QApplication's own state untouched, so the filter keeps them for the message's handlers.
std::optional<Qt::KeyboardModifiers> g_keyModifiers;

// Sets g_keyModifiers for one key event and puts the previous value back on every way out, so a
// key event handled inside another does not leave its modifiers behind.
struct ModifierScope {
  explicit ModifierScope(Qt::KeyboardModifiers modifiers) : m_previous(g_keyModifiers) {
    g_keyModifiers = modifiers;
  }
  ~ModifierScope() { g_keyModifiers = m_previous; }
  std::optional<Qt::KeyboardModifiers> m_previous;
};

// Input as the system's queue would give it: key-down and character messages, button and wheel
// messages, each offered to the message filter before Qt delivers the event.
bool FilterInput(QWidget* widget, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Lives to the end of this case, so the character messages and the rebuilt event below see
      // the same modifiers.
      const ModifierScope modifiers(key->modifiers());
      const bool alt = key->modifiers() & Qt::AltModifier;
      const LPARAM data = KeyData(key);
      MSG down = MakeMessage((HWND)widget, alt ? WM_SYSKEYDOWN : WM_KEYDOWN,
                             VirtualKeyFromQt(key->key(), key->modifiers()), data);
      // A consumed key-down produces no character messages, and Qt does not deliver the event
      // either.
      if (RunThreadFilter(down)) return true;
      const QString text = key->text();
      // Keys without text, such as the arrows, have no character message to offer; Qt delivers the
      // original event.
      if (text.isEmpty()) return false;
      std::u16string passed;
      // One message per UTF-16 unit, so a character outside the basic plane is offered as two.
      for (QChar ch : text) {
        MSG character = MakeMessage((HWND)widget, alt ? WM_SYSCHAR : WM_CHAR, ch.unicode(), data);
        if (!RunThreadFilter(character)) passed.push_back(ch.unicode());
      }
      // Nothing was taken, so the original event can go on unchanged.
      if (passed.size() == (size_t)text.size()) return false;
      if (alt) {
        // An access key was taken: what is left arrives as it would have.
        for (char16_t ch : passed) ::SendMessage((HWND)widget, WM_SYSCHAR, ch, data);
        return true;
      }
      // Characters the filter took (a frame's type-ahead) leave the key itself to the window, as
      // the system dispatches a key-down before the characters it is translated into: Tab still
      // reaches a canvas that walks its items. What is left of the text comes with it.
      QKeyEvent rest(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                     key->nativeVirtualKey(), key->nativeModifiers(), QString::fromStdU16String(passed),
                     key->isAutoRepeat(), ushort(key->count()));
      // sendEvent comes back through notify(), which would filter this key a second time;
      // g_filtered marks the event to let through. The old value is restored because a handler may
      // run a nested loop that filters other keys.
      QEvent* previous = g_filtered;
      g_filtered = &rest;
      QApplication::sendEvent(widget, &rest);
      g_filtered = previous;
      return true;
    }
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool alt = key->modifiers() & Qt::AltModifier;
      MSG up = MakeMessage((HWND)widget, alt ? WM_SYSKEYUP : WM_KEYUP,
                           VirtualKeyFromQt(key->key(), key->modifiers()), KeyData(key));
      return RunThreadFilter(up);
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      MSG msg = MakeMessage((HWND)widget, MouseMessage(mouse),
                            MouseKeyFlags(mouse->buttons(), mouse->modifiers()), PointParam(mouse->pos()));
      msg.pt = POINT{mouse->globalPos().x(), mouse->globalPos().y()};
      return RunThreadFilter(msg);
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // The system sends the wheel to the focus window, whatever lies under the cursor.
      QWidget* focus = QApplication::focusWidget();
      const QPoint global = wheel->globalPosition().toPoint();
      // The high word carries the signed wheel travel: an angle of -120 becomes 0xFF88, which
      // reads as -120 again when taken as a short. Unlike the mouse messages above, the position
      // in lParam is in screen coordinates, not relative to the widget.
      MSG msg = MakeMessage((HWND)(focus ? focus : widget), WM_MOUSEWHEEL,
                            MAKEWPARAM(MouseKeyFlags(wheel->buttons(), wheel->modifiers()),
                                       (WORD)(short)wheel->angleDelta().y()),
                            PointParam(global));
      msg.pt = POINT{global.x(), global.y()};
      return RunThreadFilter(msg);
    }
    default:
      return false;
  }
}

}  // namespace

// The modifiers of the key now being filtered if there is one, otherwise Qt's own state.
Qt::KeyboardModifiers KeyModifiers() {
  return g_keyModifiers ? *g_keyModifiers : QApplication::keyboardModifiers();
}

// WM_QUIT ends the loop before the filter sees it. A timer with a callback goes straight to that
// callback, not to the window. A message without a window, such as one from PostThreadMessage,
// ends after the filter, so a PreTranslateMessage override is where it can be handled.
void DispatchQueuedMessage(MSG& msg) {
  if (msg.message == WM_QUIT) {
    QCoreApplication::exit((int)msg.wParam);
    return;
  }
  if (RunThreadFilter(msg)) return;
  if (msg.message == WM_TIMER && msg.lParam) {
    ((TIMERPROC)msg.lParam)(msg.hwnd, WM_TIMER, msg.wParam, msg.time);
    return;
  }
  // Checked again here because the window may have been destroyed since the message was posted, or
  // by the filter just now.
  if (msg.hwnd && IsWindow(msg.hwnd)) ::SendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

int RunMessageLoop() {
  if (!QCoreApplication::instance()) {
    if (CWinApp* app = AfxGetApp()) app->CreateQtApp();
    if (!QCoreApplication::instance()) return -1;
  }
  // Made before the loop starts, so that it is already connected when the loop first runs out of
  // work and can start the idle passes.
  GetBridge();
  return QCoreApplication::exec();
}

void PumpPendingMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Closing the last window does not end the loop; PostQuitMessage does.
QMfcApp::QMfcApp(int& argc, char** argv) : QApplication(argc, argv) { setQuitOnLastWindowClosed(false); }

QMfcApp::~QMfcApp() = default;

QMfcApp* QMfcApp::CreateInstance(CWinApp* app) {
  return app ? dynamic_cast<QMfcApp*>(app->CreateQtApp()) : nullptr;
}

// Runs the loop, then ExitInstance while the Qt application still exists, and deletes that
// application only if it was made here. A non-zero loop code wins: 2 from the loop and 3 from
// ExitInstance give 2, while 0 and 3 give 3.
int QMfcApp::Run(CWinApp* app) {
  const bool created = !QCoreApplication::instance() && CreateInstance(app);
  const int code = RunMessageLoop();
  const int exitCode = app ? app->ExitInstance() : 0;
  if (created) app->DeleteQtApp();
  return code ? code : exitCode;
}

bool QMfcApp::notify(QObject* receiver, QEvent* event) {
  // Skips events made by our own message translation and the rebuilt key event from FilterInput,
  // both of which would otherwise meet the filter twice. Events for objects that are not widgets
  // have no window to name in a message.
  if (!IsTranslatingMessage() && event != g_filtered && receiver->isWidgetType()) {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        if (FilterInput(static_cast<QWidget*>(receiver), event)) return true;
        break;
      default:
        break;
    }
  }
  return QApplication::notify(receiver, event);
}

}  // namespace afx

using namespace afx;

// ---- posting and timers ------------------------------------------------------------------------

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Bridge* bridge = GetBridge();
  if (!bridge) return FALSE;
  if (hwnd && !WindowWidget(hwnd)) return FALSE;
  // Qt takes ownership of the event. Time and cursor position are recorded now, at posting, not at
  // delivery.
  QCoreApplication::postEvent(bridge, new MessageEvent(MakeMessage(hwnd, message, wParam, lParam)));
  return TRUE;
}

// Finds the oldest posted message that fits and answers at once, never waiting. Input and timers
// are not in g_posted, so they are not found here. Without PM_REMOVE the message stays and is
// still delivered normally.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  // A null window accepts messages for all windows, and a range of 0 to 0 accepts all message
  // numbers; otherwise both ends of the range are included.
  const auto wanted = [&](const MSG& posted) {
    if (hwnd && posted.hwnd != hwnd) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return posted.message >= filterMin && posted.message <= filterMax;
  };
  // Held for the whole search, so no event can be destroyed while it is looked at. Take() locks
  // this same non-recursive mutex, so its two steps are written out below instead of being called.
  std::lock_guard<std::mutex> lock(g_postedLock);
  for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
    MessageEvent* posted = *it;
    if (!wanted(posted->m_msg)) continue;
    if (msg) *msg = posted->m_msg;
    if (remove & PM_REMOVE) {
      // Qt still holds the event; it is skipped when it comes.
      posted->m_taken = true;
      g_posted.erase(it);
    }
    return TRUE;
  }
  return FALSE;
}

// The thread id is not used: the message goes to the one bridge and has no window.
BOOL PostThreadMessage(DWORD, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessage(nullptr, message, wParam, lParam);
}

// The quit travels through the queue like other messages, so those posted earlier are delivered
// first.
void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, (WPARAM)exitCode, 0); }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  Bridge* bridge = GetBridge();
  if (!bridge) return 0;
  if (!hwnd) return bridge->SetThreadTimer(id, elapse, proc);
  if (!WindowWidget(hwnd)) return 0;
  return bridge->SetWindowTimer(hwnd, id, elapse, proc);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  Bridge* bridge = GetBridge();
  if (!bridge) return FALSE;
  if (!hwnd) return bridge->KillThreadTimer(id);
  // A timer's entry outlives its window until it is killed, so the handle is judged only after.
  if (bridge->KillWindowTimer(hwnd, id)) return TRUE;
  if (!IsWindow(hwnd)) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

// ---- CWinThread --------------------------------------------------------------------------------

CWinThread::CWinThread() {
  // The first object made on a thread becomes its current one; later ones do not replace it,
  // except a CWinApp, whose constructor sets itself.
  if (!t_thread) t_thread = this;
}

CWinThread::~CWinThread() {
  if (t_thread == this) t_thread = nullptr;
}

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::Run() {
  const int code = RunMessageLoop();
  const int exitCode = ExitInstance();
  return code ? code : exitCode;
}

int CWinThread::ExitInstance() { return 0; }

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  // A posted message may outlive its window, and a window may end while it looks at a message.
  QPointer<QWidget> widget = IsWindow(msg->hwnd) ? static_cast<QWidget*>(msg->hwnd) : nullptr;
  while (widget) {
    // Widgets without a permanent CWnd are passed over, and the walk goes on with their parent.
    if (CWnd* wnd = CWnd::FromHandlePermanent((HWND)widget.data()))
      if (wnd->PreTranslateMessage(msg)) return TRUE;
    // The handler may have destroyed the window; the QPointer is null then, and there is no parent
    // left to ask.
    if (!widget) break;
    // Stops at the top-level window, so the owner of a dialog is not offered the dialog's
    // messages.
    if (widget->isWindow()) break;
    widget = widget->parentWidget();
  }
  return FALSE;
}

BOOL CWinThread::OnIdle(LONG count) {
  if (count <= 0) {
    if (CWnd* main = GetMainWnd(); main && main->m_hWnd && main->IsWindowVisible()) {
      main->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
      main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    }
  }
  // TRUE for pass 0 and FALSE from pass 1 on, so an override that relies on this result gets two
  // passes per idle run.
  return count < 1;
}

BOOL CWinThread::IsIdleMessage(MSG* msg) {
  static POINT lastPoint{-1, -1};
  static UINT lastMessage = 0;
  if (msg->message == WM_MOUSEMOVE) {
    // A repeated move counts only if something else came between: moves at (10,20) and (10,20)
    // give TRUE then FALSE, but with a key-down in between the second gives TRUE as well. Without
    // this test a resting mouse that still reports moves would keep idle passes running.
    if (lastMessage == WM_MOUSEMOVE && msg->pt.x == lastPoint.x && msg->pt.y == lastPoint.y) return FALSE;
    lastPoint = msg->pt;
    lastMessage = msg->message;
    return TRUE;
  }
  lastMessage = msg->message;
  return msg->message != WM_PAINT && msg->message != WM_SYSTIMER;
}

BOOL CWinThread::PumpMessage() {
  PumpPendingMessages();
  return TRUE;
}

// ---- command line ------------------------------------------------------------------------------

void CCommandLineInfo::ParseParam(LPCWSTR param, BOOL flag, BOOL) {
  if (flag) {
    // Switches are matched without regard to case, and unknown ones are ignored.
    const QString name = ToQString(param).toLower();
    if (name == QLatin1String("embedding")) {
      m_bRunEmbedded = TRUE;
      m_bShowSplash = FALSE;
    } else if (name == QLatin1String("automation")) {
      m_bRunAutomated = TRUE;
      m_bShowSplash = FALSE;
    } else if (name == QLatin1String("regserver") || name == QLatin1String("register")) {
      m_nShellCommand = AppRegister;
    } else if (name == QLatin1String("unregserver") || name == QLatin1String("unregister")) {
      m_nShellCommand = AppUnregister;
    }
    return;
  }
  // Only the first plain argument becomes the file name; later ones are dropped.
  if (m_strFileName.IsEmpty()) {
    m_strFileName = param;
    // A command chosen by an earlier switch is kept: "/register a.txt" stays AppRegister, with
    // a.txt as the file name.
    if (m_nShellCommand == FileNew) m_nShellCommand = FileOpen;
  }
}

// ---- recent files ------------------------------------------------------------------------------

CRecentFileList::CRecentFileList(UINT, LPCWSTR section, LPCWSTR entryFormat, int size, int maxDisplayLength)
    : m_section(section),
      m_entryFormat(entryFormat),
      m_maxDisplayLength(maxDisplayLength),
      m_names((size_t)size) {}

// Puts a path at the front. The number of slots never changes; unused ones hold empty strings.
void CRecentFileList::Add(LPCWSTR pathName) {
  if (!pathName || !*pathName || m_names.empty()) return;
  QString path = ToQString(pathName);
  // The slashes are turned just for this test; an absolute path is stored as it was given, while a
  // relative one is completed from the current directory.
  QFileInfo info(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
  if (info.isRelative()) path = info.absoluteFilePath();
  const CString name = FromQString(path);
  // Finds the slot to overwrite, then shifts those before it down. With A B C D, adding C stops at
  // 2 and gives C A B D. Adding E finds no match, stops at the last slot, 3, and gives E A B C,
  // dropping D.
  size_t i = 0;
  for (; i + 1 < m_names.size(); ++i)
    // File names differ by case here: only the same path moves up.
    if (m_names[i].Compare(name) == 0) break;
  for (; i > 0; --i) m_names[i] = m_names[i - 1];
  m_names[0] = name;
}

void CRecentFileList::Remove(int index) {
  if (index < 0 || index >= GetSize()) return;
  // Later names move up and the last slot is emptied, so GetSize() stays the same.
  for (size_t i = (size_t)index; i + 1 < m_names.size(); ++i) m_names[i] = m_names[i + 1];
  m_names.back().Empty();
}

void CRecentFileList::ReadList(const CWinAppProfile& profile) {
  for (size_t i = 0; i < m_names.size(); ++i) {
    CString entry;
    // Entries are numbered from 1, so slot 0 is read from "File1" with the format the application
    // uses. An absent entry leaves its slot empty.
    entry.Format(m_entryFormat.GetString(), (int)i + 1);
    m_names[i] = profile.GetProfileString(m_section, entry, u"");
  }
}

void CRecentFileList::WriteList(CWinAppProfile& profile) const {
  profile.WriteProfileString(m_section, nullptr, nullptr);
  for (size_t i = 0; i < m_names.size(); ++i) {
    // Empty slots are not written, but the others keep their numbers: with slot 1 empty, File1 and
    // File3 are written and File2 is not.
    if (m_names[i].IsEmpty()) continue;
    CString entry;
    entry.Format(m_entryFormat.GetString(), (int)i + 1);
    profile.WriteProfileString(m_section, entry, m_names[i]);
  }
}

// ---- CWinApp -----------------------------------------------------------------------------------

struct CWinApp::QtState {
  // QApplication keeps a reference to argc and uses argv for its whole life, so both live here and
  // not in CreateQtApp's locals.
  int argc = 0;
  std::vector<std::string> args;
  // Points into the strings of args, which must not change while the application exists.
  std::vector<char*> argv;
  QPointer<QApplication> app;
};

CWinApp::CWinApp(LPCWSTR appName) : m_qt(std::make_unique<QtState>()) {
  if (appName) m_strAppName = appName;
  g_app = this;
  // Replaces whatever the base constructor left in place, so the application object is the current
  // thread object even if another was made before it.
  t_thread = this;
}

CWinApp::~CWinApp() {
  // Done first, while AfxGetApp() and AfxGetThread() still answer this object, because destroying
  // the Qt application can call back into code that asks for them.
  DeleteQtApp();
  if (g_app == this) g_app = nullptr;
}

void CWinApp::SetCommandLine(int argc, char** argv) {
  m_args.clear();
  for (int i = 0; i < argc; ++i) m_args.push_back(FromQString(QString::fromLocal8Bit(argv[i])));
}

void CWinApp::SetCommandLine(const std::vector<CString>& args) { m_args = args; }

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  // Starts at 1 because argument 0 is the program.
  for (size_t i = 1; i < m_args.size(); ++i) {
    const CString& arg = m_args[i];
    const bool last = i + 1 == m_args.size();
    // A slash starts a switch, except for an absolute path (it has a second slash).
    const bool flag = !arg.IsEmpty() && (arg[0] == u'-' || (arg[0] == u'/' && arg.Find(u'/', 1) < 0));
    // "/register" arrives as the switch "register", while "/home/a.txt" has a second slash and
    // arrives whole as a file name. Just one leading mark is removed, so "--x" arrives as "-x".
    if (flag)
      info.ParseParam(arg.Mid(1), TRUE, last);
    else
      info.ParseParam(arg, FALSE, last);
  }
}

void CWinApp::LoadStdProfileSettings(UINT maxMruCount) {
  // With size 0 no list is made, and adding to or saving the recent files then does nothing.
  if (maxMruCount == 0) return;
  m_pRecentFileList = std::make_unique<CRecentFileList>(0, u"Recent File List", u"File%d", (int)maxMruCount);
  m_pRecentFileList->ReadList(*this);
}

void CWinApp::SaveStdProfileSettings() {
  if (m_pRecentFileList) m_pRecentFileList->WriteList(*this);
}

void CWinApp::AddToRecentFileList(LPCWSTR pathName) {
  if (m_pRecentFileList) m_pRecentFileList->Add(pathName);
}

CWnd* CWinApp::OpenDocumentFile(LPCWSTR) { return nullptr; }

int CWinApp::Run() { return CWinThread::Run(); }

// Saves the recent files after the loop has ended; an override that does not call this loses the
// session's changes to the list.
int CWinApp::ExitInstance() {
  SaveStdProfileSettings();
  return 0;
}

BOOL CWinApp::OnIdle(LONG count) { return CWinThread::OnIdle(count); }

QApplication* CWinApp::GetQtApp() const { return m_qt->app; }

QApplication* CWinApp::CreateQtApp() {
  if (m_qt->app) return m_qt->app;
  // An application made elsewhere is returned but not stored, so DeleteQtApp leaves it alone and
  // GetQtApp stays null.
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  m_qt->args.clear();
  for (const CString& arg : m_args) m_qt->args.push_back(ToQString(arg).toLocal8Bit().toStdString());
  // Qt requires at least one argument, so a name is supplied when SetCommandLine was not called.
  if (m_qt->args.empty()) m_qt->args.push_back("bundrix4");
  m_qt->argv.clear();
  // Runs after args is complete, since adding a string could move the others and leave these
  // pointers dangling.
  for (std::string& arg : m_qt->args) m_qt->argv.push_back(arg.data());
  // The closing null that an argument vector ends with; argc is taken from args and does not count
  // it.
  m_qt->argv.push_back(nullptr);
  m_qt->argc = (int)m_qt->args.size();
  m_qt->app = new QMfcApp(m_qt->argc, m_qt->argv.data());
  ApplySystemFonts();
  GetBridge();
  return m_qt->app;
}

// Deletes just an application made by CreateQtApp. The bridge goes with it as its child, together
// with the timers that have no window. Calling it again does nothing.
void CWinApp::DeleteQtApp() {
  if (m_qt && m_qt->app) {
    delete m_qt->app.data();
    m_qt->app = nullptr;
  }
}

CWinApp* AfxGetApp() { return g_app; }
CWinThread* AfxGetThread() { return t_thread; }
CWnd* AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}
HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : nullptr; }
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }
LPCWSTR AfxGetAppName() { return g_app ? g_app->m_strAppName.GetString() : u""; }
BOOL AfxOleInit() { return TRUE; }
void AfxEnableControlContainer() {}
