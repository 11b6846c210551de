// Edits a fill object of a design: plain or graded colour, its opacity and direction, its two
// colours, and the names of the fields that may stand for them.
#pragma once

#include "afx/afxwin.h"
#include "com/comptr.h"
#include "controls/colourpicker.h"
#include "controls/menulist.h"
#include "controls/sliderbutton.h"
#include "imaging/designitems.h"

#define IDD_DESIGN_EDIT_FILL 770
#define IDC_FILL_TYPE 3788
#define IDC_FILL_COLOR_FROM 3789
#define IDC_FILL_COLOR_TO 3790
#define IDC_FILL_OPACITY 3791
#define IDC_FILL_ANGLE 3792
#define IDC_FILL_ANGLE_LABEL 3793
#define IDC_FILL_FIELD_FROM 3794
#define IDC_FILL_FIELD_TO 3795
#define IDC_FILL_COLOR_TO_LABEL 3796
#define IDC_FILL_FIELD_TO_BEFORE 3797
#define IDC_FILL_FIELD_TO_AFTER 3798

class CDesignEditFillDlg : public CDialog {
 public:
  // An emptied field stands for the dialog's default (100 % and -45 degrees), also when the
  // field tidies its text on losing the focus.
  class wcSliderButton_Percent : public wcSliderButton {
   public:
    CString FormatValue(int value) override;
    int ParseValue(const CString& text) override;
  };
  class wcSliderButton_Degrees : public wcSliderButton {
   public:
    CString FormatValue(int value) override;
    int ParseValue(const CString& text) override;
  };

  explicit CDesignEditFillDlg(CWnd* parent = nullptr);
  CDesignEditFillDlg(IUnknown* fill, CWnd* parent);
  ~CDesignEditFillDlg() override;

  // Edited in place on OK; a later call replaces the object.
  void SetFill(IUnknown* fill);

  int m_type = 0;
  int m_opacity = 100;
  int m_angle = 0;
  COLORREF m_colourFrom = 0;
  COLORREF m_colourTo = 0;
  CString m_fieldFrom;
  CString m_fieldTo;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void OnTypeChange(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void ReadObject();
  void WriteObject();
  void ApplyTypeRule();

  CMenuList m_typeList;
  wcSliderButton_Percent m_opacityCtl;
  wcSliderButton_Degrees m_angleCtl;
  CColourPicker m_fromPicker;
  CColourPicker m_toPicker;
  CComPtr<yvoImage::IFill> m_fill;
};
