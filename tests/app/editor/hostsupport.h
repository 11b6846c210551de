// What the editor's test hosts share: the save dialog's answer, the lines they write for the test
// that drives them, and the design file they open.
#pragma once

#include <QString>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "afx/dialoghook.h"
#include "designs/design.h"

namespace editorhost {

// The save dialog answers the path given on the command line.
struct SaveAnswer : afx::DialogHook {
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    return path;
  }
  std::u16string path;
};

inline void Tell(const std::string& file, const std::string& line) {
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

// The design file named on the command line; null when it does not open.
inline std::unique_ptr<CDesignTemplate> OpenHostDesign(const char* path) {
  try {
    return OpenDesignTemplate(
        DesignReference::FromFile(CString(QString::fromLocal8Bit(path).toStdU16String().c_str())), true,
        true);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace editorhost
