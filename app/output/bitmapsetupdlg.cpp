/*
 * Edits the bitmap output settings of one CPrint in a modal dialog. The dialog template and the
 * LUT button's picture register themselves during static initialisation, so both can be found by
 * id when the dialog is created. OnInitDialog attaches the two menu lists, fills the controls and
 * shows the current settings. The user's choices then stay in the controls until OnOK has accepted
 * the resolution and copies them into the settings. The LUT list carries one-based record numbers
 * as item data, which OnLuts and OnOK turn back into records.
 */
#include "output/bitmapsetupdlg.h"

#include <cmath>
#include <vector>

#include "afx/afxwin.h"
#include "afx/keystate.h"
#include "output/lutdlg.h"
#include "output/output_resource.h"
#include "output/printsettings.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kBitmapChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kBitmapEdit = kBitmapChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kBitmapCheck = kBitmapChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kBitmapRadio = kBitmapChild | BS_AUTORADIOBUTTON;
constexpr DWORD kBitmapButton = kBitmapChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kBitmapList = kBitmapChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

const DialogTemplate kBitmapSetupTemplate{
    IDD_PRINT_BITMAP_SETUP,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    220,
    150,
    u"Print Bitmap Setup",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&DPI:", 0xFFFF, kBitmapChild | SS_LEFT, 7, 9, 30, 8},
        {u"COMBOBOX", nullptr, IDC_BITMAP_DPI, kBitmapChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN, 40, 7,
         50, 80},
        {u"STATIC", u"&Format:", 0xFFFF, kBitmapChild | SS_LEFT, 100, 9, 30, 8},
        {u"wyrMenuListCtl", nullptr, IDC_BITMAP_FORMAT, kBitmapChild | WS_TABSTOP | WS_BORDER, 132, 7, 81,
         13},
        {u"BUTTON", u"Rotate", 0xFFFF, kBitmapChild | BS_GROUPBOX, 7, 25, 206, 24},
        {u"BUTTON", u"&0°", IDC_BITMAP_ROTATE_0, kBitmapRadio | WS_TABSTOP | WS_GROUP, 15, 35, 40, 10},
        {u"BUTTON", u"&90°", IDC_BITMAP_ROTATE_90, kBitmapRadio, 62, 35, 40, 10},
        {u"BUTTON", u"&180°", IDC_BITMAP_ROTATE_180, kBitmapRadio, 109, 35, 40, 10},
        {u"BUTTON", u"&270°", IDC_BITMAP_ROTATE_270, kBitmapRadio, 156, 35, 40, 10},
        {u"BUTTON", u"Apply &LUT", 0xFFFF, kBitmapChild | BS_GROUPBOX, 7, 52, 206, 28},
        {u"COMBOBOX", nullptr, IDC_BITMAP_LUT, kBitmapList | WS_GROUP, 15, 62, 160, 80},
        {u"BUTTON", nullptr, IDC_BITMAP_LUT_EDIT, kBitmapButton | BS_BITMAP, 181, 61, 24, 15},
        {u"BUTTON", u"&Sharpen", IDC_BITMAP_SHARPEN, kBitmapCheck | WS_GROUP, 7, 88, 50, 10},
        {u"STATIC", u"&Kernel", 0xFFFF, kBitmapChild | SS_LEFT, 62, 89, 26, 8},
        {u"wyrMenuListCtl", nullptr, IDC_BITMAP_KERNEL, kBitmapChild | WS_TABSTOP | WS_BORDER, 90, 87, 30,
         13},
        {u"STATIC", u"S&trength", 0xFFFF, kBitmapChild | SS_LEFT, 128, 89, 32, 8},
        {u"EDIT", nullptr, IDC_BITMAP_STRENGTH, kBitmapEdit | ES_NUMBER, 162, 87, 40, 13},
        {u"BUTTON", u"OK", IDOK, kBitmapChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 107, 129, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kBitmapButton, 163, 129, 50, 14},
    }};
// Must stand after the template in this file, because static objects of one file are initialised
// in the order they are written.
const DialogTemplateRegistrar g_bitmapSetupTemplates({&kBitmapSetupTemplate});

// The LUT button's picture: a tone curve over a grey ramp, 16 by 12.
std::vector<BYTE> LutButtonArtwork() {
  // Builds a packed DIB in memory: a 40-byte info header, then 24-bit rows padded to a multiple of
  // four bytes. Here 16 * 3 = 48 needs no padding, so the whole picture takes 40 + 48 * 12 = 616
  // bytes.
  const int width = 16, height = 12;
  const int stride = ((width * 3 + 3) / 4) * 4;
  std::vector<BYTE> bytes(40 + (size_t)stride * height, 0);
  // Stores the value low byte first, as the DIB header requires, whatever the alignment of the
  // position.
  auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (BYTE)(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, (uint32_t)width);
  put32(8, (uint32_t)height);
  // Plane count and bits per pixel are 16-bit fields; their high bytes, and every header field not
  // set here, keep the zero from the vector's construction.
  bytes[12] = 1;
  bytes[14] = 24;
  for (int y = 0; y < height; ++y) {
    // A positive height means a bottom-up DIB, so the top row y = 0 goes last, at offset 40 + 11 *
    // 48 = 568.
    BYTE* row = bytes.data() + 40 + (size_t)(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const BYTE grey = (BYTE)(80 + x * 10);
      // y = height * (1 - (x / width)^0.5), drawn as a dark red line
      const int curve = height - 1 - (int)((height - 1) * std::sqrt((double)x / (width - 1)) + 0.5);
      // The curve rises from the bottom left to the top right: x = 0 gives row 11, x = 4 gives row
      // 5 and x = 15 gives row 0.
      const bool on = y == curve;
      // DIB pixels are stored blue, green, red, so the 192 in the third byte makes the line red.
      row[x * 3 + 0] = on ? 0 : grey;
      row[x * 3 + 1] = on ? 0 : grey;
      row[x * 3 + 2] = on ? 192 : grey;
    }
  }
  return bytes;
}

// The static vector is built once on first use. The registration below calls this twice and needs
// both calls to see the same buffer, so that pointer and size belong together.
const std::vector<BYTE>& LutButtonBitmap() {
  static const std::vector<BYTE> bytes = LutButtonArtwork();
  return bytes;
}

const ResourceTableRegistrar g_bitmapSetupResources({},
                                                    {{RT_BITMAP, MAKEINTRESOURCE(IDB_LUT_BUTTON),
                                                      LutButtonBitmap().data(), LutButtonBitmap().size()}});

const char16_t* const kBitmapDpis[] = {u"75", u"100", u"150", u"200", u"300"};
// The value is what m_bitmapFormat stores and what BitmapFormatExtension switches on, so a new
// format has to be added in both places.
const struct {
  const char16_t* text;
  long value;
} kBitmapFormats[] = {{u"JPEG", 10}, {u"TIFF", 3}, {u"TARGA", 4}, {u"PNG", 75}, {u"Windows bitmap (BMP)", 6}};
// The index is the number of quarter turns kept in m_bitmapRotate: index 3 is the 270° button.
const int kBitmapRotations[] = {IDC_BITMAP_ROTATE_0, IDC_BITMAP_ROTATE_90, IDC_BITMAP_ROTATE_180,
                                IDC_BITMAP_ROTATE_270};

// Reads the selected item as a long. With no selection, or a value that can't be converted, the
// fallback is returned; OnOK passes the present setting, which therefore stays as it was.
long BitmapMenuValue(const CMenuList& list, long fallback) {
  _variant_t value = list.GetSelectedValue();
  if (value.vt == VT_EMPTY || FAILED(VariantChangeType(&value, &value, 0, VT_I4))) return fallback;
  return value.lVal;
}

}  // namespace

CString BitmapFormatExtension(int format) {
  switch (format) {
    case 3:
      return u"tif";
    case 4:
      return u"tga";
    case 6:
      return u"bmp";
    case 10:
      return u"jpg";
    case 75:
      return u"png";
    default:
      return CString();
  }
}

BEGIN_MESSAGE_MAP(CPrintBitmapSetupDlg, CDialog)
ON_BN_CLICKED(IDC_BITMAP_SHARPEN, OnSharpen)
ON_BN_CLICKED(IDC_BITMAP_LUT_EDIT, OnLuts)
END_MESSAGE_MAP()

CPrintBitmapSetupDlg::CPrintBitmapSetupDlg(CWnd* parent) : CPrintBitmapSetupDlg(CPrint::Settings(), parent) {}

CPrintBitmapSetupDlg::CPrintBitmapSetupDlg(CPrint& settings, CWnd* parent)
    : CDialog(IDD_PRINT_BITMAP_SETUP, parent), m_settings(settings) {
  // The template contains "wyrMenuListCtl" controls, and Windows can't create the dialog unless
  // that window class is registered first.
  RegisterMenuListClass();
}

BOOL CPrintBitmapSetupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The members must be attached to their controls before items are added or a value is selected
  // through them.
  m_format.SubclassDlgItem(IDC_BITMAP_FORMAT, this);
  m_kernel.SubclassDlgItem(IDC_BITMAP_KERNEL, this);
  for (const auto& format : kBitmapFormats) m_format.AddItem(_variant_t(format.value), format.text);
  for (long kernel : {3L, 5L, 7L}) {
    CString text;
    text.Format(u"%ld", kernel);
    m_kernel.AddItem(_variant_t(kernel), text.GetString());
  }
  // This box is a CBS_DROPDOWN, so the listed resolutions are only suggestions and the user may
  // type another number.
  if (auto* dpi = (CComboBox*)GetDlgItem(IDC_BITMAP_DPI))
    for (const char16_t* text : kBitmapDpis) dpi->AddString(text);
  if (m_lutBitmap.LoadBitmap(IDB_LUT_BUTTON))
    if (auto* button = (CButton*)GetDlgItem(IDC_BITMAP_LUT_EDIT))
      button->SetBitmap((HBITMAP)m_lutBitmap.GetSafeHandle());

  CString dpi;
  dpi.Format(u"%d", m_settings.m_bitmapDpi);
  SetDlgItemText(IDC_BITMAP_DPI, dpi);
  m_format.SelectValue(_variant_t((long)m_settings.m_bitmapFormat));
  // Sets all four buttons explicitly. A stored rotation outside 0 to 3 checks none of them, and
  // OnOK then leaves that setting alone.
  for (int turn = 0; turn < 4; ++turn)
    if (auto* radio = (CButton*)GetDlgItem(kBitmapRotations[turn]))
      radio->SetCheck(turn == m_settings.m_bitmapRotate ? BST_CHECKED : BST_UNCHECKED);
  FillLuts(m_settings.m_lutKey);
  if (auto* sharpen = (CButton*)GetDlgItem(IDC_BITMAP_SHARPEN))
    sharpen->SetCheck(m_settings.m_sharpen.On ? BST_CHECKED : BST_UNCHECKED);
  m_kernel.SelectValue(_variant_t((long)m_settings.m_sharpen.Kernel));
  SetDlgItemInt(IDC_BITMAP_STRENGTH, (UINT)m_settings.m_sharpen.Strength, FALSE);
  // SetCheck sends no click notification, so the enabled state of kernel and strength has to be
  // brought in line by hand.
  OnSharpen();
  return TRUE;
}

// Rebuilds the list from the settings. "[none]" stays selected when the key is empty or matches no
// record.
void CPrintBitmapSetupDlg::FillLuts(const CString& selectedKey) {
  auto* list = (CComboBox*)GetDlgItem(IDC_BITMAP_LUT);
  if (!list) return;
  list->ResetContent();
  list->AddString(u"[none]");
  list->SetCurSel(0);
  const CLutList& luts = m_settings.m_luts;
  for (int i = 0; i < luts.GetCount(); ++i) {
    const CLutRecord record = luts.GetAt(i);
    const int at = list->AddString(record.name.GetString());
    // Stores the record index plus one: record 0 is kept as 1. Readers must subtract one before
    // calling GetAt.
    list->SetItemData(at, (DWORD_PTR)(i + 1));
    if (!selectedKey.IsEmpty() && CString(record.id) == selectedKey) list->SetCurSel(at);
  }
}

void CPrintBitmapSetupDlg::OnSharpen() {
  auto* sharpen = (CButton*)GetDlgItem(IDC_BITMAP_SHARPEN);
  const bool on = sharpen && sharpen->GetCheck() == BST_CHECKED;
  m_kernel.EnableWindow(on);
  if (CWnd* strength = GetDlgItem(IDC_BITMAP_STRENGTH)) strength->EnableWindow(on);
}

void CPrintBitmapSetupDlg::OnLuts() {
  auto* list = (CComboBox*)GetDlgItem(IDC_BITMAP_LUT);
  CString selected;
  // Position 0 is "[none]" and -1 means no selection; both leave the key empty and never reach
  // GetAt.
  if (list && list->GetCurSel() > 0)
    selected = m_settings.m_luts.GetAt((int)list->GetItemData(list->GetCurSel()) - 1).id;
  CLUTsDlg luts(m_settings.m_luts, 1, selected, this);
  // The chosen LUT is only selected in the list here; m_lutKey changes when this dialog itself is
  // confirmed.
  if (luts.DoModal() == IDOK) FillLuts(luts.GetChosenId());
}

void CPrintBitmapSetupDlg::OnOK() {
  // Read as signed, so "-5" arrives as -5 and unreadable text as 0. Both are refused before any
  // setting has been written, and the dialog stays open.
  const int dpi = (int)GetDlgItemInt(IDC_BITMAP_DPI, nullptr, TRUE);
  if (dpi <= 0) {
    GotoDlgCtrl(GetDlgItem(IDC_BITMAP_DPI));
    MessageBeep(MB_OK);
    return;
  }
  m_settings.m_bitmapDpi = dpi;
  m_settings.m_bitmapFormat = (int)BitmapMenuValue(m_format, m_settings.m_bitmapFormat);
  for (int turn = 0; turn < 4; ++turn)
    if (auto* radio = (CButton*)GetDlgItem(kBitmapRotations[turn]); radio && radio->GetCheck() == BST_CHECKED)
      m_settings.m_bitmapRotate = turn;
  auto* list = (CComboBox*)GetDlgItem(IDC_BITMAP_LUT);
  const int lut = list ? list->GetCurSel() : 0;
  // Keeps the record's id rather than its position, which is also what FillLuts compares when the
  // dialog opens again.
  m_settings.m_lutKey = lut > 0 ? m_settings.m_luts.GetAt((int)list->GetItemData(lut) - 1).id : CString();
  auto* sharpen = (CButton*)GetDlgItem(IDC_BITMAP_SHARPEN);
  m_settings.m_sharpen.On = sharpen && sharpen->GetCheck() == BST_CHECKED;
  m_settings.m_sharpen.Kernel = (int16_t)BitmapMenuValue(m_kernel, m_settings.m_sharpen.Kernel);
  m_settings.m_sharpen.Strength = (int16_t)GetDlgItemInt(IDC_BITMAP_STRENGTH, nullptr, FALSE);
  EndDialog(IDOK);
}
