/*
 * Tests a cache of mask pictures keyed by name and a number, with a fixed capacity and an order of
 * eviction that depends on a tick function passed to it. The tests set g_tick by hand before they
 * call Put or Get, which makes the age of each entry exact. Ownership is followed through the
 * reference counts of Counted: Put takes over the caller's reference, Get hands out a new one, and
 * eviction, removal, Clear and the destructor give the cache's own back.
 */
#include "document/maskimagecache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

DWORD g_tick = 0;
DWORD FakeTick() { return g_tick; }

// Counts its references; the test owns its storage.
class Counted : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;  // the caller's reference, which Put takes over
};

// Adding 100 keeps the numbers at three digits, so the text order of the keys is the numeric
// order; "m9" would sort after "m10".
CString Id(int i) { return CString(("m" + std::to_string(100 + i)).c_str()); }

}  // namespace

TEST(MaskImageCache, SeventeenthEntryDropsTheLeastRecentlyUsed) {
  Counted images[17];
  CMaskImageCache cache(16, FakeTick);
  for (int i = 0; i < 16; ++i) {
    g_tick = DWORD(i + 1);
    cache.Put(Id(i), 0, &images[i]);
  }
  g_tick = 40;
  // Get renews the entry's stamp from 1 to 40, which leaves entry 1, stamped 2, as the oldest when
  // the next Put needs room.
  IUnknown* got = cache.Get(Id(0), 0);
  EXPECT_EQ(&images[0], got);
  // Get added a reference for the caller; without this release the count could not reach zero at
  // the end.
  got->Release();
  g_tick = 41;
  cache.Put(Id(16), 0, &images[16]);
  EXPECT_EQ(16u, cache.GetCount());
  EXPECT_TRUE(cache.Contains(Id(0), 0));
  EXPECT_FALSE(cache.Contains(Id(1), 0));
  EXPECT_EQ(0u, images[1].refs);
  EXPECT_EQ(1u, images[16].refs);
  cache.Clear();
  for (const Counted& c : images) EXPECT_EQ(0u, c.refs);
}

TEST(MaskImageCache, EqualOldestTicksGoInKeyOrder) {
  Counted images[4];
  CMaskImageCache cache(3, FakeTick);
  g_tick = 5;
  cache.Put(u"b", 0, &images[0]);
  cache.Put(u"a", 2, &images[1]);
  g_tick = 6;
  cache.Put(u"a", 1, &images[2]);
  g_tick = 7;
  cache.Put(u"c", 0, &images[3]);
  // Both "a" 2 and "b" 0 carry tick 5, and the smaller key goes. "a" 1 sorts before either but is
  // newer, so age decides first.
  EXPECT_FALSE(cache.Contains(u"a", 2));
  EXPECT_TRUE(cache.Contains(u"a", 1));
  EXPECT_TRUE(cache.Contains(u"b", 0));
}

// Every entry stamped within the current tick: the cache must still keep to its capacity.
TEST(MaskImageCache, StaysBoundedWhenNoEntryIsOlder) {
  Counted images[20];
  CMaskImageCache cache(16, FakeTick);
  g_tick = 9;
  for (int i = 0; i < 20; ++i) cache.Put(Id(i), 0, &images[i]);
  EXPECT_EQ(16u, cache.GetCount());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0u, images[i].refs) << i;  // first in key order went
  // After the tick count wrapped, older entries carry larger ticks.
  g_tick = 2;
  Counted late;
  // The stored stamps are 9 and the tick is now 2, so no entry looks older than the new one; one
  // must go all the same.
  cache.Put(u"zz", 0, &late);
  EXPECT_EQ(16u, cache.GetCount());
}

TEST(MaskImageCache, SizeKindsAreSeparateEntries) {
  Counted plain, half;
  CMaskImageCache cache(16, FakeTick);
  cache.Put(u"M", 0, &plain);
  cache.Put(u"M", 2, &half);
  EXPECT_EQ(2u, cache.GetCount());
  EXPECT_TRUE(cache.ContainsName(u"M"));
  EXPECT_FALSE(cache.ContainsName(u"m"));  // case counts
  // RemoveName and ContainsName deal with number 0 alone: "M" 2 remains although the name is no
  // longer reported.
  cache.RemoveName(u"M");
  EXPECT_FALSE(cache.ContainsName(u"M"));
  EXPECT_TRUE(cache.Contains(u"M", 2));
  EXPECT_EQ(0u, plain.refs);
  EXPECT_EQ(nullptr, cache.Get(u"M", 0));
}

TEST(MaskImageCache, PutOfTheSameImageKeepsOneReference) {
  Counted image, other;
  CMaskImageCache cache(16, FakeTick);
  g_tick = 1;
  cache.Put(u"M", 0, &image);
  EXPECT_EQ(1u, image.refs);
  image.AddRef();  // the caller's new reference, handed in again
  g_tick = 2;
  cache.Put(u"M", 0, &image);
  // The count went from 1 to 2 and back: the cache gives up the surplus reference instead of
  // holding two for one entry.
  EXPECT_EQ(1u, image.refs);
  cache.Put(u"M", 0, &other);
  EXPECT_EQ(0u, image.refs);
  EXPECT_EQ(1u, other.refs);
  {
    CMaskImageCache scoped(2, FakeTick);
    other.AddRef();
    scoped.Put(u"X", 1, &other);
    EXPECT_EQ(2u, other.refs);
  }
  EXPECT_EQ(1u, other.refs);
}

TEST(MaskImageCache, RemoveMaskDropsEveryOrientationOfThatMaskOnly) {
  Counted plain, quarter, half, neighbour, prefix;
  CMaskImageCache cache(16, FakeTick);
  g_tick = 1;
  cache.Put(u"M", 0, &plain);
  cache.Put(u"M", 1, &quarter);
  cache.Put(u"M", 2, &half);
  cache.Put(u"N", 2, &neighbour);
  // Begins with the same letter, so matching by prefix instead of the whole name would drop it
  // too.
  cache.Put(u"MM", 0, &prefix);
  cache.Put(u"M", 3, nullptr);  // an absent picture is an entry too
  cache.RemoveMask(u"M");
  EXPECT_EQ(2u, cache.GetCount());
  for (int orientation = 0; orientation <= 3; ++orientation) EXPECT_FALSE(cache.Contains(u"M", orientation));
  EXPECT_EQ(0u, plain.refs + quarter.refs + half.refs);
  EXPECT_TRUE(cache.Contains(u"N", 2));
  EXPECT_TRUE(cache.Contains(u"MM", 0));
  cache.RemoveMask(u"unknown");
  EXPECT_EQ(2u, cache.GetCount());
}
