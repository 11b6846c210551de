// Batches created, requested, loaded, saved, sent, given back and destroyed.
#include <ctime>

#include "lwfixture.h"

namespace lwtest {
namespace {

using velmora::test::WriteFileBytes;

class BatchTest : public LwTest {
 protected:
  fs::path DataFile(int number) { return folders.Dir("Data") / (std::to_string(number) + ".b00"); }
  // More than sixteen batches would make the call fail while count still held the full total, so
  // tests must stay within the buffer.
  std::vector<int> Local() {
    int numbers[16] = {};
    unsigned count = 0;
    EXPECT_EQ(0, GetLocalBatchNumbers(numbers, 16, &count));
    return std::vector<int>(numbers, numbers + count);
  }
  // A batch as the server sends it: made here, its file read and the local one destroyed.
  std::string ServerBatch(int& number) {
    HBATCH batch = NewBatch();
    number = BatchNumber(batch);
    // The file has to be read before DestroyBatch, which deletes it.
    const std::string bytes = FileText(DataFile(number));
    EXPECT_EQ(0, DestroyBatch(&batch));
    // The answer runs long after this function has returned, so it captures the bytes and the
    // number by value.
    callback.SetAnswer([bytes, number](const Request& r, VexaCommMsg& reply) {
      if (r.key != "RB") return;
      AddField(reply, "bn", std::to_string(number));
      AddField(reply, "fd", bytes);
    });
    return bytes;
  }
};

// The first bad argument decides the code, in the order width, category, mode: {-1, 9, 9} is wrong
// throughout and answers 105, while {0, -1, 2} passes the width and answers 104. The last case
// shows that width 12 and category 3 are still accepted.
TEST_F(BatchTest, CreateBatchChecksItsArgumentsInOrder) {
  struct Case {
    int width, category, mode, code;
  };
  for (const Case& c : {Case{13, 0, 0, 105}, Case{-1, 9, 9, 105}, Case{0, 4, 0, 104}, Case{0, -1, 2, 104},
                        Case{0, 0, 2, 106}, Case{12, 3, -1, 106}}) {
    HBATCH batch = reinterpret_cast<HBATCH>(this);
    EXPECT_EQ(c.code, CreateBatch(c.width, c.category, c.mode, &batch)) << c.width << c.category << c.mode;
  }
  EXPECT_TRUE(Local().empty());
}

TEST_F(BatchTest, CreateBatchMakesOneOrderAFileAndATableEntry) {
  HBATCH batch = NewBatch();
  ASSERT_NE(batch, nullptr);
  const int number = BatchNumber(batch);
  EXPECT_EQ(123456, number);
  EXPECT_EQ(1u, List(batch, OrderSection).size());
  EXPECT_EQ(3, Int(batch, 74));
  EXPECT_EQ(0, Int(batch, 73));
  EXPECT_TRUE(fs::exists(DataFile(number)));
  EXPECT_EQ((std::vector<int>{number}), Local());
  // The table holds one line per batch, its number and a letter for its origin: l for one made
  // here, r for one requested from the server.
  EXPECT_EQ(std::to_string(number) + "=l\r\n", FileText(folders.Dir("Serialize") / "Lw.btf"));
  EXPECT_TRUE(LogHas("\tnew batchhandle:0x"));
}

TEST_F(BatchTest, LocalNumbersAreListedInAscendingOrder) {
  // The files and the table are planted while the library is stopped, so that the next start picks
  // them up.
  StopLW();
  WriteFileBytes(DataFile(17), "x");
  WriteFileBytes(DataFile(5), "x");
  WriteFileBytes(folders.Dir("Serialize") / "Lw.btf", "17=l\r\n5=r\r\n");
  ASSERT_EQ(0, StartLW());
  EXPECT_EQ((std::vector<int>{5, 17}), Local());
  // A buffer that is too short is left as it was, but count reports the full 2, so the caller can
  // allocate enough and ask again.
  int numbers[1] = {8};
  unsigned count = 0;
  EXPECT_EQ(6, GetLocalBatchNumbers(numbers, 1, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(8, numbers[0]);
}

TEST_F(BatchTest, RequestBatchNumbersChecksTheWorkTypeAndReportsAnUnreachableServer) {
  callback.SetAnswer([](const Request& r, VexaCommMsg& reply) {
    if (r.key == "RW") AddField(reply, "bn", "41"), AddField(reply, "bn", "40");
  });
  int numbers[2] = {9, 9};
  unsigned count = 9;
  // Work types outside 1 to 126 are refused before anything is sent. The caller sees 2, while the
  // log names the more exact 8.
  for (int workType : {0, 127}) EXPECT_EQ(2, RequestBatchNumbers(workType, numbers, 2, &count));
  EXPECT_TRUE(LogHas("Errorcode: 8"));
  EXPECT_TRUE(callback.Requests("RW").empty());
  EXPECT_EQ(0, RequestBatchNumbers(126, numbers, 2, &count));
  ASSERT_EQ(1u, callback.Requests("RW").size());
  EXPECT_EQ("126", callback.Requests("RW")[0].Field("wt"));
  EXPECT_EQ(2u, count);
  // The numbers keep the server's order, unlike the sorted local list.
  EXPECT_EQ((std::vector<int>{41, 40}), std::vector<int>(numbers, numbers + 2));
  EXPECT_EQ(2, RequestBatchNumbers(126, numbers, 1, &count));
  EXPECT_EQ(2u, count);
  // Here a short buffer is cleared, where GetLocalBatchNumbers would leave it alone.
  EXPECT_EQ(0, numbers[0]);

  StopServer();
  EXPECT_EQ(2, RequestBatchNumbers(1, numbers, 2, &count));
  EXPECT_EQ(0u, count);
}

TEST_F(BatchTest, RequestedBatchesAreEnteredAsRequested) {
  int number = 0;
  ServerBatch(number);
  HBATCH batch = nullptr;
  EXPECT_EQ(0, RequestBatchDN(12, &batch));
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(1u, callback.Requests("RB").size());
  EXPECT_EQ("12", callback.Requests("RB")[0].Field("dn"));
  EXPECT_EQ((std::vector<int>{number}), Local());
  // A requested batch cannot be destroyed, only given back with UnrequestBatch, so its table entry
  // stays.
  EXPECT_EQ(103, DestroyBatch(&batch));
  EXPECT_EQ(std::to_string(number) + "=r\r\n", FileText(folders.Dir("Serialize") / "Lw.btf"));

  HBATCH again = nullptr;
  EXPECT_EQ(0, RequestBatchBN(0, &again));  // the number comes from the batch received
  EXPECT_EQ(0, std::stoi(callback.Requests("RB")[1].Field("bn")));
  EXPECT_EQ(number, BatchNumber(again));
  // Receiving the same batch a second time does not add a second entry.
  EXPECT_EQ((std::vector<int>{number}), Local());
  EXPECT_EQ(0, UnrequestBatch(&again));
  EXPECT_EQ(1u, callback.Requests("UB").size());
  EXPECT_TRUE(Local().empty());
}

TEST_F(BatchTest, RequestFailuresAndBadWorkTypes) {
  // The handle starts out as a non-null value, so that the check for nullptr shows a refused
  // request clearing it.
  HBATCH batch = reinterpret_cast<HBATCH>(this);
  EXPECT_EQ(8, RequestBatchWT(0, &batch));
  EXPECT_EQ(8, RequestBatchWTEx(127, 3, &batch));
  EXPECT_TRUE(callback.Requests("RB").empty());
  EXPECT_EQ(nullptr, batch);
  // A reply with this key counts as a refusal by the server and becomes code 1.
  callback.SetAnswer([](const Request&, VexaCommMsg& reply) { reply.SetKey(MSGKEY_NC); });
  EXPECT_EQ(1, RequestBatchOID(77, &batch));
  EXPECT_EQ("77", callback.Requests("RB")[0].Field("or"));
}

TEST_F(BatchTest, ReleaseDecidesByOrigin) {
  HBATCH batch = NewBatch();
  const int number = BatchNumber(batch);
  // The counterpart of the rule for requested batches: one made here cannot be given back, and the
  // attempt leaves its file in place.
  EXPECT_EQ(102, UnrequestBatch(&batch));
  EXPECT_TRUE(fs::exists(DataFile(number)));
  EXPECT_EQ(0, DestroyBatch(&batch));
  EXPECT_FALSE(fs::exists(DataFile(number)));
  EXPECT_TRUE(Local().empty());
  EXPECT_EQ(100, DestroyBatch(&batch));
  EXPECT_EQ(100, SendBatch(&batch));
  EXPECT_TRUE(LogHas("DestroyBatch, Batchhandle: "));
}

TEST_F(BatchTest, SaveBatchAsWritesACopyAndKeepsTheBatchsOwnFile) {
  HBATCH batch = NewBatch();
  const int number = BatchNumber(batch);
  EXPECT_EQ(0, SaveBatchAs(batch, u"copy", LW_Binary));
  // An unknown format value is accepted like the known one.
  EXPECT_EQ(0, SaveBatchAs(batch, u"other", static_cast<LW_FileFormat>(7)));
  EXPECT_TRUE(fs::exists(folders.Dir("Data") / "copy.b00"));
  // The batch's own file is removed so that its return proves SaveBatch still writes there and not
  // to the copy's name.
  fs::remove(DataFile(number));
  EXPECT_EQ(0, SaveBatch(batch));
  EXPECT_TRUE(fs::exists(DataFile(number)));
  // An invalid handle answers 2 to the caller, while the log keeps the underlying 100.
  EXPECT_EQ(2, SaveBatch(reinterpret_cast<HBATCH>(this)));
  EXPECT_TRUE(LogHas("\t\t...failed. Errorcode: Errorcode: 100"));
}

TEST_F(BatchTest, LoadLocalBatchAnswersTheLoadersCode) {
  HBATCH batch = NewBatch();
  const int number = BatchNumber(batch);
  HBATCH loaded = reinterpret_cast<HBATCH>(this);
  EXPECT_NE(0, LoadLocalBatch(999, &loaded));
  EXPECT_EQ(nullptr, loaded);
  EXPECT_EQ(40010, LoadLocalBatch(number, &loaded));  // its number is in use
  EXPECT_EQ(nullptr, loaded);
  // Restarting the library frees the number, and the same file can then be loaded.
  StopLW();
  ASSERT_EQ(0, StartLW());
  EXPECT_EQ(0, LoadLocalBatch(number, &loaded));
  EXPECT_EQ(number, BatchNumber(loaded));
  EXPECT_EQ((std::vector<int>{number}), Local());
}

class SendTest : public BatchTest {
 protected:
  // Set in the constructor because that runs before SetUp, so the value is in place when the base
  // fixture prepares the library.
  SendTest() { noTrash = false; }
};

TEST_F(SendTest, SendBatchCopiesToTodaysTrashAndForgetsTheBatch) {
  HBATCH batch = NewBatch();
  const int number = BatchNumber(batch);
  EXPECT_EQ(100, SendBatch(nullptr));
  // SendBatch clears the handle it is given. The copy keeps the old value in batch, which the last
  // line uses to show that a stale handle is refused.
  HBATCH sent = batch;
  ASSERT_EQ(0, SendBatch(&sent));
  EXPECT_EQ(nullptr, sent);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[32];
  // tm_mon counts from zero and tm_year from 1900, and %.2d pads to two digits, so a tm_mon of 2
  // gives 03 in the folder name.
  std::snprintf(day, sizeof day, "%d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  EXPECT_TRUE(fs::exists(folders.Dir("Delete") / day / (std::to_string(number) + ".b00")));
  EXPECT_FALSE(fs::exists(DataFile(number)));
  EXPECT_TRUE(Local().empty());
  ASSERT_EQ(1u, callback.Requests("BD").size());
  EXPECT_EQ(std::to_string(number), callback.Requests("BD")[0].Field("bn"));
  EXPECT_EQ(100, SendBatch(&batch));
}

// The server's refusal must leave the handle, the file and the table entry intact, so that the
// batch is not lost and can be sent again.
TEST_F(SendTest, ARefusedSendKeepsEverything) {
  HBATCH batch = NewBatch();
  const int number = BatchNumber(batch);
  callback.SetAnswer([](const Request&, VexaCommMsg& reply) { reply.SetKey(MSGKEY_NC); });
  HBATCH held = batch;
  EXPECT_EQ(11, SendBatch(&held));
  EXPECT_EQ(batch, held);
  EXPECT_TRUE(fs::exists(DataFile(number)));
  EXPECT_EQ((std::vector<int>{number}), Local());
}

}  // namespace
}  // namespace lwtest
