/*
 * Checks reading and writing of product lists and offers against byte fixtures built by hand. A
 * fixture goes through the reader into an object that already holds old content, the fields are
 * compared, and the writer's output is compared with the expected bytes. The targets are filled
 * beforehand on purpose, because the readers must replace what was there. Failure cases fix what
 * remains in the target after a short read or a refused schema.
 */
#include "orders/offer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/archive.h"
#include "fixturebytes.h"

namespace {

// Writes the body of a product without its schema word, so callers must write 0x0100 first. The
// fixed 0xFFFF after the type is what ends up in UserType.
void Product(FixtureBytes& f, const std::string& key, uint16_t type, uint16_t target) {
  f.s(key).s("C-" + key).s("Desc").w(type).w(0xFFFF).s("sub").s("v2").w(target).s("TK").s("");
}

CProduct OldProduct() {
  CProduct product;
  product.ProductKey = u"old";
  return product;
}

// The list has its own schema word and a 32-bit count, and each product then repeats a schema
// word.
FixtureBytes ProductsFixture() {
  FixtureBytes f;
  f.w(0x0100).l(2);
  f.w(0x0100);
  Product(f, "P1", 0xFFFF, 0xFFFE);
  f.w(0x0100);
  Product(f, "P2", 3, 1);
  return f;
}

// The word 1 after the schema marks the offer as present. Inside a package, a product body is
// followed by a second target word, then copies and DPI as 32-bit values.
FixtureBytes OfferFixture(int32_t copies, int packages = 2) {
  FixtureBytes f;
  f.w(0x0100).w(1).s("OK").s("OC").s("Offer").s("EUR").l(packages);
  for (int p = 0; p < packages; ++p) {
    f.w(0x0100).s("PK" + std::to_string(p)).s("CODE").s("Name").l(2);
    f.w(0x0100);
    Product(f, "P1", 1, 2);
    f.w(0xFFFF).l(copies).l(300);
    f.w(0x0100);
    Product(f, "P2", 2, 0);
    f.w(1).l(1).l(65535);
  }
  return f;
}

TEST(Products, ReadAndWrite) {
  const FixtureBytes bytes = ProductsFixture();
  ArchiveMemory ar(bytes.Bytes().data(), int(bytes.Size()));
  CProducts products;
  products.Append(OldProduct());
  ReadProducts(ar, products);
  ASSERT_EQ(products.Count(), 2);
  EXPECT_EQ(products[0].ProductKey, CString(u"P1"));
  EXPECT_EQ(products[0].Code, CString(u"C-P1"));
  // The same stored word 0xFFFF reads as -1 in Type but stays 65535 in UserType, so one is signed
  // and the other is not.
  EXPECT_EQ(products[0].Type, -1);
  EXPECT_EQ(products[0].UserType, 0xFFFF);
  EXPECT_EQ(products[0].Target, -2);
  EXPECT_EQ(products[0].TemplateKey, CString(u"TK"));
  EXPECT_EQ(products[1].Type, 3);

  ArchiveMemory out(64);
  WriteProducts(out, products);
  EXPECT_EQ(ArchiveBytes(out), bytes.Bytes());
}

TEST(Products, CountZeroEmptiesAndSchemasAreChecked) {
  // Schema 0x0105 is accepted here while 0x0200 below is refused, so a differing low byte alone
  // does not stop the reader.
  const FixtureBytes empty = FixtureBytes().w(0x0105).l(0);
  ArchiveMemory ar(empty.Bytes().data(), int(empty.Size()));
  CProducts products;
  products.Append(OldProduct());
  ReadProducts(ar, products);
  EXPECT_TRUE(products.IsEmpty());

  // The list header is valid here and the first entry carries the refused schema, so the check
  // inside the loop is reached.
  FixtureBytes badEntry = FixtureBytes().w(0x0100).l(1).w(0x0200);
  for (const auto& bytes : {FixtureBytes().w(0x0200).l(0).Bytes(), badEntry.Bytes()}) {
    const std::string failure = ReadFailure(bytes, [](Archive& a) {
      CProducts p;
      ReadProducts(a, p);
    });
    EXPECT_NE(failure.find("Bad schema"), std::string::npos);
    EXPECT_NE(failure.find("offer.cpp("), std::string::npos) << failure;
  }
  // A short read keeps the products read before it.
  const std::vector<uint8_t> cut = ProductsFixture().Cut(ProductsFixture().Size() - 1);
  ArchiveMemory cutAr(cut.data(), int(cut.size()));
  EXPECT_THROW(ReadProducts(cutAr, products), Archive::EndOfFile);
  EXPECT_EQ(products.Count(), 1);
}

TEST(Offer, ReadAndWrite) {
  const FixtureBytes bytes = OfferFixture(70000);
  ArchiveMemory ar(bytes.Bytes().data(), int(bytes.Size()));
  COffer offer;
  // A leftover entry shows that reading drops the package index and flags it as stale.
  offer.m_packageMap[u"k"] = u"v";
  ReadOffer(ar, offer);
  EXPECT_TRUE(offer.IsPresent());
  EXPECT_TRUE(offer.PackageIndexStale);
  EXPECT_TRUE(offer.m_packageMap.empty());
  EXPECT_EQ(offer.OfferKey, CString(u"OK"));
  EXPECT_EQ(offer.Currency, CString(u"EUR"));
  ASSERT_EQ(offer.Packages.size(), 2u);
  const COfferPackage& package = offer.Packages[1];
  EXPECT_EQ(package.PackageKey, CString(u"PK1"));
  ASSERT_EQ(package.Products.size(), 2u);
  const COfferPackageProduct& first = package.Products[0];
  EXPECT_EQ(first.ProductKey, CString(u"P1"));
  // COfferPackageProduct declares a Target of its own that hides the inherited one. The two come
  // from different words in the fixture, 2 and 0xFFFF.
  EXPECT_EQ(first.CProduct::Target, 2);
  EXPECT_EQ(first.Target, -1);
  // 16 bits, as the stored form keeps them.
  EXPECT_EQ(first.Copies, 4464);
  EXPECT_EQ(first.DigitalDPI, 300);
  // Unlike the copies, this value must not be cut to a signed 16-bit number, which would make it
  // -1.
  EXPECT_EQ(package.Products[1].DigitalDPI, 65535);

  ArchiveMemory out(64);
  WriteOffer(out, offer);
  // 70000 - 65536 = 4464, so the written bytes match a fixture built with the reduced count, not
  // the one that was read.
  EXPECT_EQ(ArchiveBytes(out), OfferFixture(4464).Bytes());
}

TEST(Offer, NotPresent) {
  COffer offer;
  {
    const FixtureBytes bytes = OfferFixture(1);
    ArchiveMemory ar(bytes.Bytes().data(), int(bytes.Size()));
    ReadOffer(ar, offer);
  }
  ASSERT_FALSE(offer.Packages.empty());
  const FixtureBytes absent = FixtureBytes().w(0x0100).w(0).b(0xEE);
  ArchiveMemory ar(absent.Bytes().data(), int(absent.Size()));
  ReadOffer(ar, offer);
  EXPECT_EQ(offer, COffer());
  // Two words make 4 bytes; the marker after them stays unread.
  EXPECT_EQ(ar.GetPosition(), 4u);

  ArchiveMemory out(16);
  WriteOffer(out, offer);
  EXPECT_EQ(ArchiveBytes(out), FixtureBytes().w(0x0100).w(0).Bytes());
}

TEST(Offer, FailuresKeepThePackagesAppended) {
  const FixtureBytes bytes = OfferFixture(1);
  // The cut falls in the last 32-bit DPI, inside the second package. A package is appended only
  // once it is complete, so one remains.
  const std::vector<uint8_t> cut = bytes.Cut(bytes.Size() - 2);
  ArchiveMemory ar(cut.data(), int(cut.size()));
  COffer offer;
  EXPECT_THROW(ReadOffer(ar, offer), Archive::EndOfFile);
  EXPECT_EQ(offer.Packages.size(), 1u);
  EXPECT_TRUE(offer.IsPresent());

  std::vector<uint8_t> bad = bytes.Bytes();
  // The schema word is stored low byte first, so this turns 0x0100 into 0x0200.
  bad[1] = 0x02;
  offer.Packages.resize(3);
  const std::string failure = ReadFailure(bad, [&](Archive& a) { ReadOffer(a, offer); });
  EXPECT_NE(failure.find("offer.cpp("), std::string::npos) << failure;
  // The three packages are gone although the schema was refused, so the old content is cleared
  // before that check.
  EXPECT_TRUE(offer.Packages.empty());
}

}  // namespace
