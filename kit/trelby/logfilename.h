// Shared by the file logs (not installed as public API).
#pragma once

#include <string>

namespace qel::detail {

// Checks a log file name as the file logs' SetFilename does; probeMode opens the probe file.
// Answers 0, 13 for a read-only file, or the system's error when the probe fails.
int CheckLogFile(const std::u16string& name, bool text);

// "%s%s%s_%03u%s" of directory, base name, number and extension.
std::u16string NumberedName(const std::u16string& name, unsigned int number);

}  // namespace qel::detail
