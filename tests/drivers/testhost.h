// A host for the output drivers that drives them the way the program's output sink does:
// create, load settings from the registry bag, then FileFormat, the optional interfaces,
// StartJob, the sharpen query, StartOrder / PageOrientation / NewPage / FinishedPage per page,
// EndOrder and EndJob (and EndJob(FALSE) once more after a failure). Every page path the
// driver answers gets a small image file, as the host's renderer would write it.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "com/com.h"
#include "framework/pixdrop.h"

namespace drivertest {

struct Page {
  std::string description;
  std::string backprint;
  float width = 4;
  float height = 6;
  int copies = 1;
};

struct JobResult {
  HRESULT hr = S_OK;       // EndJob's answer, or the failing step's
  std::string failedStep;  // empty when the job went through
  std::string errorText;   // the failing driver's error info, if any
  std::vector<std::string> paths;
  std::vector<_PAPER_ORIENTATION> orientations;
};

// "Software\Velmora\Tests\Print\Pixdrop\{CLSID}" under HKEY_CURRENT_USER.
std::u16string SettingsKey(REFCLSID clsid);
// Values stored as the program's bag stores them (texts, numbers); VT_EMPTY deletes.
void StoreSetting(REFCLSID clsid, const char16_t* name, const VARIANT& value);
void StoreText(REFCLSID clsid, const char16_t* name, const std::string& text);
void StoreNumber(REFCLSID clsid, const char16_t* name, LONG number);
void ClearSettings(REFCLSID clsid);

// Loads the settings the way the host does: no key, no Load. Answers Load's result (S_OK
// when there was nothing to load).
HRESULT LoadSettings(IUnknown* driver);
HRESULT SaveSettings(IUnknown* driver);

// CoCreateInstance with all contexts, OleRun, QueryInterface for IPixdrop, then settings.
HRESULT CreateDriver(REFCLSID clsid, IPixdrop** driver);

// One job of one order with these pages; application "Velmora Test".
JobResult RunJob(IPixdrop* driver, const std::string& document, const std::vector<Page>& pages);
// The same, handing source to a driver that answers IPixdropSetInfoSource (Set once, before
// StartJob), as the host does with its info source.
JobResult RunJob(IPixdrop* driver, const std::string& document, const std::vector<Page>& pages,
                 IPixdropInfoSource* source);

// The host's named-field source, scripted: Value(index) answers `fields`; Require records the
// format; Value(format) answers, for a required format, `expansions[format]` when scripted and
// the format unchanged otherwise (S_OK), and for any other format an empty text with S_FALSE.
// Made with a reference count of 1; Release frees it.
class ScriptedInfoSource final : public IPixdropInfoSource2 {
 public:
  // secondInterface false: the source answers only IPixdropInfoSource, as an older host's.
  explicit ScriptedInfoSource(bool secondInterface = true) : m_second(secondInterface) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP get_Value(int index, BSTR* p_value) override;
  STDMETHODIMP Require(BSTR format) override;
  STDMETHODIMP get_Value(BSTR format, BSTR* p_value) override;

  std::map<int, std::string> fields;
  std::map<std::string, std::string> expansions;
  std::vector<std::string> required;  // every Require, in call order
  std::vector<std::string> asked;     // every Value(format), in call order
  HRESULT valueFailure = S_OK;        // a failure here makes Value(format) fail with it

 private:
  ~ScriptedInfoSource() = default;
  bool m_second;
  std::atomic<ULONG> m_refs{1};
};

// The error info's description on this thread (cleared afterwards), if the driver gave one.
std::string TakeErrorText(IUnknown* driver);

std::string ReadFile(const std::filesystem::path& path);
// Names in a folder, sorted; empty when it does not exist.
std::vector<std::string> ListFolder(const std::filesystem::path& folder);
// Every file below the folder, relative to it, sorted.
std::vector<std::string> ListTree(const std::filesystem::path& folder);

// Replaces every occurrence of from.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

}  // namespace drivertest
