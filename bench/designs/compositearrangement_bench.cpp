// The arrangement search for class photos of 40, 120 and 400 subjects on a template with a
// title, a logo and a board, each against a plain loop that lays the block size the search found
// into the same areas without searching.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "designs/compositearrangement.h"

using Clock = std::chrono::steady_clock;
using A = CCompositeArrangement;

namespace {

A::AREA Area(double x, double y, double w, double h) {
  A::AREA area;
  area.frame = {yvoImage::Millimetre, x, y, w, h, 0};
  return area;
}

// A 12 x 8 inch page: the main block area under a title with a logo in one corner and the
// board in its middle row, and a strip along the bottom.
A::INPUT Template() {
  A::INPUT input;
  A::AREA main = Area(152.4, 95, 290, 160);
  main.obstacles.push_back({yvoImage::Millimetre, 152.4, 20, 300, 20, 0});  // title across the top
  main.obstacles.push_back({yvoImage::Millimetre, 280, 160, 30, 30, 0});    // logo, lower right
  main.boardPlace = 1;
  A::AREA strip = Area(152.4, 190, 290, 20);
  input.areas = {main, strip};
  return input;
}

constexpr A::EXTENT kPortrait{yvoImage::Relative, 4, 5, 0};
constexpr A::EXTENT kBoard{yvoImage::Relative, 3, 2, 0};

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same areas with the found block, without the search: size, fill the rows, place slots.
size_t LayFoundBlock(const A::INPUT& input, const A::EXTENT& block, int count) {
  std::vector<std::unique_ptr<A::PART>> parts;
  int capacity = 0;
  for (const auto& area : input.areas) {
    parts.push_back(std::make_unique<A::PART>(area, kBoard, 0.0, 0.0, false));
    capacity += parts.back()->SetBlockSize(block);
  }
  size_t frames = 0;
  int remaining = count;
  for (auto& part : parts) {
    if (part->cells == 0 || capacity == 0) continue;
    const int share = int(int64_t(part->cells) * remaining / capacity);
    remaining -= share;
    capacity -= part->cells;
    const double density = part->FillRows(share, 1, false);
    frames += part->GetSlots(density, 1).frames.size();
  }
  return frames;
}

}  // namespace

int main() {
  const A::INPUT input = Template();
  std::printf("template: 2 areas, 2 obstacles, a board in the middle row; 4:5 portraits\n");
  for (int subjects : {40, 120, 400}) {
    for (int run = 0; run < 3; ++run) {
      constexpr int kRepeats = 2000;
      A arrangement(nullptr);
      arrangement.input = input;
      arrangement.blockSize = kPortrait;
      arrangement.boardSize = kBoard;
      arrangement.itemCount = subjects;
      arrangement.flags = 1;
      auto start = Clock::now();
      bool ok = true;
      for (int i = 0; i < kRepeats; ++i) ok = arrangement.Search().first && ok;
      const double search = Seconds(start) / kRepeats;
      if (!ok) {
        std::printf("%d subjects: no block size found\n", subjects);
        break;
      }
      size_t placed = 0;
      for (const auto& placement : arrangement.placements) placed += placement.blockFrames.size();
      if (placed != size_t(subjects)) std::printf("%d subjects: the search placed %zu\n", subjects, placed);
      const A::EXTENT block = arrangement.placements[0].blockSize;
      size_t frames = 0;
      start = Clock::now();
      for (int i = 0; i < kRepeats; ++i) frames += LayFoundBlock(input, block, subjects);
      const double plain = Seconds(start) / kRepeats;
      std::printf(
          "%3d subjects, run %d: block %.2f x %.2f mm; search %.3f ms = %.1f x plain layout (%.4f ms, %zu "
          "frames)\n",
          subjects, run + 1, block.width, block.height, search * 1e3, search / plain, plain * 1e3,
          frames / kRepeats);
    }
  }
  return 0;
}
