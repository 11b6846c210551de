// The block-size search: the largest common block for which every item, group and row rule
// fits, then the share of each area and the block frames.
#include "designs/compositearrangement.h"

#include <algorithm>

using PART = CCompositeArrangement::PART;
using KEY_SET = CCompositeArrangement::KEY_SET;
using PartList = std::vector<std::shared_ptr<PART>>;

namespace {

// An inch is 25.4 mm and holds 1440 twips, which makes 56.69 twips per mm; any other unit is used
// unconverted.
double SquareMillimetres(const CCompositeArrangement::EXTENT& size) {
  double w = size.width, h = size.height;
  if (size.units == yvoImage::Inch) {
    w *= 25.4;
    h *= 25.4;
  } else if (size.units == yvoImage::Twip) {
    w /= 56.69291338582677;
    h /= 56.69291338582677;
  }
  return w * h;
}

}  // namespace

CCompositeArrangement::FRAME CCompositeArrangement::MapFrame(const FRAME& frame) const {
  const INPUT& input = GetInput();
  return FRAME{frame.units,
               frame.x * input.scaleX + input.offsetX,
               frame.y * input.scaleY + input.offsetY,
               frame.width * input.scaleX,
               frame.height * input.scaleY,
               frame.angle};
}

// A false result with an empty text means the search was stopped; one with a text means no block
// size was accepted.
std::pair<bool, CString> CCompositeArrangement::Search() {
  const INPUT& input = GetInput();
  const int mode = flags & MODE_MASK;
  const bool singleRow = mode == MODE_SINGLE_ROW;
  const size_t n = input.areas.size();
  auto makePart = [&](size_t i) {
    return std::make_shared<PART>(input.areas[i], boardSize, horizontalOverlap, verticalOverlap, singleRow);
  };
  // In taper mode part of the grid does not count: 4 rows cost 4 * 5 / 2 = 10 cells. The lead's
  // cost is added to the target, the other areas' costs are taken off the total.
  auto extra = [&](const PART& part) { return mode == MODE_TAPER ? part.rows * (part.rows + 1) / 2 : 0; };
  auto countByKeys = [&](const PartList& parts, std::map<KEY_SET, int>& counted) {
    for (size_t i = 0; i < parts.size(); ++i) {
      if (StopRequested()) return false;
      if (parts[i]) counted[input.areas[i].keys] += parts[i]->cells;
    }
    return true;
  };

  // Phase 1: what every group needs; the group this arrangement serves holds one item elsewhere.
  std::map<KEY_SET, int> needs;
  // What the groups do not claim falls to the areas without keys, stored under the empty set. With
  // 30 items, a group of 8 and the served group of 5, the needs are 8, 4 and 18.
  int remaining = itemCount;
  for (const auto& [keys, group] : input.groups) {
    if (keys.empty() || group.memberCount == 0) continue;
    const int need = group.memberCount - (keys == keySet ? 1 : 0);
    needs[keys] = need;
    remaining -= need;
  }
  needs[KEY_SET()] = remaining;

  // Phase 2: each area in turn leads, shrinking its blocks until everything fits.
  PartList best;
  EXTENT bestBlock{yvoImage::Relative, 0, 0, 0};
  int bestTotal = 0;
  for (size_t h = 0; h < n && !StopRequested(); ++h) {
    PartList parts(n);
    parts[h] = makePart(h);
    parts[h]->FirstSizing(blockSize);
    for (;;) {
      PART& lead = *parts[h];
      const int target = itemCount + extra(lead);
      int total = lead.cells;
      // Gives up on this lead once its block is down to 20 square millimetres; the next area then
      // leads.
      if (SquareMillimetres(lead.blockSize) <= 20) break;
      bool stopped = false;
      for (size_t k = 1; k < n; ++k) {
        if (StopRequested()) {
          stopped = true;
          break;
        }
        // Visits the other areas in a ring: with n = 3 and h = 1, j is 2 and then 0.
        const size_t j = (h + k) % n;
        parts[j] = makePart(j);
        total += parts[j]->SetBlockSize(lead.blockSize);
        total -= extra(*parts[j]);
      }
      if (stopped) break;
      const double area = lead.blockSize.width * lead.blockSize.height;
      bool accepted = false;
      if (total >= target && area > bestBlock.width * bestBlock.height) {
        std::map<KEY_SET, int> counted;
        if (!countByKeys(parts, counted)) break;
        bool fits = true;
        // Enough cells in total is not sufficient: each key set needs enough of its own, and a set
        // with no area counts as zero.
        for (const auto& [keys, need] : needs) {
          auto it = counted.find(keys);
          if ((it == counted.end() ? 0 : it->second) < need) fits = false;
        }
        for (const auto& part : parts)
          if (fits && part && !part->CheckRowLimits(itemCount)) fits = false;
        if (fits) {
          // This copies pointers, so best shares the PART objects with parts. The lead must not
          // Grow after being accepted; Grow is skipped then, and bestTotal has reached target,
          // which ends the loop.
          best = parts;
          bestBlock = lead.blockSize;
          bestTotal = total;
          accepted = true;
        }
      }
      if (!accepted) lead.Grow(flags);
      if (!(bestTotal < target) || StopRequested()) break;
    }
  }
  if (StopRequested()) return {false, CString()};
  if (bestBlock.width == 0 || bestBlock.height == 0)
    return {false, CString(u"Could not get valid block size")};

  // Phase 3: the groups take their members first, the general areas share the rest.
  remaining = itemCount;
  int capacity = bestTotal;
  double density = 0;
  std::map<KEY_SET, int> counted;
  if (!countByKeys(best, counted)) return {false, CString()};
  for (const auto& [keys, group] : input.groups) {
    if (keys.empty()) continue;
    auto needIt = needs.find(keys);
    int need = needIt == needs.end() ? 0 : needIt->second;
    int groupCells = counted[keys];
    for (int a : group.areas) {
      if (a < 0 || size_t(a) >= n || !best[size_t(a)]) continue;
      PART& part = *best[size_t(a)];
      const int c = part.cells;
      if (c == 0) continue;
      // need and groupCells shrink as areas are served, so rounding evens out: 7 members over
      // areas of 5 and 5 cells get 35 / 10 = 3, then 5 * 4 / 5 = 4. The 64-bit product avoids
      // overflow.
      const int share = groupCells ? int(int64_t(c) * need / groupCells) : 0;
      if (share != 0)
        density = std::max(density, part.FillRows(share, flags, true));
      else
        part.Empty();
      need -= share;
      groupCells -= c;
      remaining -= share;
      capacity -= c;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (StopRequested()) break;
    const AREA& area = input.areas[i];
    // Keyed areas that are not group areas get no items, and their cells must leave capacity, the
    // divisor for the general areas below.
    if (!area.groupArea && !area.keys.empty() && best[i] && best[i]->cells) {
      capacity -= best[i]->cells;
      best[i]->Empty();
    }
  }
  for (size_t i = 0; i < n && capacity != 0; ++i) {
    if (StopRequested()) break;
    const AREA& area = input.areas[i];
    if (area.groupArea || !area.keys.empty() || !best[i]) continue;
    const int c = best[i]->cells;
    if (c == 0) continue;
    const int share = int(int64_t(c) * remaining / capacity);
    density = std::max(density, best[i]->FillRows(share, flags, false));
    remaining -= share;
    capacity -= c;
  }
  if (StopRequested()) return {false, CString()};

  // Phase 4: the block frames of every area, in the order the items fill them.
  placements.assign(n, PLACEMENT());
  for (size_t i = 0; i < n; ++i) {
    if (StopRequested()) return {false, CString()};
    if (!best[i] || best[i]->cells == 0) continue;
    PART& part = *best[i];
    // density is the largest value FillRows returned in phase 3, so it is final only now and the
    // same for each area.
    const SLOTS slots = part.GetSlots(density, flags);
    PLACEMENT& placement = placements[i];
    // Maps a slot to the index of its frame in fill order: a row fill of 2, 0, 1 gives position[2]
    // = 0, position[0] = 1 and position[1] = 2.
    std::vector<int> position(slots.frames.size(), 0);
    for (const auto& row : slots.rows)
      for (int s : row.fill) {
        position[size_t(s)] = int(placement.blockFrames.size());
        placement.blockFrames.push_back(MapFrame(slots.frames[size_t(s)]));
      }
    placement.order = position;
    // When exactly one direction is 1, order is rebuilt from the runs, last row first. With the
    // positions above, a run of 2 slots from slot 1 appends 2 and 0.
    if ((part.directionA == 1) != (part.directionB == 1)) {
      placement.order.clear();
      for (auto row = slots.rows.rbegin(); row != slots.rows.rend(); ++row)
        for (const auto& [firstSlot, count] : row->runs)
          placement.order.insert(placement.order.end(), position.begin() + firstSlot,
                                 position.begin() + firstSlot + count);
    }
    placement.blockSize = part.blockSize;
    placement.board = part.boardPlace != 0;
    placement.boardFrame = MapFrame(part.boardFrame);
  }
  return {true, CString()};
}
