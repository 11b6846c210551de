// What the processed pictures need of an image's colour correction: the four tone curves and
// the saturation factor, and handing them to a raster.
#pragma once

#include "core/colorcorrect.h"
#include "imaging/yvoimage.h"
#include "oleaut/oleauto.h"

// A VT_ARRAY | VT_UI1 VARIANT of 256 x 4 bytes: the master curve (intensity and contrast), then
// the red, green and blue curves, each curve's bytes together. The caller clears it.
VARIANT ColorCorrectToLutVariant(const CColorCorrect& cc);

// The saturation form of the saturation step.
float ColorCorrectSaturationFactor(const CColorCorrect& cc);

// Applies the curves through the raster's look-up-table interface; a raster without it is
// left alone, an engine failure raises the COM error.
void ApplyLutVariant(const VARIANT& tables, IUnknown* raster);

// Whether all six values are 0.
bool IsNeutral(const CColorCorrect& cc);
