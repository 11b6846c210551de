// Where hives live and how changes reach the disk.
//
// Every hive is one text file in the registry folder. A change is written to a new
// file, flushed and renamed over the old one while the hive's lock file is held
// (flock), so a writer that dies half-way leaves the previous hive intact. Readers
// take no lock: they reload whenever the file's identity, size or times changed, so a
// change made by another process is seen at the next call.
#pragma once

#include <functional>
#include <string>

namespace velmora::registry {

// $VELMORA_REGISTRY_DIR, else $XDG_CONFIG_HOME (or ~/.config) + "/velmora/registry".
std::string RegistryDirectory();

// Test hook, called with the hive's file name after the new file is written and
// flushed and before it is renamed into place. Returning false fails the change with
// ERROR_REGISTRY_IO_FAILED and leaves the previous hive as it was. An empty function
// removes the hook.
void SetBeforeRenameHook(std::function<bool(const std::string& hiveFile)> hook);

// Forgets every cached hive, so the next call reads the files again.
void DiscardCachedHives();

}  // namespace velmora::registry
