// The lower right pane of the print run: the pages of the one selected subject side by side at a
// common scale. Pages that load their pictures in steps are finished during idle time, one step
// per idle event, taking the pages in turn.
#pragma once

#include <memory>
#include <vector>

#include "afx/gdi.h"
#include "afx/wnd.h"
#include "core/eventbus.h"
#include "shell/bundrix.h"
#include "shell/printrunpagecache.h"

struct CCreateContext;

class CBundrixPreviewView : public CWnd, public EventSink {
 public:
  enum { PAGE_NOT_MADE = 0, PAGE_WAITING = 1, PAGE_LOADING = 2, PAGE_READY = 3 };
  static constexpr COLORREF kGround = RGB(192, 192, 192);

  struct PREVIEW_PAGE {
    int kind = 0;
    CString key;
    int count = 0;
    int version = -1;
    CBundrixPageSize size;  // in inches after layout
    CRect rect;
    int state = PAGE_NOT_MADE;
    std::shared_ptr<CBundrixPage> page;
  };

  explicit CBundrixPreviewView(CBundrix& run);
  ~CBundrixPreviewView() override;

  BOOL Create(CWnd* parent, UINT id, CCreateContext* context = nullptr);

  // Takes the run's selection again: the pages of the one selected subject, or none.
  void Reset();
  // One loading step of the next page that has one; redraws what changed.
  void IdleStep();

  bool IsShowing() const { return m_showing; }
  const CString& GetSubject() const { return m_subject; }
  const std::vector<PREVIEW_PAGE>& GetPages() const { return m_pages; }
  const PageCache& GetPageCache() const { return m_cache; }
  bool IsWorkPending() const { return m_workPending; }
  bool IsLayoutNeeded() const { return m_layoutNeeded; }
  // Pixels per inch of the last layout.
  double GetScale() const { return m_scale; }

  void OnEvent(EventSource* source, const Event& event) override;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnPaint() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnEraseBkgnd(CDC* dc) override;

 private:
  CBundrixPage* PageOf(PREVIEW_PAGE& record);
  void Layout(const CRect& client);
  void DestroyPages();
  // The area is drawn again from the pages at the next paint.
  void Stale(const CRect& area);
  void StaleAll();
  bool PrepareSurface(const CRect& client);

  CBundrix* m_run;
  PageCache m_cache;
  CString m_subject;
  bool m_showing = false;
  std::vector<PREVIEW_PAGE> m_pages;
  bool m_layoutNeeded = false;
  bool m_workPending = false;
  int m_cursor = 0;
  double m_scale = 0.0;
  // What the window shows, kept so that a page can draw one subject over it between paints.
  CDC m_surfaceDC;
  CBitmap m_surface;
  CGdiObject* m_surfaceOld = nullptr;
  CSize m_surfaceSize;
  CRect m_stale;
  CSize m_clientSize;
};
