// The drag frame's incremental outline against building it once: a round selects the 2,000
// cells of a grid one by one (neighbours share an edge column or row, so every edge merges) and
// deselects them again; the baseline sorts all edges of the same cells and merges each row and
// column in one pass. "vs_sort_merge" is the round's time over the baseline's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "pages/dragframe.h"

namespace {

constexpr int kColumns = 50;
constexpr int kRows = 40;

std::vector<RECT> GridCells() {
  std::vector<RECT> cells;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      cells.push_back(RECT{column * 30, row * 20, column * 30 + 31, row * 20 + 21});
  return cells;
}

// Edges as (row or column, start, end), sorted and merged per row.
size_t SortAndMerge(const std::vector<RECT>& cells) {
  size_t total = 0;
  for (int vertical = 0; vertical < 2; ++vertical) {
    std::vector<std::array<LONG, 3>> edges;
    edges.reserve(cells.size() * 2);
    for (const RECT& r : cells) {
      if (vertical) {
        edges.push_back({r.left, r.top, r.bottom});
        edges.push_back({r.right - 1, r.top, r.bottom});
      } else {
        edges.push_back({r.top, r.left, r.right});
        edges.push_back({r.bottom - 1, r.left, r.right});
      }
    }
    std::sort(edges.begin(), edges.end());
    std::vector<std::array<LONG, 3>> merged;
    for (const auto& e : edges) {
      if (!merged.empty() && merged.back()[0] == e[0] && e[1] <= merged.back()[2])
        merged.back()[2] = std::max(merged.back()[2], e[2]);
      else
        merged.push_back(e);
    }
    total += merged.size();
  }
  return total;
}

void BM_SelectAndDeselectGrid(benchmark::State& state) {
  const std::vector<RECT> cells = GridCells();
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    CDragFrame frame(1);
    for (const RECT& cell : cells) frame.AddRect(cell);
    benchmark::DoNotOptimize(frame.GetLines().size());
    for (const RECT& cell : cells) frame.RemoveRect(cell);
    benchmark::DoNotOptimize(frame.GetLines().size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ours += seconds;
    state.SetIterationTime(seconds);
    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(SortAndMerge(cells));
    plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["vs_sort_merge"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_SelectAndDeselectGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
