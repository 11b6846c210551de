/*
 * Lets the operator pick where print output goes and with which options. OnInitDialog fills the
 * name list and copies the CPrint settings into the controls. Clicks that alter what applies end
 * in UpdateControls, which works out the enabled state afresh from the radio buttons, check boxes
 * and list selection, and a change of output also runs UpdateProfile. Edits to a printer stay in
 * m_entries, and profiles for the file outputs in the m_profile strings, until OnOK writes them to
 * the settings. Item data ties the sorted rows of the name list to m_entries, so that vector must
 * not be reordered once the list is filled.
 */
#include "output/printsetupdlg.h"

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "afx/propsheet.h"
#include "com/catmgr.h"
#include "com/comdef.h"
#include "com/pixdropsettings.h"
#include "controls/colormanagementdlg.h"
#include "controls/menulist.h"
#include "core/colormanagement.h"
#include "icm/icm.h"
#include "output/bitmapsetupdlg.h"
#include "output/cutter.h"
#include "output/output_resource.h"
#include "output/printsettings.h"
#include "print/printerlist.h"

namespace {

constexpr DWORD kSetupChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kSetupEdit = kSetupChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kSetupCheck = kSetupChild | WS_TABSTOP | BS_AUTOCHECKBOX;
// Radio buttons carry no tab stop of their own. The first button of each group adds WS_TABSTOP and
// WS_GROUP in the template, so Tab enters the group once and the arrow keys move within it.
constexpr DWORD kSetupRadio = kSetupChild | BS_AUTORADIOBUTTON;
constexpr DWORD kSetupButton = kSetupChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kSetupList = kSetupChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

// Output drivers are found by this component category: FillNameList lists each class registered
// under it.
DEFINE_GUID_TEXT(kSetupDriverCategory, "914F440B-AE0A-4D4A-A311-1391147D09FA");

// The order of the controls matters: it is the tab order, and a radio group runs from one WS_GROUP
// control to the next. The name list and the custom sizes check box carry WS_GROUP to end the
// output and paper groups, since automatic radio buttons clear the others in their own group only.
const DialogTemplate kPrintSetupTemplate{
    IDD_PRINT_SETUP,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    336,
    300,
    u"Print setup",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"Print To", 0xFFFF, kSetupChild | BS_GROUPBOX, 7, 7, 322, 62},
        {u"BUTTON", u"Velmora Print &Job file", IDC_SETUP_JOB_FILE, kSetupRadio | WS_TABSTOP | WS_GROUP, 15,
         19, 100, 10},
        {u"BUTTON", u"&Printer", IDC_SETUP_PRINTER, kSetupRadio, 15, 32, 50, 10},
        {u"BUTTON", u"&Bitmap file", IDC_SETUP_BITMAP, kSetupRadio, 15, 45, 60, 10},
        {u"BUTTON", u"&PDF file", IDC_SETUP_PDF, kSetupRadio, 15, 56, 50, 10},
        {u"STATIC", u"&Name:", 0xFFFF, kSetupChild | SS_LEFT, 70, 33, 24, 8},
        {u"COMBOBOX", nullptr, IDC_SETUP_NAME, kSetupList | CBS_SORT | WS_GROUP, 96, 31, 170, 120},
        {u"BUTTON", u"Pr&operties", IDC_SETUP_PROPERTIES, kSetupButton, 272, 30, 50, 14},
        {u"BUTTON", u"Set&up", IDC_SETUP_BITMAP_SETUP, kSetupButton, 96, 43, 50, 12},
        {u"COMBOBOX", nullptr, IDC_SETUP_PDF_DPI, kSetupChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN, 96,
         55, 40, 80},
        {u"STATIC", u"DPI", 0xFFFF, kSetupChild | SS_LEFT, 140, 57, 20, 8},
        {u"BUTTON", u"Printer options", 0xFFFF, kSetupChild | BS_GROUPBOX, 7, 72, 322, 26},
        {u"BUTTON", u"Print to &file", IDC_SETUP_TO_FILE, kSetupCheck, 15, 83, 60, 10},
        {u"BUTTON", u"&Individual file for each page", IDC_SETUP_INDIVIDUAL_FILE, kSetupCheck, 80, 83, 110,
         10},
        {u"BUTTON", u"S&eparate pages (don't batch)", IDC_SETUP_SEPARATE_PAGES, kSetupCheck, 195, 83, 120,
         10},
        {u"BUTTON", u"Paper size selection", 0xFFFF, kSetupChild | BS_GROUPBOX, 7, 101, 322, 100},
        {u"BUTTON", u"Use &default size", IDC_SETUP_PAPER_DEFAULT, kSetupRadio | WS_TABSTOP | WS_GROUP, 15,
         112, 120, 10},
        {u"BUTTON", u"Pick the best from defined si&zes", IDC_SETUP_PAPER_BEST, kSetupRadio, 15, 124, 130,
         10},
        {u"BUTTON", u"Cut to &size", IDC_SETUP_PAPER_CUT, kSetupRadio, 15, 136, 120, 10},
        {u"BUTTON", u"Use custom paper sizes onl&y", IDC_SETUP_CUSTOM_ONLY, kSetupCheck | WS_GROUP, 160, 124,
         120, 10},
        {u"STATIC", u"&Align", 0xFFFF, kSetupChild | SS_LEFT, 160, 113, 24, 8},
        {u"COMBOBOX", nullptr, IDC_SETUP_ALIGN, kSetupList, 186, 111, 90, 100},
        {u"BUTTON", u"Mirror", IDC_SETUP_MIRROR, kSetupCheck, 160, 137, 50, 10},
        {u"BUTTON", u"Honor cut &marks (if defined)", IDC_SETUP_CUT_MARKS, kSetupCheck, 15, 149, 130, 10},
        {u"STATIC", u"Backprint text", 0xFFFF, kSetupChild | SS_LEFT, 15, 163, 50, 8},
        {u"EDIT", nullptr, IDC_SETUP_BACKPRINT, kSetupEdit, 68, 161, 140, 13},
        {u"STATIC", u"Use @page to include page description", 0xFFFF, kSetupChild | SS_LEFT, 212, 163, 114,
         8},
        {u"BUTTON", u"Output cutter information (SCR cutter)", IDC_SETUP_CUTTER, kSetupCheck, 15, 182, 150,
         10},
        {u"BUTTON", u"Setup", IDC_SETUP_CUTTER_SETUP, kSetupButton, 170, 180, 50, 14},
        {u"BUTTON", u"Print index &line", IDC_SETUP_INDEX_LINE, kSetupCheck, 228, 182, 64, 10},
        {u"BUTTON", u"Se&tup...", IDC_SETUP_INDEX_LINE_SETUP, kSetupButton, 293, 180, 33, 14},
        {u"BUTTON", u"Output filenames", 0xFFFF, kSetupChild | BS_GROUPBOX, 7, 204, 322, 52},
        {u"STATIC", u"Format: prefix#(copies).ext", IDC_SETUP_FORMAT_LABEL, kSetupChild | SS_LEFT, 15, 215,
         110, 8},
        {u"BUTTON", u"Make copies of file for multiple copies", IDC_SETUP_FILE_COPIES, kSetupCheck, 135, 214,
         150, 10},
        {u"STATIC", u"p&refix:", 0xFFFF, kSetupChild | SS_LEFT, 15, 235, 26, 8},
        {u"EDIT", nullptr, IDC_SETUP_PREFIX, kSetupEdit, 42, 233, 70, 13},
        {u"STATIC", u"e&xt:", 0xFFFF, kSetupChild | SS_LEFT, 118, 235, 18, 8},
        {u"EDIT", nullptr, IDC_SETUP_EXTENSION, kSetupEdit, 138, 233, 30, 13},
        {u"STATIC", u"for # use:", 0xFFFF, kSetupChild | SS_LEFT, 176, 235, 36, 8},
        {u"wyrMenuListCtl", nullptr, IDC_SETUP_FILENAME_USE, kSetupChild | WS_TABSTOP | WS_BORDER, 214, 233,
         100, 13},
        {u"BUTTON", u"OK", IDOK, kSetupChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 223, 279, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kSetupButton, 279, 279, 50, 14},
        {u"STATIC", u"&Color Profile:", 0xFFFF, kSetupChild | SS_LEFT, 7, 263, 50, 8},
        {u"EDIT", nullptr, IDC_SETUP_PROFILE, kSetupEdit | ES_READONLY, 60, 261, 245, 13},
        {u"BUTTON", u"...", IDC_SETUP_PROFILE_PICK, kSetupButton, 309, 261, 20, 13},
    }};

// Defined after the template because objects of one source file are initialised in order, so the
// template is complete when its address is handed over.
const DialogTemplateRegistrar g_printSetupTemplates({&kPrintSetupTemplate});

// The position in this table is the stored alignment less one: "bottom/left" at index 2 is m_align
// 3. The list is created without CBS_SORT to keep this order, and moving an entry would change the
// meaning of settings already stored.
const char16_t* const kSetupAlignments[] = {u"centered",       u"top/left",     u"bottom/left",
                                            u"top/right",      u"bottom/right", u"left centered",
                                            u"right centered", u"top centered", u"bottom centered"};
// These are suggestions only. The box is an editable drop-down, so another number can be typed,
// and OnOK reads the text rather than the selected row.
const char16_t* const kSetupPdfDpis[] = {u"75", u"100", u"150", u"200", u"300", u"600"};

}  // namespace

// Both hooks start out empty. Calling an empty std::function throws, so the handlers test them
// first and do nothing without one.
std::function<bool(CWnd* parent, PrinterSelection& printer)> CPrintSetupDlg::s_printerProperties;
std::function<void(CWnd* parent)> CPrintSetupDlg::s_indexLineSetup;

// Check boxes without an entry here, such as mirror and cut marks, affect no other control and are
// simply read in OnOK. The index line box goes straight to UpdateControls because it only switches
// its own setup button.
BEGIN_MESSAGE_MAP(CPrintSetupDlg, CDialog)
ON_BN_CLICKED(IDC_SETUP_JOB_FILE, OnOutputChoice)
ON_BN_CLICKED(IDC_SETUP_PRINTER, OnOutputChoice)
ON_BN_CLICKED(IDC_SETUP_BITMAP, OnOutputChoice)
ON_BN_CLICKED(IDC_SETUP_PDF, OnOutputChoice)
ON_CBN_SELCHANGE(IDC_SETUP_NAME, OnOutputChoice)
ON_BN_CLICKED(IDC_SETUP_TO_FILE, OnToFile)
ON_BN_CLICKED(IDC_SETUP_INDIVIDUAL_FILE, OnIndividualFile)
ON_BN_CLICKED(IDC_SETUP_PAPER_DEFAULT, OnPaperMode)
ON_BN_CLICKED(IDC_SETUP_PAPER_BEST, OnPaperMode)
ON_BN_CLICKED(IDC_SETUP_PAPER_CUT, OnPaperMode)
ON_BN_CLICKED(IDC_SETUP_PROPERTIES, OnProperties)
ON_BN_CLICKED(IDC_SETUP_BITMAP_SETUP, OnBitmapSetup)
ON_BN_CLICKED(IDC_SETUP_CUTTER_SETUP, OnCutterSetup)
ON_BN_CLICKED(IDC_SETUP_PROFILE_PICK, OnColorProfile)
ON_BN_CLICKED(IDC_SETUP_INDEX_LINE, UpdateControls)
ON_BN_CLICKED(IDC_SETUP_INDEX_LINE_SETUP, OnIndexLineSetup)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPrintSetupDlg::CPrintSetupDlg(CWnd* parent) : CPrintSetupDlg(CPrint::Settings(), parent) {}

// The dialog keeps a reference to the settings, not a copy, so they must outlive it.
CPrintSetupDlg::CPrintSetupDlg(CPrint& settings, CWnd* parent)
    : CDialog(IDD_PRINT_SETUP, parent), m_settings(settings) {
  // The template holds a control of this window class. Windows cannot create a dialog with a
  // control of an unregistered class, so the registration has to come before the dialog is opened.
  RegisterMenuListClass();
}

// A control that does not exist counts as unchecked, so callers need no test of their own.
bool CPrintSetupDlg::IsChecked(int id) const {
  auto* button = (CButton*)GetDlgItem(id);
  return button && button->GetCheck() == BST_CHECKED;
}

void CPrintSetupDlg::SetChecked(int id, bool on) {
  if (auto* button = (CButton*)GetDlgItem(id)) button->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

void CPrintSetupDlg::Enable(int id, bool on) {
  if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on);
}

// The result points into m_entries and is valid only until that vector grows or is cleared.
// OnProperties and OnColorProfile turn it back into an index to reach the entry for writing.
const CPrintSetupDlg::NameEntry* CPrintSetupDlg::GetSelectedEntry() const {
  auto* list = (CComboBox*)GetDlgItem(IDC_SETUP_NAME);
  const int selected = list ? list->GetCurSel() : CB_ERR;
  if (selected == CB_ERR) return nullptr;
  // The row number cannot be used here, because sorting separates rows from entries. The bounds
  // check below also catches the error value of GetItemData, which becomes a huge index once
  // converted to size_t.
  const size_t index = (size_t)list->GetItemData(selected);
  return index < m_entries.size() ? &m_entries[index] : nullptr;
}

// Lists the installed printers first and then the registered output drivers, with one NameEntry
// for each row. The entry that matches the current settings is only remembered along the way and
// is selected at the end.
void CPrintSetupDlg::FillNameList() {
  auto* list = (CComboBox*)GetDlgItem(IDC_SETUP_NAME);
  if (!list) return;
  const int type = m_settings.m_outputType;
  int select = -1;
  auto add = [&](const CString& text, NameEntry entry, bool chosen) {
    m_entries.push_back(std::move(entry));
    const int at = list->AddString(text.GetString());
    // AddString returns the sorted row, while the item data keeps the place in m_entries. A third
    // entry that sorts to the top sits in row 0 but carries 2, and later insertions may shift its
    // row without touching that value.
    list->SetItemData(at, (DWORD_PTR)(m_entries.size() - 1));
    if (chosen) select = (int)m_entries.size() - 1;
  };
  for (const print::PrinterInfo& printer : print::EnumPrinters()) {
    const CString name(printer.name.c_str());
    NameEntry entry;
    entry.kind = 0;
    // The printer in use keeps its whole stored selection, including device mode and colour
    // profile; the others start with just a name.
    if (name == m_settings.m_printer.m_name)
      entry.printer = m_settings.m_printer;
    else
      entry.printer.m_name = name;
    // The stored printer is preselected for file outputs as well, so that switching to the printer
    // choice finds it ready. Only driver output rules it out, and the drivers below are treated
    // the same way the other way round.
    add(name, std::move(entry), type != CPrint::kToPixdrop && name == m_settings.m_printer.m_name);
  }

  ICatInformationPtr categories;
  IUnknown* manager = nullptr;
  HRESULT hr =
      CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_IUnknown, (void**)&manager);
  if (SUCCEEDED(hr)) hr = OleRun(manager);
  if (SUCCEEDED(hr)) hr = manager->QueryInterface(IID_ICatInformation, (void**)&categories);
  // The raw reference is given up whether or not the query worked; categories holds a reference of
  // its own. A failure here costs only the drivers, as the printers are already listed.
  if (manager) manager->Release();
  if (FAILED(hr) || !categories) {
    AfxMessageBox(u"Can't create Component Categories Manager", MB_OK);
  } else {
    CATID wanted[] = {kSetupDriverCategory};
    IEnumGUID* classes = nullptr;
    if (SUCCEEDED(categories->EnumClassesOfCategories(1, wanted, 0, nullptr, &classes)) && classes) {
      CLSID batch[16];
      ULONG fetched = 0;
      // Next succeeds with S_FALSE when it returns fewer classes than asked for, so the count
      // decides. With 20 classes the calls give 16 and then 4, which ends the loop; with exactly
      // 16 a second call gives 0.
      while (SUCCEEDED(classes->Next(16, batch, &fetched)) && fetched > 0) {
        for (ULONG i = 0; i < fetched; ++i) {
          NameEntry entry;
          entry.kind = 1;
          const bool current = m_settings.m_driver.Valid && batch[i] == m_settings.m_driver.Clsid;
          // The driver in use keeps its stored descriptor, and a fresh one is made for any other
          // class.
          entry.driver = current ? m_settings.m_driver : MakeDriverDescriptor(batch[i]);
          // The text is copied out before the entry is moved into the vector, which may leave the
          // strings of the entry empty.
          const CString text =
              entry.driver.DisplayName.IsEmpty() ? entry.driver.ProgId : entry.driver.DisplayName;
          add(text, std::move(entry), type != CPrint::kToPrinter && current);
        }
        if (fetched < 16) break;
      }
      classes->Release();
    }
  }
  // Rows are final only now, so the remembered entry is looked up through the item data. Without a
  // match the list stays unselected, and GetOutputKind then reports -1 for the printer choice.
  list->SetCurSel(-1);
  if (select >= 0)
    for (int i = 0; i < list->GetCount(); ++i)
      if ((int)list->GetItemData(i) == select) list->SetCurSel(i);
}

// Everything that UpdateProfile and UpdateControls read, namely the list, the radio buttons, the
// profiles and the check boxes, has to be set before they run at the end.
BOOL CPrintSetupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  Enable(IDC_SETUP_JOB_FILE, true);
  // The control must be attached before items can be added or a value selected through
  // m_filenameUse.
  m_filenameUse.SubclassDlgItem(IDC_SETUP_FILENAME_USE, this);
  m_filenameUse.AddItem(_variant_t(2L), u"Sequential number");
  if (auto* align = (CComboBox*)GetDlgItem(IDC_SETUP_ALIGN))
    for (const char16_t* text : kSetupAlignments) align->AddString(text);
  if (auto* dpi = (CComboBox*)GetDlgItem(IDC_SETUP_PDF_DPI))
    for (const char16_t* text : kSetupPdfDpis) dpi->AddString(text);
  FillNameList();

  const int type = m_settings.m_outputType;
  // Printers and drivers share one radio button, so both fall to choice 1; the selected entry
  // tells them apart.
  const int choice = type == CPrint::kToScript   ? 0
                     : type == CPrint::kToBitmap ? 2
                     : type == CPrint::kToPdf    ? 3
                                                 : 1;
  SetChecked(IDC_SETUP_JOB_FILE, choice == 0);
  SetChecked(IDC_SETUP_PRINTER, choice == 1);
  SetChecked(IDC_SETUP_BITMAP, choice == 2);
  SetChecked(IDC_SETUP_PDF, choice == 3);

  // Without colour management the profile strings stay empty, and OnOK skips them so that the
  // stored profiles are not wiped.
  m_colorManagement = ColorManagementSettings::Current().enabled != 0;
  if (m_colorManagement) {
    m_profileScript = m_settings.m_profileScript;
    m_profileBitmap = m_settings.m_profileBitmap;
    m_profilePdf = m_settings.m_profilePdf;
  } else {
    SetDlgItemText(IDC_SETUP_PROFILE, u"Color Management is not enabled");
    Enable(IDC_SETUP_PROFILE, false);
    Enable(IDC_SETUP_PROFILE_PICK, false);
  }

  SetChecked(IDC_SETUP_PAPER_DEFAULT, m_settings.m_pickBestSize == 0);
  SetChecked(IDC_SETUP_PAPER_BEST, m_settings.m_pickBestSize == 1);
  SetChecked(IDC_SETUP_PAPER_CUT, m_settings.m_pickBestSize == 2);
  SetChecked(IDC_SETUP_CUSTOM_ONLY, m_settings.m_useCustomSizesOnly);
  SetChecked(IDC_SETUP_SEPARATE_PAGES, m_settings.m_sendSeparatePages);
  // The setting counts from 1 and the list from 0.
  if (auto* align = (CComboBox*)GetDlgItem(IDC_SETUP_ALIGN)) align->SetCurSel(m_settings.m_align - 1);
  SetChecked(IDC_SETUP_CUT_MARKS, m_settings.m_cutMarksOn);
  // One setting feeds two check boxes: 1 is a single file, 2 a file for each page, and with 0 both
  // stay clear. OnOK folds them back the same way.
  SetChecked(IDC_SETUP_TO_FILE, m_settings.m_toFile == 1);
  SetChecked(IDC_SETUP_INDIVIDUAL_FILE, m_settings.m_toFile == 2);
  SetChecked(IDC_SETUP_FILE_COPIES, m_settings.m_toFileCopies && !m_settings.m_toFileRerender);
  SetDlgItemText(IDC_SETUP_PREFIX, m_settings.m_filenamePre);
  SetDlgItemText(IDC_SETUP_EXTENSION, m_settings.m_filenameExt);
  m_filenameUse.SelectValue(_variant_t((long)m_settings.m_filenameUse));
  SetChecked(IDC_SETUP_MIRROR, m_settings.m_mirror);
  SetDlgItemText(IDC_SETUP_BACKPRINT, m_settings.m_backprintText);
  CString dpi;
  dpi.Format(u"%d", m_settings.m_pdfDpi);
  SetDlgItemText(IDC_SETUP_PDF_DPI, dpi);
  SetChecked(IDC_SETUP_CUTTER, m_settings.m_printCutter);
  SetChecked(IDC_SETUP_INDEX_LINE, m_settings.m_indexLineOn);
  // Remembered so that OnBitmapSetup can tell whether the format really changed.
  m_bitmapFormat = m_settings.m_bitmapFormat;

  UpdateProfile();
  UpdateControls();
  return TRUE;
}

// The printer choice is the fallback, so the result is in range even when no radio button is
// checked.
int CPrintSetupDlg::GetChoice() const {
  if (IsChecked(IDC_SETUP_JOB_FILE)) return 0;
  if (IsChecked(IDC_SETUP_BITMAP)) return 2;
  if (IsChecked(IDC_SETUP_PDF)) return 3;
  return 1;
}

// Splits the printer choice by the selected entry and maps the rest to CPrint's output types.
// Callers that need an entry can rely on it: a printer or driver kind is returned only when one is
// selected.
int CPrintSetupDlg::GetOutputKind() const {
  switch (GetChoice()) {
    case 0:
      return CPrint::kToScript;
    case 2:
      return CPrint::kToBitmap;
    case 3:
      return CPrint::kToPdf;
    default: {
      const NameEntry* entry = GetSelectedEntry();
      return !entry ? -1 : entry->kind == 1 ? CPrint::kToPixdrop : CPrint::kToPrinter;
    }
  }
}

// Works out each state from scratch instead of tracking changes, so it may be called after any
// click. Disabled controls keep their values, and OnOK stores those too; an option set for a
// printer is thus still there after a detour through PDF.
void CPrintSetupDlg::UpdateControls() {
  const int choice = GetChoice();
  const int kind = GetOutputKind();
  const bool printer = kind == CPrint::kToPrinter;
  Enable(IDC_SETUP_NAME, choice == 1);
  Enable(IDC_SETUP_PROPERTIES, choice == 1 && GetSelectedEntry());
  Enable(IDC_SETUP_BITMAP_SETUP, kind == CPrint::kToBitmap);
  Enable(IDC_SETUP_PDF_DPI, kind == CPrint::kToPdf);
  Enable(IDC_SETUP_INDEX_LINE_SETUP, IsChecked(IDC_SETUP_INDEX_LINE));
  for (int id : {IDC_SETUP_PAPER_DEFAULT, IDC_SETUP_PAPER_BEST, IDC_SETUP_PAPER_CUT, IDC_SETUP_TO_FILE,
                 IDC_SETUP_INDIVIDUAL_FILE})
    Enable(id, printer);
  Enable(IDC_SETUP_CUSTOM_ONLY, printer && IsChecked(IDC_SETUP_PAPER_BEST));
  for (int id : {IDC_SETUP_CUT_MARKS, IDC_SETUP_FORMAT_LABEL, IDC_SETUP_MIRROR})
    Enable(id, kind != CPrint::kToScript);
  Enable(IDC_SETUP_ALIGN, printer || kind == CPrint::kToScript || kind == CPrint::kToPixdrop);
  Enable(IDC_SETUP_FILE_COPIES, choice != 0);
  // Generated names are needed where several files can arise or where the output is a file by
  // nature. A printer printing to one file is therefore left out.
  const bool names = kind == CPrint::kToBitmap || kind == CPrint::kToPdf ||
                     (printer && IsChecked(IDC_SETUP_INDIVIDUAL_FILE));
  for (int id : {IDC_SETUP_PREFIX, IDC_SETUP_EXTENSION, IDC_SETUP_FILENAME_USE}) Enable(id, names);
  // This follows CPrintTo::ChooseSink, which looks at printing to file first and at separate pages
  // only when that is off.
  Enable(IDC_SETUP_SEPARATE_PAGES,
         printer && !IsChecked(IDC_SETUP_TO_FILE) && !IsChecked(IDC_SETUP_INDIVIDUAL_FILE));
}

// The three file outputs use the dialog's own strings and a printer the one in its entry, while a
// driver's profile is looked up through GetDriverColorProfile on each call.
CString CPrintSetupDlg::GetChosenProfile() const {
  switch (GetChoice()) {
    case 0:
      return m_profileScript;
    case 2:
      return m_profileBitmap;
    case 3:
      return m_profilePdf;
    default:
      if (const NameEntry* entry = GetSelectedEntry())
        return entry->kind == 1 ? GetDriverColorProfile(entry->driver) : entry->printer.m_colorProfile;
      return CString();
  }
}

// Tries the chosen profile, then the printer's own, then the standard one, and records in source
// which step supplied it. A driver or file output without a chosen profile goes straight to the
// standard one.
CString CPrintSetupDlg::GetProfileInForce(CPrint::ProfileSource& source) const {
  source = CPrint::kProfileChosen;
  CString profile = GetChosenProfile();
  if (!profile.IsEmpty()) return profile;
  // The name list keeps its selection while disabled, so the choice is tested first. Otherwise the
  // profile of a selected printer would be shown for bitmap or PDF output.
  const NameEntry* entry = GetChoice() == 1 ? GetSelectedEntry() : nullptr;
  if (entry && entry->kind == 0) {
    profile = entry->printer.GetColorProfile();
    source = CPrint::kProfileDevice;
  }
  if (profile.IsEmpty()) {
    profile = CString(ICM_STANDARD_PROFILE_NAME);
    source = CPrint::kProfileStandard;
  }
  return profile;
}

void CPrintSetupDlg::UpdateProfile() {
  // Keeps the notice that OnInitDialog put in the profile line.
  if (!m_colorManagement) return;
  CPrint::ProfileSource source;
  const CString profile = GetProfileInForce(source);
  SetDlgItemText(IDC_SETUP_PROFILE, DescribeProfileInForce(profile, source));
}

void CPrintSetupDlg::OnOutputChoice() {
  UpdateProfile();
  UpdateControls();
}

void CPrintSetupDlg::OnPaperMode() { UpdateControls(); }

void CPrintSetupDlg::OnIndexLineSetup() {
  if (s_indexLineSetup) s_indexLineSetup(this);
}

void CPrintSetupDlg::OnToFile() {
  // The two file options exclude each other. Setting a check box from code sends no click message,
  // so this handler and OnIndividualFile do not trigger one another.
  if (IsChecked(IDC_SETUP_TO_FILE)) SetChecked(IDC_SETUP_INDIVIDUAL_FILE, false);
  UpdateControls();
}

void CPrintSetupDlg::OnIndividualFile() {
  if (IsChecked(IDC_SETUP_INDIVIDUAL_FILE)) SetChecked(IDC_SETUP_TO_FILE, false);
  UpdateControls();
}

// A printer is edited in its list entry and reaches the settings through OnOK. A driver is created
// just for its own dialog, and its settings are loaded before and saved right after that dialog.
void CPrintSetupDlg::OnProperties() {
  const NameEntry* selected = GetSelectedEntry();
  if (!selected) return;
  NameEntry& entry = m_entries[(size_t)(selected - m_entries.data())];
  if (entry.kind == 0) {
    if (s_printerProperties && s_printerProperties(this, entry.printer)) {
      // The printer's own profile applies to the new settings.
      entry.printer.SetColorProfile(CString());
      UpdateProfile();
    }
    return;
  }
  IUnknown* driver = nullptr;
  HRESULT hr = CoCreateInstance(entry.driver.Clsid, nullptr, CLSCTX_ALL, IID_IPixdrop, (void**)&driver);
  if (SUCCEEDED(hr)) hr = OleRun(driver);
  if (FAILED(hr) || !driver) {
    if (driver) driver->Release();
    AfxMessageBox(u"Cannot create printer plug-in.", MB_OK);
    return;
  }
  // Loaded first so that the driver's dialog opens with the stored values. They are written back
  // only when it returns S_OK, and a driver without a settings interface shows no dialog.
  LoadDriverSettings(PixdropSettingsSection(), driver);
  try {
    if (IPixdropSettings* settings = QueryPixdropSettings(driver)) {
      if (settings->DoSettingsDialog((unsigned long)(uintptr_t)GetSafeHwnd()) == S_OK)
        SaveDriverSettings(PixdropSettingsSection(), driver);
      settings->Release();
    }
  } catch (...) {
    // The driver is a raw reference, so it has to be released here as well before the exception
    // travels on.
    driver->Release();
    throw;
  }
  driver->Release();
  UpdateProfile();
}

void CPrintSetupDlg::OnBitmapSetup() {
  CPrintBitmapSetupDlg setup(m_settings, this);
  // The extension is replaced only when the format differs from the last one seen, so one typed by
  // hand survives a visit that changes other bitmap options.
  if (setup.DoModal() == IDOK && m_settings.m_bitmapFormat != m_bitmapFormat) {
    m_bitmapFormat = m_settings.m_bitmapFormat;
    SetDlgItemText(IDC_SETUP_EXTENSION, BitmapFormatExtension(m_bitmapFormat));
  }
}

void CPrintSetupDlg::OnCutterSetup() {
  if (CPrint::CCutter* cutter = m_settings.GetCutter()) cutter->Setup(this);
}

// Opens the colour page for the current output and puts its result where GetChosenProfile will
// look for it. Cancelling leaves the choice as it was.
void CPrintSetupDlg::OnColorProfile() {
  const int kind = GetOutputKind();
  if (kind < 0) return;
  NameEntry* entry = nullptr;
  if (kind == CPrint::kToPrinter || kind == CPrint::kToPixdrop) {
    const NameEntry* selected = GetSelectedEntry();
    // The selection cannot be null here, since GetOutputKind returned a printer or driver kind.
    // The page is given a pointer to the entry's device mode, so m_entries must stay unchanged
    // while the sheet is open.
    entry = &m_entries[(size_t)(selected - m_entries.data())];
  }
  const CString current = GetChosenProfile();
  CPropertySheet sheet(u"Color Management", this);
  CColorManagementPrinterPpg page;
  CPrint::ProfileSource source;
  const CString inForce = GetProfileInForce(source);
  // The profile in force is described only when it is a fallback; a chosen one is passed to the
  // page as the current profile.
  if (source != CPrint::kProfileChosen) page.m_profileInForce = DescribeProfileInForce(inForce, source);
  if (kind == CPrint::kToPrinter)
    page.SetOutput(kind, entry->printer.m_name, entry->printer.m_devMode.data(),
                   entry->printer.m_devMode.size(), current);
  else if (kind == CPrint::kToPixdrop)
    page.SetOutput(kind,
                   entry->driver.DisplayName.IsEmpty() ? entry->driver.ProgId : entry->driver.DisplayName,
                   nullptr, 0, current);
  else
    page.SetOutput(kind, CString(), nullptr, 0, current);
  sheet.AddPage(&page);
  if (sheet.DoModal() != IDOK) return;
  switch (kind) {
    case CPrint::kToScript:
      m_profileScript = page.m_profile;
      break;
    case CPrint::kToBitmap:
      m_profileBitmap = page.m_profile;
      break;
    case CPrint::kToPdf:
      m_profilePdf = page.m_profile;
      break;
    case CPrint::kToPixdrop:
      SetDriverColorProfile(entry->driver, page.m_profile);
      break;
    default:
      entry->printer.SetColorProfile(page.m_profile);
      break;
  }
  UpdateProfile();
}

void CPrintSetupDlg::OnOK() {
  // A choice without a profile of its own prints through the profile in force, which the
  // profile line shows.
  const int choice = GetChoice();
  const NameEntry* entry = GetSelectedEntry();
  switch (choice) {
    case 0:
      m_settings.m_outputType = CPrint::kToScript;
      break;
    case 2:
      m_settings.m_outputType = CPrint::kToBitmap;
      break;
    case 3:
      m_settings.m_outputType = CPrint::kToPdf;
      break;
    default:
      // With the printer choice and no selection the earlier output type is kept.
      if (entry) m_settings.m_outputType = entry->kind == 1 ? CPrint::kToPixdrop : CPrint::kToPrinter;
      break;
  }
  // The selected entry is stored for file outputs too, which lets the next opening preselect it.
  // Setting one of printer and driver resets the other, so at most one of them matches in
  // FillNameList.
  if (entry) {
    if (entry->kind == 1) {
      m_settings.SetDriver(entry->driver);
      m_settings.SetPrinter(PrinterSelection());
    } else {
      m_settings.SetPrinter(entry->printer);
      m_settings.SetDriver(DriverDescriptor());
    }
  }
  if (m_colorManagement) {
    m_settings.m_profileScript = m_profileScript;
    m_settings.m_profileBitmap = m_profileBitmap;
    m_settings.m_profilePdf = m_profilePdf;
  }
  m_settings.m_pickBestSize = IsChecked(IDC_SETUP_PAPER_BEST) ? 1 : IsChecked(IDC_SETUP_PAPER_CUT) ? 2 : 0;
  m_settings.m_useCustomSizesOnly = IsChecked(IDC_SETUP_CUSTOM_ONLY);
  m_settings.m_sendSeparatePages = IsChecked(IDC_SETUP_SEPARATE_PAGES);
  auto* align = (CComboBox*)GetDlgItem(IDC_SETUP_ALIGN);
  const int alignIndex = align ? align->GetCurSel() : -1;
  // Without a selection this falls back to 1, the centered alignment.
  m_settings.m_align = alignIndex >= 0 && alignIndex <= 8 ? alignIndex + 1 : 1;
  m_settings.m_cutMarksOn = IsChecked(IDC_SETUP_CUT_MARKS);
  m_settings.m_toFile = IsChecked(IDC_SETUP_TO_FILE) ? 1 : IsChecked(IDC_SETUP_INDIVIDUAL_FILE) ? 2 : 0;
  m_settings.m_toFileCopies = IsChecked(IDC_SETUP_FILE_COPIES);
  GetDlgItemText(IDC_SETUP_PREFIX, m_settings.m_filenamePre);
  GetDlgItemText(IDC_SETUP_EXTENSION, m_settings.m_filenameExt);
  // An empty value, one that does not convert to a number or one outside 0 to 4 gives 2, the
  // sequential number.
  int use = 2;
  _variant_t value = m_filenameUse.GetSelectedValue();
  if (value.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)) && value.lVal >= 0 &&
      value.lVal <= 4)
    use = (int)value.lVal;
  m_settings.m_filenameUse = use;
  m_settings.m_mirror = IsChecked(IDC_SETUP_MIRROR);
  GetDlgItemText(IDC_SETUP_BACKPRINT, m_settings.m_backprintText);
  m_settings.m_pdfDpi = (int)GetDlgItemInt(IDC_SETUP_PDF_DPI, nullptr, FALSE);
  m_settings.m_printCutter = IsChecked(IDC_SETUP_CUTTER);
  m_settings.m_indexLineOn = IsChecked(IDC_SETUP_INDEX_LINE);
  EndDialog(IDOK);
  if (CWnd* main = AfxGetMainWnd()) main->Invalidate();
}

void CPrintSetupDlg::OnDestroy() {
  // Ends the life of pointers from GetSelectedEntry, so after DoModal the result must be read from
  // the settings. A second DoModal starts again from an empty vector.
  m_entries.clear();
  CDialog::OnDestroy();
}
