// Common base of the per-version definition managers.
#pragma once

#include <string>
#include <vector>

#include "vexadriver/driver/vexaversion.h"
#include "vexadriver/vexaapi.h"

namespace qel {

class CLogIF;

class VEXADRIVER_API VersionManagerIF {
 public:
  VersionManagerIF() = default;
  VersionManagerIF(const VersionManagerIF&) = default;
  virtual ~VersionManagerIF() = default;

  virtual int SetDefaultVersion(VexaVersion version) = 0;
  VexaVersion GetDefaultVersion() const { return m_defaultVersion; }
  // Not virtual: a call through a reference to this base gets the empty list here, even when a
  // derived class has its own.
  std::vector<VexaVersion> GetSupportedVersions() const { return {}; }
  int LoadVersions(const char16_t* /*folder*/, const CLogIF& /*log*/) { return -1; }

 protected:
  // Protected, so code that holds two base references cannot assign one to the other.
  VersionManagerIF& operator=(const VersionManagerIF&) = default;

  VexaVersion m_defaultVersion;
};

}  // namespace qel
