// The main frame: the program's only top-level window. It hosts the two mode frames (print
// run and design editor) and shows one at a time; the menu bar and the accelerators follow
// the visible one. It keeps the window placement from run to run, carries the status bar and
// the program-wide commands, and takes part in the exit decision.
#pragma once

#include <memory>

#include "afx/frame.h"
#include "afx/statusbar.h"
#include "document/thedocumentuser.h"

class CBundrix;
class CBundrixSource;
class CChildFrame;
class CJobCommands;
class CPrintCommands;
class CQueueStatisticsPage;

// A queue page as the queue statistics count it: the job's own pack page; null when none can
// be made.
std::unique_ptr<CQueueStatisticsPage> MakeQueueStatisticsPage(CTheDocument& document, const CString& pageKey);

// The frame's part that follows the document and the program-wide events.
class CMainFrame_base : public CTheDocumentUser {
 public:
  explicit CMainFrame_base(CTheDocument* document);
  ~CMainFrame_base() override;

  // An exit is vetoed when the open job is modified and may not be closed.
  void OnEvent(EventSource* source, const Event& event) override;
  // Creates the window and its parts; FALSE ends start-up.
  virtual BOOL CreateParts() = 0;
  virtual void AfterStartup() {}
};

template <class TFrame>
class CMainFrame_Base : public TFrame, public CMainFrame_base {
 public:
  explicit CMainFrame_Base(CTheDocument* document);

 protected:
  HACCEL m_hModeAccel = nullptr;
  // The executable's folder with its trailing separator.
  CString m_programFolder;
  CString m_quickStartPath;
  bool m_quickStartExists = false;
  UINT_PTR m_designRescanTimer = 0;
};

class CMainFrame_Bundrix : public CMainFrame_Base<CFrameWnd> {
 public:
  explicit CMainFrame_Bundrix(CTheDocument* document = nullptr);
  ~CMainFrame_Bundrix() override;

  BOOL CreateParts() override;
  // Besides the exit decision: a scanned subject barcode selects that subject in the print run.
  void OnEvent(EventSource* source, const Event& event) override;
  // 1 print run, 2 design editor; any other value answers false.
  bool SetMode(int mode);
  int GetMode() const { return m_mode; }
  // Busy: the menu bar is greyed and the mode frames take no input; a call with the state it
  // has does nothing.
  void SetBusy(bool busy);
  bool IsBusy() const { return m_busy; }
  CChildFrame* GetActiveFrame() const { return m_activeFrame; }
  CChildFrame* GetModeFrame(int mode) const {
    return mode == 1 ? m_printRunFrame : mode == 2 ? m_designFrame : nullptr;
  }
  CStatusBar& GetStatusBar() { return m_statusBar; }
  // The job commands, which the application's open-document entry runs too.
  CJobCommands* GetJobCommands() const { return m_jobCommands.get(); }
  // The print run of the open job, shown by the print run mode; null without a document.
  CBundrix* GetBundrix() const { return m_bundrix.get(); }
  // A change in a design folder: the design sets are rescanned one quiet second after the last one.
  void RestartDesignRescanTimer();

  HACCEL GetDefaultAccelerator() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // A character that the focused window does not take becomes the document's queue key.
  BOOL PreTranslateMessage(MSG* msg) override;
  void RecalcLayout() override;

  // The mode's menu: the resource's menu with its first pop-up pruned by the job type, then
  // the "Mode" and "Help" pop-ups.
  static std::shared_ptr<CMenu> BuildModeMenu(UINT menuId, int jobType);
  // Deletes the commands that the job type does not offer; empties and doubled separators go.
  static void PruneByJobType(CMenu& popup, int jobType);

  // The placement record, kept in section "Window State".
  static void LoadWindowPlacement();
  static void SaveWindowPlacement();
  // The stored show command, or 0 when no placement is stored.
  static UINT SavedShowCommand();
  static void ResetWindowPlacement();

 protected:
  DECLARE_MESSAGE_MAP()
  // The mode frames; later subsystems bring the real ones.
  virtual CChildFrame* NewModeFrame(int mode);
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;
  void OnClose() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnTimer(UINT_PTR id) override;
  LRESULT OnInitMenu(WPARAM wParam, LPARAM lParam);
  // Puts the recent-file list into the File menu at its place holder.
  LRESULT OnInitMenuPopup(WPARAM wParam, LPARAM lParam);
  void OnOpenRecentFile(UINT id);
  void OnUpdateRecentFile(CCmdUI* cmdUI);
  LRESULT OnRescanDesigns(WPARAM wParam, LPARAM lParam);

  void OnOptions();
  void OnColorManagement();
  void OnModeBundrix();
  void OnModeDesigner();
  void OnQuickStart();
  void OnAbout();
  void OnAppExit();
  void OnNotes();
  void OnLookupSubject();
  // Commands 35401, 32835, 32880 and 32881: the document's image look-up and preview sizes.
  void OnLookupImage();
  void OnImagePreviews();
  void OnIndividualImagePreviews();
  void OnGroupImagePreviews();
  void OnUpdateLookupImage(CCmdUI* cmdUI);
  void OnUpdateImagePreviews(CCmdUI* cmdUI);
  // Command 33116: the queue statistics of the open job, modal.
  void OnViewQueueStatistics();
  void OnUpdateViewQueueStatistics(CCmdUI* cmdUI);
  // Commands 32825 and 32808: the job's properties and its aspect ratios, image trims and head
  // guides, each in its back end's dialog.
  void OnJobProperties();
  void OnImageGuides();
  // The index line's settings, which the print output reads.
  void OnIndexLineSetup();
  void OnUpdateLookupSubject(CCmdUI* cmdUI);
  void OnUpdateOptions(CCmdUI* cmdUI);
  void OnUpdateColorManagement(CCmdUI* cmdUI);
  void OnUpdateModeBundrix(CCmdUI* cmdUI);
  void OnUpdateModeDesigner(CCmdUI* cmdUI);
  void OnUpdateAppExit(CCmdUI* cmdUI);
  void OnTemplateReport();
  void OnUpdateTemplateReport(CCmdUI* cmdUI);

 private:
  void ApplyMenu(UINT menuId);

  int m_mode = 0;
  bool m_busy = false;
  CStatusBar m_statusBar;
  CChildFrame* m_printRunFrame = nullptr;
  CChildFrame* m_designFrame = nullptr;
  CChildFrame* m_activeFrame = nullptr;
  std::unique_ptr<CJobCommands> m_jobCommands;
  std::unique_ptr<CBundrixSource> m_bundrixSource;
  std::unique_ptr<CBundrix> m_bundrix;
  std::unique_ptr<CPrintCommands> m_printCommands;
  UINT m_msgBitmap = 0;
  UINT m_msgBitmapNo = 0;
};

// The designs code rescans its sets on the frame's request (after its rescan timer fired).
extern void (*g_rescanDesignSets)();
