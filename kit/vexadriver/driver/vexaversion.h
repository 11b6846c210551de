// Protocol version of a batch or of a definition set: major and minor byte.
#pragma once

#include <string>

#include "vexadriver/vexaapi.h"

namespace qel {

// Small ordered value made of two bytes. Only == and < look at the members; the other comparisons
// are built from these two, so they cannot disagree.
class VEXADRIVER_API VexaVersion {
 public:
  VexaVersion() = default;
  // Each part is cut to its low byte, so 260 is stored as 4; pass values from 0 to 255.
  VexaVersion(unsigned int major, unsigned int minor)
      : m_major(static_cast<unsigned char>(major)), m_minor(static_cast<unsigned char>(minor)) {}
  VexaVersion(const VexaVersion&) = default;
  VexaVersion& operator=(const VexaVersion&) = default;

  unsigned int GetMajor() const { return m_major; }
  unsigned int GetMinor() const { return m_minor; }

  // "VexaVersion 4.5"
  std::string ToString() const;

  bool operator==(const VexaVersion& o) const { return m_major == o.m_major && m_minor == o.m_minor; }
  bool operator!=(const VexaVersion& o) const { return !(*this == o); }
  // Major decides first and minor only breaks a tie, both as numbers: 4.9 is below 4.10, and 4.10
  // is below 5.0.
  bool operator<(const VexaVersion& o) const {
    return m_major < o.m_major || (m_major == o.m_major && m_minor < o.m_minor);
  }
  bool operator>(const VexaVersion& o) const { return o < *this; }
  bool operator<=(const VexaVersion& o) const { return !(o < *this); }
  bool operator>=(const VexaVersion& o) const { return !(*this < o); }

 private:
  unsigned char m_major = 0;
  unsigned char m_minor = 0;
};

}  // namespace qel
