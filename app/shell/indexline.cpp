/*
 * Keeps the index line's settings in static members, moves them to and from the profile, and lets
 * the operator edit them in a dialog. The dialog copies the statics into its own members when
 * constructed and writes them back only on OK, so Cancel changes nothing. Saving to the profile is
 * a separate call. The token button offers a popup menu built from the same table that supplies
 * the tokens, and puts the chosen token into the text edit.
 */
#include "shell/indexline.h"

#include "afx/afxwin.h"
#include "registry/profile.h"
#include "shell/resource.h"
#include "win32/resources.h"

namespace {

constexpr const char16_t* kSection = u"Index Line";

struct Token {
  const char16_t* token;
  const char16_t* menuText;
};
// The order is binding: an entry's index is the offset of its menu string from
// IDS_INDEX_TOKEN_FIRST, and its menu command is that index plus one. A new token needs a row in
// the string table below as well.
constexpr Token kTokens[] = {{u"@F", u"&Path+Filename"},
                             {u"@f", u"&Filename"},
                             {u"@D", u"&Date"},
                             {u"@T", u"&Time"},
                             {u"@n", u"Image &number"},
                             {u"@t", u"Image ta&g"},
                             {u"@c", u"Image &corrections"},
                             {u"@p", u"Pac&k"},
                             {u"@q", u"&Queue"}};

// Registers the menu texts as string resources, so that OnTokenButton can load them by id.
const ResourceTableRegistrar g_strings({
    {IDS_INDEX_TOKEN_FIRST + 0, kTokens[0].menuText},
    {IDS_INDEX_TOKEN_FIRST + 1, kTokens[1].menuText},
    {IDS_INDEX_TOKEN_FIRST + 2, kTokens[2].menuText},
    {IDS_INDEX_TOKEN_FIRST + 3, kTokens[3].menuText},
    {IDS_INDEX_TOKEN_FIRST + 4, kTokens[4].menuText},
    {IDS_INDEX_TOKEN_FIRST + 5, kTokens[5].menuText},
    {IDS_INDEX_TOKEN_FIRST + 6, kTokens[6].menuText},
    {IDS_INDEX_TOKEN_FIRST + 7, kTokens[7].menuText},
    {IDS_INDEX_TOKEN_FIRST + 8, kTokens[8].menuText},
});

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The height and gap edits have ES_NUMBER, which stops anything but digits from being typed, a
// minus sign included.
const DialogTemplate kIndexLineTemplate{
    IDD_INDEX_LINE,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    262,
    118,
    u"Index Line",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"Line &height is", 0xFFFF, kChild | SS_LEFT, 7, 9, 50, 8},
        {u"EDIT", nullptr, IDC_INDEX_HEIGHT, kChild | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 60,
         7, 28, 13},
        {u"STATIC", u"pts (height may reduce to fit)", 0xFFFF, kChild | SS_LEFT, 93, 9, 160, 8},
        {u"STATIC", u"Leave a &gap of ", 0xFFFF, kChild | SS_LEFT, 7, 27, 52, 8},
        {u"EDIT", nullptr, IDC_INDEX_GAP, kChild | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 60,
         25, 28, 13},
        {u"STATIC", u"% of line height between image && line", 0xFFFF, kChild | SS_LEFT, 93, 27, 160, 8},
        {u"STATIC", u"&Position", 0xFFFF, kChild | SS_LEFT, 7, 45, 50, 8},
        {u"COMBOBOX", nullptr, IDC_INDEX_POSITION, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 60, 43, 80, 60},
        {u"STATIC", u"and &align", 0xFFFF, kChild | SS_LEFT, 146, 45, 34, 8},
        {u"COMBOBOX", nullptr, IDC_INDEX_ALIGN, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 182, 43, 73, 60},
        {u"STATIC", u"&Text", 0xFFFF, kChild | SS_LEFT, 7, 63, 50, 8},
        {u"EDIT", nullptr, IDC_INDEX_TEXT, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 60, 61, 176, 13},
        {u"BUTTON", u">", IDC_INDEX_TOKEN, kChild | WS_TABSTOP | BS_PUSHBUTTON | BS_BITMAP, 240, 61, 15, 13},
        {u"BUTTON", u"OK", IDOK, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 151, 97, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kChild | WS_TABSTOP | BS_PUSHBUTTON, 205, 97, 50, 14},
    }};
const DialogTemplateRegistrar g_templates({&kIndexLineTemplate});

}  // namespace

// These are the defaults for a profile that has no entries yet, because Load passes the current
// values as fallbacks.
int IndexLineSettings::Height = 12;
int IndexLineSettings::Gap = 50;
int IndexLineSettings::Position = 0;
int IndexLineSettings::Align = 0;
CString IndexLineSettings::Text = u"@f @D @T @n @q @p";

// A missing key keeps the value already in memory, so a second Load does not return to the
// built-in defaults.
void IndexLineSettings::Load(const CWinAppProfile& profile) {
  Height = (int)profile.GetProfileInt(kSection, u"Height", Height);
  Gap = (int)profile.GetProfileInt(kSection, u"Gap", Gap);
  Position = (int)profile.GetProfileInt(kSection, u"Position", Position);
  Align = (int)profile.GetProfileInt(kSection, u"Align", Align);
  Text = profile.GetProfileString(kSection, u"Text", Text);
  // Stored values out of the lists' range (negative ones included) fall back to the first entry.
  if (Position < 0 || Position >= 3) Position = 0;
  // Both drop-down lists have three entries, so an index outside 0 to 2 would select nothing in
  // the dialog.
  if (Align < 0 || Align >= 3) Align = 0;
}

void IndexLineSettings::Save(CWinAppProfile& profile) {
  profile.WriteProfileInt(kSection, u"Height", Height);
  profile.WriteProfileInt(kSection, u"Gap", Gap);
  profile.WriteProfileInt(kSection, u"Position", Position);
  profile.WriteProfileInt(kSection, u"Align", Align);
  profile.WriteProfileString(kSection, u"Text", Text);
}

BEGIN_MESSAGE_MAP(CIndexLineSetupDlg, CDialog)
ON_BN_CLICKED(IDC_INDEX_TOKEN, OnTokenButton)
END_MESSAGE_MAP()

CIndexLineSetupDlg::CIndexLineSetupDlg(CWnd* parent)
    : CDialog(IDD_INDEX_LINE, parent),
      m_height(IndexLineSettings::Height),
      m_gap(IndexLineSettings::Gap),
      m_position(IndexLineSettings::Position),
      m_align(IndexLineSettings::Align),
      m_text(IndexLineSettings::Text) {}

// The lists are filled before the base call because CDialog::OnInitDialog runs the data exchange,
// and DDX_CBIndex can select an index only in a list that already has its entries. The order of
// the strings defines the stored numbers: choosing "centered" stores an Align of 2.
BOOL CIndexLineSetupDlg::OnInitDialog() {
  auto* position = (CComboBox*)GetDlgItem(IDC_INDEX_POSITION);
  auto* align = (CComboBox*)GetDlgItem(IDC_INDEX_ALIGN);
  for (const char16_t* text : {u"anywhere", u"right or left", u"below or above"}) position->AddString(text);
  for (const char16_t* text : {u"left", u"right", u"centered"}) align->AddString(text);
  return CDialog::OnInitDialog();
}

void CIndexLineSetupDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // Attaches the edit control so that InsertToken can act on its selection; the text itself is
  // exchanged separately below.
  DDX_Control(dx, IDC_INDEX_TEXT, m_textEdit);
  DDX_Text(dx, IDC_INDEX_HEIGHT, m_height);
  DDX_Text(dx, IDC_INDEX_GAP, m_gap);
  DDX_CBIndex(dx, IDC_INDEX_POSITION, m_position);
  DDX_CBIndex(dx, IDC_INDEX_ALIGN, m_align);
  DDX_Text(dx, IDC_INDEX_TEXT, m_text);
}

// If an entry cannot be converted, UpdateData returns FALSE and the dialog stays open with the
// settings untouched. EndDialog is called directly because the base OnOK would only repeat the
// exchange.
void CIndexLineSetupDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  IndexLineSettings::Height = m_height;
  IndexLineSettings::Gap = m_gap;
  IndexLineSettings::Position = m_position;
  IndexLineSettings::Align = m_align;
  IndexLineSettings::Text = m_text;
  EndDialog(IDOK);
}

void CIndexLineSetupDlg::InsertToken(UINT command) {
  // Command 0 is what a dismissed menu returns, so it must do nothing.
  if (command < 1 || command > std::size(kTokens)) return;
  // With no selection the token goes in at the caret. With "@f" selected in "@f @D", command 9
  // takes kTokens[8] and gives "@q @D". TRUE lets the operator undo the insertion.
  m_textEdit.ReplaceSel(kTokens[command - 1].token, TRUE);
}

// TPM_RETURNCMD makes TrackPopupMenu return the chosen command instead of posting it, so the
// choice can go straight to InsertToken.
void CIndexLineSetupDlg::OnTokenButton() {
  CMenu menu;
  menu.CreatePopupMenu();
  for (UINT i = 0; i < std::size(kTokens); ++i) {
    CString text;
    text.LoadString(IDS_INDEX_TOKEN_FIRST + i);
    // The tab puts the token itself in the menu's right-hand column, where shortcuts normally
    // stand.
    text += CString(u"\t") + kTokens[i].token;
    // Commands start at 1 because a return of 0 means that nothing was chosen.
    menu.AppendMenu(MF_STRING, i + 1, text);
  }
  POINT at{0, 0};
  GetCursorPos(&at);
  InsertToken((UINT)menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this));
}
