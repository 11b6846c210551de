// Threads and the application object; the application's message loop is Qt's.
//
// Every input event, posted message and timer passes the thread's message filter
// (CWinThread::PreTranslateMessage) before it is dispatched, and idle processing
// (CWinThread::OnIdle) runs whenever Qt's event loop runs out of work after a message that
// counts for idle (see IsIdleMessage).
#pragma once

#include <memory>
#include <vector>

#include "afx/wnd.h"
#include "registry/profile.h"

class QApplication;

class CWinThread : public CCmdTarget {
 public:
  CWinThread();
  ~CWinThread() override;

  CWnd* m_pMainWnd = nullptr;
  DWORD m_nThreadID = 0;

  virtual BOOL InitInstance();
  virtual int Run();
  virtual int ExitInstance();
  // TRUE: the message was consumed. The default walks the window tree from the message's
  // window up to its top-level window, offering it to each window's PreTranslateMessage.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // TRUE asks for another pass. Pass 0 updates the command state of the main window's
  // bars and frames (WM_IDLEUPDATECMDUI).
  virtual BOOL OnIdle(LONG count);
  // FALSE for messages after which no idle pass is due (paint, the caret blink, a mouse move
  // that did not move).
  virtual BOOL IsIdleMessage(MSG* msg);
  // Processes every pending event once; never reports a quit.
  virtual BOOL PumpMessage();
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }
};

class CCommandLineInfo {
 public:
  enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
  virtual ~CCommandLineInfo() = default;
  // Called once per argument; a switch arrives without its leading "/" or "-" and flag TRUE.
  virtual void ParseParam(LPCWSTR param, BOOL flag, BOOL last);

  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  int m_nShellCommand = FileNew;
  CString m_strFileName;
};

class CRecentFileList {
 public:
  CRecentFileList(UINT start, LPCWSTR section, LPCWSTR entryFormat, int size, int maxDisplayLength = 30);
  virtual ~CRecentFileList() = default;
  virtual void Add(LPCWSTR pathName);
  void Remove(int index);
  int GetSize() const { return (int)m_names.size(); }
  const CString& operator[](int index) const { return m_names[index]; }
  CString& operator[](int index) { return m_names[index]; }
  void ReadList(const CWinAppProfile& profile);
  void WriteList(CWinAppProfile& profile) const;

  CString m_section;
  CString m_entryFormat;
  int m_maxDisplayLength;

 protected:
  std::vector<CString> m_names;
};

class CWinApp : public CWinThread, public CWinAppProfile {
 public:
  // The one application object of the process; its name is the profile name and Qt's
  // application name until set otherwise.
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  CString m_strAppName;
  HINSTANCE m_hInstance = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  std::unique_ptr<CRecentFileList> m_pRecentFileList;

  // The program's arguments, as the process got them (argument 0 is the program).
  void SetCommandLine(int argc, char** argv);
  void SetCommandLine(const std::vector<CString>& args);
  const std::vector<CString>& GetArguments() const { return m_args; }
  // Every argument after the program's name, in order.
  void ParseCommandLine(CCommandLineInfo& info);

  // Reads the recent-file list when the size is not 0.
  void LoadStdProfileSettings(UINT maxMruCount = 4);
  void SaveStdProfileSettings();
  virtual void AddToRecentFileList(LPCWSTR pathName);
  virtual CWnd* OpenDocumentFile(LPCWSTR fileName);

  int Run() override;
  int ExitInstance() override;
  BOOL OnIdle(LONG count) override;

  // The Qt application made for this one (null when the process brought its own).
  QApplication* GetQtApp() const;
  // Made on the first call; the process's argument vector is handed over.
  QApplication* CreateQtApp();
  void DeleteQtApp();

 protected:
  std::vector<CString> m_args;

 private:
  struct QtState;
  std::unique_ptr<QtState> m_qt;
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
LPCWSTR AfxGetAppName();
BOOL AfxOleInit();
void AfxEnableControlContainer();

namespace afx {

// Runs one message through the thread's queue handling: idle bookkeeping, the message filter,
// then dispatch. Posted messages, timers and input take this road.
void DispatchQueuedMessage(MSG& msg);
// Runs Qt's event loop until PostQuitMessage; answers its exit code.
int RunMessageLoop();
// Processes pending events until the queue is empty, as a modal loop's pump does.
void PumpPendingMessages();
// True while a Qt event is being delivered that our own message translation made.
bool IsTranslatingMessage();

}  // namespace afx
