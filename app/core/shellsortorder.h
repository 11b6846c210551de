// The order of a Shell sort with the gaps n/2, n/4, ... 1, as the program's lists have always been
// sorted, reached in n log n comparisons where that gives the same order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Sorts the positions by compare(a, b) (below, equal or above 0). When every two neighbours of the
// merge sort's result compare below 0, no two positions are equal and that is the one sorted order,
// which the Shell sort would give too; otherwise the Shell sort runs over the positions as they
// came, so that positions that compare equal end up where it has always put them.
template <class Index, class Compare>
void ShellSortOrder(std::vector<Index>& order, Compare&& compare) {
  std::vector<Index> sorted = order;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&compare](const Index& a, const Index& b) { return compare(a, b) < 0; });
  bool distinct = true;
  for (size_t i = 1; i < sorted.size() && distinct; ++i) distinct = compare(sorted[i - 1], sorted[i]) < 0;
  if (distinct) {
    order = std::move(sorted);
    return;
  }
  const int n = int(order.size());
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = 0; i + gap < n; ++i)
      for (int j = i; j >= 0 && compare(order[size_t(j)], order[size_t(j + gap)]) > 0; j -= gap)
        std::swap(order[size_t(j)], order[size_t(j + gap)]);
}
