// Re-entrant locks on opaque handles, and the scoped holder the kit uses for locked regions.
#pragma once

#include "trelby/trelby.h"

namespace qel {

class TRELBY_API CCriticalSection {
 public:
  typedef struct _section_t* _handle_t;

  // File and line name the caller's position; they are not used.
  static _handle_t Create(const char* file, int line);
  static void Destroy(_handle_t& handle, const char* file, int line);
  static void Enter(_handle_t handle, const char* file, int line);
  static void Leave(_handle_t handle, const char* file, int line);
  static bool TryEnter(_handle_t handle);
  static bool IsValid(_handle_t handle);

  CCriticalSection& operator=(const CCriticalSection&) { return *this; }
};

class TRELBY_API CAutoCriticalSection {
 public:
  CAutoCriticalSection(CCriticalSection::_handle_t handle, const char* file, int line);
  ~CAutoCriticalSection();
  // A copy would leave the section twice.
  CAutoCriticalSection(const CAutoCriticalSection&) = delete;
  CAutoCriticalSection& operator=(const CAutoCriticalSection&) = delete;

 private:
  CCriticalSection::_handle_t m_handle;
};

}  // namespace qel
