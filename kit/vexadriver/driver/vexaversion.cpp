/*
 * Formats a version as text; the longest result, "VexaVersion 255.255", fits the 32-byte buffer.
 */
#include "vexadriver/driver/vexaversion.h"

#include <cstdio>

namespace qel {

std::string VexaVersion::ToString() const {
  char text[32];
  std::snprintf(text, sizeof text, "VexaVersion %u.%u", GetMajor(), GetMinor());
  return text;
}

}  // namespace qel
