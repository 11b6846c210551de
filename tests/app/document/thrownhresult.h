// The failure code a call throws, S_OK when it returns.
#pragma once

#include <functional>

#include "core/myexception.h"

inline HRESULT ThrownHResult(const std::function<void()>& call) {
  try {
    call();
  } catch (const CMyException& e) {
    return e.GetHResult();
  } catch (const _com_error& e) {
    return e.Error();
  }
  return S_OK;
}
