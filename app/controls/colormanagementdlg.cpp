/*
 * Shows the colour management settings on two pages and stores them when the sheet is confirmed.
 * The installed runner fills both pages from the settings and the current output before the sheet
 * opens, so a page whose window is not made keeps those values. On applying, a page copies its
 * controls into its members and calls Commit, which stores everything for both pages at once. The
 * printer page keeps its entries and the profile box in step, index for index. It can also run in
 * another sheet, where it checks for a missing profile itself.
 */
#include "controls/colormanagementdlg.h"

#include <QFrame>
#include <QLabel>
#include <QVariant>
#include <QWidget>
#include <new>
#include <stdexcept>

#include "afx/afxwin.h"
#include "afx/keystate.h"
#include "afx/waitcursor.h"
#include "icm/profiletexts.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kCmChild = WS_CHILD | WS_VISIBLE;
// DS_CONTROL lets the dialog act as a child inside the sheet, with tabbing running through its
// controls.
constexpr DWORD kCmPage = WS_CHILD | DS_SETFONT | DS_CONTROL;

// WS_GROUP on the first radio button and again on the intent label bounds the radio group: the two
// automatic radio buttons clear each other and nothing else. The intent box has no sort style, so
// its items stay in the order they are added, which the index mapping depends on.
const DialogTemplate kCmBasics{
    IDD_CM_BASICS,
    kCmPage,
    0,
    0,
    350,
    150,
    u"Basics",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"&Enable Color Management", IDC_CM_ENABLE, kCmChild | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 7,
         200, 10},
        {u"BUTTON",
         u"&View the most faithful image reproduction possible on the monitor, without regard to the printer",
         IDC_CM_FAITHFUL, kCmChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 17, 24, 326, 12},
        {u"BUTTON", u"View images on the monitor as they will appear when printed ('soft &proofing')",
         IDC_CM_PROOF, kCmChild | BS_AUTORADIOBUTTON, 17, 40, 326, 12},
        {u"STATIC", u"Rendering &intent:", 0xFFFF, kCmChild | SS_LEFT | WS_GROUP, 17, 74, 70, 8},
        {u"COMBOBOX", nullptr, IDC_CM_INTENT, kCmChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 90, 72,
         150, 80},
    }};

// The texts without a string here are filled in when the page opens. The profile box must stay
// unsorted, because its positions are used directly as indexes into m_entries.
const DialogTemplate kCmPrinter{
    IDD_CM_PRINTER,
    kCmPage,
    0,
    0,
    350,
    150,
    u"Printer",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", nullptr, IDC_CM_HEADING, kCmChild | SS_LEFT | SS_NOPREFIX | 0x10u, 7, 7, 120, 8},
        {u"STATIC", nullptr, IDC_CM_HEADING_LINE, kCmChild | 0x10u, 130, 11, 213, 1},
        {u"STATIC", u"Use the following color profile for this printer:", 0xFFFF, kCmChild | SS_LEFT, 7, 22,
         336, 8},
        {u"COMBOBOX", nullptr, IDC_CM_PROFILES, kCmChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 7, 33,
         336, 120},
        {u"STATIC", nullptr, IDC_CM_RIGHTS, kCmChild | SS_LEFT | SS_NOPREFIX | 0x10u, 7, 50, 336, 8},
        {u"STATIC", nullptr, IDC_CM_PATH, kCmChild | SS_LEFT | SS_NOPREFIX | 0x10u, 7, 61, 336, 8},
        {u"STATIC", nullptr, 0xFFFF, kCmChild | 0x10u, 7, 76, 336, 1},
        {u"STATIC", nullptr, IDC_CM_EXPLAIN, kCmChild | SS_LEFT, 7, 82, 336, 60},
    }};

// Has to stay below the two templates: objects of one file are initialised in the order they are
// defined.
const DialogTemplateRegistrar g_cmTemplates({&kCmBasics, &kCmPrinter});

// The "%1!s!" in the printing text is a FormatMessage insert that takes the device name, so that
// text has to go through FormatMessage and not be shown as it is.
const ResourceTableRegistrar g_cmStrings({
    {IDS_COLOR_MANAGEMENT, u"Color Management"},
    {IDS_CM_PRINTING_TO, u"Printing to %1!s!"},
    {IDS_CM_PRINTER_EXPLAIN, u"Select the color profile to use for output to the selected printer."},
    {IDS_CM_PRINT_JOB, u"Printing to a Velmora Print Job file"},
    {IDS_CM_PRINT_JOB_EXPLAIN,
     u"For output to a Velmora Print Job file, a color profile is used for proofing purposes. However, note "
     u"that "
     u"this profile is not stored in the job file; the onscreen display will only reflect accurate output if "
     u"the "
     u"same profile is selected in Ombrel."},
    {IDS_CM_BITMAP, u"Printing to bitmap file"},
    {IDS_CM_BITMAP_EXPLAIN, u"Select the color profile to use for output to bitmap files."},
    {IDS_CM_PROFILE_REQUIRED, u"A printer profile is required when color management is enabled."},
    {IDS_CM_LOAD, u"Load..."},
    {IDS_CM_NOT_A_PROFILE, u"Sorry, that is not a valid ICC color profile."},
    {IDS_CM_FILE_PROBLEM, u"Sorry, a problem occured accessing that file."},
});

// The order is that of the list, not of the stored intent numbers; ListIndexOfIntent has to change
// along with it.
const char16_t* const kIntentItems[] = {u"Perceptual (recommended)", u"Saturation", u"Relative Colorimetric",
                                        u"Absolute Colorimetric"};

CString CmText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Null when the control is missing or is no combo box. The basics page and OnSelChange use the
// result unchecked, so their templates must contain these boxes.
CComboBox* CmCombo(CWnd* page, int id) { return dynamic_cast<CComboBox*>(page->GetDlgItem(id)); }

}  // namespace

// ---- Basics -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CColorManagementBasicsPpg, CPropertyPage)
ON_BN_CLICKED(IDC_CM_ENABLE, OnEnable)
END_MESSAGE_MAP()

CColorManagementBasicsPpg::CColorManagementBasicsPpg() : CPropertyPage(IDD_CM_BASICS) {}

// Swaps 1 and 2 and leaves 0 and 3 alone: stored intent 1, relative colorimetric, is item 2 of the
// list. Any other intent gives -1, which leaves the list without a selection.
int CColorManagementBasicsPpg::ListIndexOfIntent(int intent) {
  switch (intent) {
    case 0:
      return 0;
    case 1:
      return 2;
    case 2:
      return 1;
    case 3:
      return 3;
    default:
      return -1;
  }
}

// The swap is its own inverse, so the same table serves both directions: list item 1, saturation,
// gives intent 2. An empty selection, -1, gives INTENT_NONE.
int CColorManagementBasicsPpg::IntentOfListIndex(int index) {
  return index >= 0 && index <= 3 ? ListIndexOfIntent(index) : ColorManagementSettings::INTENT_NONE;
}

// The strings must be in the list before SetCurSel can select one, and the check box must be set
// before EnableChoices, which reads the control and not m_enabled.
BOOL CColorManagementBasicsPpg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  CComboBox* list = CmCombo(this, IDC_CM_INTENT);
  for (const char16_t* item : kIntentItems) list->AddString(item);
  CheckDlgButton(IDC_CM_ENABLE, m_enabled ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_CM_PROOF, m_softProofing ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_CM_FAITHFUL, m_softProofing ? BST_UNCHECKED : BST_CHECKED);
  list->SetCurSel(ListIndexOfIntent(m_intent));
  EnableChoices();
  return TRUE;
}

// Greys the choices without changing them, so ReadControls still picks up the proofing and intent
// values while colour management is off.
void CColorManagementBasicsPpg::EnableChoices() {
  const bool on = IsDlgButtonChecked(IDC_CM_ENABLE) == BST_CHECKED;
  for (int id : {IDC_CM_FAITHFUL, IDC_CM_PROOF, IDC_CM_INTENT}) GetDlgItem(id)->EnableWindow(on);
}

void CColorManagementBasicsPpg::OnEnable() { EnableChoices(); }

// Without a window the members keep what the caller put into them, which is then what gets stored.
void CColorManagementBasicsPpg::ReadControls() {
  if (!m_hWnd) return;
  m_enabled = IsDlgButtonChecked(IDC_CM_ENABLE) == BST_CHECKED;
  m_softProofing = IsDlgButtonChecked(IDC_CM_PROOF) == BST_CHECKED;
  m_intent = IntentOfListIndex(CmCombo(this, IDC_CM_INTENT)->GetCurSel());
}

// Passes this page's index, 0, so that Commit can leave the storing to the printer page if that
// one is open. In a sheet of another type nothing is stored and the values stay in the members.
BOOL CColorManagementBasicsPpg::OnApply() {
  ReadControls();
  if (auto* sheet = dynamic_cast<CColorManagementDlg*>(GetSheet())) return sheet->Commit(0);
  return TRUE;
}

// ---- Printer ------------------------------------------------------------------------------------

std::function<std::vector<CString>(const CString&, const std::vector<BYTE>&)>
    CColorManagementPrinterPpg::s_printerProfiles;

BEGIN_MESSAGE_MAP(CColorManagementPrinterPpg, CPropertyPage)
ON_CBN_SELCHANGE(IDC_CM_PROFILES, OnSelChange)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CColorManagementPrinterPpg::CColorManagementPrinterPpg() : CPropertyPage(IDD_CM_PRINTER) {}

// Must run before the page's window is made, since OnInitDialog reads these members. The device
// mode is copied, so the caller's buffer may go away afterwards; a null pointer or a zero size
// leaves it empty.
void CColorManagementPrinterPpg::SetOutput(int outputType, const CString& deviceName, const BYTE* deviceMode,
                                           size_t deviceModeSize, const CString& profile) {
  m_deviceMode.clear();
  if (deviceMode && deviceModeSize) m_deviceMode.assign(deviceMode, deviceMode + deviceModeSize);
  m_deviceName = deviceName;
  m_outputType = outputType;
  m_profile = profile;
}

// An entry kept although its file could not be read has no description and shows its path instead.
CString CColorManagementPrinterPpg::ItemText(const Entry& entry) {
  return entry.description.IsEmpty() ? entry.path : entry.description;
}

// Starts from an empty list, since the page's window can be made more than once, and builds the
// heading before laying it out, because the line's position depends on the heading's measured
// width.
BOOL CColorManagementPrinterPpg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_current = -1;
  m_entries.clear();
  CString heading, explain;
  switch (m_outputType) {
    case 1:
      heading = CmText(IDS_CM_PRINT_JOB);
      explain = CmText(IDS_CM_PRINT_JOB_EXPLAIN);
      break;
    case 0:
    case 3:
      heading.FormatMessage(CmText(IDS_CM_PRINTING_TO).GetString(), m_deviceName.GetString());
      explain = CmText(IDS_CM_PRINTER_EXPLAIN);
      break;
    case 2:
      heading = CmText(IDS_CM_BITMAP);
      explain = CmText(IDS_CM_BITMAP_EXPLAIN);
      break;
    // Other output types, such as the default -1, get a blank heading and leave the explanation
    // control untouched.
    default:
      break;
  }
  // The two spaces are measured with the text and so become the gap before the line.
  heading += u"  ";
  SetDlgItemText(IDC_CM_HEADING, heading);
  if (!explain.IsEmpty()) SetDlgItemText(IDC_CM_EXPLAIN, explain);
  // The heading is exactly as wide as its text; the etched line runs on from there.
  CWnd* headingWnd = GetDlgItem(IDC_CM_HEADING);
  CWnd* line = GetDlgItem(IDC_CM_HEADING_LINE);
  if (headingWnd && line) {
    QWidget* label = headingWnd->GetWidget();
    const int width = label->fontMetrics().horizontalAdvance(label->property("text").toString());
    // GetWindowRect gives screen coordinates, while MoveWindow on a child takes those of its
    // parent, hence the conversions.
    CRect h, l;
    headingWnd->GetWindowRect(&h);
    ScreenToClient(&h);
    line->GetWindowRect(&l);
    ScreenToClient(&l);
    headingWnd->MoveWindow(h.left, h.top, width, h.Height());
    // The line keeps its right edge and gives up width on the left. With the heading at 10, a text
    // 200 wide and the line ending at 500, it starts at 211 and is 289 wide. A heading that
    // reaches past the end leaves a width of 0 instead of a negative one.
    line->MoveWindow(h.left + width + 1, l.top, std::max(0, (int)l.right - (int)(h.left + width + 1)), 2);
  }
  // Turns the empty labels at most 2 pixels high into etched lines. The heading line was just
  // given height 2 and so qualifies, while the taller rights and path labels, also empty at this
  // point, keep their plain look.
  for (QLabel* label : GetWidget()->findChildren<QLabel*>())
    if (label->text().isEmpty() && label->height() <= 2)
      label->setFrameShape(QFrame::HLine), label->setFrameShadow(QFrame::Sunken);
  // Closes the sheet with 3, which is not IDOK, so the runner reports that nothing was accepted.
  if (!FillProfileList(m_profile)) {
    if (CPropertySheet* sheet = GetSheet()) sheet->EndDialog(3);
    return FALSE;
  }
  return TRUE;
}

// Builds the list as profiles, separator, "Load..." item. The load item has to come last, because
// SelectProfile inserts further profiles just before the final entry. False means that the
// separator or the load item could not be inserted; a profile that fails is merely left out.
bool CColorManagementPrinterPpg::FillProfileList(const CString& current) {
  // Each candidate file is read for its texts, which can take a while.
  CWaitCursor wait;
  std::vector<CString> candidates;
  if (m_outputType == 0 && s_printerProfiles) {
    candidates = s_printerProfiles(m_deviceName, m_deviceMode);
  } else {
    for (const std::u16string& name : icm::InstalledProfiles()) candidates.push_back(CString(name.c_str()));
  }
  int added = 0;
  for (const CString& path : candidates)
    if (AddProfile(-1, path, false, false) >= 0) ++added;
  // No separator when no profile was added, so the list does not begin with a blank item.
  if (added > 0 && InsertEntry(-1, Entry{}) < 0) return false;
  Entry load;
  load.description = CmText(IDS_CM_LOAD);
  if (InsertEntry(-1, load) < 0) return false;
  // The profile already in use is kept even when its file cannot be read, so opening the page does
  // not lose it. With no profile, or when adding it fails, ShowCurrent still has to run to clear
  // the selection and show the profile in force.
  if (SelectProfile(current, true, true) < 0) ShowCurrent();
  return true;
}

// Returns the new entry's index or a failure code: the reader's own code for an unreadable file,
// or that of InsertEntry. With keepUnreadable the entry goes in with its path alone.
int CColorManagementPrinterPpg::AddProfile(int index, const CString& path, bool anyClass,
                                           bool keepUnreadable) {
  icm::ProfileTexts texts;
  const int read = icm::ReadProfileTexts(path.GetStdString(), anyClass || keepUnreadable, texts);
  Entry entry;
  entry.path = path;
  if (read == 0) {
    entry.description = texts.description.c_str();
    entry.manufacturer = texts.manufacturer.c_str();
    entry.model = texts.model.c_str();
    entry.rights = texts.copyright.c_str();
  } else if (!keepUnreadable) {
    return read;
  }
  return InsertEntry(index, entry);
}

// Keeps m_entries and the box parallel: if the box refuses the string, the entry is taken out
// again. An index below 0 or past the end appends.
int CColorManagementPrinterPpg::InsertEntry(int index, const Entry& entry) {
  try {
    if (index < 0 || index > (int)m_entries.size()) index = (int)m_entries.size();
    m_entries.insert(m_entries.begin() + index, entry);
    CComboBox* box = CmCombo(this, IDC_CM_PROFILES);
    if (!box || box->InsertString(index, ItemText(entry)) < 0) {
      m_entries.erase(m_entries.begin() + index);
      return -1;
    }
    // Keeps m_current on the same profile when something goes in at or before it: with 2 selected,
    // an insertion at 1 makes it 3. With nothing selected, -1, it stays as it is.
    if (index <= m_current) ++m_current;
    return index;
  } catch (const std::bad_alloc&) {
    return -3;
  } catch (const std::length_error&) {
    return -4;
  }
}

// Selects the profile, adding it if the list lacks it, and returns its index or a negative code
// that leaves the selection alone. The given path is made relative first, while the entries are
// compared as stored, ignoring case; among equal paths the last one wins.
int CColorManagementPrinterPpg::SelectProfile(const CString& path, bool anyClass, bool keepUnreadable) {
  if (path.IsEmpty()) return -1;
  const CString relative(icm::RelativeProfilePath(path.GetStdString()).c_str());
  int found = -1;
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (!m_entries[i].path.IsEmpty() && m_entries[i].path.CompareNoCase(relative) == 0) found = (int)i;
  if (found < 0) {
    // The new profile goes just before the load item: with A, B, separator, Load the size is 4, so
    // it is inserted at 3.
    found = AddProfile(std::max(0, (int)m_entries.size() - 1), relative, anyClass, keepUnreadable);
    if (found < 0) return found;
  }
  m_current = found;
  ShowCurrent();
  return found;
}

// Brings the box and both labels into line with m_current. An index of -1 clears the box, and the
// path label then names the profile in force if the caller gave one.
void CColorManagementPrinterPpg::ShowCurrent() {
  CComboBox* box = CmCombo(this, IDC_CM_PROFILES);
  if (box) box->SetCurSel(m_current);
  const bool valid = m_current >= 0 && m_current < (int)m_entries.size();
  SetDlgItemText(IDC_CM_RIGHTS, valid ? m_entries[(size_t)m_current].rights : CString());
  CString path;
  if (valid && !m_entries[(size_t)m_current].path.IsEmpty())
    path = CString(icm::ResolveProfilePath(m_entries[(size_t)m_current].path.GetStdString()).c_str());
  else if (!valid && !m_profileInForce.IsEmpty())
    path = u"In use while none is chosen: " + m_profileInForce;
  SetDlgItemText(IDC_CM_PATH, path);
}

// The box has already moved when this runs, but m_current still holds the previous choice, which
// gives the direction of travel and the place to return to. With A, B, separator, Load and B
// selected, moving down lands on 2 and is carried on to 3, the load item.
void CColorManagementPrinterPpg::OnSelChange() {
  CComboBox* box = CmCombo(this, IDC_CM_PROFILES);
  int i = box->GetCurSel();
  const int count = (int)m_entries.size();
  if (i < 0 || i >= count) {
    SetDlgItemText(IDC_CM_RIGHTS, u"");
    m_current = -1;
    box->SetCurSel(-1);
    return;
  }
  // A separator is passed over in the direction of travel.
  const int step = i > m_current ? 1 : -1;
  while (i >= 0 && i < count && m_entries[(size_t)i].IsSeparator()) i += step;
  // Running off the list while skipping separators puts the previous selection back.
  if (i < 0 || i >= count) {
    ShowCurrent();
    return;
  }
  // Separators are behind us, so an empty path now means the load item.
  if (m_entries[(size_t)i].path.IsEmpty()) {
    const std::optional<std::u16string> chosen =
        AfxFileDialog(m_hWnd, false, u"", u"", u"icm", u"Color Profiles (*.icm;*.icc)|*.icm;*.icc||",
                      OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    if (chosen) {
      // Unlike the initial profile, a file chosen here must be readable; otherwise it is not added
      // and the code picks the message. Other failure codes get no message.
      const int result = SelectProfile(CString(chosen->c_str()), true, false);
      if (result >= 0) return;
      if (result == -6 || result == -5) {
        MessageBeep(MB_ICONEXCLAMATION);
        AfxMessageBox(CmText(result == -6 ? IDS_CM_NOT_A_PROFILE : IDS_CM_FILE_PROBLEM).GetStdString(),
                      MB_ICONEXCLAMATION);
      }
    }
    // The box still shows the load item, so cancelling or failing has to put the previous profile
    // back.
    ShowCurrent();
    return;
  }
  m_current = i;
  ShowCurrent();
}

// A selection out of range leaves the profile empty. Commit gets 2, past the last page index of
// the sheet, so it finds no later page to wait for and stores. In any other sheet this page
// insists on a profile itself, there being no enable switch to consult.
BOOL CColorManagementPrinterPpg::OnApply() {
  m_profile =
      m_current >= 0 && m_current < (int)m_entries.size() ? m_entries[(size_t)m_current].path : CString();
  if (auto* sheet = dynamic_cast<CColorManagementDlg*>(GetSheet())) return sheet->Commit(2);
  if (!m_profile.IsEmpty()) return TRUE;
  AfxMessageBox(CmText(IDS_CM_PROFILE_REQUIRED).GetStdString(), MB_ICONEXCLAMATION);
  return FALSE;
}

// The entries belong to the box that is going away. m_profile is kept, so the applied choice can
// still be read once the page is closed.
void CColorManagementPrinterPpg::OnDestroy() {
  CPropertyPage::OnDestroy();
  m_entries.clear();
  m_current = -1;
}

// ---- sheet --------------------------------------------------------------------------------------

std::function<ColorManagementOutput()> CColorManagementDlg::s_readOutput;
std::function<void(const CString&)> CColorManagementDlg::s_setProfile;

// The order of the pages fixes the indexes that Commit compares, basics 0 and printer 1. There is
// no Apply button, so the settings are stored on confirming the sheet.
CColorManagementDlg::CColorManagementDlg(CWnd* parent) : CPropertySheet(IDS_COLOR_MANAGEMENT, parent) {
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
  AddPage(&m_basics);
  AddPage(&m_printer);
}

// A later page with a window will call in here itself, so this call reports success and leaves the
// storing to it. If the printer page was not opened, the basics page's call goes through and uses
// the profile handed in by SetOutput.
bool CColorManagementDlg::Commit(int pageIndex) {
  for (int i = pageIndex + 1; i < GetPageCount(); ++i)
    if (GetPage(i)->m_hWnd) return true;
  const bool enabled = m_basics.m_enabled != 0;
  // Checked before anything is written, so a refusal leaves the settings as they were.
  if (enabled && m_printer.m_profile.IsEmpty()) {
    AfxMessageBox(CmText(IDS_CM_PROFILE_REQUIRED).GetStdString(), MB_ICONEXCLAMATION);
    return false;
  }
  m_settings->enabled = enabled ? 1 : 0;
  m_settings->softProofing = m_basics.m_softProofing ? 1 : 0;
  m_settings->intent = m_basics.m_intent;
  bool result = true;
  try {
    if (s_setProfile) s_setProfile(m_printer.m_profile);
  } catch (CException* e) {
    // Framework exceptions are thrown as pointers, and whoever catches one has to free it with
    // Delete.
    e->Delete();
  } catch (...) {
    result = false;
  }
  // The whole main window is repainted, so that its contents are drawn with the new settings.
  if (CWnd* main = AfxGetMainWnd()) main->Invalidate(TRUE);
  return result;
}

void InstallColorManagementDialog() {
  ColorManagementSettings::s_dialogRunner = [](CWnd* parent, ColorManagementSettings& settings) {
    CColorManagementDlg sheet(parent);
    // Replaces the default, the current settings, by the object being edited.
    sheet.m_settings = &settings;
    sheet.m_basics.m_enabled = settings.enabled;
    sheet.m_basics.m_softProofing = settings.softProofing;
    sheet.m_basics.m_intent = settings.intent;
    // Without a reader the default output type 4 applies: the printer page has a blank heading and
    // lists the installed profiles.
    const ColorManagementOutput output =
        CColorManagementDlg::s_readOutput ? CColorManagementDlg::s_readOutput() : ColorManagementOutput();
    sheet.m_printer.SetOutput(output.type, output.deviceName, output.deviceMode.data(),
                              output.deviceMode.size(), output.profile);
    sheet.m_printer.m_profileInForce = output.profileInForce;
    return sheet.DoModal() == IDOK;
  };
}
