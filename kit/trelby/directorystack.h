// Saves the current directory and restores it when the scope ends.
#pragma once

#include "trelby/trelby.h"

namespace qel {

class TRELBY_API CDirectoryStack {
 public:
  CDirectoryStack();
  ~CDirectoryStack();
  CDirectoryStack(const CDirectoryStack& other);
  CDirectoryStack& operator=(const CDirectoryStack& other);

  const char16_t* GetDirectory() const { return m_directory; }

 private:
  char16_t m_directory[1024];
};

}  // namespace qel
