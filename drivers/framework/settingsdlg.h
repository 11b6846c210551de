// The framework drivers' settings dialog and paper dialog. Both work on copies: the settings
// dialog on a copy of the driver's record, the paper dialog on a copy of one paper; only OK
// hands the result back.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "afx/dialog.h"
#include "framework/settings.h"

namespace pixdrop {

// Control identifiers the templates share.
enum : UINT {
  IDD_DRIVER_SETTINGS = 201,
  IDC_FOLDER = 201,
  IDC_FOLDER_BROWSE = 202,
  IDC_FOLDER2 = 203,
  IDC_FOLDER2_BROWSE = 204,
  IDC_PAPER_LIST = 207,
  IDC_PAPER_ADD = 208,
  IDC_PAPER_REMOVE = 209,
  IDC_PAPER_EDIT = 210,
  IDC_PAPER_NAME = 211,
  IDC_PAPER_INCH = 212,
  IDC_PAPER_MM = 213,
  IDC_PAPER_WIDTH = 214,
  IDC_PAPER_HEIGHT = 215,
  IDC_FORMAT_JPEG = 216,
  IDC_FORMAT_TIFF = 217,
  IDC_PAPER_UP = 1102,
  IDC_PAPER_DOWN = 1103,
};

// Styles of the templates' controls.
inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
inline constexpr DWORD kButton = kChild | WS_TABSTOP;

// The paper dialog's template: "Layout" with "&Name:" or "Size" with "&Code:".
DialogTemplate MakePaperTemplate(UINT id, const char16_t* caption, const char16_t* nameLabel);

// The settings dialog's template ("Setup", width by height), its controls in tab order: the
// pieces below and the driver's own, in the order given.
using DialogItems = std::vector<DialogItemTemplate>;
DialogTemplate MakeSettingsTemplate(short width, short height, std::initializer_list<DialogItems> pieces);
// Pieces of the settings templates: a group box at the left margin (top its top edge, width its
// width) with its controls.
// "Paths", at the top: the first folder (labelled firstLabel) and the images' folder, each
// with "...".
DialogItems PathsGroup(const char16_t* firstLabel, short groupHeight);
// "Bitmap format": the JPEG, TIFF and BMP radios and the resolution box at the group's right.
DialogItems FormatGroup(short top, short width, const char16_t* tiffLabel, const char16_t* bmpLabel,
                        UINT bmpRadio, UINT dpiBox);
// The paper list in its group, with Add, Edit, Remove, up and down at the group's right.
DialogItems PaperGroup(const char16_t* caption, short top, short width, short height, short listHeight);
// OK and Cancel at the dialog's right edge.
DialogItems OkCancelButtons(short dialogWidth, short top);

// Registers a driver's templates for one dialog run, so that drivers sharing a process keep
// their own templates under the same identifiers.
class ScopedDialogTemplates {
 public:
  ScopedDialogTemplates(std::initializer_list<const DialogTemplate*> templates);

 private:
  DialogTemplateRegistrar m_registrar;
};

class CPaperDlg : public CDialog {
 public:
  CPaperDlg(UINT templateId, const PaperSize& paper, CWnd* parent);

  PaperSize m_paper;
  bool m_new;

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void Validate();

  DECLARE_MESSAGE_MAP()
};

struct SettingsDialogControls {
  UINT paperTemplate;  // 203 or 204
  UINT bmpRadio;       // 220 or 218
  UINT dpiBox;         // 218 or 219
  bool dpiEditable;    // only Fenrow's resolution can be changed
};

class CSettingsDlg : public CDialog {
 public:
  CSettingsDlg(const SettingsDialogControls& controls, DriverSettings& settings, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  // The driver's own controls, filled on opening and read back on OK.
  virtual void InitDriverControls() {}
  virtual void ReadDriverControls() {}
  // For the driver's controls: narrow text in and out of an edit, at most maxChars long.
  void SetText(UINT id, const std::string& text);
  std::string GetText(UINT id, int maxChars) const;
  bool Checked(UINT id) const { return IsDlgButtonChecked(int(id)) == BST_CHECKED; }
  void Check(UINT id, bool checked) { CheckDlgButton(int(id), checked ? BST_CHECKED : BST_UNCHECKED); }
  void Browse(UINT editId);

  void OnAdd();
  void OnEdit();
  void OnRemove();
  void OnUp();
  void OnDown();
  void OnSelChange() { UpdateButtons(); }
  void OnBrowseFolder() { Browse(IDC_FOLDER); }
  void OnBrowseFolder2() { Browse(IDC_FOLDER2); }
  void OnDestroy() override;

  CListBox* List() const;
  void UpdateButtons();
  void SwapLines(int a, int b);
  int InsertLine(int index, const PaperSize& paper);

  SettingsDialogControls m_controls;
  DriverSettings& m_settings;

  DECLARE_MESSAGE_MAP()
};

// blanks and tabs off both ends.
std::string TrimBlanks(const std::string& text);

// Runs a driver's settings dialog over a copy of its settings, with the driver's templates;
// only OK replaces the settings.
template <class Dialog, class Settings>
bool RunDriverSettingsDialog(Settings& settings, HWND parent,
                             std::initializer_list<const DialogTemplate*> templates) {
  Settings copy = settings;
  ScopedDialogTemplates registered(templates);
  Dialog dialog(copy, parent ? CWnd::FromHandle(parent) : nullptr);
  if (dialog.DoModal() != IDOK) return false;
  settings = copy;
  return true;
}

}  // namespace pixdrop
