#include "core/shellsortorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The Shell sort the lists were sorted with before.
std::vector<int> ShellSorted(std::vector<int> order, const std::vector<int>& values) {
  const int n = int(order.size());
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = 0; i + gap < n; ++i)
      for (int j = i; j >= 0 && values[size_t(order[size_t(j)])] > values[size_t(order[size_t(j + gap)])];
           j -= gap)
        std::swap(order[size_t(j)], order[size_t(j + gap)]);
  return order;
}

// Positions in a shuffled start, sorted by values drawn from a range: all distinct, or with many
// equal ones, whose places only the Shell sort decides.
TEST(ShellSortOrder, GivesTheShellSortsOrderWithAndWithoutEqualValues) {
  std::mt19937 random(11);
  for (const int range : {1 << 30, 40, 3, 1})
    for (const int n : {0, 1, 2, 7, 100, 1000}) {
      std::vector<int> values(static_cast<size_t>(n));
      for (int& value : values) value = int(random() % unsigned(range));
      std::vector<int> order(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) order[size_t(i)] = i;
      std::shuffle(order.begin(), order.end(), random);
      const std::vector<int> expected = ShellSorted(order, values);
      ShellSortOrder(order, [&values](int a, int b) {
        return values[size_t(a)] < values[size_t(b)] ? -1 : values[size_t(a)] > values[size_t(b)] ? 1 : 0;
      });
      EXPECT_EQ(order, expected) << "range " << range << ", " << n << " positions";
    }
}

}  // namespace
