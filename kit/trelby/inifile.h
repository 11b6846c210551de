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

  using Entries = std::vector<std::pair<std::string, std::string>>;

  // Every entry of the section in file order; 0, 1100 or 1201.
  int GetSection(const std::string& section, Entries& entries) const;
  // The whole file in one pass, for readers that want many sections: each section in file order
  // with the text between '[' and the first ']' of its header and its entries as GetSection gives
  // them. A name met twice is listed twice; GetSection finds only the first. 0 or 1100.
  int GetSections(std::vector<std::pair<std::string, Entries>>& sections) const;

 private:
  std::u16string m_filename;
};

}  // namespace qel
