/*
 * Runs selectors over one small batch and compares the handles they pick with the expected ones.
 * The fixture builds the same records for each test and keeps the work records in creation order,
 * which is also the order GetChildList returns them in. The test tables can therefore name records
 * by index. Selectors are tried through GetChildList, and for the batch number and for null
 * records through Matches as well.
 */
#include "vexadriver/driver/selector.h"

#include <gtest/gtest.h>

#include "recordfixture.h"

namespace vexatest {
namespace {

// Work records of one order: WorkNumber 3, 5, 9, one without it, one whose WorkNumber is text.
class SelectorTest : public RecordTest {
 protected:
  void SetUp() override {
    // The base class registers the engine key, which has to happen before the first batch is made
    // for it.
    RecordTest::SetUp();
    batch = NewBatch();
    Set(batch.get(), 11, "7");
    order = Rec(Create(batch.get(), OrderSection));
    for (unsigned int number : {3u, 5u, 9u}) {
      _HVEXA* work = Create(order, OrderWorkRecord);
      Set(Rec(work), kWorkNumber, number);
      works.push_back(work);
    }
    works.push_back(Create(order, OrderWorkRecord));
    // The indexes used below are: 0 holds 3 and the removed mark, 1 holds 5, 2 holds 9, 3 has no
    // WorkNumber, 4 holds the text "xy".
    Set(Rec(works[0]), kRemoved, true);
    _HVEXA* text = Create(order, OrderWorkRecord);
    unsigned int position = 0;
    // Written raw because the definitions make this attribute a Cardinal. The bytes say id 0x007C,
    // type 4, length 2, then the two letters.
    ASSERT_EQ(0, Rec(text)->RawSetAtty(Bytes({0x7C, 0x00, 0x04, 0x02, 0x00, 'x', 'y'}), position));
    works.push_back(text);
  }

  std::vector<_HVEXA*> Select(const Selector& selector, VexaRecordID_t kind = OrderWorkRecord) {
    std::vector<_HVEXA*> list;
    EXPECT_EQ(0, batch->GetChildList(kind, list, &selector));
    return list;
  }

  std::vector<_HVEXA*> Works(std::initializer_list<int> indexes) {
    std::vector<_HVEXA*> list;
    for (int i : indexes) list.push_back(works[i]);
    return list;
  }

  std::unique_ptr<ImplBatch> batch;
  ImplRecord* order = nullptr;
  std::vector<_HVEXA*> works;
};

TEST_F(SelectorTest, EmptySelectorSelectsEveryRecordOfTheKind) {
  Selector all;
  EXPECT_EQ(works, Select(all));
  EXPECT_FALSE(all.Matches(nullptr));
}

TEST_F(SelectorTest, OperationsCompareInTheCompareValuesType) {
  // The type of the compare value decides how a record's value is read. Against the number 5, "xy"
  // cannot be read and counts as smaller and as not equal. Against the text "5", both "9" and "xy"
  // are larger. Record 3, without the attribute, is found only by NotExists.
  struct Case {
    const char* what;
    VexaSelectorOperation_t op;
    int id;
    CVariant value;
    std::vector<int> expected;
  } cases[] = {
      {"equal int", SELOP_Equal, kWorkNumber, CVariant(5), {1}},
      {"equal unsigned", SELOP_Equal, kWorkNumber, CVariant(9u), {2}},
      {"equal text", SELOP_Equal, kWorkNumber, CVariant("xy"), {4}},
      {"not equal: holds it and differs, or cannot be read",
       SELOP_NotEqual,
       kWorkNumber,
       CVariant(5),
       {0, 2, 4}},
      {"smaller, including unreadable values", SELOP_Smaller, kWorkNumber, CVariant(5), {0, 4}},
      {"larger", SELOP_Larger, kWorkNumber, CVariant(4), {1, 2}},
      {"larger as text", SELOP_Larger, kWorkNumber, CVariant("5"), {2, 4}},
      {"exists", SELOP_Exists, kWorkNumber, CVariant(), {0, 1, 2, 4}},
      {"not exists, whatever the value", SELOP_NotExists, kRemoved, CVariant(17), {1, 2, 3, 4}},
      {"bool", SELOP_Equal, kRemoved, CVariant(true), {0}},
      {"empty value never equal", SELOP_Equal, kWorkNumber, CVariant(), {}},
      {"operation 0", static_cast<VexaSelectorOperation_t>(0), kWorkNumber, CVariant(5), {}},
      {"operation 7", static_cast<VexaSelectorOperation_t>(7), kWorkNumber, CVariant(5), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Selector selector;
    // Add accepts the operations 0 and 7 as well; they show up only as selectors that match
    // nothing.
    ASSERT_EQ(0, selector.Add(c.id, c.op, c.value));
    std::vector<_HVEXA*> expected;
    for (int i : c.expected) expected.push_back(works[i]);
    EXPECT_EQ(expected, Select(selector));
  }
}

TEST_F(SelectorTest, EntriesAreAConjunction) {
  Selector selector;
  selector.Add(kWorkNumber, SELOP_Larger, CVariant(2));
  selector.Add(kRemoved, SELOP_NotExists, CVariant());
  // Larger than 2 keeps 0, 1 and 2, and the missing removed mark then drops 0.
  EXPECT_EQ(Works({1, 2}), Select(selector));
}

TEST_F(SelectorTest, BatchNumberComparesAsUnsignedNumber) {
  // The batch holds "7". Digits given as text are compared as numbers, so "007" equals it and "10"
  // is larger.
  struct Case {
    CVariant value;
    VexaSelectorOperation_t op;
    bool selected;
  } cases[] = {
      {CVariant("007"), SELOP_Equal, true},  // as text it would differ from "7"
      {CVariant(u"7"), SELOP_Equal, true},
      {CVariant(7), SELOP_Equal, true},
      {CVariant("10"), SELOP_Smaller, true},  // as text "7" > "10"
      {CVariant("10"), SELOP_Larger, false},
      {CVariant("A7"), SELOP_Equal, false},  // not convertible: kept as text, compared as text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.ToString());
    Selector selector;
    selector.Add(11, c.op, c.value);
    EXPECT_EQ(c.selected, selector.Matches(batch.get()));
    EXPECT_EQ(c.selected ? std::vector<_HVEXA*>{batch->GetHandle()} : std::vector<_HVEXA*>{},
              Select(selector, BatchSection));
  }
}

TEST(SelectorEntry, EqualityAndAccessors) {
  SelectorEntry a(11, SELOP_Equal, CVariant(3)), b(11, SELOP_Equal, CVariant(3));
  EXPECT_TRUE(a == b);
  // The type counts too: a signed 3 and an unsigned 3 make different entries.
  EXPECT_TRUE(a != SelectorEntry(11, SELOP_Equal, CVariant(3u)));
  EXPECT_TRUE(a != SelectorEntry(12, SELOP_Equal, CVariant(3)));
  EXPECT_EQ(SELOP_Equal, a.GetCompareOperation());
  EXPECT_EQ(CVariant::VT_Int32, a.GetCompareValue().GetType());
  EXPECT_FALSE(SelectorEntry().Matches(nullptr));
}

}  // namespace
}  // namespace vexatest
