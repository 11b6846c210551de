/*
 * Saves new designs without a user, by setting the path the file dialog hook returns before SaveAs
 * asks, and forwards event-loop waits.
 */
#include "shelltestenv.h"

#include "designs/design.h"
#include "support/qteventpump.h"

bool DesignSaveHook::Save(int32_t kind, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  answer = path.u16string();
  return CreateNewDesign(kind)->SaveAs(nullptr);
}

bool ProcessUntil(const std::function<bool()>& done, int limitMs) {
  return velmora::test::PumpEventsUntil(done, limitMs);
}

void ProcessFor(int ms) { velmora::test::PumpEventsFor(ms); }
