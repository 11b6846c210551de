// "Print setup": the output (the print job file, a printer or an output driver, bitmap files or
// a PDF file) and its options.
#pragma once

#include <functional>
#include <vector>

#include "afx/dialog.h"
#include "controls/menulist.h"
#include "core/driversettings.h"
#include "output/printerselection.h"

class CPrint;

class CPrintSetupDlg : public CDialog {
 public:
  // An entry of the name list: a printer with its selection or an output driver.
  struct NameEntry {
    int kind = 0;  // 0 printer, 1 output driver
    PrinterSelection printer;
    DriverDescriptor driver;
  };

  explicit CPrintSetupDlg(CWnd* parent = nullptr);
  CPrintSetupDlg(CPrint& settings, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;

  // The entry of the name list's selection; null without one.
  const NameEntry* GetSelectedEntry() const;

  // A printer's own properties dialog on its selection; true when the operator accepts it. No
  // dialog without one.
  static std::function<bool(CWnd* parent, PrinterSelection& printer)> s_printerProperties;
  // The index line's own settings dialog.
  static std::function<void(CWnd* parent)> s_indexLineSetup;

 protected:
  DECLARE_MESSAGE_MAP()
  void FillNameList();
  void OnOutputChoice();
  void OnToFile();
  void OnIndividualFile();
  void OnPaperMode();
  void OnProperties();
  void OnBitmapSetup();
  void OnCutterSetup();
  void OnColorProfile();
  void OnIndexLineSetup();
  void OnDestroy() override;

  // 0 job file, 1 printer or driver, 2 bitmap, 3 PDF.
  int GetChoice() const;
  // The output kind of the enabling rules: 1 job file, 0 printer, 3 driver, 2 bitmap, 4 PDF;
  // -1 for the printer choice without a selection.
  int GetOutputKind() const;
  void UpdateControls();
  void UpdateProfile();
  // The profile chosen for the current choice (empty for none) and, in source and the result of
  // ProfileInForce, what output goes through instead when none is chosen.
  CString GetChosenProfile() const;
  CString GetProfileInForce(CPrint::ProfileSource& source) const;
  bool IsChecked(int id) const;
  void SetChecked(int id, bool on);
  void Enable(int id, bool on);

  CPrint& m_settings;
  std::vector<NameEntry> m_entries;
  CString m_profileScript;
  CString m_profileBitmap;
  CString m_profilePdf;
  bool m_colorManagement = false;
  int m_bitmapFormat = 0;
  CMenuList m_filenameUse;
};
