// Hulvet's settings dialog: the framework's dialog with the order and bitmap folders, image
// format, resolution, surface and the channel list, whose entries the channel editor makes.
#include <cstdio>
#include <cstdlib>

#include "framework/settingsdlg.h"
#include "hulvet/hulvet.h"
#include "win32/codepage.h"

using namespace pixdrop;

namespace {

enum : UINT {
  IDD_CHANNEL = 203,
  IDC_CHANNEL_NUMBER = 211,
  IDC_DPI = 218,
  IDC_SURFACE = 219,
};

// WS_GROUP on the JPEG radio opens a group and WS_GROUP on the DPI label closes it, so checking
// one format clears the other and nothing beyond them. The DPI box is CBS_DROPDOWN, so a
// resolution outside its list can be typed as well.
const DialogTemplate kSettings = MakeSettingsTemplate(
    244, 228,
    {PathsGroup(u"&Hulvet Files:", 48),
     {
         {u"BUTTON", u"Bitmap format", 0xFFFF, kChild | BS_GROUPBOX, 7, 59, 230, 30},
         {u"BUTTON", u"&JPEG", IDC_FORMAT_JPEG, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 14, 72, 40, 10},
         {u"BUTTON", u"&TIFF", IDC_FORMAT_TIFF, kChild | BS_AUTORADIOBUTTON, 58, 72, 40, 10},
         {u"STATIC", u"&DPI:", 0xFFFF, kChild | WS_GROUP, 150, 72, 20, 8},
         {u"COMBOBOX", nullptr, IDC_DPI, kButton | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL, 172, 70, 58, 60},
     },
     PaperGroup(u"&Channels", 93, 230, 90, 72),
     {
         {u"STATIC", u"&Surface:", 0xFFFF, kChild, 7, 191, 40, 8},
         {u"EDIT", nullptr, IDC_SURFACE, kEdit | ES_NUMBER, 50, 189, 40, 13},
     },
     OkCancelButtons(244, 207)});

const DialogTemplate kChannel{
    IDD_CHANNEL,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    174,
    77,
    u"Channel",
    u"MS Sans Serif",
    8,
    {
        {u"STATIC", u"&Number:", 0xFFFF, kChild, 7, 9, 30, 8},
        {u"EDIT", nullptr, IDC_CHANNEL_NUMBER, kEdit | ES_NUMBER, 40, 7, 50, 13},
        {u"STATIC", u"&Size:", 0xFFFF, kChild, 7, 27, 30, 8},
        {u"EDIT", nullptr, IDC_PAPER_WIDTH, kEdit | ES_RIGHT, 40, 25, 50, 13},
        {u"STATIC", u"x", 0xFFFF, kChild, 94, 27, 8, 8},
        {u"EDIT", nullptr, IDC_PAPER_HEIGHT, kEdit | ES_RIGHT, 104, 25, 50, 13},
        {u"BUTTON", u"&inch", IDC_PAPER_INCH, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 40, 43, 40, 10},
        {u"BUTTON", u"&mm", IDC_PAPER_MM, kChild | BS_AUTORADIOBUTTON, 84, 43, 40, 10},
        {u"BUTTON", u"OK", IDOK, kButton | WS_GROUP | BS_DEFPUSHBUTTON, 63, 56, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kButton, 117, 56, 50, 14},
    }};

std::string Text(const CWnd* dialog, UINT id) {
  return win32::Utf16ToMultiByte(std::u16string(dialog->GetDlgItemTextString(int(id)).GetString()), CP_ACP);
}

// "%g" keeps up to six significant digits and drops trailing zeros: 8.5 gives "8.5" and 12 gives
// "12".
std::u16string Number(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", double(value));
  return win32::MultiByteToUtf16(text, CP_ACP);
}

// Works on its own copy of a channel. The caller reads m_channel after DoModal has returned IDOK;
// on Cancel the copy is dropped and the list stays as it was.
class CChannelDlg : public CDialog {
 public:
  CChannelDlg(const PrintChannel& channel, bool isNew, CWnd* parent)
      : CDialog(IDD_CHANNEL, parent), m_channel(channel), m_new(isNew) {}

  PrintChannel m_channel;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Zeros show as empty boxes.
    if (m_channel.channel != 0)
      SetDlgItemText(IDC_CHANNEL_NUMBER, win32::MultiByteToUtf16(std::to_string(m_channel.channel)).c_str());
    if (m_channel.width != 0) SetDlgItemText(IDC_PAPER_WIDTH, Number(m_channel.width).c_str());
    if (m_channel.height != 0) SetDlgItemText(IDC_PAPER_HEIGHT, Number(m_channel.height).c_str());
    CheckDlgButton(IDC_PAPER_MM, m_channel.metric ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_PAPER_INCH, m_channel.metric ? BST_UNCHECKED : BST_CHECKED);
    // The explicit call is needed for a channel of zeros: no box gets a text then, so no change
    // message comes, and OK would keep the state its template gave it.
    Validate();
    return TRUE;
  }

  void OnOK() override {
    m_channel.channel = int(std::strtol(Text(this, IDC_CHANNEL_NUMBER).c_str(), nullptr, 10));
    m_channel.width = float(std::atof(Text(this, IDC_PAPER_WIDTH).c_str()));
    m_channel.height = float(std::atof(Text(this, IDC_PAPER_HEIGHT).c_str()));
    m_channel.metric = IsDlgButtonChecked(IDC_PAPER_MM) == BST_CHECKED;
    // A new channel sets the unit that OnAddChannel offers for the next one. Editing an existing
    // channel leaves that choice alone.
    if (m_new) NewUnits() = m_channel.metric;
    EndDialog(IDOK);
  }

 private:
  // Keeps OK enabled while the number is nonzero and both sides are positive. An empty box parses
  // as 0, so channel 12 with 4 x 6 enables OK, and 12 with 4 x nothing disables it. OnOK parses
  // the boxes the same way and makes no test of its own, so the two must stay in step.
  void Validate() {
    CWnd* ok = GetDlgItem(IDOK);
    if (!ok) return;
    const long number = std::strtol(Text(this, IDC_CHANNEL_NUMBER).c_str(), nullptr, 10);
    const double width = std::atof(Text(this, IDC_PAPER_WIDTH).c_str());
    const double height = std::atof(Text(this, IDC_PAPER_HEIGHT).c_str());
    ok->EnableWindow(number != 0 && width > 0 && height > 0);
  }

  bool m_new;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CChannelDlg, CDialog)
ON_EN_CHANGE(IDC_CHANNEL_NUMBER, Validate)
ON_EN_CHANGE(IDC_PAPER_WIDTH, Validate)
ON_EN_CHANGE(IDC_PAPER_HEIGHT, Validate)
END_MESSAGE_MAP()

class CHulvetSettingsDlg : public CSettingsDlg {
 public:
  // No BMP radio: the TIFF radio stands in its place.
  CHulvetSettingsDlg(HulvetSettings& settings, CWnd* parent)
      : CSettingsDlg({IDD_CHANNEL, IDC_FORMAT_TIFF, IDC_DPI, false}, settings, parent), m_hulvet(settings) {}

 protected:
  void InitDriverControls() override {
    SetText(IDC_FOLDER, m_hulvet.pathBatch);
    SetText(IDC_FOLDER2, m_hulvet.pathImages);
    if (auto* dpi = static_cast<CComboBox*>(GetDlgItem(IDC_DPI))) {
      dpi->EnableWindow(TRUE);
      // Entries first: the box selects its first entry, text and all, when it gets one.
      for (const char16_t* entry : {u"250", u"400"}) dpi->AddString(entry);
      // Drops the selection made by the first entry, so that the resolution written next is what
      // the box shows. A value such as 300, which has no entry, then stands as plain text.
      dpi->SetCurSel(-1);
    }
    SetText(IDC_DPI, std::to_string(m_hulvet.dpi));
    SetText(IDC_SURFACE, std::to_string(m_hulvet.surface));
  }
  void ReadDriverControls() override {
    m_hulvet.pathBatch = GetText(IDC_FOLDER, 259);
    m_hulvet.pathImages = GetText(IDC_FOLDER2, 259);
    // An empty box gives 0, since strtol finds no digits.
    m_hulvet.surface = LONG(std::strtol(GetText(IDC_SURFACE, 255).c_str(), nullptr, 10));
  }

  // Cancel returns before the list is touched. On OK the line is inserted with -1 as its position,
  // and the index InsertLine returns is the one selected.
  void OnAddChannel() {
    PrintChannel fresh;
    fresh.metric = NewUnits();
    CChannelDlg dialog(fresh, true, this);
    if (dialog.DoModal() != IDOK) return;
    List()->SetCurSel(InsertLine(-1, ChannelPaper(dialog.m_channel)));
    UpdateButtons();
  }
  void OnEditChannel() {
    CListBox* list = List();
    const int selected = list->GetCurSel();
    // GetCurSel gives a negative value when no line is selected.
    if (selected < 0) return;
    auto* paper = reinterpret_cast<PaperSize*>(list->GetItemData(selected));
    CChannelDlg dialog(PaperChannel(*paper), false, this);
    if (dialog.DoModal() != IDOK) return;
    list->DeleteString(UINT(selected));
    delete paper;
    list->SetCurSel(InsertLine(selected, ChannelPaper(dialog.m_channel)));
    UpdateButtons();
  }

 private:
  // The same object the base class was given, so the driver's fields and the common ones end up in
  // one place.
  HulvetSettings& m_hulvet;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHulvetSettingsDlg, CSettingsDlg)
ON_BN_CLICKED(IDC_PAPER_ADD, OnAddChannel)
ON_BN_CLICKED(IDC_PAPER_EDIT, OnEditChannel)
ON_LBN_DBLCLK(IDC_PAPER_LIST, OnEditChannel)
END_MESSAGE_MAP()

}  // namespace

bool CHulvet::RunSettingsDialog(HWND parent) {
  // Both templates are handed over because the channel editor opens from inside the settings
  // dialog and names its template by IDD_CHANNEL alone.
  return RunDriverSettingsDialog<CHulvetSettingsDlg>(m_settings, parent, {&kSettings, &kChannel});
}
