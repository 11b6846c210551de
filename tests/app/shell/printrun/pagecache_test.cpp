#include <gtest/gtest.h>

#include "bundrixfake.h"
#include "shell/printrunpagecache.h"

namespace {

std::shared_ptr<CBundrixPage> NewPage() { return std::make_shared<FakeBundrixPage>(); }

TEST(PrintRunPageCache, AFullCacheDropsTheLeastRecentlyUsedEvenWithinOneTick) {
  PageCache cache(3);
  cache.Add(u"a", NewPage());
  cache.Add(u"b", NewPage());
  cache.Add(u"c", NewPage());
  ASSERT_TRUE(cache.Use(u"a"));  // all within the same millisecond: the counter still orders them
  cache.Add(u"d", NewPage());
  EXPECT_TRUE(cache.Contains(u"a"));
  EXPECT_FALSE(cache.Contains(u"b"));
  EXPECT_EQ(cache.GetCount(), 3u);

  // Replacing a present key makes no room and counts as a use.
  auto replacement = NewPage();
  cache.Add(u"c", replacement);
  EXPECT_EQ(cache.Use(u"c"), replacement);
  cache.Add(u"e", NewPage());
  EXPECT_FALSE(cache.Contains(u"a"));
  EXPECT_TRUE(cache.Contains(u"c") && cache.Contains(u"d") && cache.Contains(u"e"));
  EXPECT_EQ(cache.Use(u"missing"), nullptr);
}

TEST(PrintRunPageCache, AnEntrySurvivesASweepOnlyWhenUsedSinceThePreviousOne) {
  PageCache cache;
  for (int i = 0; i < 50; ++i) cache.Add(CString(u"p") + CString(std::to_string(i).c_str()), NewPage());
  EXPECT_EQ(cache.GetCount(), 50u);  // no limit
  cache.Sweep();
  EXPECT_EQ(cache.GetCount(), 50u);  // added counts as used
  EXPECT_EQ(cache.GetLastUse(u"p1"), 0u);
  cache.Use(u"p1");
  EXPECT_GT(cache.GetLastUse(u"p1"), 0u);
  cache.Sweep();
  EXPECT_EQ(cache.GetCount(), 1u);
  cache.Sweep();
  EXPECT_EQ(cache.GetCount(), 0u);
}

}  // namespace
