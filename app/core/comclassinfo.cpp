/*
 * Looks up how a COM class is registered and moves object settings between the registry and live
 * objects. PersistObjectSettings does the transfer in both directions, handing the object a
 * property bag opened on a key named after its own class id. The driver profile functions build on
 * it: they create the driver, load its stored settings, then read or change the ICM profile
 * through its settings interface, and the setter saves everything back.
 */
#include "core/comclassinfo.h"

#include "com/combase.h"
#include "com/comdef.h"
#include "com/comptr.h"
#include "com/pixdropsettings.h"
#include "core/propertybagreg.h"
#include "core/win32api.h"
#include "registry/profile.h"

namespace {

const CString kDriverSection(u"Print\\Pixdrop");

// Creates the driver in its running state and answers its IPixdrop, or null.
CComPtr<IUnknown> CreateDriver(REFCLSID clsid) {
  CComPtr<IUnknown> unknown;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown))))
    return nullptr;
  if (FAILED(OleRun(unknown))) return nullptr;
  // Holds the IPixdrop pointer under the type IUnknown, which works because every COM interface
  // begins with the IUnknown methods.
  CComPtr<IUnknown> driver;
  if (FAILED(unknown->QueryInterface(IID_IPixdrop, reinterpret_cast<void**>(&driver)))) return nullptr;
  return driver;
}

}  // namespace

ComClassInfo::ComClassInfo() : Valid(0), Clsid(GUID_NULL) {}

// Valid is 1 from the start and says only that a class id was given; a class without registration
// still gets it, with empty texts.
ComClassInfo::ComClassInfo(REFCLSID clsid) : Valid(1), Clsid(clsid) {
  RegistryKey classes;
  if (OpenRegistryKey(classes, HKEY_CLASSES_ROOT, u"CLSID") != ERROR_SUCCESS) return;
  const CString id = FormatClassID(clsid);
  RegistryKey key;
  if (OpenRegistryKey(key, classes, id.GetString()) != ERROR_SUCCESS) return;
  CString name;
  if (QueryRegistryString(key, nullptr, name) == ERROR_SUCCESS) DisplayName = name;
  RegistryKey progId;
  CString path;
  path.Format(u"%s\\%s", id.GetString(), u"ProgID");
  CString text;
  if (OpenRegistryKey(progId, classes, path.GetString()) == ERROR_SUCCESS &&
      QueryRegistryString(progId, nullptr, text) == ERROR_SUCCESS)
    ProgId = text;
}

CString FormatClassID(REFCLSID id) {
  CString text;
  text.Format(u"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2, id.Data3,
              id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
              id.Data4[7]);
  return text;
}

// False covers a null object, one without IPersistPropertyBag, and a failed class id, key or
// transfer. Any other QueryInterface failure raises a COM error instead.
bool PersistObjectSettings(const CString& section, IUnknown* object, bool save) {
  if (!object) return false;
  CComPtr<IPersistPropertyBag> persist;
  const HRESULT hr = object->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
  if (hr == E_NOINTERFACE) return false;
  if (FAILED(hr)) _com_issue_error(hr);
  CLSID clsid;
  if (FAILED(persist->GetClassID(&clsid))) return false;

  const CWinAppProfile& profile = AfxProfile();
  CString path;
  path.Format(u"Software\\%s\\%s\\%s\\%s", profile.GetRegistryKeyName() ? profile.GetRegistryKeyName() : u"",
              profile.GetProfileName(), section.GetString(), FormatClassID(clsid).GetString());
  // The bag is reference counted; the holder releases it (and so closes the key) on every path.
  CComPtr<yvo::PropertyBagReg> bag;
  bag.Attach(new yvo::PropertyBagReg());
  if (FAILED(bag->Open(HKEY_CURRENT_USER, path.GetString(), save ? KEY_SET_VALUE : KEY_QUERY_VALUE)))
    return false;
  // The two TRUE arguments of Save clear the object's dirty state and ask for all properties,
  // including those still at their defaults.
  const HRESULT result = save ? persist->Save(bag, TRUE, TRUE) : persist->Load(bag, nullptr);
  return SUCCEEDED(result);
}

bool LoadObjectSettings(const CString& section, IUnknown* object) {
  return PersistObjectSettings(section, object, false);
}

bool SaveObjectSettings(const CString& section, IUnknown* object) {
  return PersistObjectSettings(section, object, true);
}

IPixdropSettings* QueryPixdropSettings(IUnknown* pixdrop) {
  if (!pixdrop) return nullptr;
  IPixdropSettings* settings = nullptr;
  const HRESULT hr = pixdrop->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings));
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  return settings;
}

CString GetDriverIcmProfile(const ComClassInfo& info) {
  CComPtr<IUnknown> driver = CreateDriver(info.Clsid);
  if (!driver) return CString();
  LoadObjectSettings(kDriverSection, driver);
  CComPtr<IPixdropSettings> settings;
  // The query already returned a reference of its own, so Attach takes it over; a plain assignment
  // would add a second one and leak the object.
  settings.Attach(QueryPixdropSettings(driver));
  if (!settings) return CString();
  BSTR link = nullptr;
  settings->get_ICMProfile(&link);
  // The length comes from the BSTR itself, and a null one gives an empty text; SysFreeString
  // accepts null as well.
  CString text = link ? CString(link, int(SysStringLen(link))) : CString();
  SysFreeString(link);
  return text;
}

void SetDriverIcmProfile(const ComClassInfo& info, const CString& link) {
  CComPtr<IUnknown> driver = CreateDriver(info.Clsid);
  if (!driver) return;
  // Must come before the change: the save below writes all properties, so without this load the
  // driver's initial values would replace the user's stored ones.
  LoadObjectSettings(kDriverSection, driver);
  CComPtr<IPixdropSettings> settings;
  settings.Attach(QueryPixdropSettings(driver));
  if (!settings) return;
  BSTR text = SysAllocStringLen(link.GetString(), UINT(link.GetLength()));
  if (!text) _com_issue_error(E_OUTOFMEMORY);
  settings->put_ICMProfile(text);
  // An input BSTR stays the caller's property under COM rules, so it is freed here after the call.
  SysFreeString(text);
  SaveObjectSettings(kDriverSection, driver);
}
