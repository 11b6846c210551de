// The job's offer in the job database: reading it back whole, storing it with its packages and
// products in one transaction, the product table, and the short answers with their caches.
#include <gtest/gtest.h>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/offers/ordercachetypes.h"
#include "offersfixture.h"

namespace {

// Checks the back end against a live MariaDB server: a test opens a job of its own, drives
// backEnd, then compares its answers with raw SQL run through Scalar. Open has to come first,
// since it draws the random tag that goes in front of the product, package and offer keys and
// becomes the offers' code. Line, Package and Offer build the input from the inside out, and the
// order of their lists becomes the stored sequence. Executions() is read before and after a call
// where the number of statements matters. TearDown closes the job again.
CString SqlWide(const std::string& s) { return CStringFromUtf8(s); }

class OffersSqlTest : public ::testing::Test, protected OffersSqlJob {
 protected:
  // The tag is drawn before anything builds a key. Products and packages are looked up by key
  // alone, not by job, so the tag is what keeps their rows apart from those of another run.
  bool Open(const velmora::test::MariaDbConnection& found) {
    tag = CStringToUtf8(MakeRandomCode());
    return SqlSubjectsJob::Open(found, "Offers");
  }
  void TearDown() override { Close(); }

  // Gives the same text as '{tag}name' in a raw statement, so a row written with Exec can be asked
  // for through backEnd. Case is kept: Key("x") and Key("X") are different keys.
  CString Key(const char* name) const { return SqlWide(tag + name); }

  // The resolution follows the copies: a line with 2 copies carries 300, one with 0 copies carries
  // 0.
  COfferPackageProduct Line(const char* product, uint16_t copies, const char16_t* description = u"") {
    COfferPackageProduct line;
    line.ProductKey = Key(product);
    line.Description = description;
    line.Type = 1;
    line.Copies = copies;
    line.DigitalDPI = copies == 0 ? 0 : 300;
    return line;
  }
  COfferPackage Package(const char* key, const char16_t* code, std::vector<COfferPackageProduct> lines) {
    COfferPackage package;
    package.PackageKey = Key(key);
    package.Code = code;
    package.Name = u"Name";
    package.Products = std::move(lines);
    return package;
  }
  // The code is the bare tag, so all offers built within one test share it; a test that needs a
  // second offer row has to change OfferKey itself.
  COffer Offer(const char16_t* description, std::vector<COfferPackage> packages) {
    COffer offer;
    offer.Valid = true;
    offer.OfferKey = Key("offer");
    offer.Code = SqlWide(tag);
    offer.Description = description;
    offer.Currency = u"EUR";
    for (COfferPackage& package : packages) offer.AddPackage(std::move(package));
    return offer;
  }
  // Lists the stored lines of a package as "sequence:copies" pairs, such as "0:2,1:1".
  // GROUP_CONCAT over no rows gives NULL, so a package without lines, or an unknown one, reads as
  // "NULL".
  std::string Lines(const char* package) {
    return Scalar(
        "SELECT GROUP_CONCAT(pp.Sequence,':',pp.Copies ORDER BY pp.Sequence) FROM PackageProducts pp JOIN "
        "Packages "
        "USING (PackageID) WHERE PackageKey='{tag}" +
        std::string(package) + "'");
  }
};

// Saves an offer whose product x occurs in two packages and whose middle package is empty, reads
// it back, then saves a shorter form of it under the same keys.
TEST_F(OffersSqlTest, StoresAndReadsBackTheOfferWithSharedAndEmptyPackages) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  EXPECT_FALSE(backEnd->GetOffer().IsPresent());

  const COffer offer = Offer(u"Portraits", {Package("p1", u"A", {Line("x", 2), Line("y", 1)}),
                                            Package("p2", u"B", {}), Package("p3", u"C", {Line("x", 4)})});
  // Taken right before the save so that the difference belongs to SetOffer alone: 2 + 1 + 4 + 2 +
  // 3 + 1 = 13 statements. Product x stands in p1 and p3 but is written once.
  const int64_t before = Executions();
  EXPECT_TRUE(backEnd->SetOffer(offer, u"", u"", u""));
  // Two products once each, the offer, per package its row and delete plus its lines, the job.
  EXPECT_EQ(Executions() - before, 2 + 1 + (2 + 2) + 2 + (2 + 1) + 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Products WHERE ProductKey LIKE '{tag}%'"), "2");
  // Goes through the OfferID in the job's row, which shows that the save also linked the offer to
  // this job.
  EXPECT_EQ(Scalar("SELECT OfferKey FROM Offers JOIN Jobs j USING (OfferID) WHERE j.JobID={job}"),
            tag + "offer");

  const COffer read = backEnd->GetOffer();
  EXPECT_TRUE(read.IsPresent());
  EXPECT_EQ(read.Description, u"Portraits");
  EXPECT_EQ(read.Currency, u"");  // no such currency in the table
  ASSERT_EQ(read.Packages.size(), 3u);
  EXPECT_EQ(read.Packages[0].Products.size(), 2u);
  // p2 has no lines to be found by, yet it must come back in its place, or p3 would move up to
  // index 1.
  EXPECT_TRUE(read.Packages[1].Products.empty());
  EXPECT_EQ(read.Packages[2].Products[0].Copies, 4);
  EXPECT_EQ(read.Packages[0].Products[1].ProductKey, Key("y"));
  EXPECT_EQ(read.Packages[0].Products[0].DigitalDPI, 300);

  // The same offer shorter: surplus lines go, an emptied package loses them all.
  backEnd->SetOffer(Offer(u"Portraits", {Package("p1", u"A", {Line("y", 7)}), Package("p3", u"C", {})}), u"",
                    u"", u"");
  EXPECT_EQ(Lines("p1"), "0:7");
  EXPECT_EQ(Lines("p3"), "NULL");
  EXPECT_EQ(backEnd->GetOffer().Packages.size(), 3u);  // p2 stays with the offer
}

// The row exists before the save, with a code, a target and no description. Saving fills in the
// description and user type but leaves LAB and 7 alone, whatever the product passed in says.
TEST_F(OffersSqlTest, ExistingProductKeepsItsCodeAndTargetAndSavingRepeatsKeys) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  Exec("INSERT INTO Products (ProductKey,Code,Description,Target) VALUES ('{tag}x','LAB',NULL,7)");
  CProduct product;
  product.ProductKey = Key("x");
  product.Description = u"Print";
  product.Target = 9;
  // The largest unsigned 16-bit value; reading it back whole shows that the column neither clips
  // it nor turns it negative.
  product.UserType = 65535;
  product.Code = u"ignored";
  CProducts list;
  list.Append(product);
  list.Append(product);
  const int64_t before = Executions();
  backEnd->SaveProducts(list);
  // One statement per list entry, although both entries have the same key. SetOffer differs here:
  // it writes a repeated product once.
  EXPECT_EQ(Executions() - before, 2);
  const CProduct read = backEnd->GetProductDescription(Key("x"));
  EXPECT_EQ(read.Code, u"LAB");
  EXPECT_EQ(read.Target, 7);
  EXPECT_EQ(read.Description, u"Print");
  EXPECT_EQ(read.UserType, 65535);
  // Keys are compared with their case, and an unknown or empty key gives a default product instead
  // of an exception.
  EXPECT_EQ(backEnd->GetProductDescription(Key("X")), CProduct());
  EXPECT_EQ(backEnd->GetProductDescription(u""), CProduct());
}

TEST_F(OffersSqlTest, AnswersFollowANewOfferAndUnknownKeysAnswerEmpty) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // These questions are asked before the offer exists on purpose: an empty answer that stayed
  // cached past SetOffer would show up in the checks after it.
  EXPECT_EQ(backEnd->GetOfferDescription(Key("offer")), u"");
  EXPECT_EQ(backEnd->GetPackageTitle(Key("p1")), u"");
  EXPECT_EQ(backEnd->GetPackageSequence(Key("p1")), 0);
  backEnd->SetOffer(Offer(u"Portraits", {Package("p1", u"A", {Line("x", 1)})}), u"", u"", u"");
  EXPECT_EQ(backEnd->GetOfferDescription(Key("offer")), u"Portraits");
  EXPECT_EQ(backEnd->GetPackageTitle(Key("p1")), u"A: Name");
  EXPECT_EQ(backEnd->GetPackageCode(Key("p1")), u"A");
  EXPECT_EQ(backEnd->GetPackageName(Key("p1")), u"Name");
  EXPECT_EQ(backEnd->GetPackageCode(Key("P1")), u"");
  // The job's offer row gone: its id names nothing and the offer is empty.
  Exec("DELETE FROM Offers WHERE OfferKey='{tag}offer'");
  // The row was deleted by a raw statement that the back end had no part in, so its held state is
  // dropped before the offer is asked for again.
  backEnd->ResetJobState();
  EXPECT_FALSE(backEnd->GetOffer().IsPresent());
}

// An offer row is identified by its key and not by its code. If the code decided, the second save
// would overwrite the first offer and p1 would turn up among the packages read back.
TEST_F(OffersSqlTest, OffersSharingACodeKeepTheirOwnRows) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  COffer first = Offer(u"First", {Package("p1", u"A", {})});
  backEnd->SetOffer(first, u"", u"", u"");
  COffer second = Offer(u"Second", {Package("p2", u"B", {})});
  second.OfferKey = Key("other");
  backEnd->SetOffer(second, u"", u"", u"");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Offers WHERE Code='{tag}'"), "2");
  const COffer read = backEnd->GetOffer();
  EXPECT_EQ(read.OfferKey, Key("other"));
  ASSERT_EQ(read.Packages.size(), 1u);
  EXPECT_EQ(read.Packages[0].PackageKey, Key("p2"));
}

// The overlong code sits on the second package, so product x, the offer and p1 come ahead of the
// statement that fails. None of them may remain, and the job must still have no offer.
TEST_F(OffersSqlTest, AFailingStatementRollsTheWholeOfferBack) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::u16string tooLong(100, u'c');
  EXPECT_ANY_THROW(backEnd->SetOffer(
      Offer(u"Portraits", {Package("p1", u"A", {Line("x", 1)}), Package("p2", tooLong.c_str(), {})}), u"",
      u"", u""));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Products WHERE ProductKey LIKE '{tag}%'"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Offers WHERE OfferKey LIKE '{tag}%'"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Packages WHERE PackageKey LIKE '{tag}%'"), "0");
  EXPECT_FALSE(backEnd->GetOffer().IsPresent());
}

// Two items refer to the same product and a third has no component at all. The answer has an entry
// for each of the three, so the product is listed twice and not merged.
TEST_F(OffersSqlTest, OrderedProductsListOneProductPerComponent) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  Exec("INSERT INTO Products (ProductKey,Description) VALUES ('{tag}x','Print')");
  const std::string product = LastId();
  Exec("INSERT INTO Orders (JobID,OrderKey) VALUES ({job},'{tag}o1')");
  const std::string order = LastId();
  for (int item = 0; item < 2; ++item) {
    Exec("INSERT INTO OrderItems (OrderID,OrderItemKey,Copies) VALUES (" + order + ",'{tag}i" +
         std::to_string(item) + "',1)");
    // LastId() is read while the text is put together, before this insert runs, so it still names
    // the order item above.
    Exec("INSERT INTO OrderComponents (OrderItemID,ProductID) VALUES (" + LastId() + "," + product + ")");
  }
  // An item without components still yields an entry, one whose description is not the product's.
  Exec("INSERT INTO OrderItems (OrderID,OrderItemKey,Copies) VALUES (" + order + ",'{tag}bare',1)");
  const CProducts products = backEnd->GetOrderedProducts();
  ASSERT_EQ(products.Count(), 3);
  int prints = 0;
  for (const CProduct& p : products) prints += p.Description == u"Print";
  EXPECT_EQ(prints, 2);
}

// The price is the stored unit price times the copies asked for, taken from the row that matches
// the job's price list.
TEST_F(OffersSqlTest, PackagePriceComesFromTheJobsPriceList) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  backEnd->SetOffer(Offer(u"P", {Package("p1", u"A", {}), Package("p2", u"B", {})}), u"", u"", u"");
  // A NULL price list marks the price for jobs that have no list, as this one does at first.
  Exec(
      "INSERT INTO PackagePrices (PackageID,PriceListID,Price) SELECT PackageID,NULL,12.5 FROM Packages "
      "WHERE "
      "PackageKey='{tag}p1'");
  // 12.5 times 3 is 37.5, which COleCurrency holds as 37 units and 5000 ten-thousandths. A package
  // without a price and an unknown package both give zero.
  EXPECT_EQ(backEnd->GetPackagePrice(Key("p1"), 3), COleCurrency(37, 5000));
  EXPECT_EQ(backEnd->GetPackagePrice(Key("p2"), 3), COleCurrency());
  EXPECT_EQ(backEnd->GetPackagePrice(Key("none"), 1), COleCurrency());
  Exec("INSERT INTO PriceLists (Code) VALUES ('{tag}')");
  const std::string list = LastId();
  // No reset follows, yet the next price must already obey the new list. The row without a list no
  // longer counts, so the answer is zero until the list gets a price of its own: 2 times 2 copies
  // is 4.
  Exec("UPDATE Jobs SET PriceListID=" + list + " WHERE JobID={job}");
  EXPECT_EQ(backEnd->GetPackagePrice(Key("p1"), 3), COleCurrency());
  Exec("INSERT INTO PackagePrices (PackageID,PriceListID,Price) SELECT PackageID," + list +
       ",2 FROM Packages WHERE PackageKey='{tag}p1'");
  EXPECT_EQ(backEnd->GetPackagePrice(Key("p1"), 2), COleCurrency(4, 0));
  EXPECT_EQ(Scalar("SELECT JobOfferID({job})=OfferID FROM Jobs WHERE JobID={job}"), "1");
  EXPECT_EQ(Scalar("SELECT JobPriceListID({job})"), list);
}

// Calls the functions stored in the database directly, without going through the back end.
TEST_F(OffersSqlTest, StoredHelperFunctions) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // Types 1, 2 and 3 pick the portrait, composite and group text. A missing group, an unknown type
  // and a group without its end tag give an empty string and not NULL, which Scalar would return
  // as "NULL".
  const struct {
    const char* options;
    int type;
    const char* content;
  } options[] = {
      {"<portrait>a=1</portrait><composite>b=2</composite><group>c=3</group>", 1, "a=1"},
      {"<portrait>a=1</portrait><composite>b=2</composite><group>c=3</group>", 2, "b=2"},
      {"<portrait>a=1</portrait><composite>b=2</composite><group>c=3</group>", 3, "c=3"},
      {"<portrait>a=1</portrait>", 3, ""},
      {"<portrait>a=1</portrait>", 5, ""},
      {"<group>open", 3, ""},
  };
  for (const auto& c : options)
    EXPECT_EQ(Scalar(std::string("SELECT ExtractProductOption('") + c.options + "'," +
                     std::to_string(c.type) + ")"),
              c.content)
        << c.options;
  Exec("INSERT INTO Subjects (JobID,SubjectKey) VALUES ({job},'{tag}s')");
  const std::string subject = LastId();
  // Without a label the subject's key stands in for it; once a label row exists, the label wins.
  EXPECT_EQ(Scalar("SELECT SubjectIdentity(" + subject + ")"), tag + "s");
  Exec("INSERT INTO SubjectLabels (SubjectID,Label) VALUES (" + subject + ",'Ann Lee')");
  EXPECT_EQ(Scalar("SELECT SubjectIdentity(" + subject + ")"), "Ann Lee");
}

}  // namespace
