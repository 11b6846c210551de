/*
 * Fills a list box with a thumbnail row and the document's draft sizes, and leaves the chosen size
 * in m_result. Each row carries its size as item data, so OnOK takes the number from there and not
 * from the text. OnSelChange ties the OK button to the selection, and a double click takes the
 * same way out as OK.
 */
#include "editor/imagepreviewdlg.h"

#include "document/thedocumentsql.h"

namespace {

constexpr DWORD kPreviewChild = WS_CHILD | WS_VISIBLE;

// LBS_NOTIFY makes the list box send the selection and double-click messages mapped below. Without
// LBS_SORT the rows keep the order in which they are added.
const DialogTemplate kImagePreview{
    IDD_IMAGE_PREVIEW,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    146,
    92,
    u"Image Preview",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"Size to use for previews", 0xFFFF, kPreviewChild | SS_LEFT, 7, 7, 132, 8},
        {u"LISTBOX", nullptr, IDC_IMAGE_PREVIEW_SIZES,
         kPreviewChild | WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY, 7, 18, 78, 67},
        {u"BUTTON", u"OK", IDOK, kPreviewChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 89, 18, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kPreviewChild | WS_TABSTOP | BS_PUSHBUTTON, 89, 36, 50, 14},
    }};
const DialogTemplateRegistrar g_imagePreviewTemplates({&kImagePreview});

}  // namespace

BEGIN_MESSAGE_MAP(CImagePreviewDlg, CDialog)
ON_LBN_SELCHANGE(IDC_IMAGE_PREVIEW_SIZES, OnSelChange)
ON_LBN_DBLCLK(IDC_IMAGE_PREVIEW_SIZES, OnDblClk)
END_MESSAGE_MAP()

CImagePreviewDlg::CImagePreviewDlg(CTheDocumentSQL& document, int32_t imageKind, CWnd* parent)
    : CDialog(IDD_IMAGE_PREVIEW, parent), m_document(document), m_imageKind(imageKind) {}

void CImagePreviewDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_IMAGE_PREVIEW_SIZES, m_list);
}

BOOL CImagePreviewDlg::OnInitDialog() {
  // The base call comes first: its data exchange attaches m_list, which the lines below fill.
  CDialog::OnInitDialog();
  const int32_t current = m_document.GetDraftSizeKiB(m_imageKind);
  int at = m_list.AddString(u"[thumbnail]");
  m_list.SetItemData(at, 0);
  if (current == 0) m_list.SetCurSel(at);
  for (int32_t size : m_document.GetDraftSizes(m_imageKind)) {
    CString text;
    text.Format(u"%dKb", size);
    at = m_list.AddString(text.GetString());
    m_list.SetItemData(at, DWORD_PTR(size));
    if (size == current) m_list.SetCurSel(at);
  }
  CenterWindow();
  // SetCurSel sends no selection message, so the button state is set by hand; OK starts disabled
  // when the current size matches no row.
  OnSelChange();
  return TRUE;
}

void CImagePreviewDlg::OnSelChange() {
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(m_list.GetCurSel() >= 0);
}

void CImagePreviewDlg::OnDblClk() { OnOK(); }

void CImagePreviewDlg::OnOK() {
  const int selected = m_list.GetCurSel();
  // With no row selected the dialog stays open and m_result keeps its value.
  if (selected < 0) return;
  m_result = int32_t(m_list.GetItemData(selected));
  EndDialog(IDOK);
}
