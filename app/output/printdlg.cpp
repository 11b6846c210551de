/*
 * Shows the print dialog and, on OK, writes the choices back to the print settings. The template
 * and a bitmap drawn in code are registered at program start, before a dialog can ask for them.
 * OnInitDialog swaps the template's placeholder for the page grid, fills it from the source and
 * sets the controls from the settings. From then on UpdateDestination and UpdateOk decide which
 * controls are enabled, from the settings, the check boxes and the grid.
 */
#include "output/printdlg.h"

#include <climits>
#include <vector>

#include "afx/afxwin.h"
#include "com/comdef.h"
#include "core/pathutils.h"
#include "output/output_resource.h"
#include "output/printsettings.h"
#include "output/printsetupdlg.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kPrintChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPrintEdit = kPrintChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kPrintCheck = kPrintChild | WS_TABSTOP | BS_AUTOCHECKBOX;

// The grid entry is only a placeholder: its text carries the two column titles, split by a bar,
// and its rectangle the grid's place. Labels and frames that no code looks up share the id 0xFFFF.
const DialogTemplate kPrintTemplate{
    IDD_PRINT_BUNDRIX,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    316,
    290,
    u"Print",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"OK", IDOK, kPrintChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 259, 7, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kPrintChild | WS_TABSTOP | BS_PUSHBUTTON, 259, 24, 50, 14},
        {u"BUTTON", u"Printer", 0xFFFF, kPrintChild | BS_GROUPBOX, 7, 7, 245, 30},
        {u"STATIC", u"", IDC_PRINT_DESTINATION, kPrintChild | SS_LEFT | SS_NOPREFIX, 15, 20, 170, 8},
        {u"BUTTON", u"&Setup", IDC_PRINT_SETUP, kPrintChild | WS_TABSTOP | BS_PUSHBUTTON, 195, 17, 50, 14},
        {u"BUTTON", u"Print what", 0xFFFF, kPrintChild | BS_GROUPBOX, 7, 41, 302, 132},
        {u"BUTTON", u"&All", IDC_PRINT_ALL, kPrintChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 15, 53,
         80, 10},
        {u"BUTTON", u"Se&lected subjects", IDC_PRINT_SELECTED, kPrintChild | BS_AUTORADIOBUTTON, 15, 66, 80,
         10},
        {u"BUTTON", u"Spe&cific page(s)", IDC_PRINT_SPECIFIC, kPrintChild | BS_AUTORADIOBUTTON, 15, 79, 80,
         10},
        {u"wyrGridCtl", u"Pages (select to print)|Copies", IDC_PRINT_PAGES,
         kPrintChild | WS_TABSTOP | WS_BORDER | WS_GROUP, 100, 53, 201, 112},
        {u"BUTTON", u"Output to file options", 0xFFFF, kPrintChild | BS_GROUPBOX, 7, 177, 302, 64},
        {u"STATIC", u"&Path:", 0xFFFF, kPrintChild | SS_LEFT, 15, 191, 20, 8},
        {u"EDIT", nullptr, IDC_PRINT_PATH, kPrintEdit, 38, 189, 207, 13},
        {u"BUTTON", u"&Browse", IDC_PRINT_BROWSE, kPrintChild | WS_TABSTOP | BS_PUSHBUTTON, 251, 188, 50, 14},
        {u"STATIC", u"Next sequential &number:", 0xFFFF, kPrintChild | SS_LEFT, 15, 208, 84, 8},
        {u"EDIT", nullptr, IDC_PRINT_NEXT_NUMBER, kPrintEdit | ES_NUMBER, 100, 206, 40, 13},
        {u"BUTTON", u"&Batch print", IDC_PRINT_BATCH, kPrintCheck, 15, 224, 55, 10},
        {u"EDIT", nullptr, IDC_PRINT_BATCH_SIZE, kPrintEdit | ES_NUMBER, 72, 222, 30, 13},
        {u"STATIC", u"pa&ges at a time", IDC_PRINT_BATCH_LABEL, kPrintChild | SS_LEFT, 106, 224, 60, 8},
        {u"BUTTON", u"&Batch as sorted", IDC_PRINT_BATCH_SORTED, kPrintCheck, 180, 224, 80, 10},
        {u"BUTTON", u"Use internal (thumbnail) images for", 0xFFFF, kPrintChild | BS_GROUPBOX, 7, 245, 302,
         26},
        {u"BUTTON", u"&portrait packs", IDC_PRINT_THUMB_PACKS, kPrintCheck, 15, 256, 80, 10},
        {u"BUTTON", u"&composite groups", IDC_PRINT_THUMB_COMPOSITES, kPrintCheck, 110, 256, 80, 10},
        {u"BUTTON", u"&traditional groups", IDC_PRINT_THUMB_GROUPS, kPrintCheck, 205, 256, 80, 10},
    }};
const DialogTemplateRegistrar g_printTemplates({&kPrintTemplate});

// Three 18 by 13 pictures side by side, one per page kind, on the mask colour: a portrait
// sheet, a composite of small portraits, and a group of heads.
constexpr int kPrintKindWidth = 18;
constexpr int kPrintKindHeight = 13;
// Pixels left in this colour turn transparent, because OnInitDialog names it as the mask when it
// adds the bitmap to the image list.
constexpr BYTE kPrintMaskRed = 0xCC, kPrintMaskGreen = 0xFF, kPrintMaskBlue = 0xCC;

// Builds a packed 24-bit bitmap in memory: a 40-byte header, then the rows. A row is 54 pixels or
// 162 bytes, padded to a multiple of 4 for a stride of 164; with 13 rows the whole takes 40 + 2132
// = 2172 bytes.
std::vector<BYTE> PrintKindsArtwork() {
  const int width = kPrintKindWidth * 3, height = kPrintKindHeight;
  const int stride = ((width * 3 + 3) / 4) * 4;
  std::vector<BYTE> bytes(40 + (size_t)stride * height, 0);
  auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (BYTE)(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, (uint32_t)width);
  put32(8, (uint32_t)height);
  bytes[12] = 1;
  bytes[14] = 24;
  // Takes y from the top, while a bitmap with a positive height stores its bottom row first: y 0
  // lands in the last stored row, at 40 + 12 * 164 = 2008. The bytes of a pixel go blue, green,
  // red.
  auto pixel = [&](int x, int y, BYTE r, BYTE g, BYTE b) {
    BYTE* p = bytes.data() + 40 + (size_t)(height - 1 - y) * stride + (size_t)x * 3;
    p[0] = b, p[1] = g, p[2] = r;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixel(x, y, kPrintMaskRed, kPrintMaskGreen, kPrintMaskBlue);
  auto box = [&](int x0, int y0, int x1, int y1, BYTE r, BYTE g, BYTE b) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) pixel(x, y, r, g, b);
  };
  // pack page: a sheet with one portrait
  box(4, 0, 13, 12, 0, 0, 0);
  // One pixel smaller on each side, which leaves the black box showing as a frame; box includes
  // both corners.
  box(5, 1, 12, 11, 255, 255, 255);
  box(7, 3, 10, 8, 64, 96, 160);
  // composite: a sheet with a grid of portraits
  box(18 + 1, 0, 18 + 16, 12, 0, 0, 0);
  box(18 + 2, 1, 18 + 15, 11, 255, 255, 255);
  // Twelve portraits of 2 by 2 pixels, 3 apart: the last one covers x 30 to 31 and y 8 to 9,
  // inside the white area that ends at 33 and 11.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col)
      box(18 + 3 + col * 3, 2 + row * 3, 18 + 4 + col * 3, 3 + row * 3, 64, 96, 160);
  // group page: three heads over shoulders
  for (int i = 0; i < 3; ++i) {
    // Each figure is 5 pixels wide, so the shoulders touch; the third spans x 48 to 52, within
    // this picture's 36 to 53. Row 6 keeps the mask colour between heads and shoulders.
    const int x = 36 + 2 + i * 5;
    box(x + 1, 2, x + 3, 5, 200, 150, 110);
    box(x, 7, x + 4, 12, 40, 60, 120);
  }
  return bytes;
}

// The registrar below is handed a raw pointer into these bytes. The function's static builds them
// on first use and keeps them in place until the program ends.
const std::vector<BYTE>& PrintKindsBitmap() {
  static const std::vector<BYTE> bytes = PrintKindsArtwork();
  return bytes;
}

const ResourceTableRegistrar g_printResources({}, {{RT_BITMAP, MAKEINTRESOURCE(IDB_PRINT_PAGE_KINDS),
                                                    PrintKindsBitmap().data(), PrintKindsBitmap().size()}});

}  // namespace

BEGIN_MESSAGE_MAP(CPrintBundrixDlg, CDialog)
ON_BN_CLICKED(IDC_PRINT_SETUP, OnSetup)
ON_BN_CLICKED(IDC_PRINT_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_PRINT_BATCH, OnBatch)
ON_BN_CLICKED(IDC_PRINT_BATCH_SORTED, OnBatchSorted)
ON_BN_CLICKED(IDC_PRINT_ALL, OnChoice)
ON_BN_CLICKED(IDC_PRINT_SELECTED, OnChoice)
ON_BN_CLICKED(IDC_PRINT_SPECIFIC, OnChoice)
ON_NOTIFY(GVN_ENDLABELEDIT, IDC_PRINT_PAGES, OnGridEdited)
END_MESSAGE_MAP()

CPrintBundrixDlg::CPrintBundrixDlg(CPrintSource& source, CWnd* parent)
    : CPrintBundrixDlg(source, CPrint::Settings(), parent) {}

CPrintBundrixDlg::CPrintBundrixDlg(CPrintSource& source, CPrint& settings, CWnd* parent)
    : CDialog(IDD_PRINT_BUNDRIX, parent), m_source(source), m_settings(settings) {}

bool CPrintBundrixDlg::IsChecked(int id) const {
  auto* button = (CButton*)GetDlgItem(id);
  return button && button->GetCheck() == BST_CHECKED;
}

void CPrintBundrixDlg::SetChecked(int id, bool on) {
  if (auto* button = (CButton*)GetDlgItem(id)) button->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

bool CPrintBundrixDlg::IsEnabled(int id) const {
  CWnd* control = GetDlgItem(id);
  return control && control->IsWindowEnabled();
}

void CPrintBundrixDlg::Enable(int id, bool on) {
  if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on);
}

// 0 is all, 1 the selected subjects, 2 specific pages; with no button set the answer is 0.
int CPrintBundrixDlg::GetChoice() const {
  if (IsChecked(IDC_PRINT_SPECIFIC)) return 2;
  if (IsChecked(IDC_PRINT_SELECTED)) return 1;
  return 0;
}

BOOL CPrintBundrixDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The template's placeholder gives the grid its place and its column titles.
  CString titles = u"Pages (select to print)|Copies";
  CRect place(0, 0, 0, 0);
  if (CWnd* placeholder = GetDlgItem(IDC_PRINT_PAGES)) {
    placeholder->GetWindowText(titles);
    placeholder->GetWindowRect(&place);
    // GetWindowRect gives screen coordinates, but the grid is a child window and is placed in
    // client ones. The placeholder is destroyed before the grid is created under the same id.
    ScreenToClient(&place);
    placeholder->DestroyWindow();
  }
  m_images.Create(kPrintKindWidth, kPrintKindHeight, ILC_COLOR24 | ILC_MASK, 3, 0);
  CBitmap kinds;
  if (kinds.LoadBitmap(IDB_PRINT_PAGE_KINDS))
    m_images.Add(&kinds, RGB(kPrintMaskRed, kPrintMaskGreen, kPrintMaskBlue));
  m_grid.ImageList = &m_images;
  m_grid.Create(place, this, IDC_PRINT_PAGES, WS_CHILD | WS_TABSTOP | WS_VISIBLE | WS_BORDER);
  m_grid.SetColumnCount(2);
  // Row 0 holds the titles, so pages start at row 1; UpdateOk and OnOK count from there.
  m_grid.SetFixedRowCount(1);
  // In the template's text the bar is at 23: the first 23 characters title the first column and
  // those from 24 on the second. Without a bar the second title is blank.
  const int bar = titles.Find(u'|');
  m_grid.SetItemText(0, 0, (bar < 0 ? titles : titles.Left(bar)).GetString());
  m_grid.SetItemText(0, 1, bar < 0 ? u"" : titles.Mid(bar + 1).GetString());
  m_grid.SetColumnWidth(0, 3);
  m_grid.SetColumnWidth(1, 1);
  m_grid.SetProportionalColumns();

  UpdateDestination();
  FillPages();

  // The stored m_what is 2 for selected subjects and 3 for specific pages; other values mean all.
  // A choice the source cannot offer falls back: 3 on a source that is not a queue becomes
  // selected, and with kNothing it becomes all.
  const int kind = m_source.GetKind();
  int choice = 0;
  if (m_settings.m_what == 2)
    choice = kind != CPrintSource::kNothing ? 1 : 0;
  else if (m_settings.m_what == 3)
    choice = kind == CPrintSource::kQueue ? 2 : kind != CPrintSource::kNothing ? 1 : 0;
  SetChecked(IDC_PRINT_ALL, choice == 0);
  SetChecked(IDC_PRINT_SELECTED, choice == 1);
  SetChecked(IDC_PRINT_SPECIFIC, choice == 2);

  SetDlgItemText(IDC_PRINT_PATH, m_settings.GetOutputFolder());
  SetDlgItemInt(IDC_PRINT_NEXT_NUMBER, (UINT)m_settings.m_filenameNextNo, FALSE);
  SetChecked(IDC_PRINT_THUMB_PACKS, m_settings.m_useDraftsPacks);
  SetChecked(IDC_PRINT_THUMB_COMPOSITES, m_settings.m_useDraftsComposites);
  SetChecked(IDC_PRINT_THUMB_GROUPS, m_settings.m_useDraftsGroups);
  SetChecked(IDC_PRINT_BATCH, m_settings.m_batchPrint == 1);
  SetChecked(IDC_PRINT_BATCH_SORTED, m_settings.m_batchPrint == 2);
  SetDlgItemInt(IDC_PRINT_BATCH_SIZE, (UINT)m_settings.m_batchCount, FALSE);

  Enable(IDC_PRINT_SPECIFIC, kind == CPrintSource::kQueue);
  Enable(IDC_PRINT_SELECTED, kind != CPrintSource::kNothing);
  m_grid.EnableWindow(choice == 2);
  // Run again because the batch size edit depends on the batch check box, which was not yet set at
  // the first call.
  UpdateDestination();
  UpdateOk();
  return TRUE;
}

void CPrintBundrixDlg::FillPages() {
  if (m_source.GetKind() != CPrintSource::kQueue) return;
  m_grid.SetRedraw(false);
  m_source.ForEachPage([this](int kind, const CString& key, int copies) {
    // Other kinds get no row, so they do not count in the ordinals that OnOK derives from the
    // rows.
    if (kind != CPrintSource::kPackPage && kind != CPrintSource::kCompositePage &&
        kind != CPrintSource::kGroupPage)
      return;
    const int row = m_grid.InsertRow(u"");
    m_grid.SetItemType(row, 0, GVT_CHECKBOX);
    m_grid.SetItemText(row, 0, m_source.GetPageText(kind, key).GetString());
    m_grid.SetItemValue(row, 0, _variant_t(false));
    // The kind itself is the picture index, so the three kind values have to match the order in
    // the bitmap: sheet, composite, heads.
    m_grid.SetItemImage(row, 0, kind);
    m_grid.SetItemType(row, 1, GVT_INTEGER);
    m_grid.SetItemValue(row, 1, _variant_t((long)copies));
  });
  m_grid.SetRedraw(true, true);
}

void CPrintBundrixDlg::UpdateDestination() {
  const int type = m_settings.m_outputType;
  CString destination;
  switch (type) {
    case CPrint::kToScript:
      destination = u"Velmora Print Job file";
      break;
    case CPrint::kToBitmap:
      destination = u"Bitmap file";
      break;
    case CPrint::kToPixdrop:
      destination = m_settings.m_driver.DisplayName.IsEmpty() ? m_settings.m_driver.ProgId
                                                              : m_settings.m_driver.DisplayName;
      break;
    case CPrint::kToPdf:
      destination = u"PDF file";
      break;
    default:
      destination = m_settings.m_printer.m_name;
      break;
  }
  SetDlgItemText(IDC_PRINT_DESTINATION, destination);

  // A printer counts as file output only when m_toFile is set. A script enables the path and
  // Browse but not the sequence number; a PDF enables the number as well when m_filenameUse is 2.
  const bool toFiles = type == CPrint::kToBitmap || type == CPrint::kToPdf ||
                       (type == CPrint::kToPrinter && m_settings.m_toFile != 0);
  Enable(IDC_PRINT_PATH, toFiles || type == CPrint::kToScript);
  Enable(IDC_PRINT_BROWSE, toFiles || type == CPrint::kToScript);
  Enable(IDC_PRINT_NEXT_NUMBER, toFiles && m_settings.m_filenameUse == 2);
  SetDlgItemText(IDC_PRINT_PATH, m_settings.GetOutputFolder());

  const bool bitmap = type == CPrint::kToBitmap;
  Enable(IDC_PRINT_BATCH, !bitmap);
  Enable(IDC_PRINT_BATCH_SORTED, !bitmap);
  // Reads the check box and not the stored setting, so a click takes effect before OK; this is why
  // OnBatch and OnBatchSorted call this method.
  const bool batchSize = !bitmap && IsChecked(IDC_PRINT_BATCH);
  Enable(IDC_PRINT_BATCH_SIZE, batchSize);
  Enable(IDC_PRINT_BATCH_LABEL, batchSize);
}

void CPrintBundrixDlg::UpdateOk() {
  bool enabled = true;
  // Specific pages need at least one row that is ticked and has copies above 0; a ticked row with
  // 0 copies is not enough. The other two choices always allow OK.
  if (GetChoice() == 2) {
    enabled = false;
    for (int row = 1; row < m_grid.GetRowCount(false) && !enabled; ++row) {
      _variant_t checked = m_grid.GetItemValue(row, 0);
      _variant_t copies = m_grid.GetItemValue(row, 1);
      checked.ChangeType(VT_BOOL);
      copies.ChangeType(VT_I4);
      enabled = checked.boolVal != VARIANT_FALSE && copies.lVal > 0;
    }
  }
  Enable(IDOK, enabled);
}

void CPrintBundrixDlg::OnChoice() {
  m_grid.EnableWindow(GetChoice() == 2);
  UpdateOk();
}

void CPrintBundrixDlg::OnGridEdited(NMHDR*, LRESULT*) { UpdateOk(); }

// The two batch boxes exclude each other, so turning to one clears the other; both may be off.
void CPrintBundrixDlg::OnBatch() {
  SetChecked(IDC_PRINT_BATCH_SORTED, false);
  UpdateDestination();
}

void CPrintBundrixDlg::OnBatchSorted() {
  SetChecked(IDC_PRINT_BATCH, false);
  UpdateDestination();
}

void CPrintBundrixDlg::OnBrowse() {
  CString folder;
  GetDlgItemText(IDC_PRINT_PATH, folder);
  SetDlgItemText(IDC_PRINT_PATH, BrowseForFolder(GetSafeHwnd(), folder, u"Path to print file to"));
}

void CPrintBundrixDlg::OnSetup() {
  CPrintSetupDlg setup(m_settings, this);
  setup.DoModal();
  // Setup works on the same settings, and a new output type changes which controls apply here.
  UpdateDestination();
}

// The number in the edit, or false after telling the operator and putting the focus there: an
// edit that held no number (or one past the stored 32-bit range) was taken as 0.
bool CPrintBundrixDlg::ReadNumber(int id, int lowest, int& value) {
  BOOL translated = FALSE;
  const UINT number = GetDlgItemInt(id, &translated, FALSE);
  // Read as unsigned, so a minus sign or an empty edit fails the translation. 3000000000 fits a
  // UINT but lies above INT_MAX, 2147483647, and is refused. value is set only on success.
  if (translated && number >= UINT(lowest) && number <= UINT(INT_MAX)) {
    value = int(number);
    return true;
  }
  CString prompt;
  prompt.Format(u"Please enter an integer between %d and %d.", lowest, INT_MAX);
  AfxMessageBox(prompt.GetStdString(), MB_ICONEXCLAMATION);
  if (CWnd* edit = GetDlgItem(id)) edit->SetFocus();
  return false;
}

void CPrintBundrixDlg::OnOK() {
  int nextNumber = 0;
  int batchCount = m_settings.m_batchCount;
  // Both numbers are checked before anything is stored: a bad one keeps the dialog open and the
  // settings as they were. A disabled edit is not read, and its stored number is kept.
  if (IsEnabled(IDC_PRINT_NEXT_NUMBER) && !ReadNumber(IDC_PRINT_NEXT_NUMBER, 0, nextNumber)) return;
  if (IsEnabled(IDC_PRINT_BATCH_SIZE) && !ReadNumber(IDC_PRINT_BATCH_SIZE, 1, batchCount)) return;
  const int choice = GetChoice();
  if (choice == 2) {
    m_chosenPages.clear();
    for (int row = 1; row < m_grid.GetRowCount(false); ++row) {
      _variant_t checked = m_grid.GetItemValue(row, 0);
      checked.ChangeType(VT_BOOL);
      if (checked.boolVal == VARIANT_FALSE) continue;
      _variant_t copies = m_grid.GetItemValue(row, 1);
      copies.ChangeType(VT_I4);
      // Row 1 is ordinal 0: rows 1 and 3 ticked with 2 and 5 copies give 0 to 2 and 2 to 5.
      m_chosenPages[row - 1] = (int)copies.lVal;
    }
  }
  // The reverse of the mapping in OnInitDialog: choice 1 is stored as 2, choice 2 as 3 and choice
  // 0 as 0.
  m_settings.m_what = choice == 1 ? 2 : choice == 2 ? 3 : 0;
  CString folder;
  GetDlgItemText(IDC_PRINT_PATH, folder);
  m_settings.SetOutputFolder(folder);
  if (IsEnabled(IDC_PRINT_NEXT_NUMBER)) m_settings.m_filenameNextNo = nextNumber;
  m_settings.m_useDraftsPacks = IsChecked(IDC_PRINT_THUMB_PACKS);
  m_settings.m_useDraftsComposites = IsChecked(IDC_PRINT_THUMB_COMPOSITES);
  m_settings.m_useDraftsGroups = IsChecked(IDC_PRINT_THUMB_GROUPS);
  m_settings.m_batchPrint = IsChecked(IDC_PRINT_BATCH) ? 1 : IsChecked(IDC_PRINT_BATCH_SORTED) ? 2 : 0;
  m_settings.m_batchCount = batchCount;
  EndDialog(IDOK);
}
