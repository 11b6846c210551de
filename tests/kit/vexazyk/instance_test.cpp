// The instance: options, Init with its own log files, Reset, and the state rules.
#include <stdexcept>

#include "vexazyk/zykinstance.h"
#include "zykfixture.h"

namespace zyktest {
namespace {

namespace fs = std::filesystem;

// The tests work on an instance of their own beside the fixture's driver and client. It uses the
// fixture's folders and the port of the scripted server.
class Instance : public ZykTest {
 protected:
  // The protocol folder is a parameter so that a test can point it at a place where no log file
  // can be made. The temporary strings behind the pointers live until the call has returned.
  int SetOptions(ZykInstance& inst, const std::u16string& prot) {
    const std::u16string service = gcToWString(port);
    return inst.SetFixedOptions(folders.Path("Data").c_str(), folders.Path("Pict").c_str(),
                                folders.Path("Send").c_str(), folders.Path("Recv").c_str(), prot.c_str(),
                                folders.Path("Delete").c_str(), folders.Path("Version").c_str(),
                                folders.Path("Serialize").c_str(), u"127.0.0.1", service.c_str());
  }
  // Collects the ten options in the order in which SetFixedOptions takes them, so that a whole set
  // can be compared at once.
  std::vector<std::u16string> Fixed(const ZykInstance& inst) {
    std::vector<std::u16string> v(10);
    inst.GetFixedOptions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    return v;
  }
  ZykInstance inst;
};

// Init without arguments opens its own log files in the protocol folder and drops what an earlier
// run left there. While the instance is initialized, a second Init or new fixed options are
// refused, and the engine and client stay the same objects.
TEST_F(Instance, InitStartsItsThreeLogFilesAfresh) {
  for (const char* name : {"VexaDriver.txt", "VexaComm.txt", "VexaTraffic.txt"})
    velmora::test::WriteFileBytes(folders.Dir("Prot") / name, "old run\n");
  ASSERT_EQ(0, SetOptions(inst, folders.Path("Prot")));
  inst.SetVariableOptions(5, 3, u"7.1", 9, u"Ann", u"4711", u"Lab", false, 0, 0);
  ASSERT_EQ(0, inst.Init());
  EXPECT_TRUE(inst.IsInitialized());
  for (const char* name : {"VexaDriver.txt", "VexaComm.txt", "VexaTraffic.txt"}) {
    const fs::path file = folders.Dir("Prot") / name;
    // A log that doesn't exist counts as empty: what matters is that no old text is left.
    const std::string text = fs::exists(file) ? velmora::test::ReadFileBytes(file) : std::string();
    EXPECT_EQ(text.find("old run"), std::string::npos) << name;
  }
  EXPECT_EQ(callback.Requests().empty(), false);  // the identification
  EXPECT_EQ(inst.GetVexaDriver().GetVariableOptions().GetDealerNumber(), "4711");

  VexaDriver* engine = &inst.GetVexaDriver();
  VexaCommClient* comm = &inst.GetVexaComm();
  EXPECT_EQ(inst.Init(), ZYK_E_INITIALIZED);
  EXPECT_EQ(&inst.GetVexaDriver(), engine);
  EXPECT_EQ(&inst.GetVexaComm(), comm);
  EXPECT_EQ(SetOptions(inst, folders.Path("Prot")), ZYK_E_INITIALIZED);
  // The state is checked before the arguments, so even ten null pointers give ZYK_E_INITIALIZED
  // and not the code of a missing option.
  EXPECT_EQ(inst.SetFixedOptions(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
            ZYK_E_INITIALIZED);

  // Reset, then Init: a new engine, without the old one's batches.
  _HVEXA* batch = nullptr;
  // This batch gives the old engine some content, so the empty list after Reset and Init shows
  // that the new engine starts from nothing.
  ASSERT_EQ(0, ZykRecords::CreateBatch(inst.GetVexaDriver(), inst.GetVexaComm(), batch));
  inst.Reset();
  EXPECT_FALSE(inst.IsInitialized());
  // This time the caller's logs are passed in, the other form of Init.
  ASSERT_EQ(0, inst.Init(&log, &clientLog, &traffic));
  std::vector<_HVEXA*> batches;
  inst.GetVexaDriver().GetChildList(nullptr, BatchSection, batches, nullptr);
  EXPECT_TRUE(batches.empty());
  EXPECT_EQ(inst.SetUnicodeBehaviour(false), 0);
}

// A plain file stands where the path needs a folder, so the protocol folder can't be created. Init
// fails before it contacts the server and leaves the instance uninitialized; the getters then
// throw, and the setter returns a code.
TEST_F(Instance, AProtocolFolderThatCannotBeWrittenFailsInit) {
  velmora::test::WriteFileBytes(folders.Dir("Data") / "plain", "");
  ASSERT_EQ(0, SetOptions(inst, folders.Path("Data") + u"/plain/prot"));
  EXPECT_EQ(inst.Init(), ZYK_E_LOGFILE);
  EXPECT_FALSE(inst.IsInitialized());
  EXPECT_TRUE(callback.Requests().empty());
  // EXPECT_THROW can't look at the message, so this exception is caught by hand.
  try {
    inst.GetVexaComm();
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "ZykInstance::GetVexaComm(): Not initialized");
  }
  EXPECT_THROW(inst.GetVexaDriver(), std::exception);
  EXPECT_EQ(inst.SetUnicodeBehaviour(true), ZYK_E_NOTINITIALIZED);
}

// All pointers are checked before anything is stored, so a null in last place doesn't leave the
// first nine replaced. The code is 1010 plus the position: 1015 for the fifth argument, 1020 for
// the tenth.
TEST_F(Instance, OptionsAreStoredWholeOrNotAtAll) {
  ASSERT_EQ(0, SetOptions(inst, folders.Path("Prot")));
  const auto before = Fixed(inst);
  EXPECT_EQ(before,
            (std::vector<std::u16string>{folders.Path("Data"), folders.Path("Pict"), folders.Path("Send"),
                                         folders.Path("Recv"), folders.Path("Prot"), folders.Path("Delete"),
                                         folders.Path("Version"), folders.Path("Serialize"), u"127.0.0.1",
                                         gcToWString(port)}));
  EXPECT_EQ(inst.SetFixedOptions(u"a", u"b", u"c", u"d", nullptr, u"f", u"g", u"h", u"i", u"j"), 1015);
  EXPECT_EQ(inst.SetFixedOptions(u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", nullptr), 1020);
  EXPECT_EQ(Fixed(inst), before);

  // The extended form adds two numbers after the ten texts, and they come back in the same order.
  ASSERT_EQ(0, inst.SetFixedOptionsEX(u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", 7, 8));
  std::vector<std::u16string> v(10);
  unsigned int connect = 0, recv = 0;
  inst.GetFixedOptionsEx(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], connect, recv);
  EXPECT_EQ(v[9], u"j");
  EXPECT_EQ(connect, 7u);
  EXPECT_EQ(recv, 8u);

  // The values all differ within their types, so two options that changed places would be noticed.
  EXPECT_EQ(0, inst.SetVariableOptions(1, 2, u"sw", 4, u"op", u"dn", u"dname", true, 9, 10));
  int machine = 0, type = 0, opNumber = 0, batches = 0, images = 0;
  std::u16string sw, op, dn, dname;
  bool trash = false;
  inst.GetVariableOptions(machine, type, sw, opNumber, op, dn, dname, trash, batches, images);
  EXPECT_EQ(std::make_tuple(machine, type, sw, opNumber, op, dn, dname, trash, batches, images),
            std::make_tuple(1, 2, std::u16string(u"sw"), 4, std::u16string(u"op"), std::u16string(u"dn"),
                            std::u16string(u"dname"), true, 9, 10));
}

// Two threads filling one batch take turns: every order gets its own number and the counters
// add up.
TEST_F(Instance, TwoThreadsFillingOneBatchTakeTurns) {
  // Both threads work on the same batch through one driver.
  _HVEXA* batch = Batch();
  constexpr int kPerThread = 25;
  auto fill = [&] {
    for (int i = 0; i < kPerThread; ++i) {
      _HVEXA *order = nullptr, *frame = nullptr;
      // A failing ASSERT in here leaves the lambda, and so ends that thread's work, but not the
      // test. The join and the counts below still run.
      ASSERT_EQ(0, ZykRecords::CreateOrder(*driver, batch, order));
      ASSERT_EQ(0, ZykRecords::CreateFrame(*driver, order, frame));
      ASSERT_EQ(0, ZykAtty::SetAtty(*driver, frame, kImageID, "x.jpg"));
    }
  };
  std::thread a(fill), b(fill);
  a.join();
  b.join();
  const auto orders = List(batch, OrderSection);
  ASSERT_EQ(orders.size(), 2u * kPerThread);
  std::vector<int> numbers;
  for (_HVEXA* o : orders) numbers.push_back(Int(o, kSequence));
  // Which thread gets which number is left open, so the numbers are sorted first. They must then
  // be exactly 1 to 50, without a gap or a double.
  std::sort(numbers.begin(), numbers.end());
  for (int i = 0; i < 2 * kPerThread; ++i) EXPECT_EQ(numbers[static_cast<std::size_t>(i)], i + 1);
  EXPECT_EQ(Int(batch, kNumberOfOrders), 2 * kPerThread);
}

}  // namespace
}  // namespace zyktest
