// The chroma-key profile service and the profile texts it understands.
//
// A profile text is a name ("Green", "Blue", case ignored) or a list of settings separated by
// ';' or blanks: "hue=120 width=10 softness=3 saturation=0.05 value=0.2 background=00FF00"
// (hue, width and softness in degrees, background as red, green, blue in hexadecimal). A
// name may be followed by settings that change it.
#pragma once

#include <optional>
#include <string>

#include "com/atlbase.h"
#include "imaging/yvoimage.h"

namespace yvoImage {

struct KeyProfile {
  float hue = 120;  // degrees
  float width = 10;
  float softness = 3;
  float minSaturation = 0.05f;
  float minValue = 0.2f;
  COLORREF background = RGB(0, 255, 0);
};

// None for an empty or unreadable text.
std::optional<KeyProfile> ParseKeyProfile(const std::u16string& text);

class CChromaKeyProfiles : public velmora::com::CComObjectRootEx, public IChromaKeyProfiles {
 public:
  BEGIN_COM_MAP(CChromaKeyProfiles)
  COM_INTERFACE_ENTRY(IChromaKeyProfiles)
  END_COM_MAP()

  STDMETHODIMP put_Profile(BSTR profile) override;
  STDMETHODIMP get_BackgroundColor(COLORREF* color) override;

 private:
  std::optional<KeyProfile> m_profile;
};

}  // namespace yvoImage
