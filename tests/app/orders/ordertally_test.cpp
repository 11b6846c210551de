/*
 * Pins down how order contents are counted. Text identifiers are parsed to numbers, pairs of
 * identifiers are ordered, and counts are folded over pre-order lists with std::accumulate-style
 * functors. Each functor takes the tally so far and one list and returns the new tally, so a
 * seed's own entries must survive the fold.
 */
#include "orders/ordertally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

CPreOrderItems TallyEntries(std::initializer_list<CPreOrderContent> contents) {
  CPreOrderItem item;
  for (const CPreOrderContent& c : contents) item.m_contents.Append(c);
  return {item};
}

TEST(OrderTally, ParseStrictUnsigned) {
  // Zero is both a valid result and the answer for text that does not parse. Leading blanks and
  // one sign are accepted, trailing characters are not. 4294967295 still fits, 4294967296 gives 0,
  // and -1 wraps to 0xFFFFFFFF.
  const struct {
    const char16_t* text;
    uint32_t value;
  } cases[] = {
      {u"", 0},
      {u"12", 12},
      {u"12a", 0},
      {u"4294967296", 0},
      {u" +7", 7},
      {u"4294967295", 4294967295u},
      {u"-1", 0xFFFFFFFFu},
      {u"-4294967296", 0},
      {u"+", 0},
      {u"  ", 0},
      {u"12 ", 0},
      {u"+-3", 0},
      {u"\t\n5", 5},
      {u"007", 7},
      {u"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(ParseStrictUnsigned(c.text), c.value);
  }
}

TEST(OrderTally, IdPairLessTakesTheFirstIdentifiersAsNumbers) {
  const CIdPair nine{u"9", u"z"}, ten{u"10", u"a"};
  EXPECT_TRUE(IdPairLess(nine, ten));
  EXPECT_FALSE(IdPairLess(ten, nine));
  // Plain text order would put "10" before "9", so the second identifiers need a numeric
  // comparison too.
  EXPECT_TRUE(IdPairLess({u"10", u"9"}, {u"10", u"10"}));
  EXPECT_FALSE(IdPairLess({u"10", u"a"}, {u"10", u"a"}));
  // Expected order is 9/z, 10/0, 10/a, x/1: the non-numeric "x" goes last.
  std::vector<CIdPair> pairs = {{u"x", u"1"}, ten, nine, {u"10", u"0"}};
  std::sort(pairs.begin(), pairs.end(), IdPairLess);
  EXPECT_EQ(pairs[0].first, CString(u"9"));
  EXPECT_EQ(pairs[1].second, CString(u"0"));
  EXPECT_EQ(pairs[2].second, CString(u"a"));
  EXPECT_EQ(pairs[3].first, CString(u"x"));
}

TEST(OrderTally, TallyAddsOneKindAcrossLists) {
  const std::vector<CPreOrderItems> lists = {
      TallyEntries({{PREORDER_KIND_COMPOSITE, u"A", 2}, {PREORDER_KIND_GROUP, u"A", 5}}),
      TallyEntries({{PREORDER_KIND_COMPOSITE, u"a", 1}, {PREORDER_KIND_COMPOSITE, u"A", 3}})};
  const CTally tally = std::accumulate(lists.begin(), lists.end(), CTally{{u"Z", 1}},
                                       TallyCountsOfKind{PREORDER_KIND_COMPOSITE});
  // A is 2 + 3; the group entry of 5 is skipped, and "a" stays separate from "A".
  EXPECT_EQ(tally, (CTally{{u"A", 5}, {u"a", 1}, {u"Z", 1}}));
  // A list without the kind leaves the tally as it was.
  EXPECT_EQ(TallyCountsOfKind{PREORDER_KIND_PORTRAIT}(tally, lists[0]), tally);
  EXPECT_EQ(TallyCountsOfKind{PREORDER_KIND_PORTRAIT}(tally, {}), tally);
}

TEST(OrderTally, TwoLevelTallyJoinsNamesOfEitherCase) {
  const CPreOrderItems list =
      TallyEntries({{PREORDER_KIND_GROUP, u"Team", 2}, {PREORDER_KIND_GROUP, u"TEAM", 3}});
  CTwoLevelTally tally = TallyCountsOfKindByName{PREORDER_KIND_GROUP}(MakeTallySeed(4), list);
  ASSERT_EQ(tally.size(), 2u);
  EXPECT_EQ(tally[u""][u""], 4);
  // Team 2 and TEAM 3 add up under one key.
  EXPECT_EQ(tally[u"team"][u""], 5);
  EXPECT_EQ(tally[u"team"].size(), 1u);
  EXPECT_EQ(MakeTallySeed(0).at(u"").at(u""), 0);
}

}  // namespace
