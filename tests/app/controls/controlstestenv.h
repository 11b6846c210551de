// One application object for the process whose message filter feeds the barcode decoder, as
// the program's does, and waits on the real event loop.
#pragma once

#include <functional>

#include "afx/afxwin.h"
#include "core/eventbus.h"

class ControlsTestApp : public CWinApp, public EventSource {
 public:
  BOOL PreTranslateMessage(MSG* msg) override;
};

ControlsTestApp& App();
bool ProcessUntil(const std::function<bool()>& done, int limitMs = 10000);
void ProcessFor(int ms);
