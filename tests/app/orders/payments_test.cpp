#include "orders/payments.h"

#include <gtest/gtest.h>

#include "core/archive.h"
#include "fixturebytes.h"

namespace {

TEST(Payments, DefaultAndEntries) {
  CPayments p;
  EXPECT_FALSE(p.IsPrePaid());
  // Default false: a paid object is recorded, and unrecorded again when set unpaid.
  p.SetPaid(u"x", true);
  EXPECT_EQ(p.PaidStates().size(), 1u);
  EXPECT_TRUE(p.IsPaid(u"x"));
  p.SetPaid(u"x", false);
  EXPECT_TRUE(p.PaidStates().empty());
  EXPECT_FALSE(p.IsPaid(u"x"));

  // Flipping the default keeps the entries.
  p.SetPaid(u"x", true);
  p.SetPrePaid(true);
  EXPECT_EQ(p.PaidStates().size(), 1u);
  EXPECT_TRUE(p.IsPaid(u"x"));
  EXPECT_TRUE(p.IsPaid(u"other"));

  // Default true: an unpaid object is recorded as false.
  CPayments q;
  q.SetPrePaid(true);
  q.SetPaid(u"x", false);
  EXPECT_FALSE(q.IsPaid(u"x"));
  EXPECT_TRUE(q.IsPaid(u"y"));
  EXPECT_EQ(q.PaidStates().at(u"x"), false);
}

TEST(Payments, Comments) {
  CPayments p;
  p.SetComment(u"x", CString(u"later"));
  EXPECT_EQ(p.GetComment(u"x"), CString(u"later"));
  p.SetComment(u"x", CString());
  EXPECT_TRUE(p.Comments().empty());
  EXPECT_EQ(p.GetComment(u"x"), CString());
  p.SetComment(u"y", CString(u"c"));
  p.SetComment(u"y", nullptr);
  EXPECT_TRUE(p.Comments().empty());
}

FixtureBytes PaymentsFixture() {
  return FixtureBytes()
      .w(0x0107)
      .b(1)
      .l(3)
      .id("12")
      .b(1)  // equal to the default: kept as stored
      .id("7")
      .b(0)
      .id("12")
      .b(0)  // the later state wins
      .l(2)
      .id("a")
      .s("first")
      .id("a")
      .s("second");
}

TEST(Payments, Read) {
  const FixtureBytes bytes = PaymentsFixture();
  ArchiveMemory ar(bytes.Bytes().data(), int(bytes.Size()));
  CPayments p;
  p.SetComment(u"old", CString(u"gone"));
  ReadPayments(ar, p);
  EXPECT_TRUE(p.IsPrePaid());
  ASSERT_EQ(p.PaidStates().size(), 2u);
  EXPECT_FALSE(p.IsPaid(u"12"));
  EXPECT_FALSE(p.IsPaid(u"7"));
  EXPECT_EQ(p.Comments().size(), 1u);
  EXPECT_EQ(p.GetComment(u"a"), CString(u"second"));

  // Identifiers in order: "7" before "12", as numbers.
  ArchiveMemory out(64);
  WritePayments(out, p);
  EXPECT_EQ(ArchiveBytes(out),
            FixtureBytes().w(0x0100).b(1).l(2).id("7").b(0).id("12").b(0).l(1).id("a").s("second").Bytes());
  out.Seek(0, 0);
  CPayments back;
  ReadPayments(out, back);
  EXPECT_EQ(back, p);

  // A state equal to the default read from a file stays recorded.
  const FixtureBytes same = FixtureBytes().w(0x0100).b(0).l(1).id("5").b(0).l(0);
  ArchiveMemory sameAr(same.Bytes().data(), int(same.Size()));
  ReadPayments(sameAr, p);
  EXPECT_EQ(p.PaidStates().size(), 1u);
}

TEST(Payments, Failures) {
  CPayments p;
  p.SetPaid(u"x", true);
  const std::string failure =
      ReadFailure(FixtureBytes().w(0x0200).b(0).l(0).l(0).Bytes(), [&](Archive& ar) { ReadPayments(ar, p); });
  EXPECT_NE(failure.find("payments.cpp("), std::string::npos) << failure;
  EXPECT_EQ(p, CPayments());

  const FixtureBytes bytes = PaymentsFixture();
  const std::vector<uint8_t> cut = bytes.Cut(bytes.Size() - 3);
  ArchiveMemory ar(cut.data(), int(cut.size()));
  EXPECT_THROW(ReadPayments(ar, p), Archive::EndOfFile);
  EXPECT_EQ(p.PaidStates().size(), 2u);
  EXPECT_EQ(p.GetComment(u"a"), CString(u"first"));
}

}  // namespace
