/*
 * Builds the bar's template and label pictures in code and runs the bar. A selection event fills
 * the text members from the engine, Push writes them to the controls, edits mark them changed, and
 * Apply reads them back and hands the engine a new frame or size. m_mode steers this: 0 shows
 * nothing, 1 an object inside its container, 2 the design itself. Changing the unit converts the
 * shown numbers without telling the engine. Nudge steps go another way: typing one stores it in
 * the designer settings at once, with no Apply.
 */
#include "editor/designtoolsdlg.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "afx/afxexception.h"
#include "afx/propsheet.h"
#include "controls/picklist.h"
#include "core/errorreport.h"
#include "designs/design.h"
#include "editor/designersettings.h"
#include "editor/imagecompositectrl.h"
#include "imaging/designimage.h"
#include "win32/resources.h"

using yvoImage::IImage;
using yvoImage::IImageComposite;
using yvoImage::IImageParseItem;
using yvoImage::TYvoSize;

namespace {

constexpr DWORD kToolsBarChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kToolsBarEdit = kToolsBarChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kToolsBarLabel = kToolsBarChild | SS_LEFT;
constexpr DWORD kToolsBarPicture = kToolsBarChild | SS_BITMAP;

const DialogTemplate kDesignTools{
    IDD_DESIGN_TOOLS,
    WS_CHILD | DS_SETFONT | DS_CONTROL,
    0,
    0,
    477,
    16,
    nullptr,
    u"MS Shell Dlg",
    8,
    {
        {u"wyrMenuListCtl", u"units", IDC_DESIGN_TOOLS_UNITS, kToolsBarChild | WS_TABSTOP | WS_BORDER, 2, 2,
         40, 12},
        {u"STATIC", u"Offset", 0xFFFF, kToolsBarLabel, 46, 4, 24, 8},
        {u"STATIC", u"#140", 0xFFFF, kToolsBarPicture, 71, 3, 10, 10},
        {u"EDIT", nullptr, IDC_DESIGN_TOOLS_X, kToolsBarEdit, 82, 2, 36, 12},
        {u"STATIC", u"#141", 0xFFFF, kToolsBarPicture, 120, 3, 10, 10},
        {u"EDIT", nullptr, IDC_DESIGN_TOOLS_Y, kToolsBarEdit, 131, 2, 36, 12},
        {u"STATIC", u"Size", 0xFFFF, kToolsBarLabel, 172, 4, 18, 8},
        {u"STATIC", u"#142", 0xFFFF, kToolsBarPicture, 190, 3, 10, 10},
        {u"EDIT", nullptr, IDC_DESIGN_TOOLS_WIDTH, kToolsBarEdit, 201, 2, 36, 12},
        {u"STATIC", u"#143", 0xFFFF, kToolsBarPicture, 239, 3, 10, 10},
        {u"EDIT", nullptr, IDC_DESIGN_TOOLS_HEIGHT, kToolsBarEdit, 250, 2, 36, 12},
        {u"STATIC", u"Angle", 0xFFFF, kToolsBarLabel, 291, 4, 22, 8},
        {u"EDIT", nullptr, IDC_DESIGN_TOOLS_ANGLE, kToolsBarEdit, 314, 2, 36, 12},
        {u"BUTTON", u"Apply", IDC_DESIGN_TOOLS_APPLY, kToolsBarChild | WS_TABSTOP | BS_PUSHBUTTON, 354, 2, 30,
         12},
        {u"STATIC", u"Nudge", 0xFFFF, kToolsBarLabel, 388, 4, 24, 8},
        {u"STATIC", u"#162", 0xFFFF, kToolsBarPicture, 412, 3, 10, 10},
        {u"EDIT", nullptr, IDC_DESIGN_TOOLS_NUDGE_X, kToolsBarEdit, 423, 2, 21, 12},
        {u"STATIC", u"#163", 0xFFFF, kToolsBarPicture, 445, 3, 10, 10},
        {u"EDIT", nullptr, IDC_DESIGN_TOOLS_NUDGE_Y, kToolsBarEdit, 456, 2, 19, 12},
    }};

const DialogTemplateRegistrar g_designToolsTemplates({&kDesignTools});

// 14 x 14 labels, 24 bits bottom-up on the face grey: an arrow along x or y, with a head at one
// end (offset, nudge) or both (size); nudge arrows are short.
std::vector<BYTE> DrawToolsLabel(bool vertical, bool bothHeads, bool shortArrow) {
  const int size = 14;
  // Bitmap rows are padded to a multiple of four bytes: 14 pixels take 42 bytes, so a row occupies
  // 44.
  const int stride = ((size * 3 + 3) / 4) * 4;
  // A 40-byte header and 14 rows of 44 bytes, 656 in all; the fill value 192 makes every pixel
  // grey before the arrow is drawn.
  std::vector<BYTE> bytes(40 + (size_t)stride * size, 192);
  for (int i = 0; i < 40; ++i) bytes[i] = 0;
  // The header fields are little-endian and every value here is below 256, so setting the low byte
  // is enough. A positive height means the rows are stored bottom-up.
  bytes[0] = 40;
  bytes[4] = size;
  bytes[8] = size;
  bytes[12] = 1;
  bytes[14] = 24;
  auto pixel = [&](int x, int y) {
    // The arrow is described along x only; swapping the coordinates turns the same strokes into
    // one along y.
    if (vertical) std::swap(x, y);
    // Row 0 is the lowest in memory, so y counted from the top is flipped: y 0 lands in stored row
    // 13.
    BYTE* p = bytes.data() + 40 + (size_t)(size - 1 - y) * stride + x * 3;
    // The bytes are blue, green, red, which makes the stroke dark blue.
    p[0] = 128;
    p[1] = 0;
    p[2] = 0;
  };
  const int from = shortArrow ? 4 : 1, to = size - 2, mid = size / 2;
  for (int x = from; x <= to; ++x) pixel(x, mid);
  for (int d = 1; d <= 3; ++d) {
    pixel(to - d, mid - d);
    pixel(to - d, mid + d);
    if (bothHeads) {
      pixel(from + d, mid - d);
      pixel(from + d, mid + d);
    }
  }
  return bytes;
}

struct ToolsLabels {
  std::vector<BYTE> offsetX = DrawToolsLabel(false, false, false);
  std::vector<BYTE> offsetY = DrawToolsLabel(true, false, false);
  std::vector<BYTE> sizeX = DrawToolsLabel(false, true, false);
  std::vector<BYTE> sizeY = DrawToolsLabel(true, true, false);
  std::vector<BYTE> nudgeX = DrawToolsLabel(false, false, true);
  std::vector<BYTE> nudgeY = DrawToolsLabel(true, false, true);
};

// Built on the first call, which the resource table below makes during static initialisation, and
// kept until exit.
const ToolsLabels& Labels() {
  static const ToolsLabels labels;
  return labels;
}

// Passes on the address of the vector's data, so the bytes must not move or go away while the
// resource is in use; the vectors in Labels() are const statics and meet that.
BinaryResourceEntry Bitmap(UINT id, const std::vector<BYTE>& bytes) {
  return {RT_BITMAP, MAKEINTRESOURCE(id), bytes.data(), bytes.size()};
}

// The bitmap ids are the numbers the template's picture controls name as #140 to #143, #162 and
// #163; change both together.
const ResourceTableRegistrar g_designToolsResources(
    {{IDS_DESIGN_UNIT_ABSTRACT, u"abstract"}},
    {Bitmap(IDB_DESIGN_TOOLS_OFFSET_X, Labels().offsetX), Bitmap(IDB_DESIGN_TOOLS_OFFSET_Y, Labels().offsetY),
     Bitmap(IDB_DESIGN_TOOLS_SIZE_X, Labels().sizeX), Bitmap(IDB_DESIGN_TOOLS_SIZE_Y, Labels().sizeY),
     Bitmap(IDB_DESIGN_TOOLS_NUDGE_X, Labels().nudgeX), Bitmap(IDB_DESIGN_TOOLS_NUDGE_Y, Labels().nudgeY)});

constexpr int kAbstract = yvoImage::Logical;
constexpr int kInch = yvoImage::Inch;
constexpr int kMillimetre = yvoImage::Millimetre;

// Millimetres to inches at two decimals. The cast cuts after adding a half: 10 mm gives 39.37 +
// 0.5, cut to 39, so 0.39.
double RoundToInch(double value) { return float(int(value / 25.4 * 100 + 0.5)) / 100.0f; }
// Inches to millimetres at one decimal: 0.1 inch gives 25.4 + 0.5, cut to 25, so 2.5.
double RoundToMillimetre(double value) { return int(value * 25.4 * 10 + 0.5) / 10.0; }

// %g drops trailing zeros and shows six significant digits, which also hides the float noise
// RoundToInch leaves behind 0.39.
CString FormatNudge(double value) {
  CString text;
  text.Format(u"%g", value);
  return text;
}

_variant_t IntValue(int value) {
  _variant_t v;
  v.vt = VT_INT;
  v.intVal = value;
  return v;
}

// The key borrows the pointer without adding a reference, so it must not be cleared with
// VariantClear and the item must outlive the call it is passed to.
VARIANT ItemKey(IUnknown* item) {
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_UNKNOWN;
  key.punkVal = item;
  return key;
}

// Turns a failed HRESULT into a _com_error, which Apply catches and reports; success codes other
// than S_OK pass.
void CheckEngine(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

// ---- values -------------------------------------------------------------------------------------

double ReadDesignNumber(const CString& text) {
  std::string narrow;
  // Characters outside ASCII become a question mark, which ends the number instead of being
  // narrowed into some other character.
  for (char16_t c : text.GetStdString()) narrow.push_back(c < 0x80 ? char(c) : '?');
  size_t i = narrow.find_first_not_of(" \t\r\n\v\f");
  if (i == std::string::npos) return 0;
  // from_chars takes neither leading blanks nor a plus sign, so both are stepped over first.
  if (narrow[i] == '+') ++i;
  double value = 0;
  // Parsing ignores the locale and stops at the first character that does not fit: "12.5 mm" reads
  // as 12.5 and "1,5" as 1.
  const auto result = std::from_chars(narrow.data() + i, narrow.data() + narrow.size(), value);
  // from_chars also accepts "inf" and "nan"; these and out-of-range numbers count as 0, so no such
  // value reaches a frame.
  if (result.ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

CString FormatDesignValue(double value, int unit) {
  const int precision = (unit == 1 || unit == 3) ? 2 : (unit == 2 || unit == 4) ? 1 : 0;
  CString text;
  text.Format(u"%.*f", precision, value);
  // A small negative value can round to a signed zero: -0.004 at two decimals prints "-0.00".
  // Reading the text back finds the zero, and it is printed again without the sign.
  if (ReadDesignNumber(text) == 0) text.Format(u"%.*f", precision, 0.0);
  return text;
}

// The abstract step is stored by itself, while inch and millimetre share one stored step whose
// unit is NudgeAbsoluteUnits, 0 for inch and 1 for millimetre. Asking for the other unit converts:
// a stored 1 mm gives 0.04 inch. Any other unit gets a step of 0.
TYvoSize GetNudgeStep(int unit) {
  const DesignerSettings& s = GetDesignerSettings();
  TYvoSize step{unit, 0, 0, 0};
  if (unit == kAbstract) {
    step.width = s.NudgeAbstractX;
    step.height = s.NudgeAbstractY;
  } else if (unit == kInch) {
    if (s.NudgeAbsoluteUnits == 0) {
      step.width = s.NudgeAbsoluteX;
      step.height = s.NudgeAbsoluteY;
    } else if (s.NudgeAbsoluteUnits == 1) {
      step.width = RoundToInch(s.NudgeAbsoluteX);
      step.height = RoundToInch(s.NudgeAbsoluteY);
    }
  } else if (unit == kMillimetre) {
    if (s.NudgeAbsoluteUnits == 1) {
      step.width = s.NudgeAbsoluteX;
      step.height = s.NudgeAbsoluteY;
    } else if (s.NudgeAbsoluteUnits == 0) {
      step.width = RoundToMillimetre(s.NudgeAbsoluteX);
      step.height = RoundToMillimetre(s.NudgeAbsoluteY);
    }
  }
  return step;
}

CString CDesignToolsDlg::wcSliderButton_Degrees::FormatValue(int value) {
  return wcSliderButton::FormatValue(value) + CString(u"\u00B0");
}

// ---- bar ----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDesignToolsDlg, CDialogBar)
ON_BN_CLICKED(IDC_DESIGN_TOOLS_APPLY, OnApply)
ON_UPDATE_COMMAND_UI(IDC_DESIGN_TOOLS_APPLY, OnUpdateApply)
ON_EN_CHANGE(IDC_DESIGN_TOOLS_X, OnValueChanged)
ON_EN_CHANGE(IDC_DESIGN_TOOLS_Y, OnValueChanged)
ON_EN_CHANGE(IDC_DESIGN_TOOLS_WIDTH, OnValueChanged)
ON_EN_CHANGE(IDC_DESIGN_TOOLS_HEIGHT, OnValueChanged)
ON_EN_CHANGE(IDC_DESIGN_TOOLS_NUDGE_X, OnNudgeChanged)
ON_EN_CHANGE(IDC_DESIGN_TOOLS_NUDGE_Y, OnNudgeChanged)
ON_EN_CHANGE(IDC_DESIGN_TOOLS_ANGLE, OnAngleChanged)
ON_NOTIFY(MLN_SELCHANGE, IDC_DESIGN_TOOLS_UNITS, OnUnitChange)
END_MESSAGE_MAP()

CDesignToolsDlg::CDesignToolsDlg() { RegisterMenuListClass(); }

CDesignToolsDlg::~CDesignToolsDlg() {
  // Leave the design before the window goes, so no event reaches a half-destroyed bar.
  SetDesign(nullptr);
  // The window is destroyed while the members and subclassed controls still exist; the base
  // destructor would run only after they are gone.
  DestroyWindow();
}

// The controls exist only once the base Create has loaded the template, so subclassing and the
// first Push must follow it.
BOOL CDesignToolsDlg::Create(CWnd* parent, UINT templateId, UINT style, UINT id) {
  if (!CDialogBar::Create(parent, templateId, style, id)) return FALSE;
  m_units.SubclassDlgItem(IDC_DESIGN_TOOLS_UNITS, this);
  m_angleCtl.SubclassDlgItem(IDC_DESIGN_TOOLS_ANGLE, this);
  m_angleCtl.RecalcFrame();
  Push();
  // The same whole-degree range FillFromFrame produces; -180 stands for the half turn, so 180
  // itself does not occur.
  m_angleCtl.SetRange(-180, 179, true);
  m_angleCtl.SetWrap(true);
  ApplyEnableRules();
  return TRUE;
}

void CDesignToolsDlg::DoDataExchange(CDataExchange* dx) {
  CDialogBar::DoDataExchange(dx);
  DDX_Text(dx, IDC_DESIGN_TOOLS_X, m_x);
  DDX_Text(dx, IDC_DESIGN_TOOLS_Y, m_y);
  DDX_Text(dx, IDC_DESIGN_TOOLS_WIDTH, m_width);
  DDX_Text(dx, IDC_DESIGN_TOOLS_HEIGHT, m_height);
  DDX_Text(dx, IDC_DESIGN_TOOLS_NUDGE_X, m_nudgeX);
  DDX_Text(dx, IDC_DESIGN_TOOLS_NUDGE_Y, m_nudgeY);
  DDX_MenuList(dx, IDC_DESIGN_TOOLS_UNITS, m_unit);
  // The angle control exchanges a number rather than text: WM_USER + 1 asks for its value and
  // WM_USER sets it.
  HWND angle = dx->PrepareCtrl(IDC_DESIGN_TOOLS_ANGLE);
  if (!angle) return;
  if (dx->m_bSaveAndValidate) {
    m_angle = (int)::SendMessage(angle, WM_USER + 1, 0, 0);
  } else {
    const bool shown = CWnd::FromHandle(angle)->GetWindowTextLength() > 0;
    // The value is sent only if it differs or the control shows no text yet; without the text
    // check a first angle of 0 could leave the control blank.
    if (!shown || (int)::SendMessage(angle, WM_USER + 1, 0, 0) != m_angle)
      ::SendMessage(angle, WM_USER, 0, (LPARAM)m_angle);
  }
}

// Writing an edit control raises EN_CHANGE just as typing does. Without the flag a refresh would
// mark the bar changed, and a refreshed angle would be applied straight back to the object. The
// earlier flag value is put back so that a nested Push does not end the outer one's protection.
void CDesignToolsDlg::Push() {
  if (!m_hWnd) return;
  const bool pushing = m_pushing;
  m_pushing = true;
  UpdateData(FALSE);
  m_pushing = pushing;
}

// Without a window the members keep what they hold, so Apply can still work from them.
void CDesignToolsDlg::Read() {
  if (m_hWnd) UpdateData(TRUE);
}

// Enter applies whichever of the bar's controls has the focus, even if nothing is marked changed;
// the message then goes on to the base class.
BOOL CDesignToolsDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) Apply();
  return CDialogBar::PreTranslateMessage(msg);
}

void CDesignToolsDlg::ApplyEnableRules() {
  if (!m_hWnd) return;
  auto enable = [this](int id, bool on) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on);
  };
  enable(IDC_DESIGN_TOOLS_UNITS, m_mode != 0);
  enable(IDC_DESIGN_TOOLS_X, m_mode == 1);
  enable(IDC_DESIGN_TOOLS_Y, m_mode == 1);
  // An object's size can be edited whenever one is shown, the design's own size only if the design
  // is a template.
  const bool size = m_mode == 1 || (m_mode == 2 && IsDesignSizeEditable());
  enable(IDC_DESIGN_TOOLS_WIDTH, size);
  enable(IDC_DESIGN_TOOLS_HEIGHT, size);
  // Must match the condition in OnUpdateApply, or the command update would undo what is set here.
  enable(IDC_DESIGN_TOOLS_APPLY, m_mode != 0 && m_changed);
  enable(IDC_DESIGN_TOOLS_ANGLE, m_mode == 1);
  enable(IDC_DESIGN_TOOLS_NUDGE_X, m_mode != 0);
  enable(IDC_DESIGN_TOOLS_NUDGE_Y, m_mode != 0);
}

bool CDesignToolsDlg::IsDesignAbstract() const {
  CDesign* design = GetDesign();
  return design && design->RefusesBarcodes() != 0;
}

bool CDesignToolsDlg::IsDesignSizeEditable() const {
  auto* design = dynamic_cast<CDesignInstance*>(GetDesign());
  return design && design->IsTemplate();
}

// A design that is not a CDesignInstance gets no event, and the caller is not told.
void CDesignToolsDlg::FireOnDesign(const Event& event) {
  if (auto* design = dynamic_cast<CDesignInstance*>(GetDesign())) design->Fire(event);
}

// ---- events -------------------------------------------------------------------------------------

void CDesignToolsDlg::OnEvent(EventSource*, const Event& event) {
  if (const auto* change = dynamic_cast<const ImageCtlSelectionChange*>(&event))
    OnSelectionChange(*change);
  else if (const auto* set = dynamic_cast<const ImageCtlSet*>(&event))
    OnImageSet(*set);
}

void CDesignToolsDlg::OnSelectionChange(const ImageCtlSelectionChange& change) {
  // The bar edits a single item, so an empty selection and a multiple one both blank it.
  if (!change.selection || change.selection->GetSize() != 1) {
    ShowNothing();
    return;
  }
  CComQIPtr<IImageParseItem> item(change.selection->GetAt(0));
  if (!item) _com_issue_error(E_POINTER);
  CComPtr<IUnknown> object;
  CheckEngine(item->GetObject(&object));
  CComPtr<IImageParseItem> parent;
  CheckEngine(item->GetParent(&parent));
  // An item without a parent is the root, the design itself; any other is shown with the frame its
  // parent holds for it.
  if (parent) {
    CComPtr<IUnknown> parentObject;
    CheckEngine(parent->GetObject(&parentObject));
    CComQIPtr<IImage> container(parentObject);
    ShowObject(object, container);
  } else {
    CComQIPtr<IImage> image(object);
    if (!image) _com_issue_error(E_POINTER);
    ShowDesign(image);
  }
}

// The nudge fields stay filled although they become disabled. m_changed is left alone too; mode 0
// is what keeps Apply disabled.
void CDesignToolsDlg::ShowNothing() {
  m_itemImage.Release();
  m_containerImage.Release();
  m_mode = 0;
  m_angle = 0;
  m_unit = -1;
  m_x.Empty();
  m_y.Empty();
  m_width.Empty();
  m_height.Empty();
  Push();
  ApplyEnableRules();
}

// An abstract design offers just its one unit, so the operator can never switch between abstract
// and physical sizes, for which there is no conversion. Call this before Push, which selects
// m_unit in the list.
void CDesignToolsDlg::FillUnits(bool abstract) {
  if (!m_units.m_hWnd) return;
  m_units.ResetContent();
  if (abstract) {
    CString text;
    text.LoadString(IDS_DESIGN_UNIT_ABSTRACT);
    m_units.AddItem(IntValue(kAbstract), text);
  } else {
    m_units.AddItem(IntValue(kInch), u"inch");
    m_units.AddItem(IntValue(kMillimetre), u"mm");
  }
}

void CDesignToolsDlg::FillNudge(int unit) {
  // Kept in step with the nudge texts, because OnNudgeChanged decides by it which setting an edit
  // is stored in.
  m_nudgeUnit = unit;
  const TYvoSize step = GetNudgeStep(unit);
  m_nudgeX = FormatNudge(step.width);
  m_nudgeY = FormatNudge(step.height);
}

void CDesignToolsDlg::ShowObject(IUnknown* item, IImage* container) {
  if (!container) _com_issue_error(E_POINTER);
  CComQIPtr<IImageComposite> package(container);
  if (!package) _com_issue_error(E_POINTER);
  TYvoSize size{};
  CheckEngine(container->GetSize(&size));
  yvoImage::TYvoFrame<> frame;
  CheckEngine(package->GetItemFrame(ItemKey(item), &frame));
  // Only once the engine has answered does the bar change, so a failure keeps what it showed.
  m_itemImage = item;
  m_containerImage = container;
  m_mode = 1;
  FillUnits(size.units == kAbstract);
  FillFromFrame(frame);
  // Runs after FillFromFrame has cleared m_changed, so Apply starts disabled for the new object.
  ApplyEnableRules();
}

void CDesignToolsDlg::FillFromFrame(const yvoImage::TYvoFrame<>& frame) {
  m_unit = frame.units;
  // The frame stores the centre while the bar shows the corner of the unrotated box: centre 5 with
  // width 4 shows 3. ApplyObject does the reverse.
  m_x = FormatDesignValue(frame.x - frame.width * 0.5, m_unit);
  m_y = FormatDesignValue(frame.y - frame.height * 0.5, m_unit);
  m_width = FormatDesignValue(frame.width, m_unit);
  m_height = FormatDesignValue(frame.height, m_unit);
  // The frame's angle is a fraction of a turn. 0.75 becomes 270 degrees and is shown as -90; 0.5
  // becomes 180 and is shown as -180.
  int angle = int(float(frame.angle * 360) + 0.5f) % 360;
  if (angle >= 180) angle -= 360;
  m_angle = angle;
  FillNudge(m_unit);
  Push();
  m_changed = false;
}

void CDesignToolsDlg::ShowDesign(IImage* image) {
  TYvoSize size{};
  // Asked before any member changes, so a failure leaves the bar showing what it did.
  CheckEngine(image->GetSize(&size));
  m_itemImage.Release();
  m_containerImage = image;
  m_mode = 2;
  FillUnits(IsDesignAbstract());
  m_unit = size.units;
  // The design has no position of its own; OnUnitChange relies on these being empty to leave them
  // unconverted.
  m_x.Empty();
  m_y.Empty();
  m_width = FormatDesignValue(size.width, m_unit);
  m_height = FormatDesignValue(size.height, m_unit);
  m_angle = 0;
  FillNudge(m_unit);
  Push();
  m_changed = false;
  ApplyEnableRules();
}

void CDesignToolsDlg::OnImageSet(const ImageCtlSet& set) {
  // Picks up what the operator has typed but not applied, since the Push at the end rewrites every
  // field.
  Read();
  CComQIPtr<IImage> image(set.image);
  if (!image) {
    m_nudgeX.Empty();
    m_nudgeY.Empty();
    Push();
    return;
  }
  TYvoSize size{};
  CheckEngine(image->GetSize(&size));
  m_nudgeUnit = size.units;
  TYvoSize step = GetNudgeStep(size.units);
  // A negative step, or one larger than the design, becomes the full extent: a step of 5 on a
  // width of 4 shows 4. The stored setting keeps its value, as Push does not count as an edit.
  if (step.width < 0 || step.width > size.width) step.width = size.width;
  if (step.height < 0 || step.height > size.height) step.height = size.height;
  m_nudgeX = FormatNudge(step.width);
  m_nudgeY = FormatNudge(step.height);
  Push();
}

// ---- operator input -----------------------------------------------------------------------------

void CDesignToolsDlg::OnValueChanged() {
  if (m_pushing) return;
  m_changed = true;
  ApplyEnableRules();
}

// Unlike the other values the angle is applied at once. Apply reads the whole bar, so position and
// size typed but not yet applied go along with it.
void CDesignToolsDlg::OnAngleChanged() {
  if (m_pushing) return;
  m_changed = true;
  Apply();
}

void CDesignToolsDlg::OnUpdateApply(CCmdUI* cmdUI) { cmdUI->Enable(m_mode != 0 && m_changed); }

void CDesignToolsDlg::OnApply() { Apply(); }

void CDesignToolsDlg::OnNudgeChanged() {
  if (m_pushing) return;
  Read();
  // A step has no sign, so "-2" is stored as 2; an empty or unreadable field is stored as 0.
  const double x = std::fabs(ReadDesignNumber(m_nudgeX));
  const double y = std::fabs(ReadDesignNumber(m_nudgeY));
  DesignerSettings& s = GetDesignerSettings();
  if (m_nudgeUnit == kAbstract) {
    s.NudgeAbstractX = x;
    s.NudgeAbstractY = y;
  } else if (m_nudgeUnit == kInch || m_nudgeUnit == kMillimetre) {
    // Both directions share one unit, so X and Y are always stored together with it, even when
    // only one was edited.
    s.NudgeAbsoluteUnits = m_nudgeUnit == kInch ? 0 : 1;
    s.NudgeAbsoluteX = x;
    s.NudgeAbsoluteY = y;
  }
}

void CDesignToolsDlg::OnUnitChange(NMHDR*, LRESULT* result) {
  // Kept before Read replaces m_unit with the new choice; the conversion needs both.
  const int from = m_unit;
  Read();
  const int to = m_unit;
  const bool toInch = from == kMillimetre && to == kInch;
  const bool toMillimetre = from == kInch && to == kMillimetre;
  if (toInch || toMillimetre) {
    auto convert = [&](CString& text) {
      const float value = float(ReadDesignNumber(text));
      // Width and height are rounded to the new unit's precision, so switching back and forth may
      // not return the exact number: 2 inches become 50.8 mm.
      text = toInch ? FormatDesignValue(value / 25.4, kInch) : FormatDesignValue(value * 25.4, kMillimetre);
    };
    if (!m_x.IsEmpty()) convert(m_x);
    if (!m_y.IsEmpty()) convert(m_y);
    convert(m_width);
    convert(m_height);
    for (CString* nudge : {&m_nudgeX, &m_nudgeY}) {
      const float value = float(ReadDesignNumber(*nudge));
      *nudge = FormatNudge(toInch ? RoundToInch(value) : RoundToMillimetre(value));
    }
    // Otherwise the next nudge edit would be stored under the unit just left.
    m_nudgeUnit = to;
  }
  // Converted texts are the bar's own writes: they neither enable Apply nor alter the nudge
  // settings.
  Push();
  *result = 0;
}

// ---- apply --------------------------------------------------------------------------------------

void CDesignToolsDlg::Apply() {
  // Apply runs straight from message handlers, so whatever fails is reported here and goes no
  // further.
  try {
    if (m_mode == 1)
      ApplyObject();
    else if (m_mode == 2)
      ApplyDesign();
  } catch (CException* e) {
    e->ReportError(MB_TOPMOST | MB_SETFOREGROUND);
    // MFC exceptions are caught by pointer, and the catcher must release them.
    e->Delete();
  } catch (const _com_error& e) {
    ReportComError(e);
  } catch (const std::exception& e) {
    ReportException(e);
  } catch (...) {
    ReportUnknownException();
  }
}

void CDesignToolsDlg::ApplyObject() {
  Read();
  // Maps the shown range back to a fraction of a turn: -90 becomes 270 and then 0.75, while 0
  // stays 0.
  const float fraction = float((m_angle + 360) % 360) / 360.0f;
  const double x = ReadDesignNumber(m_x), y = ReadDesignNumber(m_y);
  const double width = ReadDesignNumber(m_width), height = ReadDesignNumber(m_height);
  yvoImage::TYvoFrame<> frame;
  // The frame carries the unit now shown, which need not be the one the object was read in.
  frame.units = m_unit;
  frame.x = x + width * 0.5;
  frame.y = y + height * 0.5;
  frame.width = width;
  frame.height = height;
  frame.angle = fraction;
  CComQIPtr<IImageComposite> package(m_containerImage);
  if (!package) _com_issue_error(E_POINTER);
  FireOnDesign(DesignMultipleBegin());
  // Once begun, the change must end on every path, or the view would wait for an end that
  // never comes and fold the operator's next edits into this one.
  try {
    CheckEngine(package->SetItemFrame(ItemKey(m_itemImage), &frame));
    yvoImage::ItemFrameRecord record;
    record.kind = 1;
    record.frame = frame;
    // The item's record gets the same frame, so the two agree after the change.
    CheckEngine(package->SetItemRecord(ItemKey(m_itemImage), &record));
  } catch (...) {
    FireOnDesign(DesignMultipleEnd());
    throw;
  }
  FireOnDesign(DesignMultipleEnd());
}

void CDesignToolsDlg::ApplyDesign() {
  // Enter reaches this even when the size fields are disabled, so the condition is tested again
  // here.
  if (!IsDesignSizeEditable() || !m_containerImage) return;
  Read();
  const TYvoSize size{m_unit, ReadDesignNumber(m_width), ReadDesignNumber(m_height), 0};
  CheckEngine(m_containerImage->SetSize(&size));
  const int version = GetVersion();
  if (version == 1 || version == 2) return;
  auto* design = dynamic_cast<CDesignInstance*>(GetDesign());
  // The size given to a design that is still new becomes the default for its type; versions 1 and
  // 2 have already returned above.
  if (design && design->IsNew()) SetDefaultDesignSize(design->GetType(), size);
}
