/*
 * Draws the packages of a single selected subject side by side and refines them in idle time. A
 * selection event makes Reset collect page records; the next paint lays them out and creates their
 * pages, and idle events then load them step by step. A record goes from not made to waiting,
 * loading and ready, or straight to ready if its page is missing or not laid out. Drawing goes to
 * an off-screen surface, where m_stale marks what must be redrawn, and the window is copied from
 * there.
 */
#include "shell/bundrixpreview.h"

#include <algorithm>

#include "afx/afxexception.h"
#include "afx/createcontext.h"
#include "afx/waitcursor.h"
#include "controls/memdc.h"
#include "shell/bundrixcreatecontext.h"
#include "shell/options.h"
#include "shell/orlenthapp.h"

namespace {

constexpr double kPreviewMarginInches = 0.5;
constexpr double kPreviewGapInches = 0.25;

double PreviewViewHeightInches() {
  const double height = GetOptions().ViewSizeHeight;
  // A stored height of nothing would give pages of infinite size.
  return height > 0.0 ? height : 11.0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CBundrixPreviewView, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CBundrixPreviewView::CBundrixPreviewView(CBundrix& run) : m_run(&run) {}

CBundrixPreviewView::~CBundrixPreviewView() {
  // A bitmap must be selected out of its device context before either is deleted; the member order
  // alone would not ensure that.
  if (m_surfaceOld) m_surfaceDC.SelectObject(m_surfaceOld);
  m_surfaceDC.DeleteDC();
}

BOOL CBundrixPreviewView::Create(CWnd* parent, UINT id, CCreateContext* context) {
  // A run in the creation context replaces the one from the constructor, so this has to come
  // before subscribing to it.
  if (CBundrix* run = BundrixFromContext(context)) m_run = run;
  if (!CWnd::CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id))
    return FALSE;
  if (COrlenthApp* app = GetTheApp()) app->AddSink(this);
  m_run->AddSink(this);
  return TRUE;
}

// A stop drops the cached composites too, while a change of selection, package or filter keeps the
// cache. Idle events cost almost nothing unless m_workPending is set.
void CBundrixPreviewView::OnEvent(EventSource*, const Event& event) {
  const std::type_info& type = typeid(event);
  if (type == typeid(IdleTimeEvent)) {
    if (m_workPending) IdleStep();
  } else if (type == typeid(BundrixStopEvent)) {
    DestroyPages();
    m_cache.Clear();
    m_subject.Empty();
    m_showing = m_layoutNeeded = m_workPending = false;
    StaleAll();
  } else if (type == typeid(BundrixSubjectsSelectedEvent) || type == typeid(BundrixPackageIncludeEvent) ||
             type == typeid(BundrixPackageOrderEvent) || type == typeid(BundrixPackFilterSelectedEvent)) {
    Reset();
  }
}

void CBundrixPreviewView::DestroyPages() { m_pages.clear(); }

// Shows pages for exactly one selected subject; none or several leave the pane empty. Just the
// records are collected here. The pages themselves are made by PageOf at the next layout, which
// StaleAll brings about by invalidating the window.
void CBundrixPreviewView::Reset() {
  CWaitCursor wait;
  DestroyPages();
  const std::vector<CString>& selected = m_run->GetSelectedSubjects();
  if (selected.size() == 1) {
    m_showing = true;
    m_subject = selected.front();
    m_cache.Sweep();
    class Pages : public CBundrix::PACKAGE_STREAM {
     public:
      explicit Pages(std::vector<PREVIEW_PAGE>& pages) : m_pages(pages) {}
      bool OnItem(int kind, const CString& key, int count, int version) override {
        PREVIEW_PAGE record;
        record.kind = kind;
        record.key = key;
        record.count = count;
        record.version = version;
        m_pages.push_back(std::move(record));
        // True keeps the stream going, so that all the packages are collected.
        return true;
      }

     private:
      std::vector<PREVIEW_PAGE>& m_pages;
    } pages(m_pages);
    m_run->StreamPackages(m_subject, pages);
    m_layoutNeeded = m_workPending = true;
    m_cursor = 0;
  } else {
    m_showing = false;
    m_subject.Empty();
  }
  StaleAll();
}

// Makes the page on the first call and afterwards returns the stored pointer, even a null one: a
// page that could not be made is not tried again until Reset builds new records.
CBundrixPage* CBundrixPreviewView::PageOf(PREVIEW_PAGE& record) {
  if (record.state != PAGE_NOT_MADE) return record.page.get();
  // Only composites are cached; a pack or group of the same key is another page.
  if (record.kind == CBundrix::KIND_COMPOSITE) record.page = m_cache.Use(record.key);
  if (!record.page && m_run->GetPageFactory()) {
    record.page = m_run->GetPageFactory()(record.kind, record.key, 0);
    // Composites are slow to build and load: they outlive the selection that showed them.
    if (record.page && record.kind == CBundrix::KIND_COMPOSITE) m_cache.Add(record.key, record.page);
  }
  // Applies to cached pages as well, which may still be set to the version of an earlier
  // selection. A version of -1 leaves the page's own choice.
  if (record.page && record.version != -1) record.page->SelectVersion(record.version);
  record.state = record.page && record.page->IsLaidOut() ? PAGE_WAITING : PAGE_READY;
  return record.page.get();
}

void CBundrixPreviewView::Layout(const CRect& client) {
  // m_layoutNeeded stays set here, so the layout is made up for once the window has an area.
  if (client.IsRectEmpty()) return;
  double widths = 0.0;
  for (PREVIEW_PAGE& record : m_pages) {
    CBundrixPage* page = PageOf(record);
    CBundrixPageSize size = page ? page->GetDesignInfo() : CBundrixPageSize{};
    // Brings sizes to inches, the unit of the margins and gaps: a width of 12240 with units 5
    // becomes 8.5. Other units are taken as inches already.
    if (size.units == 4) {
      size.width /= 25.4;
      size.height /= 25.4;
    } else if (size.units == 5) {
      size.width /= 1440.0;
      size.height /= 1440.0;
    }
    size.units = 3;
    record.size = size;
    widths += size.width;
  }
  const double n = double(m_pages.size());
  // Two pages 8.5 wide need 17 + 0.25 + 1 = 18.25 inches, so 1095 pixels allow 60 per inch. A
  // height of 550 over 11 inches allows 50, and the smaller scale wins. Without pages the divisor
  // is still 0.75.
  const double across =
      double(client.Width()) / (widths + kPreviewGapInches * (n - 1.0) + 2.0 * kPreviewMarginInches);
  m_scale = std::min(across, double(client.Height()) / PreviewViewHeightInches());
  const double middle = double(client.Height()) / m_scale * 0.5;
  double x = kPreviewMarginInches;
  for (PREVIEW_PAGE& record : m_pages) {
    // At 50 pixels per inch the first page starts at 25; the second, at 9.25 inches, starts at 462
    // after the fraction is cut.
    const int left = int(x * m_scale);
    const int top = int((middle - record.size.height * 0.5) * m_scale);
    record.rect =
        CRect(left, top, int(left + record.size.width * m_scale), int(top + record.size.height * m_scale));
    x += record.size.width + kPreviewGapInches;
  }
  m_layoutNeeded = false;
  m_workPending = true;
}

// Keeps the surface while the client size stays the same. Otherwise it is rebuilt, with the old
// bitmap selected out before it is deleted. A failure leaves no device context, so the next paint
// tries again.
bool CBundrixPreviewView::PrepareSurface(const CRect& client) {
  if (m_surfaceDC.m_hDC && m_surfaceSize == client.Size()) return true;
  CClientDC screen(this);
  if (m_surfaceOld) m_surfaceDC.SelectObject(m_surfaceOld);
  m_surfaceOld = nullptr;
  m_surfaceDC.DeleteDC();
  m_surface.DeleteObject();
  m_surfaceSize = CSize();
  if (client.IsRectEmpty() || !m_surfaceDC.CreateCompatibleDC(&screen)) return false;
  if (!m_surface.CreateCompatibleBitmap(&screen, client.Width(), client.Height())) {
    m_surfaceDC.DeleteDC();
    return false;
  }
  m_surfaceOld = m_surfaceDC.SelectObject(&m_surface);
  m_surfaceSize = client.Size();
  // A new bitmap has no defined content, so all of it must be drawn.
  m_stale = client;
  return true;
}

// Grows one bounding rectangle: (0,0,10,10) and (20,20,30,30) give (0,0,30,30), which may redraw
// more than was asked for. The window itself is invalidated just for the new area.
void CBundrixPreviewView::Stale(const CRect& area) {
  if (area.IsRectEmpty()) return;
  if (m_stale.IsRectEmpty())
    m_stale = area;
  else
    m_stale.SetRect(std::min(m_stale.left, area.left), std::min(m_stale.top, area.top),
                    std::max(m_stale.right, area.right), std::max(m_stale.bottom, area.bottom));
  if (m_hWnd) InvalidateRect(&area, FALSE);
}

void CBundrixPreviewView::StaleAll() {
  CRect client;
  if (m_hWnd) GetClientRect(&client);
  Stale(client);
}

void CBundrixPreviewView::OnPaint() {
  // Stands outside the try block so that the update region is validated even if drawing throws;
  // otherwise Windows would keep sending paint messages.
  CPaintDC dc(this);
  try {
    CRect client;
    GetClientRect(&client);
    // Must precede the drawing, which relies on the page rectangles.
    if (m_layoutNeeded) Layout(client);
    if (!PrepareSurface(client)) {
      dc.FillSolidRect(&client, kGround);
      return;
    }
    CRect area;
    if (area.IntersectRect(m_stale, client)) {
      CMemDC memory(&m_surfaceDC, &area, FALSE);
      memory.FillSolidRect(&area, kGround);
      for (PREVIEW_PAGE& record : m_pages) {
        CRect meet;
        if (!meet.IntersectRect(record.rect, area)) continue;
        if (CBundrixPage* page = PageOf(record))
          page->RenderPreview(&memory, record.rect, record.size, record.state == PAGE_READY, 0);
      }
      memory.CopyToTarget();
    }
    // Reached only after complete drawing. An exception skips it, so the area stays stale for the
    // next paint. When a window is merely uncovered, nothing is stale and the copy below is
    // enough.
    m_stale.SetRectEmpty();
    dc.BitBlt(0, 0, client.Width(), client.Height(), &m_surfaceDC, 0, 0, SRCCOPY);
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
}

// Takes at most one loading step per idle event, to keep the program responsive. Pages take turns
// from m_cursor on: with three pages and a cursor of 2 the order is 2, 0, 1.
void CBundrixPreviewView::IdleStep() {
  try {
    for (PREVIEW_PAGE& record : m_pages)
      if (record.state == PAGE_WAITING && record.page && record.page->NeedsRelayout())
        record.state = PAGE_LOADING;
    const int count = int(m_pages.size());
    bool stepped = false;
    for (int i = 0; i < count && !stepped; ++i) {
      PREVIEW_PAGE& record = m_pages[size_t((m_cursor + i) % count)];
      if (record.state != PAGE_LOADING) continue;
      int subject = 0;
      // The page cannot be null here, since loading follows only from waiting, a state given just
      // to records with a page. A page with nothing left to load is redrawn as ready, and the
      // search goes on to the next.
      if (!record.page->NextVersion(subject)) {
        record.state = PAGE_READY;
        Stale(record.rect);
        UpdateWindow();
        continue;
      }
      stepped = true;
      // Drawing over the surface works only if the surface is up to date, hence the test that
      // nothing is stale. In other cases the whole page is marked for redrawing.
      if (subject != 0 && m_surfaceDC.m_hDC && m_stale.IsRectEmpty()) {
        // Only the subject's picture changed: it is drawn over what the window shows.
        try {
          CMemDC memory(&m_surfaceDC, &record.rect, TRUE);
          record.page->RenderPreview(&memory, record.rect, record.size, false, subject);
          memory.CopyToTarget();
        } catch (CException* e) {
          e->Delete();
        }
        InvalidateRect(&record.rect, FALSE);
      } else {
        Stale(record.rect);
      }
      UpdateWindow();
    }
    // With no step taken, idle work rests until Reset or Layout sets m_workPending again.
    if (!stepped)
      m_workPending = false;
    else if (count > 0)
      m_cursor = (m_cursor + 1) % count;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
}

void CBundrixPreviewView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // Only a new size needs a new layout; the pictures drawn so far stay otherwise.
  if (CSize(cx, cy) == m_clientSize) return;
  m_clientSize = CSize(cx, cy);
  m_layoutNeeded = true;
  StaleAll();
}

// Claims the background as erased: OnPaint covers the whole client area, and erasing first would
// flicker.
BOOL CBundrixPreviewView::OnEraseBkgnd(CDC*) { return TRUE; }
