// The program-wide colour-management record: whether pictures are shown and printed with ICC
// colour management, whether the monitor proofs the print, and the rendering intent. Readers
// take the current values each time; the colour-management dialog edits them in place.
#pragma once

#include <cstdint>

class CWinAppProfile;
class CWnd;

struct ColorManagementSettings {
  // Rendering intents in the ICC numbering; none leaves the choice to the profiles.
  enum {
    INTENT_NONE = -1,
    INTENT_PERCEPTUAL = 0,
    INTENT_RELATIVE = 1,
    INTENT_SATURATION = 2,
    INTENT_ABSOLUTE = 3
  };

  uint8_t enabled = 0;
  uint8_t softProofing = 0;
  int32_t intent = INTENT_PERCEPTUAL;

  static ColorManagementSettings& Current();

  // Section "Color Management": "Enabled", "SoftProofing", "Intent" (stored in the order of the
  // dialog's list, where relative colorimetric and saturation trade places).
  static void Load(const CWinAppProfile& profile);
  static void Save(CWinAppProfile& profile);
  // Runs the colour-management dialog on the record; true when it ended with OK.
  static bool Edit(CWnd* parent);
  // The dialog, which lives with the colour controls: edits the record in place and answers
  // true on OK. Without it Edit answers false.
  static bool (*s_dialogRunner)(CWnd* parent, ColorManagementSettings& settings);

  // Between the stored and the in-memory numbering (the same exchange both ways).
  static int32_t StoredIntent(int32_t intent);
  static int32_t IntentFromStored(int32_t stored);
};
