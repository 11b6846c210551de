// Registry hives: parse, walk every key and value through the Reg* functions, write the hive back
// and parse that again; the tree must survive unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "registry/hive.h"
#include "registry/hivestore.h"
#include "registry/registry.h"

using velmora::registry::ParseHive;
using velmora::registry::RegKey;
using velmora::registry::SerializeHive;

namespace {

std::string g_dir;

size_t CountKeys(const RegKey& root, size_t* values) {
  size_t keys = 0;
  std::vector<const RegKey*> todo{&root};
  while (!todo.empty()) {
    const RegKey* k = todo.back();
    todo.pop_back();
    ++keys;
    *values += k->values.size();
    for (const auto& [folded, sub] : k->subkeys) todo.push_back(sub.get());
  }
  return keys;
}

// Every key and value as the Reg* functions show them; counts what it saw.
void WalkThroughApi(HKEY root, size_t* keys, size_t* values) {
  std::vector<HKEY> todo{root};
  std::vector<char16_t> name(16384 + 1);
  std::vector<BYTE> data;
  while (!todo.empty()) {
    HKEY k = todo.back();
    todo.pop_back();
    ++*keys;
    for (DWORD i = 0;; ++i) {
      DWORD chars = DWORD(name.size()), type = 0, cb = 0;
      if (RegEnumValueW(k, i, name.data(), &chars, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS) break;
      data.resize(cb);
      DWORD got = cb;
      if (RegQueryValueExW(k, name.data(), nullptr, &type, data.data(), &got) != ERROR_SUCCESS || got != cb)
        std::abort();
      ++*values;
    }
    for (DWORD i = 0;; ++i) {
      DWORD chars = DWORD(name.size());
      if (RegEnumKeyExW(k, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      HKEY sub = nullptr;
      if (RegOpenKeyExW(k, name.data(), 0, KEY_READ, &sub) != ERROR_SUCCESS) std::abort();
      todo.push_back(sub);
    }
    if (k != root) RegCloseKey(k);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("VELMORA_REGISTRY_DIR");
  if (dir && *dir) {
    g_dir = dir;
  } else {
    g_dir = (std::filesystem::temp_directory_path() / ("velmora-fuzz-reg-" + std::to_string(::getpid())))
                .string();
    ::setenv("VELMORA_REGISTRY_DIR", g_dir.c_str(), 1);
  }
  std::filesystem::create_directories(g_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<RegKey> tree = ParseHive(text);

  // The same bytes as a hive file: the Reg* functions must agree with the parser.
  const std::string file = g_dir + "/local_machine.reg";
  {
    const std::string fresh = file + ".fuzz";
    std::ofstream(fresh, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    std::filesystem::rename(fresh, file);  // a new file each time, so the store reloads it
  }
  HKEY root = nullptr;
  const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root);
  if (!tree) {
    if (rc == ERROR_SUCCESS) std::abort();  // a hive the parser refuses must not load
    return 0;
  }
  if (rc != ERROR_SUCCESS) std::abort();
  size_t parsedValues = 0, apiKeys = 0, apiValues = 0;
  const size_t parsedKeys = CountKeys(*tree, &parsedValues);
  WalkThroughApi(root, &apiKeys, &apiValues);
  RegCloseKey(root);
  if (apiKeys != parsedKeys || apiValues != parsedValues) std::abort();

  // Written and read again, the hive is the same tree, and writes the same text.
  const std::string written = SerializeHive(*tree);
  std::unique_ptr<RegKey> again = ParseHive(written);
  if (!again || SerializeHive(*again) != written) std::abort();

  // A change through the API writes the hive file, which must load again.
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"FuzzWrite", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    DWORD one = 1;
    if (RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4) != ERROR_SUCCESS)
      std::abort();
    RegCloseKey(key);
    HKEY check = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"FuzzWrite", 0, KEY_READ, &check) != ERROR_SUCCESS) std::abort();
    RegCloseKey(check);
  }
  return 0;
}
