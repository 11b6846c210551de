// Shared set-up of the print output tests: the profile, a clean print section, the imaging
// engine, and an answer to message boxes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "afx/dialoghook.h"
#include "core/colormanagement.h"
#include "pages/infosource/infosource.h"
#include "win32/cstring.h"

namespace outputtest {

// The application object with its Qt application (widgets included).
void Gui();

// Names the profile, registers the engine classes and empties every section the print
// settings and the cutter keep.
void ResetPrintProfile();

// Colour management on, as a new user may have it, for the length of a test.
struct ColourManagementOn {
  ColorManagementSettings saved = ColorManagementSettings::Current();
  ColourManagementOn() { ColorManagementSettings::Current().enabled = 1; }
  ~ColourManagementOn() { ColorManagementSettings::Current() = saved; }
};

// Answers text fields asked without a qualifier from a fixed table.
class FieldTable : public CInfoSource {
 public:
  explicit FieldTable(std::map<std::u16string, std::u16string> fields) : m_fields(std::move(fields)) {}
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

 private:
  std::map<std::u16string, std::u16string> m_fields;
};

// Records every message box and answers OK.
class BoxRecorder : public afx::DialogHook {
 public:
  BoxRecorder();
  ~BoxRecorder() override;
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT type) override;
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }

  std::vector<std::u16string> texts;
  std::vector<UINT> types;

 private:
  afx::DialogHook* m_previous;
};

}  // namespace outputtest
