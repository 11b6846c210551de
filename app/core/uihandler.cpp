/*
 * Runs a step and turns whatever it throws into a report and false.
 */
#include "core/uihandler.h"

#include <exception>

#include "afx/afxexception.h"
#include "com/comdef.h"
#include "core/errorreport.h"

bool CallReported(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (CException* e) {
    e->ReportError();
    // Caught by pointer, so this handler must free it.
    e->Delete();
  } catch (const std::exception& e) {
    ReportException(e);
  } catch (const _com_error& e) {
    ReportComError(e);
  } catch (...) {
    ReportUnknownException();
  }
  return false;
}
