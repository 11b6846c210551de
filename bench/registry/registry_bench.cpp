// Cost of registry reads (from the cached hive) and writes (a whole new hive file,
// flushed and renamed, per change) as the hive grows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "registry/hivestore.h"
#include "registry/registry.h"

namespace {

struct RegistryFolder {
  RegistryFolder() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string.
    std::string templ = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    path = mkdtemp(templ.data());
    setenv("VELMORA_REGISTRY_DIR", path.c_str(), 1);
  }
  ~RegistryFolder() {
    // The cached hives are dropped before their folder goes, so the next run, with a folder of its
    // own, does not start from them.
    velmora::registry::DiscardCachedHives();
    std::filesystem::remove_all(path);
  }
  std::string path;
};

HKEY Populated(int values) {
  HKEY key;
  RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  for (int i = 0; i < values; ++i) {
    // Names stay distinct up to 2600 values: 0 gives ValueA00, 27 gives ValueB10 and 999 gives
    // ValueL83. ValueA00 is therefore present for any count above zero, and both benchmarks use
    // it.
    std::u16string name = u"Value" + std::u16string(1, char16_t(u'A' + i % 26)) +
                          char16_t(u'0' + i / 26 % 10) + char16_t(u'0' + i / 260);
    DWORD v = DWORD(i);
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  }
  return key;
}

void BM_QueryValue(benchmark::State& state) {
  RegistryFolder folder;
  HKEY key = Populated(int(state.range(0)));
  for (auto _ : state) {
    // The size is both input and output of the query, so it is set again for each call.
    DWORD v = 0, cb = 4, type = 0;
    benchmark::DoNotOptimize(
        RegQueryValueExW(key, u"ValueA00", nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb));
  }
  RegCloseKey(key);
}
BENCHMARK(BM_QueryValue)->Arg(10)->Arg(1000);

void BM_SetValue(benchmark::State& state) {
  RegistryFolder folder;
  HKEY key = Populated(int(state.range(0)));
  DWORD v = 0;
  for (auto _ : state) {
    // A new number each time makes every write a real change, while the count of values stays the
    // same.
    ++v;
    benchmark::DoNotOptimize(RegSetValueExW(key, u"ValueA00", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
  }
  RegCloseKey(key);
}
BENCHMARK(BM_SetValue)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
