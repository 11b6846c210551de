/*
 * Builds and runs a property sheet that edits four effect records through pointers into them. Each
 * derived page hands the addresses of its record's fields to the shared base class in its
 * constructor, before any window exists. OnInitDialog turns the stored floats into whole numbers
 * for the slider fields. A later edit ends in Write, which reads the controls back, converts the
 * numbers to floats, stores them and calls the sheet's callback. While m_loading is set the
 * handlers ignore notifications, so filling the controls does not write to the record.
 */
#include "editor/designeffectsdlg.h"

#include <QWidget>
#include <algorithm>

#include "win32/resources.h"

namespace {

constexpr DWORD kEffectChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEffectEdit = kEffectChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr int kEffectRelative = 2;
constexpr int kEffectInch = 3;
constexpr int kEffectMillimetre = 4;
constexpr int kEffectTwips = 5;

// The id must be the one the page uses for its angle or passes to AddDimension, because
// OnInitDialog attaches the slider controls by id.
struct EffectField {
  LPCWSTR label;
  UINT id;
};

// Two columns of label and field: opacity and colour first, then the page's own fields, then the
// units; the On box is the first control, as the enabling of the others relies on.
DialogTemplate EffectPageTemplate(UINT id, LPCWSTR caption, std::initializer_list<EffectField> fields) {
  DialogTemplate t{id, DS_SETFONT | WS_CHILD | WS_CAPTION, 0, 0, 172, 94, caption, u"MS Shell Dlg", 8, {}};
  t.items.push_back(
      {u"BUTTON", u"&On", IDC_EFFECT_ON, kEffectChild | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 7, 50, 10});
  t.items.push_back({u"STATIC", u"O&pacity", 0xFFFF, kEffectChild | SS_LEFT, 7, 24, 36, 8});
  t.items.push_back({u"EDIT", nullptr, IDC_EFFECT_OPACITY, kEffectEdit, 44, 22, 38, 12});
  t.items.push_back(
      {u"BUTTON", u"&Color", IDC_EFFECT_COLOR, kEffectChild | WS_TABSTOP | BS_PUSHBUTTON, 90, 21, 75, 14});
  // Slots fill row by row: slot 3 gives x = 90 and y = 42 + 17 = 59. A fifth field, slot 4, would
  // get y = 76, which is the units row, so four fields are the limit.
  int slot = 0;
  for (const EffectField& field : fields) {
    const short x = slot % 2 ? 90 : 7;
    const short y = short(42 + 17 * (slot / 2));
    // Labels share the id 0xFFFF, so EnableControls finds them among the page's widgets and not by
    // id.
    t.items.push_back({u"STATIC", field.label, 0xFFFF, kEffectChild | SS_LEFT, x, short(y + 2), 36, 8});
    t.items.push_back({u"EDIT", nullptr, field.id, kEffectEdit, short(x + 37), y, 38, 12});
    ++slot;
  }
  t.items.push_back({u"STATIC", u"Units", 0xFFFF, kEffectChild | SS_LEFT, 7, 78, 36, 8});
  t.items.push_back(
      {u"wyrMenuListCtl", u"units", IDC_EFFECT_UNITS, kEffectChild | WS_TABSTOP, 44, 76, 60, 11});
  return t;
}

const DialogTemplate kDropShadowPage = EffectPageTemplate(IDD_EFFECT_DROP_SHADOW, u"Drop shadow",
                                                          {{u"&Angle", IDC_EFFECT_ANGLE},
                                                           {u"&Distance", IDC_EFFECT_DISTANCE},
                                                           {u"&Size", IDC_EFFECT_SIZE},
                                                           {u"Sp&read", IDC_EFFECT_SPREAD}});
const DialogTemplate kOuterGlowPage = EffectPageTemplate(
    IDD_EFFECT_OUTER_GLOW, u"Outer glow", {{u"&Size", IDC_EFFECT_SIZE}, {u"Sp&read", IDC_EFFECT_SPREAD}});
const DialogTemplate kInnerGlowPage = EffectPageTemplate(
    IDD_EFFECT_INNER_GLOW, u"Inner glow", {{u"&Size", IDC_EFFECT_SIZE}, {u"&Choke", IDC_EFFECT_CHOKE}});
const DialogTemplate kOutlinePage =
    EffectPageTemplate(IDD_EFFECT_OUTLINE, u"Outine", {{u"&Size", IDC_EFFECT_SIZE}});

// Objects at namespace scope in one source file are constructed in the order of definition, so the
// templates are complete when their addresses are passed here. Keep them above this line.
const DialogTemplateRegistrar g_effectTemplates({&kDropShadowPage, &kOuterGlowPage, &kInnerGlowPage,
                                                 &kOutlinePage});
const ResourceTableRegistrar g_effectStrings({{IDS_DESIGN_EFFECTS, u"Effects"}});

// The unit code becomes the list item's value, which OnUnitChange reads back as the selected unit.
_variant_t EffectIntValue(int value) {
  _variant_t v;
  v.vt = VT_INT;
  v.intVal = value;
  return v;
}

// A length from one unit code into another; codes without a conversion keep the number.
double ConvertLength(double value, int from, int to) {
  if (from == to) return value;
  if (from == kEffectInch && to == kEffectMillimetre) return value * 25.4;
  if (from == kEffectInch && to == kEffectTwips) return value * 1440;
  if (from == kEffectMillimetre && to == kEffectInch) return value / 25.4;
  // The factor is 1440 / 25.4, the twips in a millimetre. A page 12240 twips wide thus becomes 8.5
  // inches or about 215.9 mm.
  if (from == kEffectMillimetre && to == kEffectTwips) return value * 56.69291338582677;
  if (from == kEffectTwips && to == kEffectInch) return value / 1440;
  if (from == kEffectTwips && to == kEffectMillimetre) return value / 56.69291338582677;
  return value;
}

}  // namespace

// The scale sets the step of the shown whole number: 0.25 inch shows as 25 hundredths, 2.5 mm as
// 25 tenths.
int UnitScale(int unit) {
  switch (unit) {
    case 1:
    case kEffectRelative:
    case kEffectInch:
      return 100;
    case kEffectMillimetre:
      return 10;
    default:
      return 1;
  }
}

// The upper half of the circle becomes negative: 0.75 turns is 270 degrees and comes back as -90,
// and 0.5 turns as -180.
int AngleToDegrees(float turns) {
  int degrees = int(turns * 360.0f) % 360;
  if (degrees >= 180) degrees -= 360;
  return degrees;
}

// Adding 360 first keeps the operand of % from being negative for the slider's range of -180 to
// 179, so -90 becomes 270 and is stored as 0.75.
float DegreesToAngle(int degrees) { return float((degrees + 360) % 360) / 360.0f; }

// The suffix is for display. ReadField asks the control for its number by message and does not
// parse this text.
CString CDesignEffectPpg::wcSliderButton_Percent::FormatValue(int value) {
  return wcSliderButton::FormatValue(value) + CString(u"%");
}

CString CDesignEffectPpg::wcSliderButton_Degrees::FormatValue(int value) {
  return wcSliderButton::FormatValue(value) + CString(u"\u00B0");
}

// ---- the page -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDesignEffectPpg, CPropertyPage)
ON_BN_CLICKED(IDC_EFFECT_ON, OnOnChange)
ON_EN_CHANGE(IDC_EFFECT_OPACITY, OnFieldChange)
ON_EN_CHANGE(IDC_EFFECT_ANGLE, OnFieldChange)
ON_EN_CHANGE(IDC_EFFECT_DISTANCE, OnFieldChange)
ON_EN_CHANGE(IDC_EFFECT_SIZE, OnFieldChange)
ON_EN_CHANGE(IDC_EFFECT_SPREAD, OnFieldChange)
ON_EN_CHANGE(IDC_EFFECT_CHOKE, OnFieldChange)
ON_NOTIFY(CPN_SELENDOK, IDC_EFFECT_COLOR, OnColourChange)
ON_NOTIFY(MLN_SELCHANGE, IDC_EFFECT_UNITS, OnUnitChange)
END_MESSAGE_MAP()

CDesignEffectPpg::CDesignEffectPpg(UINT templateId, CDesignEffectsDlg* sheet, CDesignEffects& effects)
    : CPropertyPage(templateId), m_sheet(sheet), m_effects(effects) {
  // The page template names the units list by window class, so the class is registered before the
  // page's controls can be created.
  RegisterMenuListClass();
}

// The window goes while the member controls attached to its children still exist, since members
// are destroyed after this body.
CDesignEffectPpg::~CDesignEffectPpg() { DestroyWindow(); }

// The page keeps these pointers and writes through them, so the record must outlive it. A null
// angle means the page has no angle field; the other pointers are used without a check.
void CDesignEffectPpg::Bind(CDesignEffects::Effect& effect, float* opacity, COLORREF* colour, LONG* units,
                            float* angle) {
  m_effect = &effect;
  m_opacity = opacity;
  m_colour = colour;
  m_units = units;
  m_angle = angle;
}

// Call this before the page opens, because OnInitDialog walks the list. The control is allocated
// separately so that its address stays the same when the vector grows. GetUpperRange divides by
// the divisor, so it must not be 0.
void CDesignEffectPpg::AddDimension(int id, float* value, int divisor) {
  Dimension dimension{id, value, divisor, 0, 0, std::make_unique<wcSliderButton_Dimension>()};
  m_dimensions.push_back(std::move(dimension));
}

BOOL CDesignEffectPpg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // Set before the first control is touched: a notification raised during set-up would otherwise
  // reach Write and replace the record with values not loaded yet.
  m_loading = true;
  CDataExchange dx(this, FALSE);
  DDX_SliderButton(&dx, IDC_EFFECT_OPACITY, m_opacityCtl, false);
  if (m_angle) DDX_SliderButton(&dx, IDC_EFFECT_ANGLE, m_angleCtl, false);
  for (Dimension& d : m_dimensions) DDX_SliderButton(&dx, d.id, *d.control, false);
  m_colourCtl.SubclassDlgItem(IDC_EFFECT_COLOR, this);
  m_colourCtl.Fit();
  m_unitsCtl.SubclassDlgItem(IDC_EFFECT_UNITS, this);

  // Code 1 becomes 2 in the record itself as soon as the page opens. Both have the scale 100, so
  // the shown numbers are the same.
  if (*m_units == 1) *m_units = kEffectRelative;
  // A relative record gets a single choice and cannot be switched to a length here; other records
  // can choose between inches and millimetres.
  if (*m_units == kEffectRelative) {
    m_unitsCtl.AddItem(EffectIntValue(kEffectRelative), u"relative", true);
  } else {
    m_unitsCtl.AddItem(EffectIntValue(kEffectInch), u"inch/100", *m_units == kEffectInch);
    m_unitsCtl.AddItem(EffectIntValue(kEffectMillimetre), u"mm/10", *m_units == kEffectMillimetre);
  }
  m_opacityCtl.SetRange(0, 100, true);
  if (m_angle) {
    m_angleCtl.SetRange(-180, 179, true);
    m_angleCtl.SetWrap(true);
  }
  m_unit = int(*m_units);
  m_scale = UnitScale(m_unit);
  SetRanges();

  m_on = m_effect->on ? TRUE : FALSE;
  // The opening values are kept beside the shown ones as the fallback for a field left empty.
  m_opacityShown = m_opacityOpening = int(*m_opacity * 100.0f);
  if (m_angle) m_degrees = m_degreesOpening = AngleToDegrees(*m_angle);
  // The fraction is dropped: 0.125 inch shows as 12, and a later Write stores 0.12.
  for (Dimension& d : m_dimensions) d.shown = d.opening = int(*d.value * float(m_scale));
  m_colourCtl.SetColour(*m_colour);
  Show();
  m_loading = false;
  EnableControls();
  return TRUE;
}

// Relative values take m as 1, so a divisor of 10 gives 100 / 10 = 10. Lengths take the longer
// page side: with 11 inches the same field ends at 100 * 11 / 10 = 110. An id that is not a
// dimension gives 0.
int CDesignEffectPpg::GetUpperRange(int id) const {
  double m = 1;
  if (m_unit != kEffectRelative) {
    const double width = ConvertLength(m_effects.pageSize.width, m_effects.pageSize.units, m_unit);
    const double height = ConvertLength(m_effects.pageSize.height, m_effects.pageSize.units, m_unit);
    m = std::max(width, height);
  }
  for (const Dimension& d : m_dimensions)
    if (d.id == id) return int(m_scale * m / d.divisor);
  return 0;
}

void CDesignEffectPpg::SetRanges() {
  for (Dimension& d : m_dimensions) d.control->SetRange(0, GetUpperRange(d.id), true);
}

void CDesignEffectPpg::Show() {
  // The old state is restored at the end, so a call from OnInitDialog does not end its loading
  // phase early.
  const bool loading = m_loading;
  m_loading = true;
  CheckDlgButton(IDC_EFFECT_ON, m_on ? BST_CHECKED : BST_UNCHECKED);
  m_opacityCtl.SendMessage(WM_USER, 0, m_opacityShown);
  if (m_angle) m_angleCtl.SendMessage(WM_USER, 0, m_degrees);
  for (Dimension& d : m_dimensions) d.control->SendMessage(WM_USER, 0, d.shown);
  // The units list uses the two messages the other way round from the sliders: WM_USER + 1 selects
  // and WM_USER reads, while a slider is set by WM_USER and read by WM_USER + 1.
  m_unitsCtl.SendMessage(WM_USER + 1, WPARAM(m_unit), 0);
  m_loading = loading;
}

int CDesignEffectPpg::ReadField(int id, int opening) const {
  CWnd* field = GetDlgItem(id);
  // An empty field counts as its opening value, so clearing a field to type a new number does not
  // store 0 in between.
  if (!field || field->GetWindowTextLength() == 0) return opening;
  return int(field->SendMessage(WM_USER + 1, 0, 0));
}

// Colour and unit are not read here: Write takes the colour from its control, and m_unit changes
// in OnUnitChange.
void CDesignEffectPpg::ReadControls() {
  m_on = IsDlgButtonChecked(IDC_EFFECT_ON) == BST_CHECKED;
  m_opacityShown = ReadField(IDC_EFFECT_OPACITY, m_opacityOpening);
  if (m_angle) m_degrees = ReadField(IDC_EFFECT_ANGLE, m_degreesOpening);
  for (Dimension& d : m_dimensions) d.shown = ReadField(d.id, d.opening);
}

// Stores all the page's fields whichever one changed, and calls the sheet last so that the
// callback finds the record complete.
void CDesignEffectPpg::Write() {
  ReadControls();
  m_effect->on = m_on != FALSE;
  *m_opacity = float(m_opacityShown) / 100.0f;
  *m_colour = m_colourCtl.GetColour();
  *m_units = m_unit;
  // Reverses the scaling of OnInitDialog: 25 at scale 100 is stored as 0.25.
  for (Dimension& d : m_dimensions) *d.value = float(d.shown) / float(m_scale);
  if (m_angle) *m_angle = DegreesToAngle(m_degrees);
  m_sheet->Changed();
}

void CDesignEffectPpg::EnableControls() {
  std::vector<int> ids{IDC_EFFECT_OPACITY, IDC_EFFECT_COLOR, IDC_EFFECT_UNITS};
  if (m_angle) ids.push_back(IDC_EFFECT_ANGLE);
  for (const Dimension& d : m_dimensions) ids.push_back(d.id);
  std::vector<QWidget*> done;
  for (int id : ids)
    if (CWnd* control = GetDlgItem(id)) {
      control->EnableWindow(m_on);
      done.push_back(control->GetWidget());
    }
  // The On box counts as handled so that the loop below leaves it enabled; otherwise a
  // switched-off effect could not be switched on again.
  if (CWnd* on = GetDlgItem(IDC_EFFECT_ON)) done.push_back(on->GetWidget());
  // The labels go grey with their fields.
  for (QWidget* widget : PageControls())
    if (std::find(done.begin(), done.end(), widget) == done.end()) widget->setEnabled(m_on != FALSE);
}

void CDesignEffectPpg::OnFieldChange() {
  if (!m_loading) Write();
}

void CDesignEffectPpg::OnOnChange() {
  if (m_loading) return;
  // Write reads the box too, but EnableControls runs before it and needs the new state.
  m_on = IsDlgButtonChecked(IDC_EFFECT_ON) == BST_CHECKED;
  EnableControls();
  Write();
}

void CDesignEffectPpg::OnColourChange(NMHDR*, LRESULT*) {
  if (!m_loading) Write();
}

void CDesignEffectPpg::OnUnitChange(NMHDR*, LRESULT* result) {
  *result = 0;
  if (m_loading) return;
  const int unit = int(m_unitsCtl.SendMessage(WM_USER, 0, 0));
  if (unit != m_unit) {
    // Fetches the current numbers while m_unit and m_scale still describe them.
    ReadControls();
    const int newScale = UnitScale(unit);
    if ((m_unit == kEffectInch && unit == kEffectMillimetre) ||
        (m_unit == kEffectMillimetre && unit == kEffectInch)) {
      const auto convert = [&](int v) {
        const double length = double(v) / m_scale;
        // Goes through the real length: 25 hundredths of an inch are 6.35 mm, which is 63.5 tenths
        // and is cut to 63.
        return int((unit == kEffectMillimetre ? length * 25.4 : length / 25.4) * newScale);
      };
      for (Dimension& d : m_dimensions) {
        d.shown = convert(d.shown);
        // The fallback for an empty field must be in the new unit as well.
        d.opening = convert(d.opening);
      }
    }
    // Unit and scale come first because SetRanges computes from both. The ranges then change
    // before the new numbers are shown: on an 11 inch page a size of 110 becomes 279, above the
    // old limit of 110 but within the new one of 279.
    m_unit = unit;
    m_scale = newScale;
    SetRanges();
    Show();
  }
  // Reads back the fields just shown and stores them together with the new unit code, so number
  // and unit change in the record in one step.
  Write();
}

// ---- the pages ----------------------------------------------------------------------------------

CDesignEffectDropShadowPpg::CDesignEffectDropShadowPpg(CDesignEffectsDlg* sheet, CDesignEffects& effects)
    : CDesignEffectPpg(IDD_EFFECT_DROP_SHADOW, sheet, effects) {
  CDesignEffects::DropShadowEffect& e = effects.DropShadow;
  Bind(e, &e.opacity, &e.color, &e.units, &e.angle);
  // With divisor 1 the distance may reach the whole longer page side, ten times the limit of size
  // and spread.
  AddDimension(IDC_EFFECT_DISTANCE, &e.distance, 1);
  AddDimension(IDC_EFFECT_SIZE, &e.size, 10);
  AddDimension(IDC_EFFECT_SPREAD, &e.spread, 10);
}

CDesignEffectOuterGlowPpg::CDesignEffectOuterGlowPpg(CDesignEffectsDlg* sheet, CDesignEffects& effects)
    : CDesignEffectPpg(IDD_EFFECT_OUTER_GLOW, sheet, effects) {
  CDesignEffects::OuterGlowEffect& e = effects.OuterGlow;
  // Without an angle, the base class neither attaches the angle slider nor reads it back.
  Bind(e, &e.opacity, &e.color, &e.units, nullptr);
  AddDimension(IDC_EFFECT_SIZE, &e.size, 10);
  AddDimension(IDC_EFFECT_SPREAD, &e.spread, 10);
}

CDesignEffectInnerGlowPpg::CDesignEffectInnerGlowPpg(CDesignEffectsDlg* sheet, CDesignEffects& effects)
    : CDesignEffectPpg(IDD_EFFECT_INNER_GLOW, sheet, effects) {
  CDesignEffects::InnerGlowEffect& e = effects.InnerGlow;
  Bind(e, &e.opacity, &e.color, &e.units, nullptr);
  AddDimension(IDC_EFFECT_SIZE, &e.size, 10);
  // Divisor 20 ends the choke at half the limit of the size: 5 against 10 for relative values.
  AddDimension(IDC_EFFECT_CHOKE, &e.choke, 20);
}

CDesignEffectOutlinePpg::CDesignEffectOutlinePpg(CDesignEffectsDlg* sheet, CDesignEffects& effects)
    : CDesignEffectPpg(IDD_EFFECT_OUTLINE, sheet, effects) {
  CDesignEffects::OutlineEffect& e = effects.Outline;
  Bind(e, &e.opacity, &e.color, &e.units, nullptr);
  AddDimension(IDC_EFFECT_SIZE, &e.size, 10);
}

// ---- the sheet ----------------------------------------------------------------------------------

CDesignEffectsDlg::CDesignEffectsDlg(CDesignEffects& effects, CWnd* parent, void (*changed)(void* data),
                                     void* data)
    : CTreePropSheet(IDS_DESIGN_EFFECTS, parent), m_effects(effects), m_changed(changed), m_data(data) {
  EnableTreeMode(TRUE, TRUE, FALSE);
  // The order here fixes the index for GetEffectPage, from 0 for the drop shadow to 3 for the
  // outline. m_pages owns the pages, and AddPage receives plain pointers to them.
  m_pages.push_back(std::make_unique<CDesignEffectDropShadowPpg>(this, effects));
  m_pages.push_back(std::make_unique<CDesignEffectOuterGlowPpg>(this, effects));
  m_pages.push_back(std::make_unique<CDesignEffectInnerGlowPpg>(this, effects));
  m_pages.push_back(std::make_unique<CDesignEffectOutlinePpg>(this, effects));
  for (auto& page : m_pages) AddPage(page.get());
}

CDesignEffectsDlg::~CDesignEffectsDlg() {
  // The pages' windows are the sheet's children: they go with the sheet, before the page objects.
  DestroyWindow();
}

// Runs the callback directly, inside the handling of the control's notification. A null callback
// is allowed; the edits still reach the records.
void CDesignEffectsDlg::Changed() {
  if (m_changed) m_changed(m_data);
}

// A null parent is passed on as no parent window. Any result other than IDOK returns false, and
// the edits made until then stay in effects.
bool RunDesignEffectsDlg(CDesignEffects& effects, HWND parent, void (*changed)(void* data), void* data) {
  CDesignEffectsDlg sheet(effects, parent ? CWnd::FromHandle(parent) : nullptr, changed, data);
  return sheet.DoModal() == IDOK;
}
