// The print run mode of the main window: the folders tree on the left, the run's subjects
// above the preview on the right, and the tool bar. Opens the output order and subject sort
// dialogs of the mode's Edit menu.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "afx/rebar.h"
#include "controls/alphatoolbar.h"
#include "controls/childframe.h"
#include "core/eventbus.h"
#include "shell/bundrixtools.h"
#include "shell/mysplitterwnd.h"

class CBundrix;
class CBundrixFoldersView;
class CBundrixPreviewView;
class CBundrixQueueView;

#define IDR_BUNDRIX_FRAME 112
#define IDR_BUNDRIX_TOOLBAR 111
#define IDS_BUNDRIX_TITLE 101
#define ID_BUNDRIX_OUTPUT_ORDER 35243
#define ID_BUNDRIX_SUBJECT_SORT 35244

class CBundrixFrame : public CChildFrame, public EventSink {
 public:
  // What the frame shows of the open job besides the run.
  struct JobInfo {
    std::function<CString()> title;
    std::function<std::vector<CString>()> subjectFields;
    std::function<std::vector<CString>()> folderFields;
  };

  CBundrixFrame(CBundrix& run, JobInfo job);
  ~CBundrixFrame() override;

  UINT GetMenuId() override { return IDR_BUNDRIX_FRAME; }
  // "Bundrix", and " - " with the job's title when a job is open.
  CString GetMainTitle() const;

  CMySplitterWnd& GetOuterSplitter() { return m_outer; }
  CMySplitterWnd& GetRightSplitter() { return m_right; }
  CBundrixFoldersView* GetFoldersView() const { return m_folders; }
  CBundrixQueueView* GetQueueView() const { return m_queue; }
  CBundrixPreviewView* GetPreview() const { return m_preview; }
  CAlphaToolBar& GetToolBar() { return m_toolBar; }
  CReBar& GetReBar() { return m_reBar; }
  CBundrixToolsDlg& GetTools() { return m_tools; }

  // The job's opening and closing change the main window's title while the mode shows.
  void OnEvent(EventSource* source, const Event& event) override;

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  void RecalcLayout() override;

  static constexpr const char16_t* kBarsSection = u"Main Frame\\Bars\\";
  static constexpr const char16_t* kOuterSection = u"Main Frame\\Split 1\\";
  static constexpr const char16_t* kRightSection = u"Main Frame\\Split 2\\";

 protected:
  DECLARE_MESSAGE_MAP()
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;
  void OnFrameShown() override;

  void OnOutputOrder();
  void OnSubjectSort();
  void OnUpdateAlways(CCmdUI* cmdUI);

 private:
  bool CreatePanes();

  CBundrix& m_run;
  JobInfo m_job;
  CMySplitterWnd m_outer;
  CMySplitterWnd m_right;
  CReBar m_reBar;
  CAlphaToolBar m_toolBar;
  CBundrixToolsDlg m_tools;
  // The panes go with their windows' owner, the frame.
  CBundrixFoldersView* m_folders = nullptr;
  CBundrixQueueView* m_queue = nullptr;
  CBundrixPreviewView* m_preview = nullptr;
  std::vector<std::unique_ptr<CWnd>> m_panes;
};
