/*
 * Starts the application object, clears the stored print settings, and answers field lookups and
 * message boxes for tests. ResetPrintProfile calls Gui itself, so a test that resets needs no
 * separate start.
 */
#include "outputtestenv.h"

#include "afx/afxwin.h"
#include "imaging/yvoimage.h"
#include "registry/profile.h"

namespace outputtest {

void Gui() {
  // Never destroyed: Qt's objects must not go in the exit handlers.
  static CWinApp* app = [] {
    auto* made = new CWinApp;
    made->CreateQtApp();
    return made;
  }();
  (void)app;
}

void ResetPrintProfile() {
  Gui();
  AfxProfile().SetRegistryKey(u"Velmora");
  AfxProfile().SetProfileName(u"Bundrix");
  yvoImage::RegisterEngineClasses();
  // A null entry name removes the whole section, so the profile must be named first.
  for (const char16_t* section :
       {u"Print\\Pixdrop", u"Print\\Printer", u"Print\\Cutter\\SCR", u"Sharpen\\Print", u"LUTs", u"Print"})
    WriteProfileStringW(section, nullptr, nullptr);
}

bool FieldTable::LookupField(LPCWSTR qualifier, LPCWSTR name, int, VARIANT* value, int mode) {
  if (mode != 0 || !name || qualifier) return false;
  const auto found = m_fields.find(name);
  if (found == m_fields.end()) return false;
  // Frees what the caller's VARIANT held, so it must arrive initialised; the caller then owns the
  // new string.
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocString(found->second.c_str());
  return true;
}

// Recorders must end in reverse order, as each puts back the hook it replaced.
BoxRecorder::BoxRecorder() : m_previous(afx::SetDialogHook(this)) {}

BoxRecorder::~BoxRecorder() { afx::SetDialogHook(m_previous); }

int BoxRecorder::MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT type) {
  texts.push_back(text);
  types.push_back(type);
  return IDOK;
}

}  // namespace outputtest
