// The colour-management sheet: the Basics page (enabled, soft proofing, rendering intent) and
// the Printer page (the colour profile of the current output). The Printer page also serves
// alone in the print setup's sheet, prepared with SetOutput.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "afx/propsheet.h"
#include "core/colormanagement.h"

#define IDS_COLOR_MANAGEMENT 1602
#define IDS_CM_PRINTING_TO 1605
#define IDS_CM_PRINTER_EXPLAIN 1606
#define IDS_CM_PRINT_JOB 1607
#define IDS_CM_PRINT_JOB_EXPLAIN 1608
#define IDS_CM_BITMAP 1609
#define IDS_CM_BITMAP_EXPLAIN 1610
#define IDS_CM_PROFILE_REQUIRED 1611
#define IDS_CM_LOAD 1612
#define IDS_CM_NOT_A_PROFILE 1614
#define IDS_CM_FILE_PROBLEM 1615
#define IDD_CM_BASICS 656
#define IDD_CM_PRINTER 659
#define IDC_CM_ENABLE 3300
#define IDC_CM_FAITHFUL 3301
#define IDC_CM_PROOF 3302
#define IDC_CM_INTENT 3303
#define IDC_CM_HEADING 3304
#define IDC_CM_HEADING_LINE 3305
#define IDC_CM_EXPLAIN 3306
#define IDC_CM_RIGHTS 3309
#define IDC_CM_PATH 3310
#define IDC_CM_PROFILES 3311

class CColorManagementBasicsPpg : public CPropertyPage {
 public:
  CColorManagementBasicsPpg();

  int m_enabled = 0;
  int m_softProofing = 0;
  int m_intent = ColorManagementSettings::INTENT_PERCEPTUAL;

  // The list shows relative colorimetric and saturation the other way round from ICC.
  static int ListIndexOfIntent(int intent);
  static int IntentOfListIndex(int index);

  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void ReadControls();

 protected:
  void OnEnable();
  void EnableChoices();
  DECLARE_MESSAGE_MAP()
};

class CColorManagementPrinterPpg : public CPropertyPage {
 public:
  struct Entry {
    CString path, description, manufacturer, model, rights;
    bool IsSeparator() const { return path.IsEmpty() && description.IsEmpty(); }
  };

  CColorManagementPrinterPpg();

  CString m_profile;
  // What output goes through while no profile is chosen, as the page shows it; empty when the
  // caller does not say.
  CString m_profileInForce;
  int m_outputType = -1;
  CString m_deviceName;
  std::vector<BYTE> m_deviceMode;
  std::vector<Entry> m_entries;
  int m_current = -1;

  void SetOutput(int outputType, const CString& deviceName, const BYTE* deviceMode, size_t deviceModeSize,
                 const CString& profile);
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void OnDestroy() override;

  bool FillProfileList(const CString& current);
  int AddProfile(int index, const CString& path, bool anyClass, bool keepUnreadable);
  int InsertEntry(int index, const Entry& entry);
  int SelectProfile(const CString& path, bool anyClass, bool keepUnreadable);
  // The text an item of the profile box shows; empty for a separator.
  static CString ItemText(const Entry& entry);

  // The printer's own profiles, for output type 0; installed profiles for every other type.
  static std::function<std::vector<CString>(const CString& printer, const std::vector<BYTE>& deviceMode)>
      s_printerProfiles;

 protected:
  void OnSelChange();
  void ShowCurrent();
  DECLARE_MESSAGE_MAP()
};

// What the print settings say of the current output, and where the chosen profile goes.
struct ColorManagementOutput {
  int type = 4;
  CString deviceName;
  std::vector<BYTE> deviceMode;
  CString profile;
  // What output goes through while no profile is chosen.
  CString profileInForce;
};

class CColorManagementDlg : public CPropertySheet {
 public:
  explicit CColorManagementDlg(CWnd* parent = nullptr);

  CColorManagementBasicsPpg m_basics;
  CColorManagementPrinterPpg m_printer;
  ColorManagementSettings* m_settings = &ColorManagementSettings::Current();

  // Stores the settings once no later page is still to apply; false keeps the sheet open.
  bool Commit(int pageIndex);

  // The print settings' side, installed by the print code.
  static std::function<ColorManagementOutput()> s_readOutput;
  static std::function<void(const CString& profile)> s_setProfile;
};

// Makes ColorManagementSettings::Edit show this sheet.
void InstallColorManagementDialog();
