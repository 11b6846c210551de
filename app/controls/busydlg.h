// Busy periods of long operations on the user-interface thread. While a scope lives the main
// frame is busy; after the scope's delay a small window shows its message. Scopes nest: the
// innermost one with a message decides what is shown.
#pragma once

#include <functional>
#include <vector>

#include "afx/dialog.h"

#define WM_BUSY_SHOW 0x7FFF
#define WM_BUSY_CANCELLED 0x7FFD
#define IDD_BUSY 692
#define IDC_BUSY_MESSAGE 3515
#define IDS_COMPACTING_FILE 899
#define IDS_SAVING_FILE 900

struct BusyEntry {
  // Empty once the entry's scope has ended.
  CString message;
  int cancellable = 0;
  int cancelled = 0;
  int threaded = 0;
};

class CBusyDlg : public CDialog {
 public:
  CBusyDlg() : CDialog(IDD_BUSY) {}
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The delay of the pending appearance, 0 when none is pending.
  UINT PendingDelay() const { return m_pendingDelay; }
  int m_fullWidth = 0;
  int m_fullHeight = 0;
  int m_cancelTop = 0;
  int m_cancelled = 0;

 protected:
  DECLARE_MESSAGE_MAP()
  LRESULT OnBusyShow(WPARAM delay, LPARAM entry);
  LRESULT OnBusyCancelled(WPARAM, LPARAM);
  void OnTimer(UINT_PTR id) override;

 private:
  UINT m_pendingDelay = 0;
};

class CBusyScope {
 public:
  // A null or empty message shows nothing of its own; the delay is in seconds.
  CBusyScope(LPCWSTR message, int delaySeconds, bool threaded, bool cancellable);
  // A string resource as the message.
  CBusyScope(UINT messageId, int delaySeconds, bool threaded, bool cancellable);
  ~CBusyScope();
  CBusyScope(const CBusyScope&) = delete;
  CBusyScope& operator=(const CBusyScope&) = delete;

 private:
  void Start(const CString* message, int delaySeconds, bool threaded, bool cancellable);
  // 1-based index of this scope's entry, 0 when it pushed none.
  size_t m_index = 0;
};

// The busy dialog's window of either kind, made when needed; null when it cannot be made.
HWND GetBusyWindow(bool threaded);
CBusyDlg* GetBusyDialog(bool threaded);
// The main frame's busy state (menus and mode frames disabled); called with true when a scope
// starts and with false when the last one ends.
void SetBusyFrameHandler(std::function<void(bool)> handler);
bool IsBusy();
const std::vector<BusyEntry>& GetBusyStack();
bool IsBusyThreadRunning();

struct BusyTiming {
  int due;
  DWORD dueTick;
};
BusyTiming GetBusyTiming();
// The millisecond tick the delays are measured with (the system's by default).
void SetBusyTickSource(DWORD (*tick)());
// a is earlier than b on a tick count that wraps.
bool TickEarlier(DWORD a, DWORD b);
