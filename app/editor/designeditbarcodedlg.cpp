/*
 * Runs the modal editor for one barcode of a design. A barcode object is sorted by the interface
 * it answers to, read into the dialog's public members when the window opens, moved between
 * members and controls by DoDataExchange, and written back on OK. The linear and the
 * two-dimensional path have their own read and write methods but share the members and the
 * controls. The object must be set before the dialog runs, since an editor holding none closes at
 * once as cancelled. Exchanges with the engine on opening and on OK run as reported steps, so a
 * failure is shown to the operator instead of leaving the dialog procedure.
 */
#include "editor/designeditbarcodedlg.h"

#include "controls/picklist.h"
#include "editor/designeditreport.h"

using yvoImage::IBarcode;
using yvoImage::IBarcode2D;
using yvoImage::IBarcodeAlignment;

namespace {

constexpr DWORD kBarChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kBarEdit = kBarChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kBarLabel = kBarChild | SS_LEFT;
constexpr DWORD kBarRadio = kBarChild | BS_AUTORADIOBUTTON;

// WS_GROUP on the left button opens the radio group and WS_GROUP on OK closes it. DDX_Radio counts
// buttons inside that group, so the three must stay adjacent and in this order. Each label stands
// directly before its control because a label's access key moves the focus to the next control in
// the order.
const DialogTemplate kBarcode{
    IDD_DESIGN_EDIT_BARCODE,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    220,
    118,
    u"Barcode",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Barcode type:", 0xFFFF, kBarLabel, 7, 9, 60, 8},
        {u"wyrMenuListCtl", nullptr, IDC_BARCODE_TYPE, kBarChild | WS_TABSTOP | WS_BORDER, 70, 7, 100, 12},
        {u"STATIC", u"&Text to encode:", 0xFFFF, kBarLabel, 7, 27, 60, 8},
        {u"EDIT", nullptr, IDC_BARCODE_TEXT, kBarEdit, 70, 25, 143, 12},
        {u"STATIC", u"&Characters/inch:", 0xFFFF, kBarLabel, 7, 45, 60, 8},
        {u"EDIT", nullptr, IDC_BARCODE_DENSITY, kBarEdit | ES_NUMBER, 70, 43, 40, 12},
        {u"STATIC", u"Bar c&olor:", 0xFFFF, kBarLabel, 7, 63, 60, 8},
        {u"BUTTON", nullptr, IDC_BARCODE_COLOR, kBarChild | WS_TABSTOP | BS_PUSHBUTTON, 70, 61, 36, 14},
        {u"STATIC", u"Alignment:", 0xFFFF, kBarLabel, 7, 81, 60, 8},
        {u"BUTTON", u"&left", IDC_BARCODE_LEFT, kBarRadio | WS_GROUP | WS_TABSTOP, 70, 80, 40, 10},
        {u"BUTTON", u"c&enter", IDC_BARCODE_CENTER, kBarRadio, 112, 80, 45, 10},
        {u"BUTTON", u"&right", IDC_BARCODE_RIGHT, kBarRadio, 159, 80, 40, 10},
        {u"BUTTON", u"OK", IDOK, kBarChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 109, 98, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kBarChild | WS_TABSTOP | BS_PUSHBUTTON, 163, 98, 50, 14},
    }};

const DialogTemplateRegistrar g_barcodeTemplates({&kBarcode});

// Wraps a symbology number as the value of a list item: Code 128 is stored as VT_INT with 2 in
// intVal.
_variant_t Code(int code) {
  _variant_t value;
  value.vt = VT_INT;
  value.intVal = code;
  return value;
}

// The picker's automatic colour means black to the engine.
COLORREF BarColour(COLORREF colour) { return colour == CLR_DEFAULT ? 0 : colour; }

// Takes over the string and frees it, so the caller must not use it afterwards. A null string
// gives empty text.
CString TakeText(BSTR text) {
  CString result(text ? text : u"");
  SysFreeString(text);
  return result;
}

}  // namespace

// The template names the window class wyrMenuListCtl, so that class has to be registered before
// the dialog window is created.
CDesignEditBarcodeDlg::CDesignEditBarcodeDlg(CWnd* parent) : CDialog(IDD_DESIGN_EDIT_BARCODE, parent) {
  RegisterMenuListClass();
}

// An object that answers to IBarcode is treated as linear, whatever else it supports; everything
// else goes to Set2DObject. Null also goes there and leaves both pointers empty.
CDesignEditBarcodeDlg::CDesignEditBarcodeDlg(IUnknown* barcode, CWnd* parent)
    : CDesignEditBarcodeDlg(parent) {
  CComPtr<IUnknown> object(barcode);
  CComPtr<IBarcode> linear;
  if (object) object.QueryInterface(&linear);
  if (linear)
    SetLinearObject(barcode);
  else
    Set2DObject(barcode);
}

// The window is destroyed while the list and the picker attached to its controls still exist;
// members are destroyed only after this body.
CDesignEditBarcodeDlg::~CDesignEditBarcodeDlg() { DestroyWindow(); }

void CDesignEditBarcodeDlg::SetLinearObject(IUnknown* barcode) {
  // Both pointers go first, so the alignment interface can't be left over from an earlier barcode.
  m_linear.Release();
  m_alignmentObject.Release();
  if (!barcode) return;
  CComPtr<IUnknown>(barcode).QueryInterface(&m_linear);
  const HRESULT hr = m_linear.QueryInterface(&m_alignmentObject);
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_errorex(hr, m_linear, uuidof<IBarcodeAlignment>());
}

// An object without IBarcode2D leaves m_2d empty, which OnInitDialog treats like no object. The
// linear pointers are not touched.
void CDesignEditBarcodeDlg::Set2DObject(IUnknown* barcode) {
  m_2d.Release();
  if (barcode) CComPtr<IUnknown>(barcode).QueryInterface(&m_2d);
}

void CDesignEditBarcodeDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_BARCODE_TEXT, m_text);
  DDX_Text(dx, IDC_BARCODE_DENSITY, m_charsPerInch);
  DDX_MenuList(dx, IDC_BARCODE_TYPE, m_symbology);
  DDX_ColourPicker(dx, IDC_BARCODE_COLOR, m_colour);
  // The engine's alignment number serves directly as the index in the radio group: 0 left, 1
  // center, 2 right. The initial -1 presses none of them.
  DDX_Radio(dx, IDC_BARCODE_LEFT, m_alignment);
}

BOOL CDesignEditBarcodeDlg::OnInitDialog() {
  if (!m_linear && !m_2d) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // The controls are attached before the base class runs, because CDialog::OnInitDialog performs a
  // first data exchange that already uses the list and the picker.
  m_symbologyList.SubclassDlgItem(IDC_BARCODE_TYPE, this);
  m_picker.SubclassDlgItem(IDC_BARCODE_COLOR, this);
  m_picker.Fit();
  CDialog::OnInitDialog();
  if (m_linear) {
    // The numbers are the engine's symbology codes, held with the items. The list has to be filled
    // before the closing UpdateData(FALSE), which looks for the item that carries m_symbology.
    for (auto [code, name] :
         {std::pair{0, u"Code 39"}, std::pair{1, u"Extended Code 39"}, std::pair{2, u"Code 128"},
          std::pair{3, u"Interleaved 2 of 5"}, std::pair{4, u"Codabar"}})
      m_symbologyList.AddItem(Code(code), name);
    RunReportedStep([this] { ReadLinear(); });
  }
  // Reported like the other reads, which the alignment's own failures were not.
  if (m_alignmentObject) {
    // When this read fails, m_alignment keeps its earlier value and the dialog still opens.
    RunReportedStep([this] {
      LONG alignment = 0;
      CheckEngineCall(m_alignmentObject->get_Alignment(&alignment), m_alignmentObject,
                      uuidof<IBarcodeAlignment>());
      m_alignment = alignment;
    });
  } else {
    for (int id : {IDC_BARCODE_LEFT, IDC_BARCODE_CENTER, IDC_BARCODE_RIGHT})
      if (CWnd* button = GetDlgItem(id)) button->EnableWindow(FALSE);
  }
  if (m_2d) {
    // Two-dimensional codes are numbered separately: 0 means QR code here but Code 39 in the
    // linear list.
    m_symbologyList.AddItem(Code(0), u"QR code");
    RunReportedStep([this] { Read2D(); });
    // Neither Read2D nor Write2D handles a density, so the field is turned off.
    if (CWnd* density = GetDlgItem(IDC_BARCODE_DENSITY)) density->EnableWindow(FALSE);
  }
  UpdateData(FALSE);
  // Returning FALSE keeps the dialog manager from moving the focus off the text field again.
  GotoDlgCtrl(GetDlgItem(IDC_BARCODE_TEXT));
  return FALSE;
}

// Each member is set as soon as its call succeeds. A failing call raises, so the members after it
// keep their earlier values and the opening dialog shows a mixture of the two.
void CDesignEditBarcodeDlg::ReadLinear() {
  LONG code = 0;
  CheckEngineCall(m_linear->get_Symbology(&code), m_linear, uuidof<IBarcode>());
  m_symbology = code;
  BSTR text = nullptr;
  CheckEngineCall(m_linear->get_Text(&text), m_linear, uuidof<IBarcode>());
  m_text = TakeText(text);
  SHORT density = 0;
  CheckEngineCall(m_linear->get_CharsPerInch(&density), m_linear, uuidof<IBarcode>());
  m_charsPerInch = density;
  COLORREF colour = 0;
  CheckEngineCall(m_linear->get_BarColor(&colour), m_linear, uuidof<IBarcode>());
  m_colour = colour;
}

void CDesignEditBarcodeDlg::Read2D() {
  LONG code = 0;
  CheckEngineCall(m_2d->get_Symbology(&code), m_2d, uuidof<IBarcode2D>());
  m_symbology = code;
  BSTR text = nullptr;
  CheckEngineCall(m_2d->get_Text(&text), m_2d, uuidof<IBarcode2D>());
  m_text = TakeText(text);
  COLORREF colour = 0;
  CheckEngineCall(m_2d->get_BarColor(&colour), m_2d, uuidof<IBarcode2D>());
  m_colour = colour;
}

// The first failing call ends the sequence, and properties already put stay in the object.
void CDesignEditBarcodeDlg::WriteLinear() {
  CheckEngineCall(m_linear->put_Symbology(m_symbology), m_linear, uuidof<IBarcode>());
  CheckEngineCall(m_linear->put_Text(_bstr_t(m_text.GetString())), m_linear, uuidof<IBarcode>());
  CheckEngineCall(m_linear->put_CharsPerInch(SHORT(m_charsPerInch)), m_linear, uuidof<IBarcode>());
  CheckEngineCall(m_linear->put_BarColor(BarColour(m_colour)), m_linear, uuidof<IBarcode>());
}

void CDesignEditBarcodeDlg::Write2D() {
  CheckEngineCall(m_2d->put_Symbology(m_symbology), m_2d, uuidof<IBarcode2D>());
  CheckEngineCall(m_2d->put_Text(_bstr_t(m_text.GetString())), m_2d, uuidof<IBarcode2D>());
  CheckEngineCall(m_2d->put_BarColor(BarColour(m_colour)), m_2d, uuidof<IBarcode2D>());
}

// Input that the exchange rejects keeps the dialog open with nothing written.
void CDesignEditBarcodeDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // Every step is tried, as before; any failure keeps the half-written object from being taken
  // as the operator's result.
  bool written = true;
  // The step stands to the left of && on purpose: with written first, an earlier failure would
  // short-circuit and skip the later steps.
  if (m_linear) written = RunReportedStep([this] { WriteLinear(); }) && written;
  if (m_alignmentObject)
    written = RunReportedStep([this] {
                CheckEngineCall(m_alignmentObject->put_Alignment(m_alignment), m_alignmentObject,
                                uuidof<IBarcodeAlignment>());
              }) &&
              written;
  if (m_2d) written = RunReportedStep([this] { Write2D(); }) && written;
  EndDialog(written ? IDOK : IDCANCEL);
}
