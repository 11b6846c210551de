/*
 * Shows a "please wait" window for as long as CBusyScope objects live, with nested scopes kept as
 * a stack of entries whose top one is displayed. A scope's constructor pushes an entry and sends
 * it to one of two windows, the modeless one or the one held by the busy thread, and hides the
 * other. Its destructor marks the entry finished and shows what is left on top, or tears both
 * windows down. The scopes share one state, including the tick at which the window is due, so a
 * nested scope can bring the display forward but not put it off. The windows are driven by
 * messages and report a pressed Cancel button the same way.
 */
#include "controls/busydlg.h"

#include <QWidget>

#include "afx/afxwin.h"
#include "win32/resources.h"
#include "win32/sync.h"
#include "win32/threads.h"
#include "win32/wintime.h"

namespace {

const DialogTemplate kBusyTemplate{
    IDD_BUSY,
    WS_POPUP | WS_BORDER | DS_SETFONT,
    0,
    0,
    186,
    51,
    nullptr,
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 67, 30, 50, 14},
        {u"STATIC", u"", IDC_BUSY_MESSAGE, WS_CHILD | WS_VISIBLE | SS_CENTER, 7, 7, 172, 16},
    }};
const DialogTemplateRegistrar g_templates({&kBusyTemplate});
const ResourceTableRegistrar g_strings({{IDS_COMPACTING_FILE, u"Compacting file ... please wait."},
                                        {IDS_SAVING_FILE, u"Saving file ... please wait."}});

// The dialog of the busy thread. Windows live on the user-interface thread here, so the thread
// owns the dialog's lifetime and its stop and join, while the dialog itself runs on that thread.
class CBusyThread {
 public:
  ~CBusyThread() {
    m_dialog.DestroyWindow();
    // Start can stop half-way, so each handle is closed only if it was made.
    if (m_thread) CloseHandle(m_thread);
    if (m_ready) CloseHandle(m_ready);
    if (m_quit) CloseHandle(m_quit);
  }

  bool Start() {
    if (!m_dialog.Create(IDD_BUSY, nullptr)) return false;
    // Both events are manual-reset. Once set, m_ready stays set, so WaitReady can be called again
    // for a thread that has long been running.
    m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Created last, because Main uses both events as soon as it runs.
    m_thread = CreateThread(nullptr, 0, &CBusyThread::Main, this, 0, nullptr);
    return m_thread != nullptr;
  }

  // Waits until the thread is up or gone.
  bool WaitReady() {
    HANDLE handles[2] = {m_thread, m_ready};
    // When both handles are signalled the wait reports the lower index. With the thread placed
    // first, one that has ended counts as gone even though its ready event is still set.
    return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
  }

  // A wait of zero only asks: a time-out means the thread has not ended.
  bool Running() const { return m_thread && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT; }

  void StopAndJoin() {
    if (Running()) SetEvent(m_quit);
    WaitForSingleObject(m_thread, INFINITE);
    m_dialog.DestroyWindow();
  }

  CBusyDlg m_dialog;

 private:
  static DWORD WINAPI Main(LPVOID self) {
    auto* thread = static_cast<CBusyThread*>(self);
    SetEvent(thread->m_ready);
    // The thread does no work of its own; it sleeps until StopAndJoin sets the event.
    WaitForSingleObject(thread->m_quit, INFINITE);
    return 0;
  }

  HANDLE m_thread = nullptr;
  HANDLE m_ready = nullptr;
  HANDLE m_quit = nullptr;
};

struct BusyState {
  std::vector<BusyEntry> stack;
  BusyTiming timing{0, 0};
  // Counts all living scopes, including those without an entry on the stack, so it can be larger
  // than the stack.
  int nesting = 0;
  CBusyDlg modeless;
  CBusyThread* thread = nullptr;
  std::function<void(bool)> frameHandler;
  DWORD (*tick)() = &GetTickCount;
};

BusyState& State() {
  // Never deleted, so the state can still be used while other globals are destroyed at program
  // exit.
  static BusyState* state = new BusyState;
  return *state;
}

DWORD Now() { return State().tick(); }

HWND ShowingWindow(bool threaded) {
  BusyState& s = State();
  // Looks only at windows that exist and may return null, while GetBusyWindow creates what it
  // needs.
  if (threaded && s.thread) return s.thread->m_dialog.m_hWnd;
  return s.modeless.m_hWnd;
}

// Hides the window of the kind that does not show the top entry.
void HideOther(bool threaded) {
  BusyState& s = State();
  HWND other = threaded ? s.modeless.m_hWnd : (s.thread ? s.thread->m_dialog.m_hWnd : nullptr);
  if (other) SendMessage(other, WM_BUSY_SHOW, 0, 0);
}

// Combines a nested scope's delay with the time already set, and the earlier one wins. With the
// window due at tick 5000 and now at 3000, 3 seconds keeps 5000 and returns 2000, while 1 second
// moves it to 4000 and returns 1000. A delay of 0 or a due time already passed returns 0, and from
// then on the window counts as due.
UINT MergedDelay(int seconds) {
  BusyTiming& t = State().timing;
  if (t.due) return 0;
  const DWORD now = Now();
  if (seconds != 0 && TickEarlier(now, t.dueTick)) {
    const DWORD m = (DWORD)seconds * 1000u;
    if (TickEarlier(t.dueTick, now + m)) return t.dueTick - now;
    t.dueTick = now + m;
    return m;
  }
  t.due = 1;
  return 0;
}

void SetFrameBusy(bool busy) {
  // The handler is optional; without one the frame is simply not told.
  if (State().frameHandler) State().frameHandler(busy);
}

void UpdateMainWindow() {
  if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) main->UpdateWindow();
}

}  // namespace

bool TickEarlier(DWORD a, DWORD b) {
  if (a == b) return false;
  // The tick count wraps around, so the shorter way round decides which is earlier. 0xFFFFFFF0 is
  // earlier than 0x10, because the plain difference exceeds half the range.
  if (a < b) return b - a < 0x80000000u;
  return a - b >= 0x80000000u;
}

// Null brings back the system's tick count.
void SetBusyTickSource(DWORD (*tick)()) { State().tick = tick ? tick : &GetTickCount; }
BusyTiming GetBusyTiming() { return State().timing; }
void SetBusyFrameHandler(std::function<void(bool)> handler) { State().frameHandler = std::move(handler); }
bool IsBusy() { return State().nesting > 0; }
const std::vector<BusyEntry>& GetBusyStack() { return State().stack; }
bool IsBusyThreadRunning() { return State().thread && State().thread->Running(); }

CBusyDlg* GetBusyDialog(bool threaded) {
  BusyState& s = State();
  if (threaded) return s.thread ? &s.thread->m_dialog : nullptr;
  return &s.modeless;
}

HWND GetBusyWindow(bool threaded) {
  BusyState& s = State();
  if (!threaded) {
    // Made on first use, and made again after the last entry's end has destroyed it.
    if (!s.modeless.m_hWnd && !s.modeless.Create(IDD_BUSY, AfxGetMainWnd())) return nullptr;
    return s.modeless.m_hWnd;
  }
  if (!s.thread) {
    s.thread = new CBusyThread;
    if (!s.thread->Start()) {
      delete s.thread;
      s.thread = nullptr;
      return nullptr;
    }
  }
  // A thread that ended before or after reporting ready is discarded here, so the next call can
  // start a new one.
  if (!s.thread->WaitReady()) {
    delete s.thread;
    s.thread = nullptr;
    return nullptr;
  }
  return s.thread->m_dialog.m_hWnd;
}

// ---- CBusyScope ----------------------------------------------------------------------------------

CBusyScope::CBusyScope(LPCWSTR message, int delaySeconds, bool threaded, bool cancellable) {
  // A null or empty message makes a scope that has no text of its own but still counts as busy.
  if (message && *message) {
    const CString text(message);
    Start(&text, delaySeconds, threaded, cancellable);
  } else {
    Start(nullptr, delaySeconds, threaded, cancellable);
  }
}

CBusyScope::CBusyScope(UINT messageId, int delaySeconds, bool threaded, bool cancellable) {
  if (messageId) {
    // A missing string gives an empty text, shown empty and gone with the next ending scope.
    CString text;
    text.LoadString(messageId);
    Start(&text, delaySeconds, threaded, cancellable);
  } else {
    Start(nullptr, delaySeconds, threaded, cancellable);
  }
}

void CBusyScope::Start(const CString* message, int delaySeconds, bool threaded, bool cancellable) {
  BusyState& s = State();
  // Zero means that this scope has no entry on the stack; real positions count from one.
  m_index = 0;
  BusyEntry candidate;
  candidate.cancellable = message && cancellable ? 1 : 0;
  candidate.threaded = message && threaded ? 1 : 0;
  if (message) candidate.message = *message;
  int delay = delaySeconds;
  bool push = true;
  if (!s.stack.empty()) {
    BusyEntry& top = s.stack.back();
    if (HWND window = ShowingWindow(top.threaded)) {
      // The Cancel state lives in the window and is overwritten by the next show, so it is saved
      // in the old top entry first.
      if (!top.cancelled) top.cancelled = (int)SendMessage(window, WM_BUSY_CANCELLED, 0, 0);
      if (CWnd::FromHandle(window)->IsWindowVisible()) {
        // A window already on screen can't be delayed any more, so the new entry appears at once.
        s.timing.due = 1;
        delay = 0;
      }
    }
    if (!message) {
      // Over an entry of the threaded window, a scope without a message repeats that text in the
      // modeless window. Over a modeless entry nothing needs to change, so none is pushed.
      if (top.threaded)
        candidate.message = top.message;
      else
        push = false;
    }
  } else if (!message) {
    push = false;
  }
  if (push) {
    if (HWND window = GetBusyWindow(candidate.threaded)) {
      s.stack.push_back(candidate);
      m_index = s.stack.size();
      UINT ms;
      // The first entry sets the due time for the whole stack; later ones go through MergedDelay.
      if (s.stack.size() == 1) {
        ms = (UINT)delay * 1000u;
        s.timing.due = ms == 0 ? 1 : 0;
        s.timing.dueTick = Now() + ms;
      } else {
        ms = MergedDelay(delay);
      }
      // The pointer refers into the vector and holds only during the call, since a later push can
      // move the entries. The window reads the entry at once and doesn't keep it.
      SendMessage(window, WM_BUSY_SHOW, ms, (LPARAM)&s.stack.back());
    }
    HideOther(candidate.threaded);
  }
  SetFrameBusy(true);
  ++s.nesting;
  UpdateMainWindow();
}

CBusyScope::~CBusyScope() {
  BusyState& s = State();
  const size_t n = s.stack.size();
  if (m_index != 0 && m_index <= n) {
    // Scopes may end out of order, so an empty message marks an entry as finished, and finished
    // ones are removed only from the top. If the lower of two ends first, its entry waits until
    // the upper one ends, and then both go.
    s.stack[m_index - 1].message.Empty();
    while (!s.stack.empty() && s.stack.back().message.IsEmpty()) s.stack.pop_back();
    // Only the end of the topmost scope changes what is shown; a lower one ending leaves the
    // window as it is.
    if (m_index == n && !s.stack.empty()) {
      BusyEntry& top = s.stack.back();
      if (HWND window = GetBusyWindow(top.threaded)) {
        UINT delay = 0;
        // If the window is not due yet, the uncovered entry gets just the rest of the waiting
        // time, not a fresh delay.
        if (!s.timing.due) {
          const DWORD now = Now();
          if (TickEarlier(now, s.timing.dueTick))
            delay = s.timing.dueTick - now;
          else
            s.timing.due = 1;
        }
        SendMessage(window, WM_BUSY_SHOW, delay, (LPARAM)&top);
      }
      HideOther(top.threaded);
    }
    if (s.stack.empty()) {
      s.modeless.DestroyWindow();
      // The thread is joined before its object is deleted, because Main reads the events through
      // that object.
      if (s.thread) {
        s.thread->StopAndJoin();
        delete s.thread;
        s.thread = nullptr;
      }
    }
  }
  // The frame is told only when the outermost scope ends, so nested scopes don't make it flicker.
  if (--s.nesting == 0) SetFrameBusy(false);
  UpdateMainWindow();
}

// ---- CBusyDlg ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBusyDlg, CDialog)
ON_MESSAGE(WM_BUSY_SHOW, OnBusyShow)
ON_MESSAGE(WM_BUSY_CANCELLED, OnBusyCancelled)
ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CBusyDlg::OnInitDialog() {
  CRect client;
  GetClientRect(&client);
  // The full size is noted before OnBusyShow first shortens the window, and serves to restore it
  // for entries that can be cancelled.
  m_fullWidth = client.Width();
  m_fullHeight = client.Height();
  if (CWnd* cancel = GetDlgItem(IDCANCEL)) {
    CRect r;
    cancel->GetWindowRect(&r);
    ScreenToClient(&r);
    m_cancelTop = r.top;
  }
  m_cancelled = 0;
  QWidget* dialog = GetWidget();
  if (!GetParent()) dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  dialog->setCursor(Qt::WaitCursor);
  if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->GetWidget()->setCursor(Qt::BusyCursor);
  // FALSE tells the dialog manager not to set the focus to a control.
  return FALSE;
}

BOOL CBusyDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (wParam == IDCANCEL) {
    // Cancel doesn't close the window. It is noted for WM_BUSY_CANCELLED, and the button is
    // disabled to show that the press was taken.
    m_cancelled = 1;
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(FALSE);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CBusyDlg::OnBusyShow(WPARAM delay, LPARAM lParam) {
  auto* entry = (const BusyEntry*)lParam;
  CWnd* cancel = GetDlgItem(IDCANCEL);
  // No entry means hide. The timer is stopped as well, or a delayed show would bring the window
  // back.
  if (!entry) {
    SetDlgItemText(IDC_BUSY_MESSAGE, u"");
    if (cancel) cancel->EnableWindow(FALSE);
    KillTimer(1);
    m_pendingDelay = 0;
    m_cancelled = 0;
    ShowWindow(SW_HIDE);
    UpdateWindow();
    return 0;
  }
  SetDlgItemText(IDC_BUSY_MESSAGE, entry->message);
  if (cancel) cancel->EnableWindow(entry->cancellable && !entry->cancelled);
  // Takes over the entry's own flag, so an uncovered entry that was cancelled earlier is still
  // reported as cancelled.
  m_cancelled = entry->cancelled;
  // Without a parent the window stays on top of everything (set once it is made); the height
  // cuts the window just above the Cancel button when there is none to offer.
  SetWindowPos(nullptr, 0, 0, m_fullWidth, entry->cancellable ? m_fullHeight : m_cancelTop,
               SWP_NOMOVE | SWP_NOACTIVATE);
  GetWidget()->raise();
  CenterWindow();
  // The text and size are already set, so all that is left for the timer is to show the window.
  if (delay) {
    m_pendingDelay = (UINT)delay;
    SetTimer(1, (UINT)delay);
    return 0;
  }
  m_pendingDelay = 0;
  ShowWindow(SW_SHOWNA);
  UpdateWindow();
  return 0;
}

LRESULT CBusyDlg::OnBusyCancelled(WPARAM, LPARAM) { return m_cancelled; }

void CBusyDlg::OnTimer(UINT_PTR id) {
  // Stops the timer after one tick, as it would otherwise repeat.
  if (id) KillTimer(id);
  m_pendingDelay = 0;
  ShowWindow(SW_SHOWNA);
  UpdateWindow();
}
