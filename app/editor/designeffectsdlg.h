// The "Effects" sheet: one page each for a design object's drop shadow, outer glow, inner glow
// and outline, chosen in a tree. The pages edit the effect records in place and report every
// change at once, so the caller shows the result live and restores its own copy after Cancel.
#pragma once

#include <memory>
#include <vector>

#include "afx/propsheet.h"
#include "controls/colourpicker.h"
#include "controls/menulist.h"
#include "controls/sliderbutton.h"
#include "controls/treepropsheet.h"
#include "designs/designeffects.h"

#define IDS_DESIGN_EFFECTS 1402
#define IDD_EFFECT_DROP_SHADOW 765
#define IDD_EFFECT_OUTER_GLOW 766
#define IDD_EFFECT_INNER_GLOW 767
#define IDD_EFFECT_OUTLINE 769
#define IDC_EFFECT_ON 3771
#define IDC_EFFECT_COLOR 3772
#define IDC_EFFECT_UNITS 3774
#define IDC_EFFECT_OPACITY 3775
#define IDC_EFFECT_ANGLE 3776
#define IDC_EFFECT_DISTANCE 3777
#define IDC_EFFECT_SIZE 3778
#define IDC_EFFECT_SPREAD 3779
#define IDC_EFFECT_CHOKE 3780

class CDesignEffectsDlg;

// Shown value = truncate(value x scale); 1 for codes without a scale.
int UnitScale(int unit);
// truncate(turns x 360) mod 360, from -180 to 179.
int AngleToDegrees(float turns);
float DegreesToAngle(int degrees);

class CDesignEffectPpg : public CPropertyPage {
 public:
  class wcSliderButton_Percent : public wcSliderButton {
   public:
    CString FormatValue(int value) override;
  };
  class wcSliderButton_Degrees : public wcSliderButton {
   public:
    CString FormatValue(int value) override;
  };
  class wcSliderButton_Dimension : public wcSliderButton {};

  CDesignEffectPpg(UINT templateId, CDesignEffectsDlg* sheet, CDesignEffects& effects);
  ~CDesignEffectPpg() override;

  BOOL OnInitDialog() override;
  BOOL OnKillActive() override { return TRUE; }

  int GetUnit() const { return m_unit; }
  // The range a dimension field keeps to for the current unit.
  int GetUpperRange(int id) const;

 protected:
  struct Dimension {
    int id;
    float* value;
    // The range ends at scale x m / divisor.
    int divisor;
    int shown = 0;
    int opening = 0;
    std::unique_ptr<wcSliderButton_Dimension> control;
  };
  // Called by the derived page's constructor with its effect record's fields.
  void Bind(CDesignEffects::Effect& effect, float* opacity, COLORREF* colour, LONG* units, float* angle);
  void AddDimension(int id, float* value, int divisor);

  void OnFieldChange();
  void OnOnChange();
  void OnColourChange(NMHDR* header, LRESULT* result);
  void OnUnitChange(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void SetRanges();
  void Show();
  void ReadControls();
  void Write();
  void EnableControls();
  int ReadField(int id, int opening) const;

  CDesignEffectsDlg* m_sheet;
  CDesignEffects& m_effects;
  CDesignEffects::Effect* m_effect = nullptr;
  float* m_opacity = nullptr;
  COLORREF* m_colour = nullptr;
  LONG* m_units = nullptr;
  float* m_angle = nullptr;
  std::vector<Dimension> m_dimensions;

  int m_unit = 0;
  int m_scale = 1;
  BOOL m_on = FALSE;
  int m_opacityShown = 0, m_opacityOpening = 0;
  int m_degrees = 0, m_degreesOpening = 0;
  bool m_loading = false;

  wcSliderButton_Percent m_opacityCtl;
  wcSliderButton_Degrees m_angleCtl;
  CColourPicker m_colourCtl;
  CMenuList m_unitsCtl;
};

class CDesignEffectDropShadowPpg : public CDesignEffectPpg {
 public:
  CDesignEffectDropShadowPpg(CDesignEffectsDlg* sheet, CDesignEffects& effects);
};

class CDesignEffectOuterGlowPpg : public CDesignEffectPpg {
 public:
  CDesignEffectOuterGlowPpg(CDesignEffectsDlg* sheet, CDesignEffects& effects);
};

class CDesignEffectInnerGlowPpg : public CDesignEffectPpg {
 public:
  CDesignEffectInnerGlowPpg(CDesignEffectsDlg* sheet, CDesignEffects& effects);
};

class CDesignEffectOutlinePpg : public CDesignEffectPpg {
 public:
  CDesignEffectOutlinePpg(CDesignEffectsDlg* sheet, CDesignEffects& effects);
};

class CDesignEffectsDlg : public TreePropSheet::CTreePropSheet {
 public:
  CDesignEffectsDlg(CDesignEffects& effects, CWnd* parent, void (*changed)(void* data), void* data);
  ~CDesignEffectsDlg() override;

  void Changed();
  CDesignEffectPpg* GetEffectPage(int index) const { return m_pages[size_t(index)].get(); }

 private:
  CDesignEffects& m_effects;
  void (*m_changed)(void* data);
  void* m_data;
  std::vector<std::unique_ptr<CDesignEffectPpg>> m_pages;
};

// The editor's answer to the designs library's effects hook: true after OK.
bool RunDesignEffectsDlg(CDesignEffects& effects, HWND parent, void (*changed)(void* data), void* data);
