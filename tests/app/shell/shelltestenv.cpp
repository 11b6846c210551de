#include "shelltestenv.h"

#include "support/qteventpump.h"

bool ProcessUntil(const std::function<bool()>& done, int limitMs) {
  return velmora::test::PumpEventsUntil(done, limitMs);
}

void ProcessFor(int ms) { velmora::test::PumpEventsFor(ms); }
