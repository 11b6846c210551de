// The settings every framework driver keeps, and their typed reading and writing through the
// host's property bag.
#pragma once

#include <string>

#include "framework/papersize.h"

namespace pixdrop {

struct DriverSettings {
  LONG dpi = 300;
  LONG imageFormat = 0;  // 0 JPEG, 1 TIFF, 2 BMP
  LONG imageQuality = 2;
  PaperList papers;
  std::string icmProfile;
  bool sharpenOn = false;
  short sharpenKernel = 3;
  short sharpenStrength = 50;
};

// The unit a new paper starts with in the paper dialog; one flag for the whole library.
bool& NewUnits();

// ".tif", ".bmp" or ".jpg" by image format.
const char* ImageExtension(LONG imageFormat);

// Absent values (E_INVALIDARG, E_FAIL from the bag) and values that do not convert leave the
// field as it was and answer S_FALSE; any other failure is returned.
HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, bool& value, IErrorLog* log);
HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, LONG& value, IErrorLog* log);
HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, short& value, IErrorLog* log);
HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, std::string& value, IErrorLog* log);
HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, PaperList& value, IErrorLog* log);
HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, bool value);
HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, LONG value);
HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, short value);
HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, const std::string& value);
HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, const PaperList& value);

// One pass over a driver's keys in their order: reading fills the fields, writing stores them.
class PropertyPass {
 public:
  PropertyPass(IPropertyBag* bag, IErrorLog* log, bool reading)
      : m_bag(bag), m_log(log), m_reading(reading) {}

  template <class T>
  PropertyPass& operator()(LPCOLESTR key, T& field) {
    if (FAILED(m_result)) return *this;
    const HRESULT hr =
        m_reading ? ReadTypedProperty(m_bag, key, field, m_log) : WriteTypedProperty(m_bag, key, field);
    if (FAILED(hr)) m_result = hr;
    return *this;
  }
  HRESULT Result() const { return m_result; }

 private:
  IPropertyBag* m_bag;
  IErrorLog* m_log;
  bool m_reading;
  HRESULT m_result = S_OK;
};

}  // namespace pixdrop
