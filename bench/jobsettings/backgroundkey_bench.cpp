// The content key of a large background picture against one MD5 over the same pixel bytes,
// both timed in the same run; the ratio is what the key's walk over the rows costs.
#include <benchmark/benchmark.h>

#include "../common/keyagainstmd5.h"
#include "document/masks.h"

namespace {

void BM_BackgroundKeyAgainstMd5(benchmark::State& state) {
  benchcommon::KeyBenchPicture made;
  if (!benchcommon::MakeKeyBenchPicture(state, made)) return;
  benchcommon::TimeKeyAgainstMd5(state, made.pixels, [&] { return ComputeBitmapKey(made.picture); });
}
BENCHMARK(BM_BackgroundKeyAgainstMd5)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
