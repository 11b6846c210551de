// The offer and the products travel with a job between the job database and a job file.
#include <gtest/gtest.h>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/jobtransfer.h"
#include "offersfixture.h"

namespace {

// Sends one offer with one package and one product from a database job to a job file and from
// there into a second database job, checking the content at each stop. The database rows are
// changed between export and import, so that the final answers can be told apart from what the
// database already held. The fixture adds a temporary folder for the file to the usual tagged job.
class OfferTransferTest : public ::testing::Test, protected OffersSqlJob {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found) {
    tag = CStringToUtf8(MakeRandomCode());
    return SqlSubjectsJob::Open(found, "Transfer");
  }
  void TearDown() override { Close(); }
  velmora::test::TempDir dir;
};

TEST_F(OfferTransferTest, ExportAndImportCarryOfferAndProducts) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  COffer offer;
  offer.Valid = true;
  offer.OfferKey = CStringFromUtf8(tag + "offer");
  offer.Description = u"Portraits";
  COfferPackage package;
  package.PackageKey = CStringFromUtf8(tag + "p1");
  package.Code = u"A";
  package.Name = u"Sheet";
  COfferPackageProduct line;
  line.ProductKey = CStringFromUtf8(tag + "x");
  line.Description = u"Print";
  line.Copies = 2;
  package.Products.push_back(line);
  offer.AddPackage(package);
  backEnd->SetOffer(offer, u"", u"", u"");
  // The exported product list is made from what was ordered, so the product needs an order, an
  // item and a component before it can travel. Each LastId() names the row inserted just before
  // it.
  Exec("INSERT INTO Orders (JobID,OrderKey) VALUES ({job},'{tag}o')");
  Exec("INSERT INTO OrderItems (OrderID,OrderItemKey,Copies) VALUES (" + LastId() + ",'{tag}i',1)");
  Exec("INSERT INTO OrderComponents (OrderItemID,ProductID) SELECT " + LastId() +
       ",ProductID FROM Products WHERE ProductKey='{tag}x'");

  const CString file = CString((dir.path() / "export.voj").u16string().c_str());
  CJobTransfer::ExportToJobFile(*backEnd, file, CJobFileExportOptions());
  {
    // Opened on its own, without an owning document, and closed before the import reads the same
    // file.
    CTheDocumentVOJ exported(nullptr);
    ASSERT_TRUE(exported.OpenDocument(file, 0));
    EXPECT_EQ(exported.GetOffer().Packages, backEnd->GetOffer().Packages);
    EXPECT_EQ(exported.GetOfferDescription(u""), u"Portraits");
    ASSERT_EQ(exported.GetOrderedProducts().Count(), 1);
    EXPECT_EQ(exported.GetProductDescription(line.ProductKey).Description, u"Print");
    exported.CloseDocument();
  }

  // The product is gone from the database; the import brings it back with the offer.
  Exec(
      "DELETE FROM OrderComponents WHERE ProductID=(SELECT ProductID FROM Products WHERE "
      "ProductKey='{tag}x')");
  // The product row itself stays, with another description, so finding "Print" at the end shows
  // that the import wrote the file's value over it.
  Exec("UPDATE Products SET Description='changed' WHERE ProductKey='{tag}x'");
  CTheDocument target(DOCUMENT_TYPE_NONE);
  // A new back end on a connection of its own, so nothing the exporting one holds in memory can
  // answer for it.
  auto imported = std::make_shared<CTheDocumentSQL>(Connect(), &target);
  target.SetImpl(imported);
  ASSERT_TRUE(CJobTransfer::ImportJobFile(*imported, file, true));
  // The import makes a new job instead of writing into the exported one.
  EXPECT_NE(imported->GetJobID(), backEnd->GetJobID());
  const COffer read = imported->GetOffer();
  EXPECT_TRUE(read.IsPresent());
  EXPECT_EQ(read.OfferKey, offer.OfferKey);
  ASSERT_EQ(read.Packages.size(), 1u);
  EXPECT_EQ(read.Packages[0].Products.size(), 1u);
  EXPECT_EQ(imported->GetProductDescription(line.ProductKey).Description, u"Print");
  // This second job exists beside the fixture's own, so the test deletes it itself.
  imported->DeleteJob();
}

}  // namespace
