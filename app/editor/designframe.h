// The template designer's mode frame: its tool bars and numeric tools bar, the design view as its
// client, and the commands on design files (new, open, save, save as, close and compact), the
// properties and options dialogs and the version and orientation commands. It asks before unsaved
// work on a template is lost, also when the program is about to end.
#pragma once

#include <memory>

#include "afx/gdi.h"
#include "afx/rebar.h"
#include "controls/alphatoolbar.h"
#include "controls/childframe.h"
#include "editor/designtoolsdlg.h"
#include "editor/designuser.h"

class CDesign;
class CDesignImageView;
class CDesignTemplate;
class CTheDocument;

// The window's text becomes its base title, and " - " and the suffix after it when there is one.
void SetFrameTitleSuffix(CWnd* window, const CString& suffix);

// Rewrites a design file through a copy named path + ".cmp" that replaces it in one rename. On
// any failure the original stays as it was, the copy is gone and a CMyException is thrown.
void CompactDesignFile(const CString& path);

class CDesignFrame : public CChildFrame, public CDesignUser {
 public:
  // The application's source carries the exit question; either pointer may be null.
  CDesignFrame(CTheDocument* document, EventSource* application);
  ~CDesignFrame() override;

  UINT GetMenuId() override;
  void OnFrameShown() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  void RecalcLayout() override;

  // One new shared proxy for the design (none for null), given to the frame, the numeric tools
  // bar and the view, in this order.
  void SetDesign(std::unique_ptr<CDesign> design);
  // True unless a modified template's save question was cancelled or its save failed.
  bool QuerySave();
  void OnEvent(EventSource* source, const Event& event) override;

  // The edited design when it is a template; null otherwise.
  CDesignTemplate* GetTemplate() const;
  CDesignImageView* GetView() const { return m_view; }
  CDesignToolsDlg& GetToolsBar() { return m_toolsDlg; }
  CReBar& GetReBar() { return m_reBar; }
  CAlphaToolBar& GetMainBar() { return m_mainBar; }
  CAlphaToolBar& GetComponentsBar() { return m_componentsBar; }
  CAlphaToolBar& GetToolsToolBar() { return m_toolsBar; }
  CAlphaToolBar& GetLayoutBar() { return m_layoutBar; }

 protected:
  // The view the frame makes its client; a test may give a view of its own class.
  virtual CDesignImageView* NewView();

  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;

  void OnFileNew();
  void OnFileOpen();
  void OnFileSave();
  void OnFileSaveAs();
  void OnCloseCompact();
  void OnProperties();
  void OnDesignerOptions();
  void OnOrientationVersions();
  void OnSameVersion();
  void OnHorizontal();
  void OnVertical();
  void OnShowPrintable();
  void OnShowPreview();
  void OnShowCustomer();
  void OnMakePreview();
  void OnDropPreview();
  void OnTogglePreview();
  void OnMakeCustomer();
  void OnDropCustomer();
  void OnToggleCustomer();
  void OnUpdateAlways(CCmdUI* cmdUI);
  void OnUpdateOpenTemplate(CCmdUI* cmdUI);
  void OnUpdateCloseCompact(CCmdUI* cmdUI);
  void OnUpdateTemplate(CCmdUI* cmdUI);
  void OnUpdateOrientationVersions(CCmdUI* cmdUI);
  void OnUpdateSameVersion(CCmdUI* cmdUI);
  void OnUpdateHorizontal(CCmdUI* cmdUI);
  void OnUpdateVertical(CCmdUI* cmdUI);
  void OnUpdateShowPrintable(CCmdUI* cmdUI);
  void OnUpdateShowPreview(CCmdUI* cmdUI);
  void OnUpdateShowCustomer(CCmdUI* cmdUI);
  void OnUpdateMakePreview(CCmdUI* cmdUI);
  void OnUpdateDropPreview(CCmdUI* cmdUI);
  void OnUpdateTogglePreview(CCmdUI* cmdUI);
  void OnUpdateMakeCustomer(CCmdUI* cmdUI);
  void OnUpdateDropCustomer(CCmdUI* cmdUI);
  void OnUpdateToggleCustomer(CCmdUI* cmdUI);
  DECLARE_MESSAGE_MAP()

 private:
  CWnd* MainWindow();
  // The state of a version or orientation command; disabled also means unchecked.
  static void SetState(CCmdUI* cmdUI, bool enabled, bool checked);
  bool OrientationSettable() const;

  CTheDocument* m_document;
  EventSource* m_application;
  std::unique_ptr<CDesignImageView> m_ownedView;
  CDesignImageView* m_view = nullptr;
  CReBar m_reBar;
  CAlphaToolBar m_mainBar;
  CAlphaToolBar m_componentsBar;
  CAlphaToolBar m_layoutBar;
  CAlphaToolBar m_toolsBar;
  CDesignToolsDlg m_toolsDlg;
};
