// One step of an object dialog that talks to the engine: whatever it raises is shown in the
// program's error boxes, and the caller learns whether the step got through.
#pragma once

#include <exception>

#include "afx/afxexception.h"
#include "com/comdef.h"
#include "core/errorreport.h"

template <class Step>
bool RunReportedStep(Step&& step) {
  try {
    step();
    return true;
  } catch (CException* e) {
    e->ReportError(MB_TOPMOST | MB_SETFOREGROUND);
    e->Delete();
  } catch (const _com_error& e) {
    ReportComError(e);
  } catch (const std::exception& e) {
    ReportException(e);
  } catch (...) {
    ReportUnknownException();
  }
  return false;
}

// Raises the engine's failure with the interface that answered it.
inline void CheckEngineCall(HRESULT hr, IUnknown* object, REFIID iid) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, iid);
}
