// Requests to the order server: what goes on the wire, and what the answers leave locally.
#include "commfixture.h"

namespace commtest {
namespace {

// The client is built with the fixture's default options, and the server confirms everything until
// a test sets a script.
class Requests : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    MakeClient();
  }
  // Varies just the dealer, work type and template; the other keys go in as null. The result lands
  // in the member batches.
  int Batch(const char* dealer, const int* workType = nullptr, _HVEXA** templ = nullptr) {
    VexaVersion version;
    return client->RequestBatch(*driver, nullptr, nullptr, nullptr, nullptr, dealer, nullptr, nullptr,
                                workType, version, templ, batches);
  }
  // Looks through the top-level batches in the driver and compares the number as exact text. It
  // returns all matches, so a duplicate left behind by a request shows up in the count; a batch
  // without a readable number is skipped.
  std::vector<_HVEXA*> Local(const char* number) {
    std::vector<_HVEXA*> all, found;
    driver->GetChildList(nullptr, BatchSection, all, nullptr);
    for (_HVEXA* b : all) {
      std::string n;
      if (driver->GetAtty(b, vexatest::kBatchNumber, n) == 0 && n == number) found.push_back(b);
    }
    return found;
  }
  std::vector<_HVEXA*> batches;
};

// A null argument produces no field, while "mi" and "et" come from the options set in SetUp (3 and
// 7). With a dealer the keys are therefore mi, et, dn. The single recorded request also shows that
// a refusal is not tried again.
TEST_F(Requests, RequestBatchSendsOnlyTheGivenKeysInOrder) {
  callback.SetAnswer([](const Request&, VexaCommMsg& reply) { reply.SetKey(MSGKEY_NC); });
  EXPECT_EQ(Batch("1234"), VEXACOMM_E_NOTCONFIRMED);
  ASSERT_EQ(callback.Requests("RB").size(), 1u);
  EXPECT_EQ(callback.Requests("RB")[0].Keys(), (std::vector<std::string>{"mi", "et", "dn"}));
  EXPECT_EQ(callback.Requests("RB")[0].Field("mi"), "3");
  EXPECT_EQ(callback.Requests("RB")[0].Field("et"), "7");
  // The log names the film ID even though it was passed as null and not sent.
  EXPECT_TRUE(clientLog.Contains("\tpFilmID135: ") && clientLog.Contains("\tpDealerNumber: 1234"));

  _HVEXA* templ = StoredBatch("555");
  const int workType = 12;
  callback.Clear();
  // The template travels only together with a work type: this call sends wt and fd, the next one,
  // with the template alone, sends neither. Clear() keeps the script, so both are still answered
  // with NC.
  Batch(nullptr, &workType, &templ);
  Batch(nullptr, nullptr, &templ);
  const auto sent = callback.Requests("RB");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Keys(), (std::vector<std::string>{"mi", "et", "wt", "fd"}));
  EXPECT_EQ(sent[0].Field("fd"), RawForm(templ));
  EXPECT_EQ(sent[1].Keys(), (std::vector<std::string>{"mi", "et"}));
}

// Null means a key was not given, but a given, empty key is an error of its own. The argument e
// moves through the positions one at a time, and each has its code, such as 30012 for the dealer
// number; RequestRoll shares 30010 with the last key of RequestBatch.
TEST_F(Requests, EmptyKeysFailWithTheirCodeBeforeSending) {
  VexaVersion v;
  const char* e = "";
  const struct {
    int code;
    std::function<int()> call;
  } cases[] = {
      {30014, [&] { return client->RequestBatch(*driver, nullptr, e, 0, 0, 0, 0, 0, 0, v, 0, batches); }},
      {30015, [&] { return client->RequestBatch(*driver, nullptr, 0, e, 0, 0, 0, 0, 0, v, 0, batches); }},
      {30013, [&] { return client->RequestBatch(*driver, nullptr, 0, 0, e, 0, 0, 0, 0, v, 0, batches); }},
      {30012, [&] { return client->RequestBatch(*driver, nullptr, 0, 0, 0, e, 0, 0, 0, v, 0, batches); }},
      {30011, [&] { return client->RequestBatch(*driver, nullptr, 0, 0, 0, 0, e, 0, 0, v, 0, batches); }},
      {30010, [&] { return client->RequestBatch(*driver, nullptr, 0, 0, 0, 0, 0, e, 0, v, 0, batches); }},
      {30010, [&] { return client->RequestRoll(*driver, 0, 0, 0, 0, 0, e); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.code);
  EXPECT_TRUE(callback.Requests().empty());
}

// A bad answer must leave the local record, its file and the number of batches untouched; a good
// one swaps the old record for the new.
TEST_F(Requests, RequestBatchReplacesTheLocalCopyOnlyWithAValidAnswer) {
  _HVEXA* local = StoredBatch("123456");
  _HVEXA* fresh = StoredBatch("123456");
  _HVEXA* other = StoredBatch("777");
  const std::string one = RawForm(fresh);
  CBinaryBuffer pair;
  ASSERT_EQ(0, driver->RawWrite({fresh, other}, pair));
  // These two records served to produce answer data. They must go before the count below, so that
  // just the local copy remains under either number.
  driver->DeleteRecord(fresh);
  driver->DeleteRecord(other);
  const std::string pairBytes = Bytes(pair);
  const std::filesystem::path file = folders.Dir("Data") / "123456.b00";

  struct Case {
    std::vector<std::pair<const char*, std::string>> answer;
    int code;
  };
  const Case bad[] = {
      {{{"fd", one}}, VEXACOMM_E_BADBATCHANSWER},                          // no batch number
      {{{"bn", "123456"}, {"fd", pairBytes}}, VEXACOMM_E_BADBATCHANSWER},  // two batches
      {{{"bn", "123456"}, {"fd", "garbage"}}, VEXACOMM_E_BADBATCHANSWER},
  };
  // Counts 777 as well: if the two-batch answer were read in and not cleaned up, its second batch
  // would raise the sum.
  const std::size_t before = Local("123456").size() + Local("777").size();
  for (const Case& c : bad) {
    callback.SetAnswer([&](const Request&, VexaCommMsg& reply) {
      for (auto& [k, v] : c.answer) AddField(reply, k, v);
    });
    EXPECT_EQ(Batch("1"), c.code);
    EXPECT_TRUE(batches.empty());
    EXPECT_TRUE(driver->IsHandleValid(local));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(Local("123456").size() + Local("777").size(), before);
  }
  EXPECT_TRUE(clientLog.Contains("\tError: Answer contains no BatchNumber"));
  EXPECT_TRUE(clientLog.Contains("\tError: The BMC data contains more than one batch"));

  callback.SetAnswer([&](const Request&, VexaCommMsg& reply) {
    AddField(reply, "bn", "123456");
    AddField(reply, "fd", one);
  });
  ASSERT_EQ(Batch("1"), 0);
  ASSERT_EQ(batches.size(), 1u);
  // The old handle dies with the replacement, so callers must go on with the one in batches. The
  // next check shows that exactly this one is left under the number.
  EXPECT_FALSE(driver->IsHandleValid(local));
  EXPECT_EQ(Local("123456"), batches);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(Requests, RequestImageFetchesByIdAndRefusesUnsafeReferences) {
  callback.SetAnswer([](const Request& r, VexaCommMsg& reply) {
    reply.SetKey(MSGKEY_PD);
    AddField(reply, "fd", "picture of " + r.Field("id"));
  });
  std::u16string file;
  ASSERT_EQ(client->RequestImage(*driver, "vrk://a1.jpg", file), 0);
  EXPECT_EQ(callback.Requests("RP").at(0).Field("id"), "a1.jpg");
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Pict") / "a1.jpg"), "picture of a1.jpg");
  // The returned path joins folder and name with a backslash, although the file is found on disk
  // in the plain folder.
  EXPECT_EQ(file, folders.Path("Pict") + u"\\a1.jpg");

  callback.Clear();
  // Covers steps to a parent with either slash, a subfolder, an unknown scheme, and FILE paths
  // that are relative or contain "..". The variable file still holds the path of the earlier
  // success, so finding it empty proves that a refusal clears it.
  for (const char* ref : {"VRK://..\\x.jpg", "..\\x.jpg", "VRK://sub/x.jpg", "xx://x.jpg",
                          "FILE://rel\\x.jpg", "FILE:///tmp/../x.jpg"}) {
    EXPECT_EQ(client->RequestImage(*driver, ref, file), VEXACOMM_E_BADIMAGEREF) << ref;
    EXPECT_TRUE(file.empty());
  }
  EXPECT_TRUE(callback.Requests().empty());
}

TEST_F(Requests, AttyDefsTimeAndUnrequest) {
  callback.SetAnswer([](const Request& r, VexaCommMsg& reply) {
    if (r.key == "RI") AddField(reply, "fd", "definitions");
  });
  std::u16string file;
  ASSERT_EQ(client->RequestAttyDefs(*driver, VexaVersion(4, 5), file), 0);
  // Version 4, 5 goes out padded as "000405", while the local file name uses the bare numbers,
  // atty_4_5.txt.
  EXPECT_EQ(callback.Requests("RI").at(0).Field("v@"), "000405");
  EXPECT_EQ(file, folders.Path("Recv") + u"\\atty_4_5.txt");
  EXPECT_EQ(velmora::test::ReadFileBytes(folders.Dir("Recv") / "atty_4_5.txt"), "definitions");

  StoredBatch("4711");
  callback.Clear();
  // Batch 4711 is stored locally, so the call is refused before anything is sent; 4712 is not, and
  // its request reaches the server.
  EXPECT_EQ(client->UnrequestBatch(*driver, 4711, false), VEXACOMM_E_BATCHPRESENT);
  EXPECT_TRUE(callback.Requests().empty());
  EXPECT_EQ(client->UnrequestBatch(*driver, 4712, false), 0);
  const auto ub = callback.Requests("UB");
  ASSERT_EQ(ub.size(), 1u);
  EXPECT_EQ(ub[0].Keys(), (std::vector<std::string>{"bn", "mr", "tq", "mi", "et"}));
  EXPECT_EQ(ub[0].Field("mr"), "3");

  // With no server the call fails with an I/O error and leaves the output as it was, unlike
  // RequestImage, which empties it.
  StopServer();
  std::string time = "unchanged";
  EXPECT_EQ(client->RequestTime(*driver, time), VEXACOMM_E_IO);
  EXPECT_EQ(time, "unchanged");
}

}  // namespace
}  // namespace commtest
