// Sectioned key-value files: "[Section]" headers, "key=value" entries, '#' comments, "???" unset.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "trelby/trelby.h"

namespace qel {

class TRELBY_API CIniFile {
 public:
  CIniFile();
  CIniFile(const CIniFile& other);
  ~CIniFile();
  CIniFile& operator=(const CIniFile& other);

  // Always 0; the name is kept normalised (os_path).
  int SetFilename(const std::u16string& name);
  const std::u16string& GetFilename() const;

  // 0, 1100 (cannot open), 1201 (no section), 1202 (no key), 1203 (value "???"), 1001 (no number).
  int ReadEntry(const std::string& section, const std::string& key, std::string& value) const;
  int ReadEntry(const std::string& section, const std::string& key, int& value) const;
  int ReadEntry(const std::string& section, const std::string& key, std::u16string& value) const;

  // 0 or 1101 (cannot write).
  int WriteEntry(const std::string& section, const std::string& key, const std::string& value) const;
  int WriteEntry(const std::string& section, const std::string& key, int value) const;
  int WriteEntry(const std::string& section, const std::string& key, const std::u16string& value) const;

  // Every entry of the section in file order; 0, 1100 or 1201.
  int GetSection(const std::string& section, std::vector<std::pair<std::string, std::string>>& entries) const;

 private:
  std::u16string m_filename;
};

}  // namespace qel
