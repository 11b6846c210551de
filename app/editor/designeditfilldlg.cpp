/*
 * Runs the modal editor for one fill of a design. Opening reads the fill's type, opacity, angle
 * and colours through IFill and its two field names through IImage; OK writes them back by the
 * same two interfaces. In between, DoDataExchange carries the values between members and controls,
 * and a change of type switches the controls that only a fountain fill uses. The engine holds
 * opacity as a fraction and angle as a part of a full turn, while the dialog shows percent and
 * signed degrees, so ReadObject and WriteObject convert in opposite directions. SetFill has to
 * supply an object before the dialog runs, otherwise it closes as cancelled.
 */
#include "editor/designeditfilldlg.h"

#include "controls/dataexchange.h"
#include "controls/picklist.h"
#include "editor/designeditreport.h"

using yvoImage::IFill;
using yvoImage::IImage;

namespace {

constexpr DWORD kFillChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kFillEdit = kFillChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kFillLabel = kFillChild | SS_LEFT;

// The labels and carets of the second colour and the angle carry identifiers because ApplyTypeRule
// must find them; labels that stay as they are use 0xFFFF.
const DialogTemplate kFill{
    IDD_DESIGN_EDIT_FILL,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    169,
    125,
    u"Fill",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"T&ype:", 0xFFFF, kFillLabel, 7, 9, 50, 8},
        {u"wyrMenuListCtl", nullptr, IDC_FILL_TYPE, kFillChild | WS_TABSTOP | WS_BORDER, 60, 7, 60, 12},
        {u"STATIC", u"&Opacity:", 0xFFFF, kFillLabel, 7, 25, 50, 8},
        {u"EDIT", nullptr, IDC_FILL_OPACITY, kFillEdit, 60, 23, 40, 12},
        {u"STATIC", u"&Angle:", IDC_FILL_ANGLE_LABEL, kFillLabel, 7, 41, 50, 8},
        {u"EDIT", nullptr, IDC_FILL_ANGLE, kFillEdit, 60, 39, 40, 12},
        {u"STATIC", u"&Color (from):", 0xFFFF, kFillLabel, 7, 58, 50, 8},
        {u"BUTTON", nullptr, IDC_FILL_COLOR_FROM, kFillChild | WS_TABSTOP | BS_PUSHBUTTON, 60, 56, 36, 14},
        {u"STATIC", u"or  ^", 0xFFFF, kFillLabel, 100, 58, 17, 8},
        {u"EDIT", nullptr, IDC_FILL_FIELD_FROM, kFillEdit, 117, 56, 38, 12},
        {u"STATIC", u"^", 0xFFFF, kFillLabel, 157, 58, 5, 8},
        {u"STATIC", u"Color &to:", IDC_FILL_COLOR_TO_LABEL, kFillLabel, 7, 78, 50, 8},
        {u"BUTTON", nullptr, IDC_FILL_COLOR_TO, kFillChild | WS_TABSTOP | BS_PUSHBUTTON, 60, 76, 36, 14},
        {u"STATIC", u"or  ^", IDC_FILL_FIELD_TO_BEFORE, kFillLabel, 100, 78, 17, 8},
        {u"EDIT", nullptr, IDC_FILL_FIELD_TO, kFillEdit, 117, 76, 38, 12},
        {u"STATIC", u"^", IDC_FILL_FIELD_TO_AFTER, kFillLabel, 157, 78, 5, 8},
        {u"BUTTON", u"OK", IDOK, kFillChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 58, 104, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kFillChild | WS_TABSTOP | BS_PUSHBUTTON, 112, 104, 50, 14},
    }};

const DialogTemplateRegistrar g_fillTemplates({&kFill});

// Used both when the field parses its own text and when the dialog saves, so that the two agree
// about an emptied field.
constexpr int kEmptyOpacity = 100;
constexpr int kEmptyAngle = -45;

// The text comes by value, so trimming changes only the copy. A field holding nothing but blanks
// counts as empty.
bool IsBlank(CString text) {
  text.Trim();
  return text.IsEmpty();
}

// Shown through the field's own formatting, so the suffix and sign appear.
void DDX_FillInt(CDataExchange* dx, int id, int& value, int emptyValue) {
  // Saving parses the text and puts emptyValue in place of an empty field. Loading sends the
  // number to the control, which formats it itself.
  if (dx->m_bSaveAndValidate)
    DDX_TextInt(dx, id, value, emptyValue, false);
  else if (HWND box = dx->PrepareEditCtrl(id))
    ::SendMessage(box, WM_USER, 0, (LPARAM)value);
}

_variant_t TypeValue(int type) {
  _variant_t value;
  value.vt = VT_INT;
  value.intVal = type;
  return value;
}

// An empty name is passed as an empty variant (VT_EMPTY), not as a zero-length string.
void PutFieldName(IImage* image, const char16_t* name, const CString& field) {
  _variant_t value;
  if (!field.IsEmpty()) value = _variant_t(field.GetString());
  CheckEngineCall(image->SetNamedValue(_bstr_t(name), value), image, uuidof<IImage>());
}

}  // namespace

// The base class formats the number and the sign is appended, so 40 appears as 40%.
CString CDesignEditFillDlg::wcSliderButton_Percent::FormatValue(int value) {
  return wcSliderButton::FormatValue(value) + CString(u"%");
}

CString CDesignEditFillDlg::wcSliderButton_Degrees::FormatValue(int value) {
  return wcSliderButton::FormatValue(value) + CString(u"\u00B0");
}

int CDesignEditFillDlg::wcSliderButton_Percent::ParseValue(const CString& text) {
  return IsBlank(text) ? kEmptyOpacity : wcSliderButton::ParseValue(text);
}

int CDesignEditFillDlg::wcSliderButton_Degrees::ParseValue(const CString& text) {
  return IsBlank(text) ? kEmptyAngle : wcSliderButton::ParseValue(text);
}

BEGIN_MESSAGE_MAP(CDesignEditFillDlg, CDialog)
ON_NOTIFY(MLN_SELCHANGE, IDC_FILL_TYPE, OnTypeChange)
END_MESSAGE_MAP()

CDesignEditFillDlg::CDesignEditFillDlg(CWnd* parent) : CDialog(IDD_DESIGN_EDIT_FILL, parent) {
  RegisterMenuListClass();
}

CDesignEditFillDlg::CDesignEditFillDlg(IUnknown* fill, CWnd* parent) : CDesignEditFillDlg(parent) {
  SetFill(fill);
}

CDesignEditFillDlg::~CDesignEditFillDlg() { DestroyWindow(); }

// The old fill is released first; an object without IFill therefore leaves none, and OnInitDialog
// cancels.
void CDesignEditFillDlg::SetFill(IUnknown* fill) {
  m_fill.Release();
  if (fill) CComPtr<IUnknown>(fill).QueryInterface(&m_fill);
}

void CDesignEditFillDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_MenuList(dx, IDC_FILL_TYPE, m_type);
  DDX_FillInt(dx, IDC_FILL_OPACITY, m_opacity, kEmptyOpacity);
  DDX_FillInt(dx, IDC_FILL_ANGLE, m_angle, kEmptyAngle);
  DDX_ColourPicker(dx, IDC_FILL_COLOR_FROM, m_colourFrom);
  DDX_ColourPicker(dx, IDC_FILL_COLOR_TO, m_colourTo);
  DDX_Text(dx, IDC_FILL_FIELD_FROM, m_fieldFrom);
  DDX_Text(dx, IDC_FILL_FIELD_TO, m_fieldTo);
}

BOOL CDesignEditFillDlg::OnInitDialog() {
  if (!m_fill) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // The controls are attached before their ranges are set and before the base class makes its
  // first data exchange.
  m_typeList.SubclassDlgItem(IDC_FILL_TYPE, this);
  m_opacityCtl.SubclassDlgItem(IDC_FILL_OPACITY, this);
  m_opacityCtl.RecalcFrame();
  m_angleCtl.SubclassDlgItem(IDC_FILL_ANGLE, this);
  m_angleCtl.RecalcFrame();
  m_fromPicker.SubclassDlgItem(IDC_FILL_COLOR_FROM, this);
  m_fromPicker.Fit();
  m_toPicker.SubclassDlgItem(IDC_FILL_COLOR_TO, this);
  m_toPicker.Fit();
  m_opacityCtl.SetRange(0, 100, true);
  // The range holds every whole degree once: 180 is missing because it is the same direction as
  // -180.
  m_angleCtl.SetRange(-180, 179, true);
  m_angleCtl.SetWrap(true);
  CDialog::OnInitDialog();
  // The image interface is where the field names live; a fill without one cannot be edited.
  bool editable = true;
  // If ReadObject raises, the error is shown, the field names are not read, and editable stays
  // true, so the dialog opens with whatever was read up to then.
  RunReportedStep([&] {
    ReadObject();
    CComPtr<IImage> image;
    m_fill.QueryInterface(&image);
    if (!image) {
      editable = false;
      return;
    }
    for (auto [name, field] :
         {std::pair{u"color1field", &m_fieldFrom}, std::pair{u"color2field", &m_fieldTo}}) {
      _variant_t value;
      CheckEngineCall(image->GetNamedValue(_bstr_t(name), &value), image, uuidof<IImage>());
      // A value that is not a string leaves the member as it was, which is empty in a new dialog.
      if (value.vt == VT_BSTR) *field = CString(value.bstrVal ? value.bstrVal : u"");
    }
  });
  if (!editable) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // The members must reach the controls first, because ApplyTypeRule begins by reading the
  // controls back and would otherwise overwrite the values just read.
  UpdateData(FALSE);
  ApplyTypeRule();
  return TRUE;
}

void CDesignEditFillDlg::ReadObject() {
  LONG type = 0;
  CheckEngineCall(m_fill->get_Type(&type), m_fill, uuidof<IFill>());
  m_type = type;
  m_typeList.ResetContent();
  m_typeList.AddItem(TypeValue(0), u"normal", type == 0);
  m_typeList.AddItem(TypeValue(1), u"fountain", type == 1);
  float opacity = 1;
  CheckEngineCall(m_fill->get_Opacity(&opacity), m_fill, uuidof<IFill>());
  // The fraction is cut, not rounded: 0.505 gives 50.
  m_opacity = int(opacity * 100);
  float turns = 0;
  CheckEngineCall(m_fill->get_Angle(&turns), m_fill, uuidof<IFill>());
  // Turns become degrees from -180 to 179 for angles of zero or more: 0.875 gives 315, which is
  // shown as -45.
  m_angle = int(turns * 360) % 360;
  if (m_angle >= 180) m_angle -= 360;
  COLORREF colour = 0;
  CheckEngineCall(m_fill->get_FromColor(&colour), m_fill, uuidof<IFill>());
  m_colourFrom = colour;
  CheckEngineCall(m_fill->get_ToColor(&colour), m_fill, uuidof<IFill>());
  m_colourTo = colour;
}

// Reads the controls first, so that m_type is the type now chosen in the list. For a normal fill
// the controls are disabled but keep their contents, and OK still writes those values.
void CDesignEditFillDlg::ApplyTypeRule() {
  UpdateData(TRUE);
  const bool fountain = m_type == 1;
  for (int id : {IDC_FILL_ANGLE_LABEL, IDC_FILL_ANGLE, IDC_FILL_COLOR_TO, IDC_FILL_FIELD_TO,
                 IDC_FILL_COLOR_TO_LABEL, IDC_FILL_FIELD_TO_BEFORE, IDC_FILL_FIELD_TO_AFTER})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(fountain);
}

void CDesignEditFillDlg::OnTypeChange(NMHDR*, LRESULT* result) {
  ApplyTypeRule();
  *result = 0;
}

void CDesignEditFillDlg::WriteObject() {
  CheckEngineCall(m_fill->put_Type(m_type), m_fill, uuidof<IFill>());
  CheckEngineCall(m_fill->put_Opacity(float(m_opacity) / 100.0f), m_fill, uuidof<IFill>());
  // Negative degrees are brought into one positive turn before dividing: -90 becomes 270 and is
  // stored as 0.75.
  CheckEngineCall(m_fill->put_Angle(float((m_angle + 360) % 360) / 360.0f), m_fill, uuidof<IFill>());
  CheckEngineCall(m_fill->SetColors(m_colourFrom, m_colourTo), m_fill, uuidof<IFill>());
  CComPtr<IImage> image;
  // Here a missing image interface is raised as an error, after type, opacity, angle and colours
  // have already been written.
  CheckEngineCall(m_fill.QueryInterface(&image), m_fill, uuidof<IImage>());
  PutFieldName(image, u"color1field", m_fieldFrom);
  PutFieldName(image, u"color2field", m_fieldTo);
}

void CDesignEditFillDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // A half-written fill must not be taken as the operator's result.
  const bool written = RunReportedStep([this] { WriteObject(); });
  // Runs whether or not the write succeeded, and shows the members in the controls once more
  // before closing.
  UpdateData(FALSE);
  EndDialog(written ? IDOK : IDCANCEL);
}
