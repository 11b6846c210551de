// The left pane of the print run: the job's folders as a tree with tick boxes. The ticks and
// the run's folder selection live in CBundrixFolderTicks; this window shows them and turns
// clicks into toggles (on the tick box) and branch selections (on the label).
#pragma once

#include <map>

#include "afx/imagelist.h"
#include "afx/treectrl.h"
#include "core/eventbus.h"
#include "shell/bundrixfolders.h"

#define IDS_BUNDRIX_ALL_FOLDERS 1376
#define IDB_BUNDRIX_STATE_IMAGES 639

struct CCreateContext;

class CBundrixFoldersView : public CWnd, public EventSink {
 public:
  enum { IDC_TREE = 101 };

  explicit CBundrixFoldersView(CBundrix& run);
  ~CBundrixFoldersView() override;

  // The run came with the creation context when the frame made the view.
  BOOL Create(CWnd* parent, UINT id, CCreateContext* context = nullptr);

  CTreeCtrl& GetTree() { return m_tree; }
  const CBundrixFolderTicks& GetTicks() const { return m_ticks; }
  // The tree item of a folder key ("" is "All"); null when not shown.
  HTREEITEM FindItem(const CString& folder) const;
  // What a left click at a point of the tree's client area does.
  void ClickAt(CPoint point);

  void OnEvent(EventSource* source, const Event& event) override;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnSize(UINT type, int cx, int cy) override;

 private:
  class CMyTreeCtrl : public CTreeCtrl {
   public:
    explicit CMyTreeCtrl(CBundrixFoldersView& view) : m_view(view) {}

   protected:
    // The tree's own click handling would select the item; the view decides instead.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

   private:
    CBundrixFoldersView& m_view;
  };

  void Build();
  void Clear();
  void Fill(const CObjectID& parent, HTREEITEM parentItem);
  void ShowTicks();

  CFont m_font;
  CMyTreeCtrl m_tree{*this};
  CImageList m_stateImages;
  CBundrix& m_run;
  CBundrixFolderTicks m_ticks;
  std::map<CObjectID, HTREEITEM> m_items;
  std::map<HTREEITEM, CObjectID> m_keys;
};
