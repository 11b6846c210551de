// Retouch requests in the job database: the filtered list, locking, completing and releasing, and
// objects' own pending requests with their cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "identifyfixture.h"

namespace {

// A listing can return requests that the test did not make, above all when it covers all jobs. The
// ids of its own requests are therefore collected in a set, which serves both to filter the lists
// and to clean up.
class RetouchesTest : public IdentifySqlTest {
 protected:
  std::string AddRetouch(const std::string& columns, const std::string& values) {
    Exec("INSERT INTO Retouches (" + columns + ") VALUES (" + values + ")");
    const std::string id = LastId();
    mine.insert(id);
    return id;
  }
  // The ids of this test's requests that the filter lists, in list order.
  std::string List(uint32_t filter) {
    std::string ids;
    // Keeps the order in which the back end returns the requests, so the expected strings also
    // check the sorting.
    for (const CRetouchRequest& request : backEnd->GetRetouches(filter))
      if (mine.count(CStringToUtf8(request.RetouchID)))
        ids += (ids.empty() ? "" : ",") + CStringToUtf8(request.RetouchID);
    return ids;
  }
  CRetouchRequest Find(const std::string& id) {
    // Looks across all jobs, so a request of the second job is found too.
    for (const CRetouchRequest& request : backEnd->GetRetouches(RETOUCH_FILTER_ALL_JOBS))
      if (CStringToUtf8(request.RetouchID) == id) return request;
    // Records a failure without ending the test, and the empty request returned afterwards makes
    // the caller's checks fail as well.
    ADD_FAILURE() << "request " << id << " not listed";
    return {};
  }
  std::string Column(const std::string& id, const std::string& column) {
    return Scalar("SELECT " + column + " FROM Retouches WHERE RetouchID=" + id);
  }
  void TearDown() override {
    // Without an open job there is no database to clean. These rows go before the base tear-down,
    // while the connection is still in use.
    if (opened) {
      for (const std::string& id : mine) Exec("DELETE FROM Retouches WHERE RetouchID=" + id);
      if (!otherJob.empty()) Exec("DELETE FROM Jobs WHERE JobID=" + otherJob);
    }
    IdentifySqlTest::TearDown();
  }

  std::set<std::string> mine;
  std::string otherJob;
};

TEST_F(RetouchesTest, ListedByFilterWithTheirObjectsAndJobs) {
  const std::string subject = AddSubject("s");
  Exec("INSERT INTO Families (JobID,Name) VALUES ({job},'F')");
  const std::string family = LastId();
  const std::string folder = AddFolder("G");
  const std::string image = CStringToUtf8(AddImage(u"retouch.jpg"));
  const std::string product = AddProduct("p", 5);
  const std::string order = AddOrder("o", 1);
  // A second job with a subject of its own gives one request that lies outside the open job.
  Exec("INSERT INTO Jobs (JobKey,Name) VALUES ('{tag}','Other {tag}')");
  otherJob = LastId();
  Exec("INSERT INTO Subjects (JobID,SubjectKey) VALUES (" + otherJob + ",'{tag}x')");
  const std::string stranger = LastId();

  // The requests are listed by rising date, and this one without a date comes first. The days 1 to
  // 6 January give the others their places.
  const std::string completed = AddRetouch("FamilyID,Status", family + ",-1");
  // Names both an image and a subject. The image is expected as the object further down, so it
  // takes precedence.
  const std::string imaged =
      AddRetouch("RetouchDate,ImageID,SubjectID", "'2024-01-01'," + image + "," + subject);
  const std::string own =
      AddRetouch("RetouchDate,SubjectID,ProductID", "'2024-01-02'," + subject + "," + product);
  // Has an order and a product but no object of its own, so it belongs to the job through its
  // order alone.
  const std::string ordered =
      AddRetouch("RetouchDate,OrderID,ProductID,Status", "'2024-01-03'," + order + "," + product + ",1");
  // Names no object and no order. Its id is not kept in a variable, but it is in the set, so it
  // would show up in the lists if a filter let it through.
  AddRetouch("RetouchDate", "'2024-01-04'");
  const std::string two = AddRetouch("RetouchDate,FolderID,Status", "'2024-01-05'," + folder + ",2");
  const std::string foreign = AddRetouch("RetouchDate,SubjectID", "'2024-01-06'," + stranger);

  // Filter 0 restricts nothing but the job: all statuses appear, while the request of the other
  // job is left out.
  EXPECT_EQ(List(0), completed + "," + imaged + "," + own + "," + ordered + "," + two);
  // Status flags combine to a wider list: free ones with status 0 together with the locked one
  // with status 1, but neither -1 nor 2.
  EXPECT_EQ(List(RETOUCH_FILTER_FREE | RETOUCH_FILTER_LOCKED), imaged + "," + own + "," + ordered);
  EXPECT_EQ(List(RETOUCH_FILTER_COMPLETED), completed);
  EXPECT_EQ(List(RETOUCH_FILTER_STATUS2), two);
  // This filter keeps requests that belong to an order, the next but one those that name a
  // product. The ordered request has both and appears in each.
  EXPECT_EQ(List(RETOUCH_FILTER_ORDERED), ordered);
  EXPECT_EQ(List(RETOUCH_FILTER_PRODUCT), own + "," + ordered);
  EXPECT_EQ(List(RETOUCH_FILTER_ALL_JOBS),
            completed + "," + imaged + "," + own + "," + ordered + "," + two + "," + foreign);

  const CRetouchRequest byImage = Find(imaged);
  EXPECT_EQ(byImage.Object, CTypedObjectID(OBJECT_KIND_IMAGE, CStringFromUtf8(image)));
  EXPECT_EQ(byImage.JobID, backEnd->GetJobID());
  EXPECT_EQ(byImage.RetouchDate.GetStatus(), COleDateTime::valid);
  // An OLE date counts days from 30 December 1899, which makes 1 January 2024 day 45292.
  EXPECT_DOUBLE_EQ(DATE(byImage.RetouchDate), 45292.0);
  const CRetouchRequest byOrder = Find(ordered);
  EXPECT_EQ(byOrder.Object, CTypedObjectID());
  EXPECT_EQ(byOrder.JobID, backEnd->GetJobID());
  EXPECT_EQ(byOrder.OrderKey, Key("o"));
  EXPECT_EQ(byOrder.ProductKey, Key("p"));
  EXPECT_EQ(byOrder.Status, RETOUCH_LOCKED);
  const CRetouchRequest undated = Find(completed);
  EXPECT_EQ(undated.Object, CTypedObjectID(OBJECT_KIND_FAMILY, CStringFromUtf8(family)));
  // A NULL date comes back as a valid date with the value 0, not as one with the null status, so
  // callers cannot detect it by its status.
  EXPECT_EQ(undated.RetouchDate.GetStatus(), COleDateTime::valid);
  EXPECT_EQ(DATE(undated.RetouchDate), 0.0);
  EXPECT_EQ(undated.LockedAt.GetStatus(), COleDateTime::valid);
  EXPECT_EQ(undated.Status, RETOUCH_COMPLETED);
  EXPECT_EQ(Find(foreign).JobID, std::stoi(otherJob));
}

TEST_F(RetouchesTest, LockCompleteAndRelease) {
  const std::string subject = AddSubject("s");
  // Marked as pending, so the completion below can show that it clears the mark.
  const std::string free = AddRetouch("SubjectID,IsPending", subject + ",1");
  const std::string other = AddRetouch("SubjectID", subject);

  const CString code = backEnd->LockRetouch(CStringFromUtf8(free), u"ann", false);
  EXPECT_EQ(code.GetLength(), 8);
  // The request is already held, so an unforced lock returns an empty code and, as the next check
  // shows, leaves ann's name and code in the row.
  EXPECT_EQ(backEnd->LockRetouch(CStringFromUtf8(free), u"bob", false), u"");
  EXPECT_EQ(Column(free, "CONCAT(Status,LockedBy,LockCode)"), "1ann" + CStringToUtf8(code));
  EXPECT_NE(Column(free, "LockedAt"), "NULL");
  // An empty id gives an empty code even with force.
  EXPECT_EQ(backEnd->LockRetouch(u"", u"ann", true), u"");

  // Neither a wrong code nor an empty one completes the request; it stays locked with status 1.
  EXPECT_FALSE(backEnd->CompleteRetouch(CStringFromUtf8(free), u"WRONG123", true));
  EXPECT_FALSE(backEnd->CompleteRetouch(CStringFromUtf8(free), u"", true));
  EXPECT_EQ(Column(free, "Status"), "1");
  EXPECT_TRUE(backEnd->CompleteRetouch(CStringFromUtf8(free), code, true));
  // Completion stores status -1, takes the name ann from the lock, as none is passed here, and
  // clears the pending mark. Joined, this reads "-1ann0".
  EXPECT_EQ(Column(free, "CONCAT(Status,CompletedBy,IsPending)"), "-1ann0");
  EXPECT_NE(Column(free, "CompletedAt"), "NULL");

  // Force takes a completed request again; the old code no longer holds it.
  const CString again = backEnd->LockRetouch(CStringFromUtf8(free), u"bob", true);
  EXPECT_EQ(again.GetLength(), 8);
  EXPECT_NE(again, code);
  EXPECT_EQ(Column(free, "CONCAT(Status,LockedBy)"), "1bob");
  EXPECT_FALSE(backEnd->CompleteRetouch(CStringFromUtf8(free), code, false));

  const CString held = backEnd->LockRetouch(CStringFromUtf8(other), u"cy", false);
  ASSERT_FALSE(held.IsEmpty());
  // With false as the last argument the right code releases the request instead: the status
  // returns to 0 and the lock's name and time become NULL again.
  EXPECT_TRUE(backEnd->CompleteRetouch(CStringFromUtf8(other), held, false));
  EXPECT_EQ(Column(other, "CONCAT_WS(',',Status,IFNULL(LockedBy,'-'),IFNULL(LockedAt,'-'))"), "0,-,-");
}

TEST_F(RetouchesTest, ObjectsOwnPendingRequests) {
  const CTypedObjectID subject(OBJECT_KIND_SUBJECT, CStringFromUtf8(AddSubject("s")));
  const std::string id = CStringToUtf8(subject.id);
  // This first question stores the answer "not pending" in the cache, which the next steps rely
  // on.
  EXPECT_FALSE(backEnd->IsRetouchPending(subject));
  // The answer is cached: a request made behind the back end's back is not seen.
  AddRetouch("SubjectID,IsPending", id + ",1");
  const std::string first = LastId();
  EXPECT_FALSE(backEnd->IsRetouchPending(subject));
  // Removed so that the back end has to create the object's own request instead of finding this
  // one.
  Exec("DELETE FROM Retouches WHERE RetouchID=" + first);

  log.log.clear();
  backEnd->SetRetouchPending(subject, true, false);
  EXPECT_TRUE(backEnd->IsRetouchPending(subject));
  // Three events follow in a fixed order: the retouch change with kind 2 for a subject, the change
  // of that subject and a general item change.
  EXPECT_EQ(log.log, "retouch 2 " + id + ";subject " + id + ";items;");
  // A request without an order is the object's own. The back end created it, so its id has to be
  // added to the set by hand for the clean-up.
  const std::string own =
      Scalar("SELECT RetouchID FROM Retouches WHERE SubjectID=" + id + " AND OrderID IS NULL");
  mine.insert(own);
  EXPECT_EQ(Column(own, "CONCAT(IsPending,Status)"), "10");

  // Stored as free even over a lock.
  ASSERT_FALSE(backEnd->LockRetouch(CStringFromUtf8(own), u"ann", false).IsEmpty());
  backEnd->SetRetouchPending(subject, false, false);
  // Turning the mark off updates the same row and keeps it, so there is still one request, now
  // neither pending nor locked.
  EXPECT_EQ(Count("Retouches WHERE SubjectID=" + id), 1);
  EXPECT_EQ(Column(own, "CONCAT(IsPending,Status)"), "00");
  EXPECT_FALSE(backEnd->IsRetouchPending(subject));
  backEnd->SetRetouchPending(subject, true, true);
  // The last argument stores the request as completed while it is still pending: "1-1" is the mark
  // 1 followed by status -1.
  EXPECT_EQ(Column(own, "CONCAT(IsPending,Status)"), "1-1");

  Exec("INSERT INTO Families (JobID,Name) VALUES ({job},'F')");
  const CTypedObjectID family(OBJECT_KIND_FAMILY, CStringFromUtf8(LastId()));
  log.log.clear();
  backEnd->SetRetouchPending(family, true, false);
  mine.insert(Scalar("SELECT RetouchID FROM Retouches WHERE FamilyID=" + CStringToUtf8(family.id)));
  // The same sequence as for a subject, but with kind 4 and a family event in the middle.
  EXPECT_EQ(log.log,
            "retouch 4 " + CStringToUtf8(family.id) + ";family " + CStringToUtf8(family.id) + ";items;");
  EXPECT_TRUE(backEnd->IsRetouchPending(family));
}

}  // namespace
