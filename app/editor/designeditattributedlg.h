// Edits a labelled image holder of a design: its label and the colour treatment the engine
// gives the held picture (none, black and white, E6 cross processing, or sepia with a hue), each
// with its intensity, contrast and, for cross processing, saturation.
#pragma once

#include <array>

#include "afx/afxwin.h"
#include "afx/updown.h"
#include "com/comptr.h"
#include "controls/sepiahueswatchctl.h"

#define IDD_DESIGN_EDIT_ATTRIBUTES 551
#define IDC_ATTRIBUTE_LABEL 3044
#define IDC_ATTRIBUTE_BLACK_WHITE 3267
#define IDC_ATTRIBUTE_SEPIA 3268
#define IDC_ATTRIBUTE_HUE 3269
#define IDC_ATTRIBUTE_HUE_SPIN 3270
#define IDC_ATTRIBUTE_HUE_LABEL 3271
#define IDC_ATTRIBUTE_HUE_SWATCH 3272
#define IDC_ATTRIBUTE_CROSS_PROCESS 3276
#define IDC_ATTRIBUTE_SATURATION 3373
#define IDC_ATTRIBUTE_SATURATION_SPIN 3374
#define IDC_ATTRIBUTE_SATURATION_LABEL 3375
#define IDC_ATTRIBUTE_INTENSITY 3516
#define IDC_ATTRIBUTE_INTENSITY_SPIN 3517
#define IDC_ATTRIBUTE_INTENSITY_LABEL 3518
#define IDC_ATTRIBUTE_CONTRAST 3519
#define IDC_ATTRIBUTE_CONTRAST_SPIN 3520
#define IDC_ATTRIBUTE_CONTRAST_LABEL 3521

class CDesignEditAttributeDlg : public CDialog {
 public:
  explicit CDesignEditAttributeDlg(CWnd* parent = nullptr);
  CDesignEditAttributeDlg(IUnknown* holder, CWnd* parent);
  ~CDesignEditAttributeDlg() override;

  // Edited in place on OK; a later call replaces the object.
  void SetObject(IUnknown* holder);

  CString m_label;
  CSpinButtonCtrl m_hueArrows;
  CSpinButtonCtrl m_intensityArrows;
  CSpinButtonCtrl m_contrastArrows;
  CSpinButtonCtrl m_saturationArrows;
  int m_hue = 30;
  int m_intensity = 0;
  int m_contrast = 0;
  int m_saturation = 0;
  int m_blackWhite = 0;
  int m_crossProcess = 0;
  int m_sepia = 0;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnLabelChange();
  void OnBlackWhite();
  void OnCrossProcess();
  void OnSepia();
  void OnHueChange();
  void OnSwatchChange();
  DECLARE_MESSAGE_MAP()

 private:
  std::array<CSpinButtonCtrl*, 4> Arrows();
  void CreateArrows();
  void ReadTreatment();
  void WriteLabel();
  void WriteTreatment(float density, float contrast, float saturation);
  void ChooseTreatment(int id);
  void ApplyEnableRules();
  void EnableOk();

  CSepiaHueSwatchCtl m_swatch;
  CComPtr<IUnknown> m_object;
  bool m_ready = false;
};
