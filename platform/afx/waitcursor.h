// The wait cursor over the whole application while a long operation runs on the user-interface
// thread. Scopes nest; each restores what was shown before it.
#pragma once

class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

  // Shows the wait cursor again after something (a message box) replaced it.
  void Restore();

 private:
  bool m_shown = false;
};
