// Access to the cached hives with reload and atomic replacement. Internal.
#pragma once

#include <functional>

#include "registry/hive.h"

namespace velmora::registry {

enum class HiveId { ClassesRoot = 0, CurrentUser = 1, LocalMachine = 2 };

// Runs f on the current content of the hive (reloaded when its file changed).
LONG ReadHive(HiveId hive, const std::function<LONG(const RegKey& root)>& f);

// Runs f on the hive's content under the hive's lock; when f succeeds and sets
// changed, the hive is written back before the lock is released.
LONG WriteHive(HiveId hive, const std::function<LONG(RegKey& root, bool& changed)>& f);

}  // namespace velmora::registry
