#include "output/sharpenvalues.h"

#include "registry/profile.h"

namespace {

CString SharpenSection(const CString& parent) { return CString(u"Sharpen\\") + parent; }

}  // namespace

void LoadSharpenValues(const CString& parent, SharpenValues& values) {
  const CString section = SharpenSection(parent);
  values.On = GetProfileIntW(section, u"On", 0) != 0;
  values.Kernel = int16_t(GetProfileIntW(section, u"Kernel", 3));
  values.Strength = int16_t(GetProfileIntW(section, u"Strength", 50));
  if (values.Kernel != 3 && values.Kernel != 5 && values.Kernel != 7) values.Kernel = 3;
}

void SaveSharpenValues(const CString& parent, const SharpenValues& values) {
  const CString section = SharpenSection(parent);
  WriteProfileInt(section, u"On", values.On ? 1 : 0);
  WriteProfileInt(section, u"Kernel", values.Kernel);
  WriteProfileInt(section, u"Strength", values.Strength);
}
