// Sending a batch with its pictures now, one picture, or through the background sender.
#include "commfixture.h"
#include "vexacomm/vexacommbackgroundsender.h"

namespace commtest {
namespace {

namespace fs = std::filesystem;

// Every test here starts with a running client and a server that confirms each request.
class Sending : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    MakeClient();
  }
};

// Pictures go out before their batch, so the server sees PD and then BD. The file b.jpg does not
// exist: it causes no request and does not stop the batch.
TEST_F(Sending, MissingPictureIsPassedOverAndDeletingTheBatchDeletesLocalCopies) {
  WritePicture("a.jpg", "AAA");
  _HVEXA* batch = StoredBatch("321", {"VRK://a.jpg", "b.jpg"});
  // Taken before sending, because the handle is no longer valid afterwards.
  const std::string raw = RawForm(batch);
  ASSERT_EQ(client->SendBatch(*driver, batch, true, true, false), 0);
  const auto sent = callback.Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].key, "PD");
  EXPECT_EQ(sent[0].Keys(), (std::vector<std::string>{"mi", "et", "id", "fd"}));
  EXPECT_EQ(sent[0].Field("id"), "a.jpg");
  EXPECT_EQ(sent[0].Field("fd"), "AAA");
  EXPECT_EQ(sent[1].key, "BD");
  // The number is padded to six digits on the wire, while the local file keeps the short name
  // 321.b00.
  EXPECT_EQ(sent[1].Field("bn"), "000321");
  EXPECT_EQ(sent[1].Field("fd"), raw);
  EXPECT_FALSE(driver->IsHandleValid(batch));
  EXPECT_FALSE(Exists("Data", "321.b00"));
  EXPECT_FALSE(Exists("Pict", "a.jpg"));
  // The local picture is moved to the Delete folder, not erased.
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Delete") / "a.jpg"), "AAA");
}

TEST_F(Sending, RefusedOrUnreadableBatchIsKept) {
  _HVEXA* refused = StoredBatch("5");
  callback.SetAnswer([](const Request&, VexaCommMsg& reply) { reply.SetKey(MSGKEY_NC); });
  EXPECT_EQ(client->SendBatch(*driver, refused, false, true, true), VEXACOMM_E_NOTCONFIRMED);
  EXPECT_TRUE(driver->IsHandleValid(refused));
  EXPECT_TRUE(Exists("Data", "5.b00"));

  // Back to plain confirmation, so the next failure must come from the client itself, which finds
  // no batch number and sends nothing.
  callback.SetAnswer(nullptr);
  callback.Clear();
  _HVEXA* nameless = StoredBatch("6");
  ASSERT_EQ(0, driver->DelAtty(nameless, vexatest::kBatchNumber));
  EXPECT_NE(client->SendBatch(*driver, nameless, false, true, true), 0);
  EXPECT_TRUE(driver->IsHandleValid(nameless));
  EXPECT_TRUE(callback.Requests().empty());
}

// A file reference makes SendImage copy the picture of that name from Pict to the given path; the
// server receives no request for it.
TEST_F(Sending, ReferenceForms) {
  WritePicture("f.jpg", "FFF");
  const fs::path share = folders.Dir("Send") / "f.jpg";
  const std::string fileRef = "file://" + share.string();
  EXPECT_EQ(client->SendImage(*driver, fileRef.c_str(), false), 0);
  EXPECT_EQ(velmora::test::ReadFileBytes(share), "FFF");

  WritePicture("x.jpg", "XXX");
  // The third reference leads back to the real x.jpg and is still refused: the form decides, not
  // whether the file exists. The picture must stay in Pict afterwards.
  for (const char* ref : {"xx://x.jpg", "VRK://..\\x.jpg", "..\\Pict\\x.jpg", "FILE://../x.jpg"})
    EXPECT_EQ(client->SendImage(*driver, ref, true), VEXACOMM_E_BADIMAGEREF) << ref;
  EXPECT_TRUE(callback.Requests().empty());
  EXPECT_TRUE(Exists("Pict", "x.jpg"));
  EXPECT_TRUE(fs::is_empty(folders.Dir("Delete")));

  // Unlike a missing picture, an unsupported reference makes the whole batch fail, and the batch
  // is kept.
  _HVEXA* batch = StoredBatch("8", {"xx://x.jpg"});
  EXPECT_EQ(client->SendBatch(*driver, batch, true, true, true), VEXACOMM_E_BADIMAGEREF);
  EXPECT_TRUE(driver->IsHandleValid(batch));
}

// Here unsupported references are passed over instead of failing the batch as in SendBatch. The
// picture and the batch file both move to the Serialize folder, and the batch makes one queue
// entry.
TEST_F(Sending, BackgroundHandOverMovesPicturesAndPassesOverUnsupportedOnes) {
  WritePicture("p.jpg", "PPP");
  _HVEXA* batch = StoredBatch("77", {"VRK://p.jpg", "xx://q.jpg", "VRK://..\\Pict\\p.jpg"});
  const std::string raw = RawForm(batch);
  ASSERT_EQ(client->SendBatchBackground(*driver, batch, true, true, false), 0);
  EXPECT_FALSE(driver->IsHandleValid(batch));
  EXPECT_FALSE(Exists("Data", "77.b00"));
  EXPECT_FALSE(Exists("Pict", "p.jpg"));
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Serialize") / "p.jpg"), "PPP");
  EXPECT_EQ(client->GetBackgroundSender()->GetNumberOfQueueEntries(), 1);
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Serialize") / "77.b00"), raw);
}

}  // namespace
}  // namespace commtest
