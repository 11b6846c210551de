/*
 * Holds the one colour-management record of the process and moves it to and from the profile
 * store. Load and Save work on the record Current returns, translating the intent between its two
 * numberings on the way; Edit passes that same record to the registered dialog.
 */
#include "core/colormanagement.h"

#include "registry/profile.h"

namespace {
constexpr const char16_t* kSection = u"Color Management";
}  // namespace

bool (*ColorManagementSettings::s_dialogRunner)(CWnd*, ColorManagementSettings&) = nullptr;

ColorManagementSettings& ColorManagementSettings::Current() {
  static ColorManagementSettings settings;
  return settings;
}

int32_t ColorManagementSettings::StoredIntent(int32_t intent) {
  switch (intent) {
    case INTENT_PERCEPTUAL:
      return 0;
    case INTENT_RELATIVE:
      return 2;
    case INTENT_SATURATION:
      return 1;
    case INTENT_ABSOLUTE:
      return 3;
    default:
      // Also the answer for INTENT_NONE; read back, -1 becomes the perceptual intent, so "none"
      // lasts only until the next Load.
      return -1;
  }
}

int32_t ColorManagementSettings::IntentFromStored(int32_t stored) {
  switch (stored) {
    case 0:
      return INTENT_PERCEPTUAL;
    case 1:
      return INTENT_SATURATION;
    case 2:
      return INTENT_RELATIVE;
    case 3:
      return INTENT_ABSOLUTE;
    default:
      return INTENT_PERCEPTUAL;
  }
}

void ColorManagementSettings::Load(const CWinAppProfile& profile) {
  ColorManagementSettings& s = Current();
  // The current value is the default, so a missing entry leaves the setting as it is.
  s.enabled = profile.GetProfileInt(kSection, u"Enabled", s.enabled) != 0 ? 1 : 0;
  s.softProofing = profile.GetProfileInt(kSection, u"SoftProofing", s.softProofing) != 0 ? 1 : 0;
  // No choice stored, or "none" stored, starts with the recommended intent.
  s.intent = IntentFromStored((int)profile.GetProfileInt(kSection, u"Intent", -1));
}

void ColorManagementSettings::Save(CWinAppProfile& profile) {
  const ColorManagementSettings& s = Current();
  profile.WriteProfileInt(kSection, u"Enabled", s.enabled ? 1 : 0);
  profile.WriteProfileInt(kSection, u"SoftProofing", s.softProofing ? 1 : 0);
  profile.WriteProfileInt(kSection, u"Intent", StoredIntent(s.intent));
}

bool ColorManagementSettings::Edit(CWnd* parent) {
  return s_dialogRunner && s_dialogRunner(parent, Current());
}
