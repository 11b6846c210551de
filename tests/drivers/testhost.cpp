/*
 * Plays the part of the host application for driver tests: it creates a driver, keeps its settings
 * under a test registry key, and takes it through a whole print job while recording what happened.
 * Settings stored for a class ID before CreateDriver are loaded into the new driver, because both
 * sides build the same key. RunJob writes a small file for every page path the driver returns and
 * stops at the first failing step, whose name, result and error text go into JobResult. A scripted
 * information source can answer a driver's questions during the job, and the file helpers let
 * tests compare results on disk.
 */
#include "testhost.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/propertybagreg.h"
#include "framework/driverutil.h"
#include "oleaut/oleauto.h"
#include "registry/registry.h"
#include "win32/files.h"

namespace drivertest {

// One key per class ID, so drivers do not see each other's settings. Storing, clearing, loading
// and saving all go through here and must agree.
std::u16string SettingsKey(REFCLSID clsid) {
  return u"Software\\Velmora\\Tests\\Print\\Pixdrop\\" + velmora::com::GuidToString(clsid);
}

// Returns silently if the key cannot be opened, so a test would then run with the driver's
// defaults.
void StoreSetting(REFCLSID clsid, const char16_t* name, const VARIANT& value) {
  CComPtr<yvo::PropertyBagReg> bag;
  // Attach takes over the reference the new object starts with; plain assignment would add a
  // second one and leak the bag.
  bag.Attach(new yvo::PropertyBagReg());
  if (FAILED(bag->Open(HKEY_CURRENT_USER, SettingsKey(clsid).c_str(), KEY_SET_VALUE))) return;
  // Write takes a non-const pointer, so it gets a copy that is cleared here, and the caller keeps
  // ownership of its own value.
  VARIANT copy;
  VariantInit(&copy);
  VariantCopy(&copy, &value);
  bag->Write(name, &copy);
  VariantClear(&copy);
}

void StoreText(REFCLSID clsid, const char16_t* name, const std::string& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = pixdrop::AllocBstr(text);
  StoreSetting(clsid, name, v);
  // Frees the string allocated above; StoreSetting cleared only its copy.
  VariantClear(&v);
}

// A VT_I4 variant owns no memory, so it needs no VariantClear.
void StoreNumber(REFCLSID clsid, const char16_t* name, LONG number) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = number;
  StoreSetting(clsid, name, v);
}

void ClearSettings(REFCLSID clsid) { RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey(clsid).c_str()); }

namespace {

// Loads or saves through IPersistPropertyBag. A driver without that interface has nothing to keep,
// which counts as success.
HRESULT Persist(IUnknown* driver, bool save) {
  CComPtr<IPersistPropertyBag> persist;
  HRESULT hr = driver->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
  if (hr == E_NOINTERFACE) return S_OK;
  if (FAILED(hr)) return hr;
  CLSID clsid;
  // The key comes from the class ID the driver itself reports, so it must match the one a test
  // passed to StoreText or StoreNumber.
  if (FAILED(hr = persist->GetClassID(&clsid))) return hr;
  CComPtr<yvo::PropertyBagReg> bag;
  bag.Attach(new yvo::PropertyBagReg());
  // When loading, a key that cannot be opened means nothing is stored and the driver keeps its
  // defaults. When saving, it is an error, as the settings would be lost.
  if (FAILED(
          bag->Open(HKEY_CURRENT_USER, SettingsKey(clsid).c_str(), save ? KEY_SET_VALUE : KEY_QUERY_VALUE)))
    return save ? E_FAIL : S_OK;
  // The two TRUE arguments clear the driver's dirty flag and ask for all properties, not only
  // changed ones.
  return save ? persist->Save(bag, TRUE, TRUE) : persist->Load(bag, nullptr);
}

// Stands in for the host's image output. Failures are silent, so a test notices them only by the
// file not being there.
void WriteImage(const std::string& path, int page) {
  const size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos) pixdrop::CreateDirectoryPath(path.substr(0, slash));
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string bytes = "image " + std::to_string(page);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

BSTR Bstr(const std::string& text) { return pixdrop::AllocBstr(text); }

}  // namespace

HRESULT LoadSettings(IUnknown* driver) { return Persist(driver, false); }
HRESULT SaveSettings(IUnknown* driver) { return Persist(driver, true); }

// On success the caller owns one reference. If loading the settings fails, the driver is released
// and the pointer is null again.
HRESULT CreateDriver(REFCLSID clsid, IPixdrop** driver) {
  *driver = nullptr;
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) return hr;
  // Puts an object that lives in a local server into the running state before it is asked for its
  // real interface.
  if (FAILED(hr = OleRun(unknown))) return hr;
  if (FAILED(hr = unknown->QueryInterface(IID_IPixdrop, reinterpret_cast<void**>(driver)))) return hr;
  hr = LoadSettings(*driver);
  if (FAILED(hr)) {
    (*driver)->Release();
    *driver = nullptr;
  }
  return hr;
}

// GetErrorInfo also clears the thread's error object, so the text can be fetched once per failure.
// A driver that does not declare error support for IPixdrop gives an empty string.
std::string TakeErrorText(IUnknown* driver) {
  CComPtr<ISupportErrorInfo> support;
  if (FAILED(driver->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) ||
      support->InterfaceSupportsErrorInfo(IID_IPixdrop) != S_OK)
    return {};
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR description = nullptr;
  info->GetDescription(&description);
  info->Release();
  std::string text = pixdrop::Narrow(description);
  SysFreeString(description);
  return text;
}

JobResult RunJob(IPixdrop* driver, const std::string& document, const std::vector<Page>& pages) {
  return RunJob(driver, document, pages, nullptr);
}

// Calls the driver in a fixed order: file format, StartJob, settings, StartOrder, the pages,
// EndOrder, EndJob. Success is judged with SUCCEEDED, so S_FALSE lets the job go on and can end up
// in result.hr.
JobResult RunJob(IPixdrop* driver, const std::string& document, const std::vector<Page>& pages,
                 IPixdropInfoSource* source) {
  JobResult result;
  // Fetches the error text at once, before the closing calls to the driver can replace it.
  auto fail = [&](const char* step, HRESULT hr) {
    result.hr = hr;
    result.failedStep = step;
    result.errorText = TakeErrorText(driver);
  };
  _FILE_FORMAT format{};
  // No job is open yet, so this returns without EndJob.
  if (FAILED(driver->get_FileFormat(&format))) {
    fail("FileFormat", E_FAIL);
    return result;
  }
  // The optional interfaces: E_NOINTERFACE is normal.
  CComPtr<IPixdropPaper> paper;
  CComPtr<IPixdrop2> pixdrop2;
  CComPtr<IPixdropPaperPage> paperPage;
  CComPtr<IPixdropPaperPageDims> paperPageDims;
  CComPtr<IPixdropSetInfoSource> setInfo;
  // Results are ignored here: a missing interface leaves its pointer null, and the pointers are
  // tested where they are used.
  driver->QueryInterface(IID_IPixdropPaper, reinterpret_cast<void**>(&paper));
  driver->QueryInterface(IID_IPixdrop2, reinterpret_cast<void**>(&pixdrop2));
  driver->QueryInterface(IID_IPixdropPaperPage, reinterpret_cast<void**>(&paperPage));
  driver->QueryInterface(IID_IPixdropPaperPageDims, reinterpret_cast<void**>(&paperPageDims));
  driver->QueryInterface(IID_IPixdropSetInfoSource, reinterpret_cast<void**>(&setInfo));

  // Handed over before StartJob so that the driver can already use it there.
  if (source && setInfo) setInfo->Set(source);

  BSTR application = Bstr("Velmora Test"), documentText = Bstr(document);
  HRESULT hr = driver->StartJob(application, documentText);
  SysFreeString(application);
  SysFreeString(documentText);
  bool ok = SUCCEEDED(hr);
  if (!ok) fail("StartJob", hr);

  if (ok) {
    CComPtr<IPixdropSettings> settings;
    // Unlike the interfaces above, this one is required; without it the job is given up.
    if (FAILED(hr = driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)))) {
      fail("IPixdropSettings", hr);
      ok = false;
    } else {
      VARIANT lut;
      VariantInit(&lut);
      settings->get_LUT(&lut);
      // The variant may own memory the driver allocated, so it is cleared although its content is
      // not looked at.
      VariantClear(&lut);
      _SHARPEN sharpen{};
      settings->get_Sharpen(&sharpen);
    }
  }
  if (ok) {
    BSTR description = Bstr("Order 1");
    hr = driver->StartOrder(description, int(pages.size()));
    SysFreeString(description);
    bool orderOk = SUCCEEDED(hr);
    if (!orderOk) fail("StartOrder", hr);
    for (size_t i = 0; orderOk && i < pages.size(); ++i) {
      const Page& page = pages[i];
      _PAPER_ORIENTATION orientation{};
      if (paperPage) {
        hr = paperPage->get_PageOrientation(page.width, page.height, &orientation);
        if (FAILED(hr)) {
          fail("PageOrientation", hr);
          orderOk = false;
          break;
        }
        result.orientations.push_back(orientation);
      }
      BSTR pageDescription = Bstr(page.description), basename = Bstr("page"),
           backprint = Bstr(page.backprint);
      BSTR path = nullptr;
      hr = driver->NewPage(pageDescription, basename, backprint, page.width, page.height, page.copies, &path);
      // The input strings are freed before the result is checked, so the failure path below does
      // not leak them.
      SysFreeString(pageDescription);
      SysFreeString(basename);
      SysFreeString(backprint);
      if (FAILED(hr)) {
        fail("NewPage", hr);
        orderOk = false;
        break;
      }
      const std::string written = pixdrop::Narrow(path);
      result.paths.push_back(written);
      // The content counts pages from 1, whatever the file name does: the first path gets "image
      // 1".
      WriteImage(written, int(i + 1));
      driver->FinishedPage(path, VARIANT_TRUE);
      SysFreeString(path);
    }
    // Reached after a failed StartOrder too, then with VARIANT_FALSE like any other broken order.
    driver->EndOrder(orderOk ? VARIANT_TRUE : VARIANT_FALSE);
    ok = orderOk;
  }
  if (ok) {
    hr = driver->EndJob(VARIANT_TRUE);
    result.hr = hr;
    if (FAILED(hr)) {
      fail("EndJob", hr);
      ok = false;
    }
  }
  // Runs after every failure from StartJob on, including a failed EndJob, which is thus called
  // twice. Its own result is dropped, so result.hr still belongs to the step that failed.
  if (!ok) driver->EndJob(VARIANT_FALSE);
  return result;
}

// The second interface is admitted to only when m_second is set, so a test can play an older
// source with the same object.
STDMETHODIMP ScriptedInfoSource::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IUnknown || iid == IID_IPixdropInfoSource || (m_second && iid == IID_IPixdropInfoSource2)) {
    *ppv = static_cast<IPixdropInfoSource2*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ScriptedInfoSource::Release() {
  // The count is kept in a local because the member is gone after delete. Objects must therefore
  // be created with new.
  const ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}

// An index without a field gives an empty string and S_FALSE, not a failure. The caller frees the
// string.
STDMETHODIMP ScriptedInfoSource::get_Value(int index, BSTR* p_value) {
  if (!p_value) return E_POINTER;
  const auto found = fields.find(index);
  *p_value = Bstr(found == fields.end() ? std::string() : found->second);
  return found == fields.end() ? S_FALSE : S_OK;
}

STDMETHODIMP ScriptedInfoSource::Require(BSTR format) {
  required.push_back(pixdrop::Narrow(format));
  return S_OK;
}

// Answers only formats announced through Require; others get an empty string and S_FALSE. The
// question is logged first, so refused and failed ones show up in asked as well. A required format
// without an expansion comes back unchanged.
STDMETHODIMP ScriptedInfoSource::get_Value(BSTR format, BSTR* p_value) {
  if (!p_value) return E_POINTER;
  const std::string text = pixdrop::Narrow(format);
  asked.push_back(text);
  if (FAILED(valueFailure)) {
    *p_value = nullptr;
    return valueFailure;
  }
  if (std::find(required.begin(), required.end(), text) == required.end()) {
    *p_value = Bstr(std::string());
    return S_FALSE;
  }
  const auto found = expansions.find(text);
  *p_value = Bstr(found == expansions.end() ? text : found->second);
  return S_OK;
}

// Binary mode keeps "\r\n" as it is for byte comparisons. A file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sorted because directory iteration has no defined order. The error code keeps a missing folder
// from throwing, so it looks the same as an empty one.
std::vector<std::string> ListFolder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Paths are relative with forward slashes, and folders end in "/", for example "img/" followed by
// "img/a.jpg".
std::vector<std::string> ListTree(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    names.push_back(std::filesystem::relative(entry.path(), folder).generic_string() +
                    (entry.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

// Steps over the inserted text, so a replacement that contains the search text is not replaced
// again: "a" to "aa" turns "aba" into "aabaa". The search text must not be empty, as that matches
// at every position.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

}  // namespace drivertest
