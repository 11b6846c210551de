// The upper right pane of the print run: the run's subjects in print order, a grey row at each
// folder change, and one icon per output item of a subject. Selected rows become the run's
// selected subjects.
#pragma once

#include <map>
#include <vector>

#include "afx/imagelist.h"
#include "controls/gridctrl.h"
#include "core/eventbus.h"
#include "shell/bundrix.h"

#define IDS_BUNDRIX_NO_HOME_FOLDER 1375
#define IDS_BUNDRIX_SUBJECT 1383
#define IDS_BUNDRIX_EXTRA 1401
#define IDS_BUNDRIX_PACKAGE 1666
#define IDB_BUNDRIX_KIND_ICONS 696

struct CCreateContext;

class CBundrixQueueView : public CWnd, public EventSink {
 public:
  enum { IDC_GRID = 101 };
  static constexpr COLORREF kFolderRowColour = RGB(196, 196, 196);

  struct ITEM {
    int kind = 0;
    CString key;
    int count = 0;
    int version = -1;
  };
  using PACKAGE = std::vector<ITEM>;

  explicit CBundrixQueueView(CBundrix& run);
  ~CBundrixQueueView() override;

  // The run came with the creation context when the frame made the view.
  BOOL Create(CWnd* parent, UINT id, CCreateContext* context = nullptr);
  CGridCtrl& GetGrid() { return m_grid; }
  bool IsActive() const { return m_active; }
  // The subject's items in package order, walked once and kept until the output changes.
  const PACKAGE& Package(const CObjectID& subject);
  size_t CachedPackages() const { return m_packages.size(); }
  void OnListChange();

  void OnEvent(EventSource* source, const Event& event) override;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnSize(UINT type, int cx, int cy) override;
  void OnSelectionChanged(NMHDR* header, LRESULT* result);

 private:
  class CMyGridCtrl : public CGridCtrl {
   public:
    explicit CMyGridCtrl(CBundrixQueueView& view) : m_view(view) {}
    bool DrawCell(CDC* dc, int row, int col, CRect rect, bool erase = false) override;

   private:
    CBundrixQueueView& m_view;
  };

  CFont m_font;
  CMyGridCtrl m_grid{*this};
  CImageList m_icons;
  std::map<CString, PACKAGE> m_packages;
  CBundrix& m_run;
  bool m_active = false;
};
