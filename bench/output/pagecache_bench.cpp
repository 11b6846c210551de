// The rendered-page cache against the file system alone: a round caches a page under a new key
// (making its temporary file, evicting the least recent one past the limit) and looks an
// earlier key up; the baseline makes and deletes as many temporary files.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

#include "core/pathutils.h"
#include "output/pagecache.h"
#include "win32/files.h"

namespace {

constexpr int kRounds = 10000;
constexpr int kLimit = 100;

GUID RoundKey(int round) {
  GUID key{};
  key.Data1 = uint32_t(round) + 1;
  return key;
}

struct Environment {
  Environment() {
    setenv("TMPDIR", folder.path().toLocal8Bit().constData(), 1);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("BundrixBench"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    QSettings().setValue(QStringLiteral("Print/PageCacheSize"), kLimit);
  }
  QTemporaryDir folder;
};

Environment& Env() {
  static Environment environment;
  return environment;
}

void BM_PageCacheRounds(benchmark::State& state) {
  Env();
  for (auto _ : state) {
    CPageCache::Destroy();
    CPageCache& cache = CPageCache::Instance();
    for (int round = 0; round < kRounds; ++round) {
      benchmark::DoNotOptimize(cache.NewFile(RoundKey(round)));
      benchmark::DoNotOptimize(cache.Lookup(RoundKey(round / 2)));
    }
  }
  CPageCache::Destroy();
  state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_PageCacheRounds)->Unit(benchmark::kMillisecond);

void BM_TempFilesAlone(benchmark::State& state) {
  Env();
  for (auto _ : state) {
    std::vector<CString> live;
    live.reserve(kLimit + 1);
    for (int round = 0; round < kRounds; ++round) {
      CString path;
      MakeTempFileName(CString(), u"~vm", 0, path);
      live.push_back(path);
      if (int(live.size()) > kLimit) {
        DeleteFileW(live.front());
        live.erase(live.begin());
      }
    }
    for (const CString& path : live) DeleteFileW(path);
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_TempFilesAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
