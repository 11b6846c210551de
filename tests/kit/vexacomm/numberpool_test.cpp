// The number pool: refill marks, its file, attempts without a server, and write failures.
#include <unistd.h>

#include <algorithm>

#include "commfixture.h"
#include "vexacomm/vexacommnumberpool.h"

namespace commtest {
namespace {

class NumberPool : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    counter = std::make_shared<std::atomic<int>>(100);
    auto c = counter;
    callback.SetAnswer([c](const Request& r, VexaCommMsg& reply) {
      if (r.key == "RI" && r.Field("st") == "bn") AddField(reply, "bn", std::to_string(++*c));
    });
  }
  std::filesystem::path PoolFile() { return folders.Dir("Serialize") / "VexaCommNumberPool.ser"; }
  void WritePool(const std::string& host, std::vector<int> numbers) {
    std::string text = host + "\n" + port + "\n" + std::to_string(numbers.size()) + "\n";
    for (int n : numbers) text += std::to_string(n) + "\n";
    velmora::test::WriteFileBytes(PoolFile(), text + "0\n0\n");
  }
  std::shared_ptr<std::atomic<int>> counter;
};

// A refill pass looks at the batch numbers before the image numbers: the first request for an image
// number shows that a pass has done with the batch numbers.
TEST_F(NumberPool, RefillsBelowHalfUpToTheFullSize) {
  vo.SetReservedBatchnumbers(10);
  vo.SetReservedImagenumbers(2);
  auto c = counter;
  callback.SetAnswer([c](const Request& r, VexaCommMsg& reply) {
    if (r.key != "RI") return;
    const std::string kind = r.Field("st");
    AddField(reply, kind == "bn" ? "bn" : kind == "id" ? "id" : "or", std::to_string(++*c));
  });
  auto asked = [](const std::vector<Request>& requests, const char* kind) {
    return std::count_if(requests.begin(), requests.end(),
                         [kind](const Request& r) { return r.key == "RI" && r.Field("st") == kind; });
  };
  for (int left : {5, 4}) {
    SCOPED_TRACE(left);
    callback.Clear();
    WritePool("127.0.0.1", std::vector<int>(static_cast<std::size_t>(left), 7));
    MakeClient();
    ASSERT_TRUE(callback.WaitFor([&](const std::vector<Request>& r) { return asked(r, "id") > 0; }, 120));
    EXPECT_EQ(asked(callback.Requests(), "bn"), left == 4 ? 6 : 0);
    EXPECT_EQ(client->GetNumberPool()->BatchNumbersInPool(), left == 4 ? 10 : 5);
    delete client;
    client = nullptr;
  }
}

TEST_F(NumberPool, FileOfAnotherHostIsDropped) {
  WritePool("otherhost", {1, 2, 3});
  MakeClient();
  EXPECT_FALSE(std::filesystem::exists(PoolFile()));
  EXPECT_EQ(client->GetNumberPool()->BatchNumbersInPool(), 0);
  int n = 0;
  ASSERT_EQ(client->RequestBatchNumber(n), 0);  // asked of the server directly
  EXPECT_EQ(n, 101);
}

TEST_F(NumberPool, RecycledNumberAlreadyHeldIsRefused) {
  WritePool("127.0.0.1", {11, 12});
  MakeClient();
  EXPECT_EQ(client->RecycleBatchNumber(12), VEXACOMM_E_NUMBERINPOOL);
  EXPECT_EQ(client->RecycleBatchNumber(13), 0);
  int n = 0;
  for (int expected : {11, 12, 13}) {
    ASSERT_EQ(client->RequestBatchNumber(n), 0);
    EXPECT_EQ(n, expected);
  }
}

TEST_F(NumberPool, ImageNumbersWithoutServerGiveUpAfterTenAttempts) {
  StopServer();
  vo.SetReservedImagenumbers(10);
  MakeClient();
  std::string id = "x";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->RequestImageID(id), VEXACOMM_E_NOIMAGENUMBER);
  EXPECT_TRUE(id.empty());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
}

// The pool file cannot be written (it is made to point at a full device): no number may leave
// the pool, or the one still in the file would be handed out again after a restart.
TEST_F(NumberPool, NoNumberLeavesWhileTheFileCannotBeWritten) {
  WritePool("127.0.0.1", {41, 42});
  const std::string saved = velmora::test::ReadFileBytes(PoolFile());
  MakeClient();
  ASSERT_EQ(client->GetNumberPool()->BatchNumbersInPool(), 2);
  std::filesystem::remove(PoolFile());
  std::filesystem::create_symlink("/dev/full", PoolFile());
  // Stopping the client's thread ends the waits between attempts at once.
  static_cast<CThread*>(client)->TerminateAndWaitForEnd(10000);
  int n = -1;
  EXPECT_EQ(client->RequestBatchNumber(n), VEXACOMM_E_NOBATCHNUMBER);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(client->GetNumberPool()->BatchNumbersInPool(), 2);
  delete client;
  client = nullptr;

  std::filesystem::remove(PoolFile());
  velmora::test::WriteFileBytes(PoolFile(), saved);
  MakeClient();
  ASSERT_EQ(client->RequestBatchNumber(n), 0);
  EXPECT_EQ(n, 41);
  EXPECT_EQ(velmora::test::ReadFileBytes(PoolFile()), "127.0.0.1\n" + port + "\n1\n42\n0\n0\n");
}

}  // namespace
}  // namespace commtest
