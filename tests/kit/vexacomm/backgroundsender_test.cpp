// The background sender: its files, restart, refusals and lost connections.
#include <stdexcept>

#include "commfixture.h"
#include "vexacomm/vexacommbackgroundsender.h"

namespace commtest {
namespace {

namespace fs = std::filesystem;
using Info = VexaCommBackgroundSender::BatchInfo;

// Gives each test an empty queue folder and a client, and builds senders that are not yet running.
// Tests can therefore fill the queue first and start the thread when its contents are settled.
class BackgroundSender : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    fs::create_directories(folders.Dir("Queue"));
    MakeClient();
  }
  // Each call uses the same queue folder, so a second sender finds what the first one saved there.
  // The caller ends it with Stop, or with StopUnstarted if StartThread was never called.
  VexaCommBackgroundSender* Sender() {
    VexaCommBackgroundSenderOptions o;
    o.SetSerializePath(folders.Path("Queue"));
    o.SetPicturePath(folders.Path("ClientPict"));
    o.SetSendIntervall(1);
    return new VexaCommBackgroundSender(*client, o);
  }
  // The cast of -1 gives the largest unsigned long, in practice a wait without limit. The pointer
  // must not be used afterwards.
  static void Stop(VexaCommBackgroundSender* s) {
    s->TerminateAndWaitForEnd(static_cast<unsigned long>(-1));
    s->DeleteObject();
  }
  // A sender whose thread never ran still holds the reference its thread would have dropped.
  static void StopUnstarted(VexaCommBackgroundSender* s) {
    s->TerminateAndWaitForEnd(static_cast<unsigned long>(-1));
    s->RemoveReference();
    s->DeleteObject();
  }
  // Writes each image into the queue folder with the content "image " plus its name, which tests
  // can compare with the "fd" field received. The tests hand the result to InsertBatchInQueue and
  // do not delete it.
  Info* Batch(int number, std::vector<std::string> images = {}, bool deleteImages = false) {
    Info* b = new Info;
    b->batchNumber = number;
    b->batchImage = Buffer("batch " + std::to_string(number));
    b->deleteImages = deleteImages;
    for (const std::string& name : images) {
      velmora::test::WriteFileBytes(folders.Dir("Queue") / name, "image " + name);
      b->imageFiles.push_back(folders.Path("Queue") + u"\\" + gcToWString(name));
    }
    return b;
  }
  // Lists requests in order of arrival as key and identifier, for example "PD i1.jpg" or "BD
  // 000001"; batch numbers arrive padded to six digits.
  std::vector<std::string> Sent() {
    std::vector<std::string> list;
    for (const Request& r : callback.Requests())
      list.push_back(r.key + " " + (r.key == "BD" ? r.Field("bn") : r.Field("id")));
    return list;
  }
  // Builds the expected bytes of a list file: UTF-16 low byte first, no byte order mark, CR LF
  // line ends. "1\n" becomes 31 00 0D 00 0A 00. The explicit length 4 is needed because the
  // literal contains zero bytes.
  static std::string Utf16(const std::string& lines) {
    std::string out;
    for (char c : lines) {
      if (c == '\n')
        out += std::string("\r\0\n\0", 4);
      else
        out += std::string{c, '\0'};
    }
    return out;
  }
};

TEST_F(BackgroundSender, RestartSendsSavedBatchesInOrderAndSkipsOnlyAMissingFile) {
  VexaCommBackgroundSender* first = Sender();
  first->InsertBatchInQueue(Batch(1, {"i1.jpg"}, true));
  first->InsertBatchInQueue(Batch(2));
  first->InsertBatchInQueue(Batch(3));
  const std::string image = gcToString(folders.Path("Queue")) + "\\i1.jpg";
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Queue") / "VexaCommBkgSender_SavedBatches.ser"),
            Utf16("1\n<none>\n1\n1\n" + image + "\n2\n<none>\n0\n0\n3\n<none>\n0\n0\n"));
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Queue") / "2.b00"), "batch 2");
  StopUnstarted(first);
  EXPECT_TRUE(callback.Requests().empty());

  // Batch 2 stays in the saved list but loses its data file, the one case in which the restarted
  // sender is to pass over an entry.
  fs::remove(folders.Dir("Queue") / "2.b00");
  VexaCommBackgroundSender* second = Sender();
  second->StartThread();
  // Three requests are one image and two batches, since batch 2 sends nothing.
  EXPECT_TRUE(callback.WaitFor([](const std::vector<Request>& r) { return r.size() >= 3; }));
  // The wait above ends when the third request arrives, before its answer is handled. The file
  // checks below need the thread to have ended.
  Stop(second);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PD i1.jpg", "BD 000001", "BD 000003"}));
  EXPECT_EQ(callback.Requests("BD")[0].Field("fd"), "batch 1");
  EXPECT_EQ(callback.Requests("PD")[0].Field("fd"), "image i1.jpg");
  EXPECT_FALSE(fs::exists(folders.Dir("Queue") / "i1.jpg"));
  EXPECT_FALSE(fs::exists(folders.Dir("Queue") / "1.b00"));
  // The list file remains after the last batch, but with no content.
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Queue") / "VexaCommBkgSender_SavedBatches.ser"), "");
}

TEST_F(BackgroundSender, RefusedBatchIsRejectedWithItsCodeAndTheNextFollows) {
  callback.SetAnswer([](const Request& r, VexaCommMsg& reply) {
    if (r.key == "BD" && r.Field("bn") == "000001") reply.SetKey(MSGKEY_NC);
  });
  VexaCommBackgroundSender* sender = Sender();
  sender->InsertBatchInQueue(Batch(1));
  sender->InsertBatchInQueue(Batch(2));
  sender->StartThread();
  EXPECT_TRUE(callback.WaitFor([](const std::vector<Request>& r) { return r.size() >= 2; }));
  // The second request is counted before the sender has dealt with its answer, so the queue is
  // polled as well, for at most 250 times 20 ms, or 5 seconds.
  for (int i = 0; i < 250 && sender->GetNumberOfQueueEntries() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Read before Stop, which gives up the sender.
  EXPECT_EQ(sender->GetRejectedBatches(), (std::vector<std::pair<int, std::string>>{{1, "30002"}}));
  Stop(sender);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"BD 000001", "BD 000002"}));
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Queue") / "VexaCommBkgSender_RejectedBatches.ser"),
            Utf16("1\n30002\n0\n0\n"));
  // A rejected batch keeps its data file, whereas a batch that was sent loses it.
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Queue") / "1.b00"), "batch 1");
  EXPECT_TRUE(clientLog.Contains("VexaCommBackgroundSender::Execute: Send Batch failed."));
  EXPECT_TRUE(clientLog.Contains("\tErrorCode :30002"));
}

TEST_F(BackgroundSender, BatchWhoseAnswerCannotBeReadIsRejectedAndTheNextFollows) {
  // A delimited field of 250 bytes goes out but is beyond what a reader takes.
  callback.SetAnswer([](const Request& r, VexaCommMsg& reply) {
    if (r.key == "BD" && r.Field("bn") == "000004") AddField(reply, "st", std::string(250, 'x'));
  });
  VexaCommBackgroundSender* sender = Sender();
  sender->InsertBatchInQueue(Batch(4));
  sender->InsertBatchInQueue(Batch(5));
  sender->StartThread();
  EXPECT_TRUE(callback.WaitFor([](const std::vector<Request>& r) { return r.size() >= 2; }));
  for (int i = 0; i < 250 && sender->GetNumberOfQueueEntries() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // This code comes from the client's failure to read the answer; the server itself did not refuse
  // the batch.
  EXPECT_EQ(sender->GetRejectedBatches(), (std::vector<std::pair<int, std::string>>{{4, "30062"}}));
  Stop(sender);
  // Batch 4 appears once: an unreadable answer is final, unlike a lost connection, after which the
  // batch is sent again.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"BD 000004", "BD 000005"}));
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Queue") / "4.b00"), "batch 4");
}

TEST_F(BackgroundSender, DroppedConnectionSendsTheBatchAgainFromItsFirstImage) {
  // Shared, so that the flag lives as long as any copy of the handler, and atomic because the
  // handler runs outside the test's thread.
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  callback.SetAnswer([dropped](const Request& r, VexaCommMsg&) {
    // exchange returns the old value, so only the first "b.jpg" throws and the repeated one is
    // answered.
    if (r.key == "PD" && r.Field("id") == "b.jpg" && !dropped->exchange(true))
      throw std::runtime_error("drop");
  });
  VexaCommBackgroundSender* sender = Sender();
  sender->InsertBatchInQueue(Batch(9, {"a.jpg", "b.jpg"}));
  sender->StartThread();
  // Five requests: a and b up to the drop, then a, b and the batch itself.
  EXPECT_TRUE(callback.WaitFor([](const std::vector<Request>& r) { return r.size() >= 5; }));
  Stop(sender);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PD a.jpg", "PD b.jpg", "PD a.jpg", "PD b.jpg", "BD 000009"}));
}

}  // namespace
}  // namespace commtest
