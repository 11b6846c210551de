#include "trelby/directorystack.h"

#include <cstring>

#include "trelby/os.h"

namespace qel {

CDirectoryStack::CDirectoryStack() {
  m_directory[0] = 0;
  os_getcwd(m_directory, 1024);
}

CDirectoryStack::CDirectoryStack(const CDirectoryStack& other) {
  std::memcpy(m_directory, other.m_directory, sizeof m_directory);
}

CDirectoryStack& CDirectoryStack::operator=(const CDirectoryStack& other) {
  std::memcpy(m_directory, other.m_directory, sizeof m_directory);
  return *this;
}

// There are no drives here; the saved directory is the whole story. Failures are ignored.
CDirectoryStack::~CDirectoryStack() {
  if (m_directory[0]) os_chdir(m_directory);
}

}  // namespace qel
