/*
 * Edits a labelled holder's text and the one colour treatment applied to its image: black and
 * white, sepia with a hue, cross processing, or none. OnInitDialog reads the label and the filter
 * from m_object into the members and then into the controls. While the dialog is open the three
 * check boxes exclude each other, and the hue edit and the swatch keep each other in step. OnOK
 * writes the label and a newly created filter back to the same object. SetObject must therefore
 * come before the dialog is shown, and the object is changed directly, so a caller who wants to be
 * able to cancel a failed write passes a copy.
 */
#include "editor/designeditattributedlg.h"

#include <algorithm>
#include <array>

#include "controls/dataexchange.h"
#include "core/colorcorrect.h"
#include "editor/designeditreport.h"
#include "imaging/holderfaces.h"
#include "win32/codepage.h"

using namespace yvoImage;

namespace {

constexpr DWORD kAttrChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kAttrEdit = kAttrChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kAttrLabel = kAttrChild | SS_LEFT;
constexpr DWORD kAttrCheck = kAttrChild | WS_TABSTOP | BS_AUTOCHECKBOX;

// The arrows beside the four numbers are not in the template; CreateArrows adds them once the
// edits exist.
const DialogTemplate kAttributes{
    IDD_DESIGN_EDIT_ATTRIBUTES,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    220,
    160,
    u"Labeled Holder",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Label:", 0xFFFF, kAttrLabel, 7, 9, 30, 8},
        {u"EDIT", nullptr, IDC_ATTRIBUTE_LABEL, kAttrEdit, 40, 7, 173, 12},
        {u"BUTTON", u"as &black && white", IDC_ATTRIBUTE_BLACK_WHITE, kAttrCheck, 7, 26, 120, 10},
        {u"BUTTON", u"as E&6 cross processing", IDC_ATTRIBUTE_CROSS_PROCESS, kAttrCheck, 7, 39, 120, 10},
        {u"BUTTON", u"as &sepia/colorized", IDC_ATTRIBUTE_SEPIA, kAttrCheck, 7, 52, 120, 10},
        {u"STATIC", u"&Hue", IDC_ATTRIBUTE_HUE_LABEL, kAttrLabel, 17, 68, 40, 8},
        {u"EDIT", nullptr, IDC_ATTRIBUTE_HUE, kAttrEdit, 60, 66, 30, 12},
        {u"yvoOwnerCtl", nullptr, IDC_ATTRIBUTE_HUE_SWATCH, kAttrChild, 95, 66, 118, 12},
        {u"STATIC", u"In&tensity", IDC_ATTRIBUTE_INTENSITY_LABEL, kAttrLabel, 17, 86, 40, 8},
        {u"EDIT", nullptr, IDC_ATTRIBUTE_INTENSITY, kAttrEdit, 60, 84, 30, 12},
        {u"STATIC", u"&Contrast", IDC_ATTRIBUTE_CONTRAST_LABEL, kAttrLabel, 17, 102, 40, 8},
        {u"EDIT", nullptr, IDC_ATTRIBUTE_CONTRAST, kAttrEdit, 60, 100, 30, 12},
        {u"STATIC", u"Sat&uration", IDC_ATTRIBUTE_SATURATION_LABEL, kAttrLabel, 17, 118, 40, 8},
        {u"EDIT", nullptr, IDC_ATTRIBUTE_SATURATION, kAttrEdit, 60, 116, 30, 12},
        {u"BUTTON", u"OK", IDOK, kAttrChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 109, 139, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kAttrChild | WS_TABSTOP | BS_PUSHBUTTON, 163, 139, 50, 14},
    }};

const DialogTemplateRegistrar g_attributeTemplates({&kAttributes});

// Pairs a number's edit with its arrows and the inclusive range they may step through.
struct NumberArrows {
  int edit;
  int arrows;
  int lower;
  int upper;
};

// The order must match Arrows(), since both are walked with the same index. The ranges for
// intensity, contrast and saturation are repeated as the clamps in OnOK and must change together
// with them.
const NumberArrows kNumberArrows[] = {
    {IDC_ATTRIBUTE_HUE, IDC_ATTRIBUTE_HUE_SPIN, 0, 359},
    {IDC_ATTRIBUTE_INTENSITY, IDC_ATTRIBUTE_INTENSITY_SPIN, -40, 40},
    {IDC_ATTRIBUTE_CONTRAST, IDC_ATTRIBUTE_CONTRAST_SPIN, -20, 20},
    {IDC_ATTRIBUTE_SATURATION, IDC_ATTRIBUTE_SATURATION_SPIN, -20, 40},
};

// For interfaces the dialog cannot do without: a null object or a null result raises E_POINTER, so
// callers can use the returned pointer untested.
template <class I>
CComPtr<I> Required(IUnknown* object) {
  if (!object) _com_issue_error(E_POINTER);
  CComPtr<I> result;
  CheckEngineCall(object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result)), object,
                  uuidof<I>());
  if (!result) _com_issue_error(E_POINTER);
  return result;
}

// For interfaces that may be absent. The result of the query is dropped on purpose, because a null
// pointer is a normal answer here and tells the caller which kind of object it has.
template <class I>
CComPtr<I> Offered(IUnknown* object) {
  CComPtr<I> result;
  if (object) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
  return result;
}

CComPtr<IUnknown> CreateTreatment(REFCLSID clsid) {
  CComPtr<IUnknown> made;
  CheckEngineCall(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&made)),
                  nullptr, IID_IUnknown);
  if (!made) _com_issue_error(E_POINTER);
  // OleRun puts the object in its running state before other interfaces are asked for.
  CheckEngineCall(OleRun(made), made, IID_IUnknown);
  return made;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDesignEditAttributeDlg, CDialog)
ON_EN_CHANGE(IDC_ATTRIBUTE_LABEL, OnLabelChange)
ON_BN_CLICKED(IDC_ATTRIBUTE_BLACK_WHITE, OnBlackWhite)
ON_BN_CLICKED(IDC_ATTRIBUTE_CROSS_PROCESS, OnCrossProcess)
ON_BN_CLICKED(IDC_ATTRIBUTE_SEPIA, OnSepia)
ON_EN_CHANGE(IDC_ATTRIBUTE_HUE, OnHueChange)
ON_EN_CHANGE(IDC_ATTRIBUTE_HUE_SWATCH, OnSwatchChange)
END_MESSAGE_MAP()

CDesignEditAttributeDlg::CDesignEditAttributeDlg(CWnd* parent) : CDialog(IDD_DESIGN_EDIT_ATTRIBUTES, parent) {
  // The template uses this window class for the swatch, so it must be registered before the dialog
  // is created.
  RegisterOwnerCtlClass();
}

CDesignEditAttributeDlg::CDesignEditAttributeDlg(IUnknown* holder, CWnd* parent)
    : CDesignEditAttributeDlg(parent) {
  SetObject(holder);
}

// Members are destroyed after this body, so the window goes while the swatch and the arrows
// attached to it still exist.
CDesignEditAttributeDlg::~CDesignEditAttributeDlg() { DestroyWindow(); }

void CDesignEditAttributeDlg::SetObject(IUnknown* holder) { m_object = holder; }

void CDesignEditAttributeDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_ATTRIBUTE_LABEL, m_label);
  // The hue is wrapped before it is shown and again after it is read, so 725 becomes 5 in either
  // direction. The remainder keeps its sign in C++: -10 stays -10, which is why the swatch gets a
  // clamped value.
  m_hue %= 360;
  DDX_TextInt(dx, IDC_ATTRIBUTE_HUE, m_hue, 0, false);
  m_hue %= 360;
  DDX_TextInt(dx, IDC_ATTRIBUTE_INTENSITY, m_intensity, 0, false);
  DDX_TextInt(dx, IDC_ATTRIBUTE_CONTRAST, m_contrast, 0, false);
  DDX_TextInt(dx, IDC_ATTRIBUTE_SATURATION, m_saturation, 0, false);
  DDX_Check(dx, IDC_ATTRIBUTE_BLACK_WHITE, m_blackWhite);
  DDX_Check(dx, IDC_ATTRIBUTE_CROSS_PROCESS, m_crossProcess);
  DDX_Check(dx, IDC_ATTRIBUTE_SEPIA, m_sepia);
}

BOOL CDesignEditAttributeDlg::OnInitDialog() {
  // An object that cannot carry a filter, or no object at all, closes the dialog as cancelled
  // before anything is read.
  if (!Offered<IFilterHost>(m_object)) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_swatch.SubclassDlgItem(IDC_ATTRIBUTE_HUE_SWATCH, this);
  // Label and treatment are read in separate reported steps, so a failure in one does not keep the
  // other from being tried.
  RunReportedStep([this] {
    _variant_t label;
    CheckEngineCall(Required<ILabelledHolder>(m_object)->get_Label(&label), m_object,
                    uuidof<ILabelledHolder>());
    // The label is a variant and may hold another type, such as a number, so it is converted to a
    // string. A null string reads as an empty one.
    if (label.vt != VT_BSTR) label.ChangeType(VT_BSTR);
    m_label = CString(label.bstrVal ? label.bstrVal : u"");
  });
  RunReportedStep([this] { ReadTreatment(); });
  // The base class moves the members into the controls, so it runs after both have been read.
  CDialog::OnInitDialog();
  // Filling the edits sends change notifications. Until this is set, OnHueChange and
  // OnSwatchChange ignore them, so half-filled controls are not read back.
  m_ready = true;
  CreateArrows();
  UpdateData(TRUE);
  EnableOk();
  m_swatch.m_hue = std::clamp(m_hue, 0, 359);
  m_swatch.Invalidate();
  ApplyEnableRules();
  return TRUE;
}

std::array<CSpinButtonCtrl*, 4> CDesignEditAttributeDlg::Arrows() {
  // The order must match kNumberArrows.
  return {&m_hueArrows, &m_intensityArrows, &m_contrastArrows, &m_saturationArrows};
}

void CDesignEditAttributeDlg::CreateArrows() {
  const auto arrows = Arrows();
  for (size_t i = 0; i < std::size(kNumberArrows); ++i) {
    const NumberArrows& number = kNumberArrows[i];
    // The style leaves out UDS_SETBUDDYINT, so the control does not write its position into the
    // edit; OnNotify does that. The empty rectangle is enough because UDS_ALIGNRIGHT places the
    // arrows at their buddy.
    arrows[i]->Create(WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS, CRect(0, 0, 0, 0), this,
                      number.arrows);
    arrows[i]->SetBuddy(GetDlgItem(number.edit));
    arrows[i]->SetRange32(number.lower, number.upper);
  }
}

// The arrows step the number their edit shows, not a position of their own, so a typed value is
// where the next step starts.
BOOL CDesignEditAttributeDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* step = reinterpret_cast<NMUPDOWN*>(lParam);
  // Other notifications share only the header with NMUPDOWN, so iDelta must not be touched before
  // the code has been checked.
  if (!step || step->hdr.code != UDN_DELTAPOS) return CDialog::OnNotify(wParam, lParam, result);
  for (size_t i = 0; i < std::size(kNumberArrows); ++i) {
    const NumberArrows& number = kNumberArrows[i];
    if (step->hdr.idFrom != UINT_PTR(number.arrows)) continue;
    CSpinButtonCtrl* arrows = Arrows()[i];
    CString text = GetDlgItemTextString(number.edit);
    text.Trim();
    // Blank text or text that is no number counts as 0, and the start and the result are both held
    // in range. A hue of 358 with a step of 5 would give 363 and ends at 359, without wrapping
    // round.
    const int current = std::clamp(text.IsEmpty() ? 0 : _wtoi(text.GetString()), number.lower, number.upper);
    arrows->SetPos32(current);
    text.Format(u"%i", std::clamp(current + step->iDelta, number.lower, number.upper));
    // The new text raises a change notification, and for the hue that is what updates the swatch.
    SetDlgItemText(number.edit, text.GetString());
    *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

// Finds the kind of treatment by the interfaces the filter answers and ticks the matching box. An
// object without a known treatment leaves the boxes and numbers at their defaults.
void CDesignEditAttributeDlg::ReadTreatment() {
  CComPtr<IUnknown> treatment;
  CheckEngineCall(Required<IFilterHost>(m_object)->get_Filter(&treatment), m_object, uuidof<IFilterHost>());
  // These starting values remain for what a filter does not offer: black and white and sepia have
  // no saturation here, so it goes into the conversion as 0.
  float density = 1, contrast = 1, saturation = 0;
  if (Offered<IBlackWhiteIdentity>(treatment)) {
    m_blackWhite = 1;
    auto filter = Required<IBlackWhiteFilter>(treatment);
    CheckEngineCall(filter->get_Density(&density), filter, uuidof<IBlackWhiteFilter>());
    CheckEngineCall(filter->get_Contrast(&contrast), filter, uuidof<IBlackWhiteFilter>());
  } else if (auto hue = Offered<ISepiaHue>(treatment)) {
    m_sepia = 1;
    SHORT value = 0;
    CheckEngineCall(hue->get_Hue(&value), hue, uuidof<ISepiaHue>());
    m_hue = value;
    auto filter = Required<ISepiaFilter>(treatment);
    CheckEngineCall(filter->get_Density(&density), filter, uuidof<ISepiaFilter>());
    CheckEngineCall(filter->get_Contrast(&contrast), filter, uuidof<ISepiaFilter>());
  } else if (auto filter = Offered<ICrossProcessFilter>(treatment)) {
    m_crossProcess = 1;
    CheckEngineCall(filter->get_Saturation(&saturation), filter, uuidof<ICrossProcessFilter>());
    CheckEngineCall(filter->get_Contrast(&contrast), filter, uuidof<ICrossProcessFilter>());
    CheckEngineCall(filter->get_Density(&density), filter, uuidof<ICrossProcessFilter>());
  } else {
    return;
  }
  // Turns the engine's factors into the whole numbers shown in the edits. OnOK makes the opposite
  // conversion.
  const CColorCorrect cc = GeneralCorrectionFromEngine(density, contrast, saturation);
  m_intensity = cc.intensity;
  m_contrast = cc.contrast;
  if (m_crossProcess) m_saturation = cc.saturation;
}

void CDesignEditAttributeDlg::EnableOk() {
  // Looks at the edit itself rather than m_label, so it is right after each keystroke without an
  // UpdateData. An empty label cannot be confirmed with OK.
  if (CWnd* ok = GetDlgItem(IDOK))
    ok->EnableWindow(GetDlgItemTextString(IDC_ATTRIBUTE_LABEL).GetLength() > 0);
}

// The hue controls follow the sepia box and the saturation controls the cross processing box;
// intensity and contrast are not touched. The arrows are found by id too, so in OnInitDialog this
// has to run after CreateArrows.
void CDesignEditAttributeDlg::ApplyEnableRules() {
  const bool sepia = IsDlgButtonChecked(IDC_ATTRIBUTE_SEPIA) == BST_CHECKED;
  const bool cross = IsDlgButtonChecked(IDC_ATTRIBUTE_CROSS_PROCESS) == BST_CHECKED;
  for (int id :
       {IDC_ATTRIBUTE_HUE, IDC_ATTRIBUTE_HUE_SPIN, IDC_ATTRIBUTE_HUE_LABEL, IDC_ATTRIBUTE_HUE_SWATCH})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(sepia);
  for (int id : {IDC_ATTRIBUTE_SATURATION, IDC_ATTRIBUTE_SATURATION_SPIN, IDC_ATTRIBUTE_SATURATION_LABEL})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(cross);
  if (m_swatch.m_hWnd) m_swatch.Invalidate();
  EnableOk();
}

void CDesignEditAttributeDlg::OnLabelChange() { EnableOk(); }

// Makes the boxes work like radio buttons that can also all be off. With sepia ticked, a click on
// black and white gives 1, 0, 1; the clicked box is on and another is too, so sepia is cleared.
// Unticking a box leaves the others alone.
void CDesignEditAttributeDlg::ChooseTreatment(int id) {
  // The box has already toggled itself by the time the click arrives, so this reads its new state.
  UpdateData(TRUE);
  // boxes and ids run in parallel and must keep the same order.
  int* const boxes[] = {&m_blackWhite, &m_crossProcess, &m_sepia};
  const int ids[] = {IDC_ATTRIBUTE_BLACK_WHITE, IDC_ATTRIBUTE_CROSS_PROCESS, IDC_ATTRIBUTE_SEPIA};
  int* clicked = nullptr;
  bool others = false;
  for (int i = 0; i < 3; ++i) {
    if (ids[i] == id)
      clicked = boxes[i];
    else
      others = others || *boxes[i];
  }
  if (clicked && *clicked && others) {
    for (int* box : boxes)
      if (box != clicked) *box = 0;
    UpdateData(FALSE);
  }
  ApplyEnableRules();
}

void CDesignEditAttributeDlg::OnBlackWhite() { ChooseTreatment(IDC_ATTRIBUTE_BLACK_WHITE); }
void CDesignEditAttributeDlg::OnCrossProcess() { ChooseTreatment(IDC_ATTRIBUTE_CROSS_PROCESS); }
void CDesignEditAttributeDlg::OnSepia() { ChooseTreatment(IDC_ATTRIBUTE_SEPIA); }

void CDesignEditAttributeDlg::OnHueChange() {
  if (!m_ready || !UpdateData(TRUE)) return;
  m_swatch.m_hue = std::clamp(m_hue, 0, 359);
  m_swatch.Invalidate();
}

void CDesignEditAttributeDlg::OnSwatchChange() {
  // The other fields are read first, or the UpdateData(FALSE) below would overwrite what was typed
  // in them.
  if (!m_ready || !UpdateData(TRUE)) return;
  m_hue = m_swatch.m_hue;
  // Writing the hue edit leads to OnHueChange, which sets the swatch but does not write the edit,
  // so the two do not call each other without end.
  UpdateData(FALSE);
}

void CDesignEditAttributeDlg::WriteLabel() {
  auto labelled = Required<ILabelledHolder>(m_object);
  CheckEngineCall(labelled->put_Label(_variant_t(m_label.GetString())), labelled, uuidof<ILabelledHolder>());
  CheckEngineCall(labelled->put_LabelText(_bstr_t(m_label.GetString())), labelled, uuidof<ILabelledHolder>());
}

// Creates a fresh filter from the ticked box instead of changing the one in place. With no box
// ticked, treatment stays null and that is what the host is given. ChooseTreatment keeps at most
// one box on, so the order of the branches does not decide between treatments.
void CDesignEditAttributeDlg::WriteTreatment(float density, float contrast, float saturation) {
  auto host = Required<IFilterHost>(m_object);
  CComPtr<IUnknown> treatment;
  if (m_blackWhite) {
    treatment = CreateTreatment(CLSID_BlackWhiteFilter);
    // The pointer is thrown away: the call is only a check that the new filter answers the
    // interface by which ReadTreatment recognises black and white.
    Required<IBlackWhiteIdentity>(treatment);
    auto filter = Required<IBlackWhiteFilter>(treatment);
    CheckEngineCall(filter->put_Density(density), filter, uuidof<IBlackWhiteFilter>());
    CheckEngineCall(filter->put_Contrast(contrast), filter, uuidof<IBlackWhiteFilter>());
  } else if (m_sepia) {
    treatment = CreateTreatment(CLSID_SepiaFilter);
    auto hue = Required<ISepiaHue>(treatment);
    CheckEngineCall(hue->put_Hue(USHORT(m_hue)), hue, uuidof<ISepiaHue>());
    auto filter = Required<ISepiaFilter>(treatment);
    CheckEngineCall(filter->put_Density(density), filter, uuidof<ISepiaFilter>());
    CheckEngineCall(filter->put_Contrast(contrast), filter, uuidof<ISepiaFilter>());
  } else if (m_crossProcess) {
    treatment = CreateTreatment(CLSID_CrossProcessFilter);
    auto filter = Required<ICrossProcessFilter>(treatment);
    CheckEngineCall(filter->put_Saturation(saturation), filter, uuidof<ICrossProcessFilter>());
    CheckEngineCall(filter->put_Contrast(contrast), filter, uuidof<ICrossProcessFilter>());
    CheckEngineCall(filter->put_Density(density), filter, uuidof<ICrossProcessFilter>());
  }
  // The engine's treatments are plain parameter objects, so the host takes the object itself.
  CheckEngineCall(host->put_Filter(treatment), host, uuidof<IFilterHost>());
}

void CDesignEditAttributeDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // The arrows keep to their ranges but typing does not, so a typed intensity of 50 is brought
  // down to 40 here.
  m_intensity = std::clamp(m_intensity, -40, 40);
  m_contrast = std::clamp(m_contrast, -20, 20);
  m_saturation = std::clamp(m_saturation, -20, 40);
  const auto factors =
      GeneralCorrectionToEngine(CColorCorrect(0, 0, 0, m_intensity, m_contrast, m_saturation));
  // A half-written holder must not be taken as the operator's result.
  const bool written = RunReportedStep([&] {
    // Both writes share one reported step, so a failure in the label skips the treatment as well.
    WriteLabel();
    WriteTreatment(factors[3], factors[4], factors[5]);
  });
  // Shows the clamped numbers in the edits.
  UpdateData(FALSE);
  EndDialog(written ? IDOK : IDCANCEL);
}
