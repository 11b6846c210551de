/*
 * Exercises the price list of packages and pack prices, first through its own methods and then
 * through ReadPackages, which fills the same object from archived bytes. Codes are looked up
 * without regard to case, and a duplicate or unknown code raises E_INVALIDARG. An unset price is a
 * null currency, which differs from a price of zero. Reading and assignment replace the stored
 * entries but leave the offer description alone.
 */
#include "orders/packages.h"

#include <gtest/gtest.h>

#include "core/archive.h"
#include "core/myexception.h"
#include "fixturebytes.h"
#include "win32/errors.h"

namespace {

// A CY counts ten-thousandths of the currency unit, so Money(125000) is 12.50.
COleCurrency Money(LONGLONG tenThousandths) {
  CY cy;
  cy.int64 = tenThousandths;
  return COleCurrency(cy);
}

bool IsNull(const COleCurrency& c) { return c.GetStatus() == COleCurrency::null; }

template <class F>
HRESULT Raised(F f) {
  try {
    f();
  } catch (const CMyException& e) {
    EXPECT_NE(std::string(e.what()).find("packages.cpp("), std::string::npos) << e.what();
    return e.GetHResult();
  }
  return S_OK;
}

TEST(Packages, CodesIgnoreCase) {
  CPackages p;
  p.AddPackage(u"Gold", u"Gold pack", Money(125000));
  EXPECT_EQ(Raised([&] { p.AddPackage(u"GOLD", u"other", Money(1)); }), E_INVALIDARG);
  // The refused duplicate must leave the list as it was, with the first description and price
  // still in place.
  EXPECT_EQ(p.Packages().size(), 1u);
  EXPECT_TRUE(p.HasPackage(u"gold"));
  EXPECT_TRUE(p.HasPackage(u"GOLD"));
  EXPECT_EQ(p.GetPackageDescription(u"gOLD"), CString(u"Gold pack"));
  EXPECT_EQ(p.GetPackagePrice(u"gold"), Money(125000));
  EXPECT_EQ(Raised([&] { p.GetPackagePrice(u"silver"); }), E_INVALIDARG);
  EXPECT_EQ(Raised([&] { p.GetPackageDescription(u"silver"); }), E_INVALIDARG);

  p.AddPackPrice(u"P1", Money(5));
  EXPECT_EQ(Raised([&] { p.AddPackPrice(u"p1", Money(6)); }), E_INVALIDARG);
  EXPECT_TRUE(p.HasPackPrice(u"p1"));
  // Packages and pack prices are separate tables, so a package code is not found among the pack
  // prices.
  EXPECT_FALSE(p.HasPackPrice(u"Gold"));
  EXPECT_EQ(p.GetPackPrice(u"P1"), Money(5));
  EXPECT_EQ(Raised([&] { p.GetPackPrice(u"P2"); }), E_INVALIDARG);
}

TEST(Packages, ClearAndAssignment) {
  CPackages p;
  p.m_offerDescription = u"Spring offer";
  EXPECT_TRUE(IsNull(p.GetCompositeGroupPrice()));
  EXPECT_TRUE(IsNull(p.GetTraditionalGroupPrice()));
  p.AddPackage(u"A", u"a", Money(1));
  p.AddPackage(u"B", u"b", Money(2));
  p.AddPackPrice(u"P", Money(3));
  p.SetCompositeGroupPrice(Money(4));

  // Self-assignment must keep the entries; an assignment that emptied its target before copying
  // would lose them here.
  p = p;
  EXPECT_EQ(p.Packages().size(), 2u);
  EXPECT_EQ(p.GetCompositeGroupPrice(), Money(4));

  CPackages q;
  q.m_offerDescription = u"mine";
  q.AddPackage(u"Z", u"z", Money(9));
  // Assignment replaces rather than merges: Z disappears, A and B arrive in order, and a null
  // group price is carried over as null.
  q = p;
  EXPECT_EQ(q.m_offerDescription, CString(u"mine"));
  ASSERT_EQ(q.Packages().size(), 2u);
  EXPECT_EQ(q.Packages()[1].Code, CString(u"B"));
  EXPECT_FALSE(q.HasPackage(u"Z"));
  EXPECT_EQ(q.GetPackPrice(u"P"), Money(3));
  EXPECT_EQ(q.GetCompositeGroupPrice(), Money(4));
  EXPECT_TRUE(IsNull(q.GetTraditionalGroupPrice()));

  p.Clear();
  EXPECT_EQ(p.m_offerDescription, CString(u"Spring offer"));
  EXPECT_TRUE(p.Packages().empty());
  EXPECT_FALSE(p.HasPackage(u"A"));
  EXPECT_TRUE(p.PackPrices().empty());
  EXPECT_TRUE(IsNull(p.GetCompositeGroupPrice()));
}

TEST(Packages, Read) {
  // Each price is preceded by a flag and is present only if the flag is not zero. B has flag 0 and
  // no price, while P1 has flag 7 and its price is still read. The two group prices at the end
  // follow the same rule.
  const FixtureBytes bytes = FixtureBytes()
                                 .w(0x0103)
                                 .l(2)
                                 .s("A")
                                 .s("Pack A")
                                 .b(1)
                                 .q(-125000)
                                 .s("B")
                                 .s("Pack B")
                                 .b(0)
                                 .l(1)
                                 .s("P1")
                                 .b(7)
                                 .q(30000)
                                 .b(0)
                                 .b(1)
                                 .q(0x0102030405060708LL);
  ArchiveMemory ar(bytes.Bytes().data(), int(bytes.Size()));
  CPackages p;
  p.m_offerDescription = u"kept";
  p.AddPackage(u"old", u"", Money(0));
  ReadPackages(ar, p);
  // Ending exactly at the last byte shows that no field was skipped or read twice.
  EXPECT_EQ(ar.GetPosition(), bytes.Size());
  EXPECT_EQ(p.m_offerDescription, CString(u"kept"));
  ASSERT_EQ(p.Packages().size(), 2u);
  EXPECT_FALSE(p.HasPackage(u"old"));
  EXPECT_EQ(p.GetPackagePrice(u"A"), Money(-125000));
  // Flag 0 must give a null price, not an amount of zero.
  EXPECT_TRUE(IsNull(p.GetPackagePrice(u"B")));
  EXPECT_EQ(p.GetPackPrice(u"p1"), Money(30000));
  EXPECT_TRUE(IsNull(p.GetCompositeGroupPrice()));
  EXPECT_EQ(p.GetTraditionalGroupPrice(), Money(0x0102030405060708LL));

  // A negative count such as -3 is read as no entries. The object still holds the previous read's
  // data, so the checks below also show that an empty record wipes it, group prices included.
  const FixtureBytes empty = FixtureBytes().w(0x0100).l(0).l(-3).b(0).b(0);
  ArchiveMemory emptyAr(empty.Bytes().data(), int(empty.Size()));
  ReadPackages(emptyAr, p);
  EXPECT_TRUE(p.Packages().empty());
  EXPECT_TRUE(p.PackPrices().empty());
  EXPECT_TRUE(IsNull(p.GetCompositeGroupPrice()));
  EXPECT_TRUE(IsNull(p.GetTraditionalGroupPrice()));
}

TEST(Packages, ReadFailures) {
  CPackages p;
  // A duplicate code ends the read; what came before stays.
  const FixtureBytes dup =
      FixtureBytes().w(0x0100).l(3).s("A").s("").b(0).s("B").s("").b(0).s("a").s("").b(0).l(0).b(0).b(0);
  ArchiveMemory dupAr(dup.Bytes().data(), int(dup.Size()));
  EXPECT_EQ(Raised([&] { ReadPackages(dupAr, p); }), E_INVALIDARG);
  // A and B were added before "a" collided with A, so a failed read leaves the object partly
  // filled.
  EXPECT_EQ(p.Packages().size(), 2u);

  // 0x0100 and 0x0103 are accepted elsewhere in these tests, while 0x0200 is refused as a schema.
  const std::string bad = ReadFailure(FixtureBytes().w(0x0200).l(0).l(0).b(0).b(0).Bytes(),
                                      [&](Archive& ar) { ReadPackages(ar, p); });
  EXPECT_NE(bad.find("Bad schema"), std::string::npos);
  EXPECT_NE(bad.find("packages.cpp("), std::string::npos) << bad;

  // The flag 1 announces a price, but the data ends before the price is complete.
  const FixtureBytes cut = FixtureBytes().w(0x0100).l(1).s("A").s("").b(1).l(5);
  EXPECT_NE(ReadFailure(cut.Bytes(), [&](Archive& ar) { ReadPackages(ar, p); }).find("End of file"),
            std::string::npos);
}

}  // namespace
