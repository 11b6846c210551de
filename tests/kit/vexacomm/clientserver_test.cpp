/*
 * Runs a real client against a real server on a local port and checks what each side makes of the
 * other. The fixture starts the server, then the client; requests pass through Exchange and
 * SendCmd to the server, whose threads call the test's Callback for the answer. Callback is shared
 * between those threads and the test, so its counters are behind a mutex. Malformed requests and
 * the connection count are tested with a bare socket, past the client. Since closing and accepting
 * happen on other threads, those checks poll with a time limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "commtest.h"
#include "support/testsupport.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommcodes.h"
#include "vexacomm/vexacommserver.h"

using namespace qel;
using commtest::Bytes;
using commtest::MemoryLog;

namespace {

// The key must have two characters. SetSwapped and AddDataFieldSwap move the content along,
// leaving the local buffer and field empty.
void AddField(VexaCommMsg& m, const char* key, const std::string& value) {
  CBinaryBuffer data = commtest::Buffer(value);
  VexaCommDataField f;
  f.SetSwapped(VexaCommDataField::MakeKey(key[0], key[1]), data);
  m.AddDataFieldSwap(f);
}

std::string Find(const VexaCommMsg& m, dfkey_t key) {
  for (int i = 0; i < m.GetDataFieldCount(); ++i)
    if (m.GetDataField(static_cast<unsigned>(i)).GetKey() == key)
      return Bytes(m.GetDataField(static_cast<unsigned>(i)).GetData());
  return "<none>";
}

// Answers "CM" and keeps what the tests look at; optionally holds requests until enough are in.
class Callback : public ServerCallbackIF {
 public:
  // Can run on several connection threads at once. m_inside is never lowered, so it counts all
  // requests so far: with holdUntil at 6, five calls wait, the sixth satisfies the condition and
  // all go on. Waiting releases the mutex, without which the sixth could not enter. The limit of
  // 10 seconds turns a missing request into a failed check and not a hang.
  int ProcessMessage(VexaCommMsg& request, VexaCommMsg& reply) override {
    std::unique_lock<std::mutex> lock(m_lock);
    lastMi = Find(request, DFKEY_MI);
    ++m_inside;
    m_changed.notify_all();
    if (holdUntil > 0)
      m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_inside >= holdUntil; });
    reply.SetKey(MSGKEY_CM);
    if (!errorField.empty()) AddField(reply, "ec", errorField);
    return 0;
  }
  // Closed connections are known only from this trace text at level 2; if the server's wording or
  // level changes, Closed stays at 0.
  void Trace(const char* text, int level) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (level == 2 && std::string(text).find("Socket was closed by remote site") != std::string::npos)
      ++closed;
  }
  std::u16string QueryPictureDir() override { return u"/tmp/vexacomm_test_pictures"; }

  int Closed() {
    std::lock_guard<std::mutex> g(m_lock);
    return closed;
  }
  std::string LastMi() {
    std::lock_guard<std::mutex> g(m_lock);
    return lastMi;
  }

  // Tests write these two without the mutex, so set them only while no request is under way.
  std::string errorField;
  int holdUntil = 0;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_inside = 0;
  int closed = 0;
  std::string lastMi;
};

class ClientServer : public testing::Test {
 protected:
  void SetUp() override {
    port = commtest::FreePort();
    server = new VexaCommServer(port.c_str());
    // Port 0 would mean that the server has no port to listen on, and the client below could not
    // reach it.
    ASSERT_NE(server->GetPort(), 0);
    // Set before the thread starts, so that the first request already finds the callback.
    server->SetServerCallbackIF(&callback);
    server->StartThread();
    fo.SetVrkHost("127.0.0.1");
    fo.SetVrkService(port);
    // The number pool and the background sender keep their files in the serialize folder.
    const std::string folder = work.str();
    fo.SetSerializePath(std::u16string(folder.begin(), folder.end()));
    fo.SetPicturePath(std::u16string(folder.begin(), folder.end()));
    fo.SetConnectionTimeOut(5);
    fo.SetRecvTimeOut(5);
    vo.SetMachineID(0);
    vo.SetEquipmentType(7);
    vo.SetSoftwareVersion("1.0");
    int rc = -1;
    client = VexaCommClient::Create(fo, vo, log, traffic, rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(client, nullptr);
  }
  // Also runs when an assertion in SetUp failed, hence the null checks; deleting a null client
  // does nothing. The client goes first, while its server still answers.
  void TearDown() override {
    delete client;
    if (server) {
      server->TerminateAndWaitForEnd(10000);
      server->DeleteObject();
    }
  }
  // Returns the result of SendCmd, which is 0 whenever an answer came back, even a refusal. Look
  // at the answer's key to tell the two apart.
  int Exchange(const char* key, std::vector<std::pair<const char*, std::string>> fields,
               VexaCommMsg& answer) {
    VexaCommMsg request;
    request.SetKey(VexaCommMsg::MakeKey(key[0], key[1]));
    for (auto& [k, v] : fields) AddField(request, k, v);
    return client->SendCmd(request, answer);
  }

  velmora::test::TempDir work;
  std::string port;
  Callback callback;
  VexaCommServer* server = nullptr;
  VexaCommClientFixedOptions fo;
  VexaCommClientVariableOptions vo;
  MemoryLog log, traffic;
  VexaCommClient* client = nullptr;
};

// Create checks all options before it gives up, so a single call reports every gap. Log lines and
// their order are part of what is tested.
TEST(ClientCreate, EveryMissingOptionIsLoggedInOrder) {
  MemoryLog log, traffic;
  int rc = -1;
  EXPECT_EQ(
      VexaCommClient::Create(VexaCommClientFixedOptions(), VexaCommClientVariableOptions(), log, traffic, rc),
      nullptr);
  EXPECT_EQ(rc, 1002);
  const std::vector<std::string> expected = {
      "VexaCommClient::Create: fo.VrkHost is empty",
      "VexaCommClient::Create: fo.VrkService is empty",
      "VexaCommClient::Create: fo.SerializePath is empty",
      "VexaCommClient::Create: fo.PicturePath is empty",
      "VexaCommClient::Create: vo.MachineID is empty",
      "VexaCommClient::Create: vo.EquipmentType is empty",
      "VexaCommClient::Create: vo.SoftwareVersion is empty",
  };
  EXPECT_EQ(log.Lines_(), expected);

  // Only the host is left out here, which gives one line and the code 1001.
  VexaCommClientFixedOptions fo;
  fo.SetVrkService("1");
  fo.SetSerializePath(u"/tmp");
  fo.SetPicturePath(u"/tmp");
  VexaCommClientVariableOptions vo;
  // Zero counts as a given machine ID: no line is logged for it, so unset and 0 are kept apart.
  vo.SetMachineID(0);
  vo.SetEquipmentType(1);
  vo.SetSoftwareVersion("1");
  MemoryLog one;
  EXPECT_EQ(VexaCommClient::Create(fo, vo, one, traffic, rc), nullptr);
  EXPECT_EQ(rc, 1001);
  EXPECT_EQ(one.Lines_().size(), 1u);
  vo.SetETDescription("");
  EXPECT_EQ(vo.GetETDescription(), ": ");
}

// The "ec" field is split at its colon: "12:text" gives code 12 and message "text". Confirmation
// depends on the answer's key, so it holds although an error was reported.
TEST_F(ClientServer, ServerErrorFieldBecomesTheLastError) {
  VexaCommMsg answer;
  callback.errorField = "12:text";
  ASSERT_EQ(Exchange("RT", {}, answer), 0);
  EXPECT_TRUE(client->CheckForConfirmation(answer));
  EXPECT_EQ(client->GetLastVexaErrorCode(), 12);
  EXPECT_EQ(client->GetLastVexaErrorMsg(), "text");
  EXPECT_TRUE(traffic.Contains("send: RT"));

  // An answer without the field must clear the error of the exchange before it.
  callback.errorField = "";
  ASSERT_EQ(Exchange("RT", {}, answer), 0);
  EXPECT_EQ(client->GetLastVexaErrorCode(), 0);
  EXPECT_EQ(client->GetLastVexaErrorMsg(), "");
}

// Callback answers with CM, so NC shows that the server refused the key itself. The exchange still
// returns 0, and "st" carries the refused key back.
TEST_F(ClientServer, UnknownKeyIsRefusedWithItsKey) {
  VexaCommMsg answer;
  ASSERT_EQ(Exchange("XQ", {}, answer), 0);
  EXPECT_FALSE(client->CheckForConfirmation(answer));
  EXPECT_EQ(answer.GetKey(), MSGKEY_NC);
  EXPECT_EQ(Find(answer, DFKEY_EC), "1:unknown message key");
  EXPECT_EQ(Find(answer, DFKEY_ST), "XQ");
  EXPECT_EQ(client->GetLastVexaErrorCode(), 1);
  EXPECT_EQ(client->GetLastVexaErrorMsg(), "unknown message key");
}

// The second request has no "mi" of its own; the server adds the one last received on that
// connection. The test therefore depends on both exchanges using the same connection.
TEST_F(ClientServer, MachineIdPersistsPerConnection) {
  VexaCommMsg answer;
  ASSERT_EQ(Exchange("ER", {{"mi", "5"}, {"et", "7: lab"}}, answer), 0);
  EXPECT_EQ(callback.LastMi(), "5");
  ASSERT_EQ(Exchange("RT", {}, answer), 0);  // same pooled connection
  EXPECT_EQ(callback.LastMi(), "5");
}

TEST_F(ClientServer, ExchangeAfterTerminateFails) {
  // Ends the client's thread but keeps the object, so SendCmd can still be called and has to fail
  // with a code. TearDown deletes the client later.
  static_cast<CThread*>(client)->TerminateAndWaitForEnd(10000);
  VexaCommMsg answer;
  EXPECT_EQ(Exchange("RT", {}, answer), VEXACOMM_E_EXCHANGE);
  EXPECT_TRUE(log.Contains("VexaCommClient::SendCmd(): Errorcode: 30055"));
}

TEST_F(ClientServer, SixthParallelExchangeOpensASocketThatIsDestroyedOnReturn) {
  // Holding every answer until six requests are in keeps any connection from being handed back
  // early and used again, so six must be open at once.
  callback.holdUntil = 6;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      VexaCommMsg answer;
      if (Exchange("RT", {}, answer) == 0 && answer.GetKey() == MSGKEY_CM) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 6);
  // Exactly one connection was closed by the client: the one handed back while six were out.
  for (int i = 0; i < 500 && callback.Closed() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop ends at the first closing; this extra time lets a second, unwanted one show up before
  // the count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(callback.Closed(), 1);
}

// Four threads with 25 exchanges each make the 100 expected successes.
TEST_F(ClientServer, ParallelExchangesFromSeveralThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        VexaCommMsg answer;
        callback.errorField.size();  // read only: set before the threads start
        if (Exchange("ER", {{"mi", std::to_string(t)}}, answer) == 0) ++ok;
        // The value does not matter: the call reads the last error while other threads' exchanges
        // are setting it.
        client->GetLastVexaErrorCode();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 100);
}

// Both cases use one socket, so the second also shows that a refusal leaves the connection open. A
// number of seven digits is too long for "bn", and "xx" is no known field. "st" names the message
// key, "RB", and not the faulty field.
TEST_F(ClientServer, MalformedRequestsGetRefusals) {
  CSocket raw;
  raw.SetReadConnectTimeOut(5);
  raw.SetReadRecvTimeOut(5);
  raw.Connect("127.0.0.1", port.c_str());
  struct Case {
    std::string request, ec, st;
  };
  const std::vector<Case> cases = {
      {"RBbn1234567EM", "0:failed to parse message", "RB"},
      {"RBxxEM", "0:failed to parse message", "RB"},
  };
  for (const auto& c : cases) {
    raw.Write(reinterpret_cast<const unsigned char*>(c.request.data()), static_cast<int>(c.request.size()));
    CBinaryBuffer reply;
    ASSERT_EQ(raw.Read(reply), 0);
    VexaCommParser p;
    VexaCommMsg m;
    int mi = 0;
    ASSERT_EQ(p.Bin2Msg(reply, m, mi), 0) << Bytes(reply);
    EXPECT_EQ(m.GetKey(), MSGKEY_NC);
    EXPECT_EQ(Find(m, DFKEY_EC), c.ec);
    EXPECT_EQ(Find(m, DFKEY_ST), c.st);
  }
}

TEST_F(ClientServer, ClosedConnectionsAreReapedWithoutANewClient) {
  // The client's background sender holds a connection of its own, made when its thread gets
  // round to it (late under a sanitizer): the count must hold still for a quarter second first.
  int before = server->GetClientCount();
  // Any change sets the counter back to 0, so 25 equal readings in a row are needed; the loop
  // gives up after 1000 readings, about 10 seconds.
  for (int i = 0, still = 0; i < 1000 && still < 25; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int now = server->GetClientCount();
    still = now == before ? still + 1 : 0;
    before = now;
  }
  {
    // The inner block matters: its end destroys the socket and so closes the connection whose
    // removal is awaited below.
    CSocket raw;
    raw.Connect("127.0.0.1", port.c_str());
    // Connect can return before the server has accepted and counted the connection.
    for (int i = 0; i < 500 && server->GetClientCount() < before + 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server->GetClientCount(), before + 1);
  }
  // No new connection is made during this wait, so the count can fall only if the server removes
  // closed ones unprompted.
  for (int i = 0; i < 500 && server->GetClientCount() > before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server->GetClientCount(), before);
}

}  // namespace
