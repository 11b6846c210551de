// The price list and the payments of a database job.
#include <gtest/gtest.h>

#include "../offers/offersfixture.h"
#include "../subjectsvoj/subjectsvojfixture.h"
#include "core/myexception.h"
#include "document/documentruntime.h"

namespace {

// These cases check how a database job builds its price list from package rows, and how it keeps
// paid states and comments in PreOrders. They act through backEnd and also read or write the
// tables directly, so the stored row is checked along with the returned value. The job's default
// set by SetPrePaid stands behind every payment read: a row with HasPaid NULL, or no row, follows
// it. The fixture listens to the document's events from Open until TearDown.
COleCurrency Units(LONGLONG units) {
  CY cy;
  // CY counts ten-thousandths of a unit, so 10 units are stored as 100000.
  cy.int64 = units * 10000;
  return COleCurrency(cy);
}

class PaymentsSqlTest : public ::testing::Test, protected OffersSqlJob {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found) {
    tag = CStringToUtf8(MakeRandomCode());
    if (!SqlSubjectsJob::Open(found, "Payments")) return false;
    // The sink is added once Open has succeeded, when there is a document to listen to.
    document->AddSink(&log);
    return true;
  }
  void TearDown() override {
    // The document can be null here if the test ended before Open made one. The log is a member of
    // this class and is destroyed before the base's members, so the document must let go of its
    // pointer first.
    if (document) document->RemoveSink(&log);
    Close();
  }
  // Works for tables whose other columns may be left out and which number their own rows. The new
  // id is returned as text, ready to be joined into further statements.
  std::string AddRow(const std::string& table) {
    Exec("INSERT INTO " + table + " (JobID) VALUES ({job})");
    return LastId();
  }
  static CTypedObjectID Object(int32_t kind, const std::string& id) {
    return CTypedObjectID(kind, CObjectID(CStringFromUtf8(id)));
  }
  // oldType is put into the statement as it stands, so it is the word NULL or a number. A null
  // price writes no PackagePrices row at all.
  void AddPackage(const std::string& offer, const std::string& code, const char* oldType, const char* price) {
    // The sequence is part of PackageKey, so a repeated code still gets a key of its own: the two
    // A rows end in A0 and A5.
    Exec("INSERT INTO Packages (OfferID,PackageKey,Code,Name,OldType,Sequence) VALUES (" + offer + ",'{tag}" +
         code + std::to_string(sequence) + "','" + code + "','" + code + " name'," + oldType + "," +
         std::to_string(sequence) + ")");
    ++sequence;
    // LastId must still mean the package just inserted, so no other insert may come between the
    // two statements.
    if (price) Exec("INSERT INTO PackagePrices (PackageID,Price) VALUES (" + LastId() + "," + price + ")");
  }

  int sequence = 0;
  subjectsvoj::EventNames log;
};

TEST_F(PaymentsSqlTest, PriceListKindsAndARepeatedPackageLoadAgainAfterAFailure) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  Exec("INSERT INTO Offers (Code,OfferKey,Description) VALUES ('{tag}','{tag}','Spring offer')");
  const std::string offer = LastId();
  Exec("UPDATE Jobs SET OfferID=" + offer + " WHERE JobID={job}");
  AddPackage(offer, "A", "NULL", "10");
  AddPackage(offer, "a", "NULL", "99");  // the same code: the first row stands
  AddPackage(offer, "PP", "1", "4");
  AddPackage(offer, "CG", "2", nullptr);  // no price: a valid zero
  AddPackage(offer, "TG", "3", "2");
  // A repeated code with OldType NULL is passed over, but with OldType 0 it makes the whole load
  // fail.
  AddPackage(offer, "A", "0", "5");

  // The second attempt must fail like the first: a list left half filled by the failure must not
  // be handed out as loaded.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      backEnd->GetPackageList();
      ADD_FAILURE() << "a repeated code of a package row loads";
    } catch (const CMyException& e) {
      EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
    }
  }
  // The price goes first, because its package is found through the Packages row that the next
  // statement deletes.
  Exec("DELETE FROM PackagePrices WHERE PackageID=(SELECT PackageID FROM Packages WHERE OfferID=" + offer +
       " AND OldType=0)");
  Exec("DELETE FROM Packages WHERE OfferID=" + offer + " AND OldType=0");
  const CPackages& packages = backEnd->GetPackageList();
  EXPECT_EQ(packages.m_offerDescription, u"Spring offer");
  // Five rows are left. The second a is dropped, and PP, CG and TG are read through price getters
  // of their own, which leaves A as the one package.
  ASSERT_EQ(packages.Packages().size(), 1u);
  EXPECT_EQ(packages.GetPackagePrice(u"A"), Units(10));
  EXPECT_EQ(packages.GetPackageDescription(u"A"), CString(u"A name"));
  EXPECT_EQ(packages.GetPackPrice(u"PP"), Units(4));
  EXPECT_EQ(packages.GetCompositeGroupPrice(), Units(0));
  // The status tells a real zero from a currency without a value.
  EXPECT_EQ(packages.GetCompositeGroupPrice().GetStatus(), COleCurrency::valid);
  EXPECT_EQ(packages.GetTraditionalGroupPrice(), Units(2));
}

TEST_F(PaymentsSqlTest, PaidStatesAndCommentsKeepOneRowPerObjectAndSet) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // With unpaid as the default, a true read below must come from the object's own row.
  backEnd->SetPrePaid(false);
  EXPECT_EQ(Scalar("SELECT IsPrePaid FROM Jobs WHERE JobID={job}"), "0");
  const std::string subject = AddRow("Subjects"), other = AddRow("Subjects"), folder = AddRow("Folders");
  const CTypedObjectID s = Object(OBJECT_KIND_SUBJECT, subject);
  const std::string rows = "SELECT COUNT(*) FROM PreOrders WHERE SubjectID=" + subject;
  const std::string paid = "SELECT HasPaid FROM PreOrders WHERE SubjectID=" + subject;

  EXPECT_FALSE(backEnd->GetObjectPayment(s, CString())) << "no row reads as the default";
  // Empties the log of earlier events, so the next Take shows what the payment change alone sent.
  log.Take();
  backEnd->SetObjectPayment(s, true, CString());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"ObjectPaymentChangeEvent"}));
  EXPECT_EQ(Scalar(paid), "1");
  backEnd->SetObjectPayment(s, true, CString());
  EXPECT_EQ(Scalar(rows), "1") << "the same state twice keeps one row";
  EXPECT_TRUE(backEnd->GetObjectPayment(s, CString()));
  backEnd->SetObjectPayment(s, false, CString());
  // A state equal to the job's default is stored as NULL and not as 0, and the row stays. That is
  // why this object follows when the default changes later.
  EXPECT_EQ(Scalar(paid), "NULL");
  EXPECT_EQ(Scalar(rows), "1");
  EXPECT_FALSE(backEnd->GetObjectPayment(s, CString()));

  const CString note(u"paid in cash");
  backEnd->SetObjectComment(s, &note, CString());
  backEnd->SetObjectComment(s, &note, CString());
  EXPECT_EQ(Scalar(rows), "1");
  EXPECT_EQ(backEnd->GetObjectComment(s, CString()), note);
  const CString empty;
  // An empty comment clears the stored one to NULL.
  backEnd->SetObjectComment(s, &empty, CString());
  EXPECT_EQ(Scalar("SELECT Comment FROM PreOrders WHERE SubjectID=" + subject), "NULL");
  backEnd->SetObjectComment(Object(OBJECT_KIND_SUBJECT, other), nullptr, CString());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PreOrders WHERE SubjectID=" + other), "0") << "no comment, no row";

  // The row without a state follows a new default, also once it was read.
  backEnd->SetPrePaid(true);
  EXPECT_TRUE(backEnd->GetObjectPayment(s, CString()));

  Exec("INSERT INTO PreOrderSets (JobID,Name) VALUES ({job},'Set')");
  const CString set = CStringFromUtf8(LastId());
  const CTypedObjectID f = Object(OBJECT_KIND_FOLDER, folder);
  // The default is now paid, so unpaid differs from it and is stored as 0. It holds for this set
  // alone: without a set the folder still reads as paid.
  backEnd->SetObjectPayment(f, false, set);
  EXPECT_FALSE(backEnd->GetObjectPayment(f, set));
  EXPECT_TRUE(backEnd->GetObjectPayment(f, CString()));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PreOrders WHERE FolderID=" + folder + " AND HasPaid=0"), "1");
}

// A subject and a family of the same id are two objects: neither's state or comment is read as
// the other's.
TEST_F(PaymentsSqlTest, ASubjectAndAFamilyOfOneIdKeepTheirOwnStates) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  backEnd->SetPrePaid(false);
  // Free in both tables, and well above the ids the tests running beside this one take from the
  // tables' counters between this look-up and the inserts.
  const std::string id = Scalar(
      "SELECT CAST(1000000+FLOOR(RAND()*1000000) AS UNSIGNED)+GREATEST((SELECT IFNULL(MAX(SubjectID),0) FROM Subjects),"
      "(SELECT IFNULL(MAX(FamilyID),0) FROM Families))");
  // The id lies 1000000 to 1999999 above the higher of the two maxima. With 500 and 700 as the
  // highest ids, it falls between 1000700 and 2000699.
  Exec("INSERT INTO Subjects (SubjectID,JobID) VALUES (" + id + ",{job})");
  Exec("INSERT INTO Families (FamilyID,JobID) VALUES (" + id + ",{job})");
  Exec("INSERT INTO PreOrders (SubjectID,HasPaid,Comment) VALUES (" + id + ",1,'subject note')");
  // HasPaid is NULL here, so the family reads as the default, unpaid, while the subject's row says
  // paid.
  Exec("INSERT INTO PreOrders (FamilyID,HasPaid,Comment) VALUES (" + id + ",NULL,'family note')");
  const CTypedObjectID subject = Object(OBJECT_KIND_SUBJECT, id), family = Object(OBJECT_KIND_FAMILY, id);
  EXPECT_TRUE(backEnd->GetObjectPayment(subject, CString()));
  EXPECT_FALSE(backEnd->GetObjectPayment(family, CString()));
  EXPECT_EQ(backEnd->GetObjectComment(subject, CString()), CString(u"subject note"));
  EXPECT_EQ(backEnd->GetObjectComment(family, CString()), CString(u"family note"));
  // Set through the document, each keeps its own.
  backEnd->SetObjectPayment(family, true, CString());
  // The two states are now the reverse of those inserted, so a write that reached the other
  // object's row would show in the reads below.
  backEnd->SetObjectPayment(subject, false, CString());
  EXPECT_FALSE(backEnd->GetObjectPayment(subject, CString()));
  EXPECT_TRUE(backEnd->GetObjectPayment(family, CString()));
}

}  // namespace
