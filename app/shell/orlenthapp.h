// The application object: starts the program, runs Qt's event loop with the windows inside
// it, filters every message before dispatch (barcode scans, the mouse wheel), drives idle
// processing and keeps the settings. Its event source is the program-wide one.
#pragma once

#include <functional>

#include "afx/winapp.h"
#include "controls/recentfilelist.h"
#include "core/eventbus.h"

class CTheDocument;

// Fired on idle; a sink sets the flag to ask for more idle time.
class IdleTimeEvent : public Event {
 public:
  mutable bool m_moreIdle = false;
};

// One per command-line switch, in command-line order, without the leading "/" or "-".
class CmdLineParamEvent : public Event {
 public:
  explicit CmdLineParamEvent(const CString& param) : m_param(param) {}
  CString m_param;
};

class COrlenthApp : public CWinApp, public EventSource {
 public:
  COrlenthApp();
  ~COrlenthApp() override;

  BOOL InitInstance() override;
  // Qt's event loop, then the exit sequence; the loop's code, or the exit code when that is 0.
  int Run() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL PumpMessage() override;
  BOOL OnIdle(LONG count) override;
  int ExitInstance() override;
  CWnd* OpenDocumentFile(LPCWSTR fileName) override;

  // True when no sink vetoed the exit.
  bool QueryExit();
  // Every component's profile loader and saver, in one fixed order.
  void LoadAllSettings();
  void SaveAllSettings();

  // Components of other parts keep their settings through these slots; the order of the
  // slots is the order of loading and saving.
  enum class SettingsSlot {
    WindowPlacement,
    Options,
    ColorManagement,
    PrintSettings,
    IndexLine,
    FolderLists,
    Designs,
    NewDesignDialog,
    DesignSets,  // loading starts the folder watchers and rescans; saving releases them
    PrintRun,
    ColorLookupTables,  // saved only
    Count
  };
  static void RegisterSettings(SettingsSlot slot, std::function<void()> load, std::function<void()> save);
  // Whether the slot loads or saves anything: built in here, or registered by its component.
  static bool IsSettingsSlotFilled(SettingsSlot slot);

  // The back end the document was created with: 1 job database, 2 job file, 0 none yet.
  int DocumentBackEnd() const { return m_documentBackEnd; }
  CTheDocument* GetDocument() const { return m_pDocument; }

 protected:
  // Start-up steps that belong to other parts of the program; each answers FALSE to end start-up.
  virtual BOOL CreateDocument(int backEnd);
  virtual void RegisterWindowClasses();
  virtual BOOL CreateMainFrame();
  virtual BOOL ConnectJobDatabase();
  // Opens the job named on the command line and answers its title.
  virtual BOOL OpenJob(const CString& name, CString& title);
  // The show command of the saved window placement, 0 when none is saved.
  virtual UINT SavedPlacementShowCommand();
  virtual void ShowSplash();
  virtual void FinishSplash();
  // The splash's message filter; true consumes the message.
  virtual bool SplashFilter(MSG* msg);
  virtual void ReleasePrintPageCache();
  virtual void DeleteDocument();

  UINT_PTR m_idleTimer = 0;
  int m_documentBackEnd = 0;
  CTheDocument* m_pDocument = nullptr;
};

COrlenthApp* GetTheApp();
HINSTANCE GetAppInstance();
LPCWSTR GetDialogFontName();
