/*
 * Loads and saves sharpening values under a section name built in one place, so both directions
 * always agree.
 */
#include "output/sharpenvalues.h"

namespace {

CString SharpenSection(const CString& parent) { return CString(u"Sharpen\\") + parent; }

}  // namespace

void LoadSharpenValues(const CString& parent, SharpenValues& values) { values.Load(SharpenSection(parent)); }

void SaveSharpenValues(const CString& parent, const SharpenValues& values) {
  values.Save(SharpenSection(parent));
}
