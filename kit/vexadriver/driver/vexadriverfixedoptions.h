// The folders a record engine works in, fixed when the engine is created.
#pragma once

#include <string>

#include "vexadriver/vexaapi.h"

namespace qel {

// Plain value holder: a caller fills in the paths through the setters, and the object can then be
// copied or compared as a whole. Paths are stored exactly as given, with no check that a folder
// exists and no separator added. A path that was never set is an empty string.
class VEXADRIVER_API VexaDriverFixedOptions {
 public:
  VexaDriverFixedOptions() = default;
  VexaDriverFixedOptions(const VexaDriverFixedOptions&) = default;
  VexaDriverFixedOptions& operator=(const VexaDriverFixedOptions&) = default;

  // The getters return a reference to the member itself, so a later setter call changes what an
  // earlier caller sees; copy the string to keep the old path.
  const std::u16string& GetDataPath() const { return m_dataPath; }
  void SetDataPath(const std::u16string& path) { m_dataPath = path; }
  const std::u16string& GetPictPath() const { return m_pictPath; }
  void SetPictPath(const std::u16string& path) { m_pictPath = path; }
  const std::u16string& GetSendPath() const { return m_sendPath; }
  void SetSendPath(const std::u16string& path) { m_sendPath = path; }
  const std::u16string& GetRecvPath() const { return m_recvPath; }
  void SetRecvPath(const std::u16string& path) { m_recvPath = path; }
  const std::u16string& GetProtPath() const { return m_protPath; }
  void SetProtPath(const std::u16string& path) { m_protPath = path; }
  const std::u16string& GetDeletePath() const { return m_deletePath; }
  void SetDeletePath(const std::u16string& path) { m_deletePath = path; }
  const std::u16string& GetVersionPath() const { return m_versionPath; }
  void SetVersionPath(const std::u16string& path) { m_versionPath = path; }
  const std::u16string& GetSerializePath() const { return m_serializePath; }
  void SetSerializePath(const std::u16string& path) { m_serializePath = path; }

  bool operator==(const VexaDriverFixedOptions& o) const;
  bool operator!=(const VexaDriverFixedOptions& o) const { return !(*this == o); }

 private:
  // A folder added here must also be added to operator==, which names each member by hand.
  std::u16string m_dataPath;
  std::u16string m_pictPath;
  std::u16string m_sendPath;
  std::u16string m_recvPath;
  std::u16string m_protPath;
  std::u16string m_deletePath;
  std::u16string m_versionPath;
  std::u16string m_serializePath;
};

}  // namespace qel
