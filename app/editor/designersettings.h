// The design editor's preferences, one set for the whole run: rulers, cut marks, grid and
// snapping, the grid spacing of layouts and of designs/items, and the nudge steps. Read and
// written directly by the canvas, the view and the tools bar; nothing is told of a change.
#pragma once

#include <functional>

#include "registry/profile.h"

struct DesignerSettings {
  // Grid units as the grid page's list indexes.
  enum AbstractUnits { AbstractUnitsUnits = 0, AbstractUnitsPercent = 1 };
  enum AbsoluteUnits { AbsoluteUnitsInches = 0, AbsoluteUnitsCentimetres = 1, AbsoluteUnitsPercent = 2 };

  bool ShowRulers = true;
  bool ShowCutMarks = true;
  bool ShowGrid = false;
  bool SnapToGrid = true;
  bool GridAbstractAuto = true;
  int GridAbstractUnits = AbstractUnitsUnits;
  float GridAbstractSpacing = 1.0f;
  int GridAbstractSubdivisions = 2;
  bool GridAbsoluteAuto = true;
  int GridAbsoluteUnits = AbsoluteUnitsInches;
  float GridAbsoluteSpacing = 1.0f;
  int GridAbsoluteSubdivisions = 4;
  double NudgeAbstractX = 0.1;
  double NudgeAbstractY = 0.1;
  // 0 inch, 1 millimetre.
  int NudgeAbsoluteUnits = 0;
  double NudgeAbsoluteX = 0.1;
  double NudgeAbsoluteY = 0.1;
};

DesignerSettings& GetDesignerSettings();

void LoadDesignerSettings(const CWinAppProfile& profile = AfxProfile());
void SaveDesignerSettings(CWinAppProfile& profile = AfxProfile());
void LoadDesignerSettings(DesignerSettings& settings, const CWinAppProfile& profile);
void SaveDesignerSettings(const DesignerSettings& settings, CWinAppProfile& profile);

// Whether the program measures in centimetres rather than inches where a design gives no unit:
// the shell points this at its metric-units option. Without a source, inches.
void SetDesignerMetricSource(std::function<bool()> source);
bool DesignerUsesMetricUnits();
