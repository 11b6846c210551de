// A record engine on the kit's shipped definition files and a client of a scripted loopback
// order server that hands out batch numbers from 123456 on.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "../vexacomm/commfixture.h"
#include "../vexadriver/shippedfixture.h"
#include "vexazyk/zykatty.h"
#include "vexazyk/zykcomm.h"
#include "vexazyk/zykinfo.h"
#include "vexazyk/zykrecords.h"
#include "vexazyk/zykstorage.h"

namespace zyktest {

using namespace qel;
using commtest::AddField;
using commtest::Request;
using commtest::ScriptedServer;

// Gives each test a working record engine and a client connected to a server inside the test
// process. SetUp copies the definition files, creates the driver on them, starts the server and
// then connects the client; TearDown takes client and server down in the opposite order. Creating
// a batch needs both sides, since its number comes from the server through the client, while
// orders, frames and work records need the driver alone. The identifiers below are what the
// reading helpers pass to the driver as attribute numbers.
enum : int {
  kDealerNumber = 6,
  kBatchNumber = 11,
  kNumberOfFrames = 30,
  kNumberOfOrders = 32,
  kNumberOfFilmRolls = 35,
  kImageID = 48,
  kWorkCompletionFlag = 82,
  kBackprintText = 91,
  kPrintsRequestedCFormat = 126,
  kPrintsMadeCFormat = 127,
  kWorkNumber = 124,
  kWorkNumbersAssigned = 125,
  kEventType = 150,
  kWorkType = 216,
  kSequence = 217,
  kRemoved = 225,
  kMessageText = 251,
  kQuestionable = 278,
  kOrderId = 281,
  kVexaVersion = 288,
  kCustomerImageName = 344,
  kWorkNumbersProduced = 350,
  kCompletedAt = 352,
  kThumbnailID = 11004,
};

// Climbs from this header to the root of the source tree: the four steps leave the file name,
// vexazyk, kit and tests behind. The count depends on where this header lies, and the tree must be
// present when the tests run.
inline std::filesystem::path ShippedFolder() {
  return std::filesystem::weakly_canonical(std::filesystem::path(__FILE__))
             .parent_path()
             .parent_path()
             .parent_path()
             .parent_path() /
         "kit" / "vexadriver" / "versions" / "files";
}

// Handles are never reused and count up from 16, so this one names no record.
inline _HVEXA* const kBogus = reinterpret_cast<_HVEXA*>(~static_cast<std::uintptr_t>(0xF));

class ZykTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : vexatest::kShippedFiles)
      std::filesystem::copy_file(ShippedFolder() / name, folders.Dir("Version") / name);
    VexaDriverVariableOptions vo;
    vo.SetMachineNumber(5);
    vo.SetMachineType(3);
    vo.SetSoftwareVersion("7.1");
    vo.SetOperatorName("Ann");
    vo.SetOperatorNumber(9);
    vo.SetDealerNumber("4711");
    // Starts as a failure, so the 0 checked below must come from Create.
    int code = -1;
    driver.reset(VexaDriver::Create(folders.Options(), vo, log, code));
    ASSERT_EQ(0, code);
    ASSERT_TRUE(driver);
    ASSERT_EQ(0, driver->SetDefaultVersion(VexaVersion(4, 2)));

    // The answer keeps its own share of the counter, which therefore lives as long as the answer
    // does. It is atomic because the server runs on a thread of its own.
    auto next = numbers;
    callback.SetAnswer([next](const Request& r, VexaCommMsg& reply) {
      // Counts before answering: from 123455 the first batch gets 123456, the second 123457. Other
      // requests get no field added here.
      if (r.key == "RI" && r.Field("st") == "bn") AddField(reply, "bn", std::to_string(++*next));
    });
    port = commtest::FreePort();
    server = new VexaCommServer(port.c_str());
    ASSERT_NE(server->GetPort(), 0);
    // Set before the thread starts, so that the first request already finds its answer.
    server->SetServerCallbackIF(&callback);
    server->StartThread();
    VexaCommClientFixedOptions fo;
    fo.SetVrkHost("127.0.0.1");
    fo.SetVrkService(port);
    fo.SetSerializePath(folders.Path("Serialize"));
    fo.SetPicturePath(folders.Path("Pict"));
    fo.SetConnectionTimeOut(5);
    fo.SetRecvTimeOut(5);
    VexaCommClientVariableOptions cvo;
    cvo.SetMachineID(5);
    cvo.SetEquipmentType(3);
    cvo.SetSoftwareVersion("7.1");
    client = VexaCommClient::Create(fo, cvo, clientLog, traffic, code);
    ASSERT_EQ(0, code);
    ASSERT_NE(client, nullptr);
    // Drops what start-up recorded, so that tests see their own requests and log lines. The answer
    // set above is still needed by Batch().
    callback.Clear();
    log.Clear();
  }
  void TearDown() override {
    delete client;
    StopServer();
  }
  // May be called in the middle of a test to take the server away; the null pointer then turns the
  // call from TearDown into a no-op.
  void StopServer() {
    if (!server) return;
    server->TerminateAndWaitForEnd(10000);
    server->DeleteObject();
    server = nullptr;
  }

  _HVEXA* Batch() {
    _HVEXA* batch = nullptr;
    // EXPECT, as ASSERT cannot be used in a function that returns a value. The test goes on after
    // a failure, with whatever handle came back.
    EXPECT_EQ(0, ZykRecords::CreateBatch(*driver, *client, batch));
    return batch;
  }
  _HVEXA* Order(_HVEXA* batch) {
    _HVEXA* order = nullptr;
    EXPECT_EQ(0, ZykRecords::CreateOrder(*driver, batch, order));
    return order;
  }
  _HVEXA* Frame(_HVEXA* order) {
    _HVEXA* frame = nullptr;
    EXPECT_EQ(0, ZykRecords::CreateFrame(*driver, order, frame));
    return frame;
  }
  // A batch work record of the type; its work number comes back through `number`.
  _HVEXA* BatchWork(_HVEXA* batch, int type, int* number = nullptr) {
    _HVEXA* work = nullptr;
    int n = 0;
    EXPECT_EQ(0, ZykRecords::CreateBatchWork(*driver, batch, type, n, work));
    if (number) *number = n;
    return work;
  }
  // Here the number goes in, unlike in BatchWork: pass the one that the batch work record was
  // given.
  _HVEXA* OrderWork(_HVEXA* order, int type, int number) {
    _HVEXA* work = nullptr;
    EXPECT_EQ(0, ZykRecords::CreateOrderWork(*driver, order, type, number, work));
    return work;
  }
  _HVEXA* FrameWork(_HVEXA* frame, int type, int number) {
    _HVEXA* work = nullptr;
    EXPECT_EQ(0, ZykRecords::CreateFrameWork(*driver, frame, type, number, work));
    return work;
  }

  // Answers -1 for an attribute that cannot be read, so a stored -1 looks the same.
  int Int(const _HVEXA* record, int id) {
    int value = -1;
    return driver->GetAtty(record, id, value) == 0 ? value : -1;
  }
  std::string Text(const _HVEXA* record, int id) {
    std::string value;
    return driver->GetAtty(record, id, value) == 0 ? value : "<none>";
  }
  bool Has(const _HVEXA* record, int id) {
    std::vector<int> ids;
    driver->GetAttyList(record, ids);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  // False for a missing attribute as well as for a stored false; Has tells the two apart.
  bool Flag(const _HVEXA* record, int id) {
    bool value = false;
    return driver->GetAtty(record, id, value) == 0 && value;
  }
  // Without a selector, so removed work records are included. A null parent lists the batches.
  std::vector<_HVEXA*> List(const _HVEXA* parent, VexaRecordID_t kind) {
    std::vector<_HVEXA*> list;
    driver->GetChildList(parent, kind, list, nullptr);
    return list;
  }
  bool LogHas(const std::string& line) {
    const auto lines = log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Order matters: members are destroyed from the last to the first, so the driver goes before the
  // log and the folders it was created with.
  vexatest::KitFolders folders;
  vexatest::CaptureLog log;
  std::unique_ptr<VexaDriver> driver;
  std::shared_ptr<std::atomic<int>> numbers = std::make_shared<std::atomic<int>>(123455);
  std::string port;
  ScriptedServer callback;
  VexaCommServer* server = nullptr;
  commtest::MemoryLog clientLog, traffic;
  VexaCommClient* client = nullptr;
};

}  // namespace zyktest
