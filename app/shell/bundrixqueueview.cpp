/*
 * Fills a grid with the run's subjects and draws each subject's output items as icons. Events from
 * the run drive it: a folder or sort change rebuilds the rows, while a change to the output only
 * empties the package cache and repaints. Painting then calls Package, which walks a subject's
 * items the first time a cell needs them. In the other direction, a grid selection is turned back
 * into subject keys through the data stored with each row and given to the run.
 */
#include "shell/bundrixqueueview.h"

#include "afx/dialog.h"
#include "afx/gdi.h"
#include "afx/waitcursor.h"
#include "shell/drawnbitmap.h"
#include "shell/orlenthapp.h"
#include "win32/resources.h"

namespace {

constexpr COLORREF kQueueViewMask = RGB(204, 255, 204);
constexpr int kQueueViewIconWidth = 18;
constexpr int kQueueViewIconHeight = 13;

// Pack, composite and group icons, 18 x 13 each, 24-bit on the mask ground: a blue box, a
// green sheet with a frame, an orange sheet with three heads.
std::vector<BYTE> QueueViewMakeIcons() {
  // The three icons lie side by side in one strip of 54 x 13 pixels. The column tells the icon: x
  // = 20 gives kind 1 and ix 2, the left edge of the second sheet.
  constexpr int width = kQueueViewIconWidth * 3, height = kQueueViewIconHeight;
  return DrawnDib24(width, height, [](int x, int y) {
    const int kind = x / kQueueViewIconWidth, ix = x % kQueueViewIconWidth;
    COLORREF colour = kQueueViewMask;
    // The body covers columns 2 to 15 and rows 1 to 11; the pixels around it keep the mask colour
    // and so become transparent in the image list.
    const bool body = ix >= 2 && ix <= 15 && y >= 1 && y <= 11;
    const bool edge = body && (ix == 2 || ix == 15 || y == 1 || y == 11);
    if (kind == 0 && body) colour = edge ? RGB(0, 0, 128) : RGB(64, 96, 224);
    if (kind == 1 && body)
      colour = edge                                        ? RGB(0, 96, 0)
               : (ix >= 5 && ix <= 12 && y >= 4 && y <= 8) ? RGB(255, 255, 255)
                                                           : RGB(48, 176, 48);
    if (kind == 2 && body) {
      colour = edge ? RGB(160, 80, 0) : RGB(255, 160, 32);
      // A squared distance of at most 2 takes in the centre and its eight neighbours, so each head
      // is a 3 x 3 block in rows 4 to 6. The last one ends at column 14, just inside the edge.
      for (const int head : {5, 9, 13})
        if ((ix - head) * (ix - head) + (y - 5) * (y - 5) <= 2) colour = RGB(96, 48, 0);
    }
    return colour;
  });
}

// The resource table below takes the data pointer and the size in two calls, so both must see the
// same buffer. The local static is built on first use and stays in place afterwards.
const std::vector<BYTE>& QueueViewIcons() {
  static const std::vector<BYTE> bytes = QueueViewMakeIcons();
  return bytes;
}

const ResourceTableRegistrar g_queueViewResources({{IDS_BUNDRIX_NO_HOME_FOLDER, u"(no home folder)"},
                                                   {IDS_BUNDRIX_SUBJECT, u"Subject"},
                                                   {IDS_BUNDRIX_EXTRA, u"Extra"},
                                                   {IDS_BUNDRIX_PACKAGE, u"Package"}},
                                                  {{RT_BITMAP, MAKEINTRESOURCE(IDB_BUNDRIX_KIND_ICONS),
                                                    QueueViewIcons().data(), QueueViewIcons().size()}});

CString QueueViewText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// A subject row carries its key; folder rows carry nothing.
bool QueueViewRowKey(const _variant_t& data, CString& key) {
  // The type decides, not the text: the "Extra" row holds an empty string and still answers true
  // with an empty key. Callers must therefore test the result and not whether the key is empty.
  if (data.vt != VT_BSTR) return false;
  key = data.bstrVal ? CString((const char16_t*)data.bstrVal) : CString();
  return true;
}

}  // namespace

BEGIN_MESSAGE_MAP(CBundrixQueueView, CWnd)
ON_WM_SIZE()
ON_NOTIFY(GVN_SELECTIONCHANGED, CBundrixQueueView::IDC_GRID, OnSelectionChanged)
END_MESSAGE_MAP()

CBundrixQueueView::CBundrixQueueView(CBundrix& run) : m_run(run) {}

// Without this the run would go on sending events to a destroyed view. The run itself must outlive
// the view, which holds it by reference.
CBundrixQueueView::~CBundrixQueueView() { m_run.RemoveSink(this); }

BOOL CBundrixQueueView::Create(CWnd* parent, UINT id, CCreateContext*) {
  if (!CWnd::CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id))
    return FALSE;
  if (!m_grid.Create(CRect(0, 0, 0, 0), this, IDC_GRID, WS_CHILD | WS_VISIBLE | WS_VSCROLL)) return FALSE;
  {
    CClientDC dc(this);
    // Eight points in pixels; the negative sign asks for character height rather than cell height.
    // At 96 dpi this is -768 / 72, cut to -10.
    const int height = -(8 * dc.GetDeviceCaps(LOGPIXELSY)) / 72;
    m_font.CreateFont(height, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, GetDialogFontName());
  }
  m_grid.SetFont(&m_font);
  const LONG units = GetDialogBaseUnits();
  // The base units are the pixel width of 4 horizontal and the height of 8 vertical dialog units,
  // hence the divisions by 4 and 8 below. With w = 8 the subject column is 256 pixels wide, and
  // with h = 16 the header row is 18 high.
  const int w = LOWORD(units), h = HIWORD(units);
  m_grid.SetColumnCount(3);
  m_grid.SetFixedRowCount(1);
  m_grid.SetFixedColumnCount(1);
  m_grid.SetRowHeight(0, h * 9 / 8);
  m_grid.SetColumnWidth(0, int(w * 7.5 / 4));
  m_grid.SetColumnWidth(1, w * 128 / 4);
  m_grid.SetItemText(0, 1, QueueViewText(IDS_BUNDRIX_SUBJECT));
  m_grid.SetItemText(0, 2, QueueViewText(IDS_BUNDRIX_PACKAGE));
  for (const int col : {1, 2}) m_grid.SetItemFormat(0, col, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  m_grid.Editable = false;
  m_grid.ListMode = true;
  m_grid.SingleSelection = false;
  m_grid.SortOnHeaderClick = false;
  m_grid.HideFocusFrame = true;
  m_grid.FullBackground = 1;
  m_grid.AllowColumnResize = true;
  m_grid.ColumnSizing = 1;
  m_grid.SetFillColumn(2);
  m_icons.Create(kQueueViewIconWidth, kQueueViewIconHeight, ILC_COLOR24 | ILC_MASK, 3, 1);
  CBitmap bitmap;
  // If the bitmap cannot be loaded the view is still created, only without images in the list.
  if (bitmap.LoadBitmap(IDB_BUNDRIX_KIND_ICONS)) m_icons.Add(&bitmap, kQueueViewMask);
  // Registered last, so that no event reaches the view before its grid, font and icons are set up.
  m_run.AddSink(this);
  return TRUE;
}

// Compares the event's exact type, so an event class derived from one of these would not be
// matched.
void CBundrixQueueView::OnEvent(EventSource*, const Event& event) {
  const std::type_info& type = typeid(event);
  if (type == typeid(BundrixStartEvent)) {
    m_active = true;
  } else if (type == typeid(BundrixStopEvent)) {
    // Cleared before the rows go, so that a selection change raised by their removal would be
    // ignored and not passed to the run.
    m_active = false;
    m_grid.DeleteNonFixedRows();
    m_packages.clear();
    m_grid.Invalidate();
  } else if (type == typeid(BundrixFoldersSelectedEvent) || type == typeid(BundrixSubjectsSortEvent)) {
    OnListChange();
  } else if (type == typeid(BundrixPackageIncludeEvent) || type == typeid(BundrixPackageOrderEvent) ||
             type == typeid(BundrixPackFilterSelectedEvent)) {
    m_packages.clear();
    m_grid.Invalidate();
  }
}

// Rebuilds all rows below the header. The run's walk calls OnFolder and OnSubject in print order,
// and each call appends one row. Redrawing is off meanwhile, and exceptions are caught so that it
// is always switched on again at the end.
void CBundrixQueueView::OnListChange() {
  class Rows : public CBundrix::SUBJECT_STREAM {
   public:
    Rows(CBundrixQueueView& view) : m_view(view), m_subjectHeight(HIWORD(GetDialogBaseUnits()) * 10.5 / 8) {}
    bool OnFolder(const CString& folder) override {
      CGridCtrl& grid = m_view.m_grid;
      const int row = grid.InsertRow(nullptr);
      grid.SetItemText(row, 1,
                       folder.IsEmpty() ? QueueViewText(IDS_BUNDRIX_NO_HOME_FOLDER)
                                        : m_view.m_run.GetDocument()->GetFolderName(folder));
      // No row data is set here, and that is what marks a folder row: it gets no icons and is
      // skipped when the selection is collected.
      for (const int col : {1, 2}) grid.SetItemBkColour(row, col, kFolderRowColour);
      return true;
    }
    bool OnSubject(const CString& subject) override {
      CGridCtrl& grid = m_view.m_grid;
      const int row = grid.InsertRow(nullptr);
      grid.SetRowHeight(row, m_subjectHeight);
      grid.SetItemText(row, 1,
                       subject.IsEmpty() ? QueueViewText(IDS_BUNDRIX_EXTRA)
                                         : m_view.m_run.GetDocument()->GetItemLabel(subject));
      // Stored for the empty subject too, since DrawCell and OnSelectionChanged know a subject row
      // by this string.
      grid.SetRowData(row, _variant_t((const WCHAR*)(LPCWSTR)subject));
      return true;
    }

   private:
    CBundrixQueueView& m_view;
    int m_subjectHeight;
  };
  CWaitCursor wait;
  m_grid.SetRedraw(false);
  m_grid.DeleteNonFixedRows();
  try {
    // The sort's texts and the rows ask for the same labels.
    const std::shared_ptr<void> labels = m_run.GetDocument()->KeepItemLabels();
    Rows rows(*this);
    m_run.StreamSubjects(rows);
  } catch (...) {
    // The rows added so far stay.
  }
  m_grid.SetRedraw(true, true);
}

// A subject without items is kept as an empty list, so it is not walked again either. The
// reference stays valid while other subjects are added, because map entries do not move, but not
// after an event clears m_packages.
const CBundrixQueueView::PACKAGE& CBundrixQueueView::Package(const CObjectID& subject) {
  const auto found = m_packages.find(subject);
  if (found != m_packages.end()) return found->second;
  class Items : public CBundrix::PACKAGE_STREAM {
   public:
    explicit Items(PACKAGE& package) : m_package(package) {}
    bool OnItem(int kind, const CString& key, int count, int version) override {
      m_package.push_back(ITEM{kind, key, count, version});
      return true;
    }

   private:
    PACKAGE& m_package;
  };
  PACKAGE& package = m_packages[subject];
  Items items(package);
  m_run.StreamPackages(subject, items);
  return package;
}

// The base class paints the cell first and the icons go on top; the other order would let the
// background cover them. Only the package column of subject rows gets icons.
bool CBundrixQueueView::CMyGridCtrl::DrawCell(CDC* dc, int row, int col, CRect rect, bool erase) {
  const bool drawn = CGridCtrl::DrawCell(dc, row, col, rect, erase);
  CString subject;
  if (col != 2 || row < GetFixedRowCount() || !QueueViewRowKey(GetRowData(row), subject)) return drawn;
  const CSize size = m_view.m_icons.GetImageSize();
  int x = rect.left + 3;
  // Centres the icon in the row: a height of 21 and an icon of 13 leave 4 pixels above it.
  const int y = rect.top + (rect.Height() - size.cy) / 2;
  for (const ITEM& item : m_view.Package(subject)) {
    // The kind is also the image index, and the list has images 0 to 2. Other kinds are passed
    // over without leaving a gap.
    if (item.kind < 0 || item.kind > 2) continue;
    m_view.m_icons.Draw(dc, item.kind, CPoint(x, y), 0);
    // With icons 18 wide the step is 20, so they start 3, 23 and 43 pixels from the cell's left
    // edge.
    x += size.cx + 2;
  }
  return drawn;
}

// Sends the whole selection each time, in row order, and not just the change. If only folder rows
// or no rows are selected, the run gets an empty list.
void CBundrixQueueView::OnSelectionChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  if (!m_active) return;
  std::vector<CString> subjects;
  for (int row = m_grid.GetNextSelectedRow(-1); row != -1; row = m_grid.GetNextSelectedRow(row)) {
    CString subject;
    // Folder rows carry no subject; the "Extra" row carries the empty key.
    if (QueueViewRowKey(m_grid.GetRowData(row), subject)) subjects.push_back(subject);
  }
  m_run.SelectSubjects(subjects);
}

void CBundrixQueueView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // A size message can arrive while the window is still being created, before the grid has a
  // window to move.
  if (m_grid.m_hWnd) m_grid.MoveWindow(0, 0, cx, cy, TRUE);
}
