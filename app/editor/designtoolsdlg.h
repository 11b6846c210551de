// The designer's numeric tools bar: position, size and angle of the one selected object (or the
// size of the design itself) as numbers the operator edits and applies, the unit they are shown
// in, and the nudge step of the arrow keys.
#pragma once

#include "afx/dialogbar.h"
#include "com/comptr.h"
#include "controls/menulist.h"
#include "controls/sliderbutton.h"
#include "editor/designuser.h"
#include "imaging/yvoframe.h"

#define IDD_DESIGN_TOOLS 101
#define IDS_DESIGN_UNIT_ABSTRACT 1414
#define IDB_DESIGN_TOOLS_OFFSET_X 140
#define IDB_DESIGN_TOOLS_OFFSET_Y 141
#define IDB_DESIGN_TOOLS_SIZE_X 142
#define IDB_DESIGN_TOOLS_SIZE_Y 143
#define IDB_DESIGN_TOOLS_NUDGE_X 162
#define IDB_DESIGN_TOOLS_NUDGE_Y 163
#define IDC_DESIGN_TOOLS_UNITS 2801
#define IDC_DESIGN_TOOLS_X 2802
#define IDC_DESIGN_TOOLS_Y 2803
#define IDC_DESIGN_TOOLS_WIDTH 2804
#define IDC_DESIGN_TOOLS_HEIGHT 2805
#define IDC_DESIGN_TOOLS_APPLY 2806
#define IDC_DESIGN_TOOLS_ANGLE 2807
#define IDC_DESIGN_TOOLS_NUDGE_X 2810
#define IDC_DESIGN_TOOLS_NUDGE_Y 2811

// "%.*f" with the unit's precision (2 abstract and inch, 1 relative and mm, else 0); never "-0".
CString FormatDesignValue(double value, int unit);
// The arrow keys' step for values shown in the unit, from the designer settings.
yvoImage::TYvoSize GetNudgeStep(int unit);
// The leading number of the text; 0 for a text that is not one.
double ReadDesignNumber(const CString& text);

class CDesignToolsDlg : public CDialogBar, public CDesignUser {
 public:
  class wcSliderButton_Degrees : public wcSliderButton {
   public:
    CString FormatValue(int value) override;
  };

  CDesignToolsDlg();
  ~CDesignToolsDlg() override;

  BOOL Create(CWnd* parent, UINT templateId, UINT style, UINT id) override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnEvent(EventSource* source, const Event& event) override;

  void Apply();
  int GetMode() const { return m_mode; }
  bool IsChanged() const { return m_changed; }
  int GetNudgeUnit() const { return m_nudgeUnit; }

  CString m_x, m_y, m_width, m_height, m_nudgeX, m_nudgeY;
  int m_unit = -1;
  int m_angle = 0;

 protected:
  void OnApply();
  void OnUpdateApply(CCmdUI* cmdUI);
  void OnValueChanged();
  void OnNudgeChanged();
  void OnAngleChanged();
  void OnUnitChange(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void OnSelectionChange(const ImageCtlSelectionChange& change);
  void OnImageSet(const ImageCtlSet& set);
  void ShowNothing();
  void ShowObject(IUnknown* item, yvoImage::IImage* container);
  void ShowDesign(yvoImage::IImage* image);
  void FillFromFrame(const yvoImage::TYvoFrame<>& frame);
  void FillUnits(bool abstract);
  void FillNudge(int unit);
  void Push();
  void Read();
  void ApplyEnableRules();
  void ApplyObject();
  void ApplyDesign();
  bool IsDesignAbstract() const;
  bool IsDesignSizeEditable() const;
  void FireOnDesign(const Event& event);

  CMenuList m_units;
  wcSliderButton_Degrees m_angleCtl;
  CComPtr<IUnknown> m_itemImage;
  CComPtr<yvoImage::IImage> m_containerImage;
  bool m_changed = false;
  int m_mode = 0;
  int m_nudgeUnit = 0;
  // While the bar writes its own controls, their change notices are not the operator's.
  bool m_pushing = false;
};
