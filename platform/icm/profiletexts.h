// The descriptive texts of a profile file, as profile lists show them, and the installed
// profiles of the colour directory.
#pragma once

#include <string>
#include <vector>

namespace icm {

struct ProfileTexts {
  std::u16string description;   // 'desc'
  std::u16string manufacturer;  // 'dmnd'
  std::u16string model;         // 'dmdd'
  std::u16string copyright;     // 'cprt'
};

// 0 read; -5 the file cannot be opened or read; -6 not a valid profile (header or tag table);
// -7 a device class other than output, colour space or display while anyClass is off.
int ReadProfileTexts(const std::u16string& path, bool anyClass, ProfileTexts& texts);

// The file names of the profiles in the colour directory, sorted.
std::vector<std::u16string> InstalledProfiles();

// A path inside the colour directory becomes its bare file name; others stay as given. A bare
// name is resolved against the directory.
std::u16string RelativeProfilePath(const std::u16string& path);
std::u16string ResolveProfilePath(const std::u16string& path);

}  // namespace icm
