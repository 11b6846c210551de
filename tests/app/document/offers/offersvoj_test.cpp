// The job file's offer and products: answers from memory, the save prompt, the package cache
// following the offer, and the two streams surviving a save; the options summary and the
// package look-up by code that both back ends share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "document/documentvoj.h"
#include "document/offers/ordercachetypes.h"
#include "document/thedocument.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

// Exercises a job kept in a file, where the offer and the product list are held in memory and
// answers come from there until SaveDocument writes them out. The fixture makes a new job file in
// a temporary folder for each of its tests, and VojPackage and VojOffer build the input. The last
// two tests need no job: they check the options summary and the package search by code on plain
// values.
COfferPackage VojPackage(const char16_t* key, const char16_t* code, const char16_t* name,
                         std::initializer_list<const char16_t*> products = {}) {
  COfferPackage package;
  package.PackageKey = key;
  package.Code = code;
  package.Name = name;
  for (const char16_t* product : products) {
    COfferPackageProduct line;
    line.ProductKey = product;
    line.Copies = 2;
    package.Products.push_back(line);
  }
  return package;
}

// The offer key is fixed, so a second offer built here differs from the first only in its content.
// Package answers that were renewed only on a new key would go stale.
COffer VojOffer(const char16_t* description, std::initializer_list<COfferPackage> packages) {
  COffer offer;
  offer.Valid = true;
  offer.OfferKey = u"OFFER";
  offer.Code = u"O1";
  offer.Description = description;
  offer.Currency = u"EUR";
  for (const COfferPackage& package : packages) offer.AddPackage(package);
  return offer;
}

class OffersVojTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile key is switched before the setting is written, so the value lands under the
    // tests' own key, and both steps come before the document is made.
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    file = dir.path() / "job.voj";
    document = std::make_unique<CTheDocument>(0);
    job = std::make_unique<CTheDocumentVOJ>(document.get());
    ASSERT_TRUE(job->NewDocument(CString(file.u16string().c_str()).GetString(), 0, {}, true));
  }
  // A modified job asks about saving when it closes, so the flag is cleared first. The checks
  // cover a SetUp that stopped early and tests that closed the job themselves.
  void TearDown() override {
    if (job && job->IsOpen()) {
      job->SetModified(false);
      job->CloseDocument();
    }
  }

  // Members are destroyed from the last to the first: the job goes before the document it points
  // to, and the folder is removed after both.
  velmora::test::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<CTheDocument> document;
  std::unique_ptr<CTheDocumentVOJ> job;
};

TEST_F(OffersVojTest, AnswersComeFromTheHeldOfferWhateverKeyIsAsked) {
  EXPECT_FALSE(job->GetOffer().IsPresent());
  // Without a matching package the title is made from the key that was asked for.
  EXPECT_EQ(job->GetPackageTitle(u"K"), u"Package #K");
  // Clears the flag so that the check after SetOffer shows that SetOffer set it.
  job->SetModified(false);
  job->SetOffer(VojOffer(u"Portraits", {VojPackage(u"P1", u"A", u"Portraits"), VojPackage(u"P2", u"", u""),
                                        VojPackage(u"P3", u"C", u"Class")}),
                u"season", u"workspace", u"account");
  // The offer changed: closing must ask, and the package answers follow at once.
  EXPECT_TRUE(job->IsModified());
  // A job file holds a single offer, so the key passed in plays no part, not even an empty one.
  EXPECT_EQ(job->GetOfferDescription(u"another offer"), u"Portraits");
  EXPECT_EQ(job->GetOfferDescription(u""), u"Portraits");
  EXPECT_EQ(job->GetPackageTitle(u"P1"), u"A: Portraits");
  // P2 is known but has neither code nor name, which leaves only the separator. That differs from
  // the "Package #" text of an unknown key.
  EXPECT_EQ(job->GetPackageTitle(u"P2"), u": ");
  EXPECT_EQ(job->GetPackageSequence(u"P1"), 0);
  EXPECT_EQ(job->GetPackageSequence(u"P3"), 2);
  EXPECT_EQ(job->GetPackageCode(u"P3"), u"C");
  EXPECT_EQ(job->GetPackageName(u"P3"), u"Class");
  EXPECT_EQ(job->GetPackageTitle(u"p1"), u"Package #p1");
  // An unknown package answers 0, the same as the first package, so the sequence alone cannot tell
  // whether a key exists.
  EXPECT_EQ(job->GetPackageSequence(u"p1"), 0);
  EXPECT_EQ(job->GetPackageCode(u"p1"), u"");
  EXPECT_EQ(job->GetPackagePrice(u"P1", 3), COleCurrency());

  // Same offer key, other packages: P9 must be found at once and P1 must fall back to the text for
  // unknown keys.
  job->SetOffer(VojOffer(u"Groups", {VojPackage(u"P9", u"G", u"Group")}), u"", u"", u"");
  EXPECT_EQ(job->GetPackageTitle(u"P9"), u"G: Group");
  EXPECT_EQ(job->GetPackageTitle(u"P1"), u"Package #P1");
}

// The list comes back as it was saved, with the repeated product still counted twice, and saving
// it marks the job modified. Look-ups respect case, so "key" does not find "Key".
TEST_F(OffersVojTest, ProductsAreTheSavedListComparedExactly) {
  CProduct product;
  product.ProductKey = u"Key";
  product.Description = u"Print";
  CProducts list;
  list.Append(product);
  list.Append(product);
  job->SetModified(false);
  job->SaveProducts(list);
  EXPECT_TRUE(job->IsModified());
  EXPECT_EQ(job->GetOrderedProducts().Count(), 2);
  EXPECT_EQ(job->GetProductDescription(u"Key").Description, u"Print");
  EXPECT_EQ(job->GetProductDescription(u"key"), CProduct());
}

TEST_F(OffersVojTest, OfferAndProductsSurviveSaveAndReopen) {
  const COffer offer = VojOffer(
      u"Portraits", {VojPackage(u"P1", u"A", u"Portraits", {u"X", u"Y"}), VojPackage(u"P2", u"B", u"Empty")});
  job->SetOffer(offer, u"", u"", u"");
  CProduct product;
  product.ProductKey = u"X";
  product.Type = 3;
  CProducts list;
  list.Append(product);
  job->SaveProducts(list);
  ASSERT_TRUE(job->SaveDocument());
  // The job is closed and opened again from disk, so the answers below depend on what was saved.
  job->CloseDocument();
  ASSERT_TRUE(job->OpenDocument(CString(file.u16string().c_str()), 0));
  const COffer read = job->GetOffer();
  EXPECT_TRUE(read.IsPresent());
  EXPECT_EQ(read.OfferKey, offer.OfferKey);
  EXPECT_EQ(read.Packages, offer.Packages);
  EXPECT_EQ(job->GetOrderedProducts().Items(), list.Items());
  EXPECT_EQ(job->GetPackageTitle(u"P2"), u"B: Empty");
  // Loading the offer and products must not count as a change, or a job that was merely opened
  // would ask to be saved.
  EXPECT_FALSE(job->IsModified());
  // Closed before another program opens the same file.
  job->CloseDocument();

  const auto out = dir.path() / "listing.txt";
  // A separate reader lists the entries of the compound file, one path per line, so the stream
  // names are not checked with the code that wrote them. It needs python3 at this path with the
  // olefile module; without them the command returns non-zero and the test stops here.
  const std::string command =
      "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
      "print('\\n'.join('/'.join(e) for e in sorted(o.listdir())))\" '" +
      file.string() + "' > '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The line break in the search text marks the end of the name, so a longer name that begins the
  // same way does not match.
  EXPECT_NE(listing.find("@Offer\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("@Products\n"), std::string::npos) << listing;
}

// The group names play no part; the contents are joined with "; " and text between groups is
// skipped. A nameless or unclosed group ends the reading but keeps what came before it, while an
// empty group still takes a place, as in "1; ; 3".
TEST(OptionsSummaryTest, ReadsGroupsUntilOneIsMalformed) {
  const struct {
    const char16_t* options;
    const char16_t* summary;
  } cases[] = {
      {u"", u""},
      {u"<portrait>size=5x7,finish=gloss</portrait><group>name=A&comma;B</group>",
       u"size=5x7,finish=gloss; name=A,B"},
      {u"<portrait>a=1</portrait><>x</><group>b=2</group>", u"a=1"},
      {u"<portrait>a=1</portrait><group>b=2", u"a=1"},
      {u"no groups at all", u""},
      {u"<a>1</a> between <b></b><c>3</c>", u"1; ; 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(OptionsSummary(c.options), c.summary) << CStringToUtf8(c.options);
}

// The result is a position counted from 0, or -1. "abc" fits the packages at 1 and 2, and the
// first wins. An empty code finds nothing, even though the package at 0 has one.
TEST(FindPackageByCodeTest, FindsTheFirstPackageOfACodeInAnyCase) {
  COffer offer = VojOffer(u"", {VojPackage(u"1", u"", u"no code"), VojPackage(u"2", u"Abc", u"first"),
                                VojPackage(u"3", u"ABC", u"second"), VojPackage(u"4", u"D", u"")});
  EXPECT_EQ(offer.FindPackageByCode(u"abc"), 1);
  EXPECT_EQ(offer.FindPackageByCode(u"d"), 3);
  EXPECT_EQ(offer.FindPackageByCode(u""), -1);
  EXPECT_EQ(offer.FindPackageByCode(u"E"), -1);
  // A package added later is found: the index is rebuilt.
  offer.AddPackage(VojPackage(u"5", u"E", u""));
  EXPECT_EQ(offer.FindPackageByCode(u"e"), 4);
}

}  // namespace
