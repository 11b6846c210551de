// A loopback order server with a scripted answer, a record engine on its own kit folders and a
// client on both, for the tests of requests, sending, the number pool and the background sender.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "../vexadriver/driverfixture.h"
#include "commtest.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommcodes.h"
#include "vexacomm/vexacommserver.h"
#include "vexadriver/storage/vexastorage_file.h"

namespace commtest {

using namespace qel;

// Fields stay in the order they arrived and a repeated key is kept twice, so tests can compare the
// exact sequence sent.
struct Request {
  std::string key;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string Field(const std::string& k) const {
    for (const auto& f : fields)
      if (f.first == k) return f.second;
    return "<none>";
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& f : fields) keys.push_back(f.first);
    return keys;
  }
};

// Reads key[0] and key[1], so the key needs two characters; further ones are ignored.
inline void AddField(VexaCommMsg& m, const char* key, const std::string& value) {
  CBinaryBuffer data = Buffer(value);
  VexaCommDataField f;
  f.SetSwapped(VexaCommDataField::MakeKey(key[0], key[1]), data);
  m.AddDataFieldSwap(f);
}

// Records every request (a "PD" picture as its file's bytes) and answers through `answer`;
// by default "CM" with nothing more.
class ScriptedServer : public ServerCallbackIF {
 public:
  using Answer = std::function<void(const Request&, VexaCommMsg& reply)>;

  // The request is recorded before it is answered, so a client that has its reply can already find
  // the request in Requests().
  int ProcessMessage(VexaCommMsg& request, VexaCommMsg& reply) override {
    Request r;
    r.key = VexaCommMsg::Key2String(request.GetKey());
    for (int i = 0; i < request.GetDataFieldCount(); ++i) {
      const VexaCommDataField& f = request.GetDataField(static_cast<unsigned>(i));
      std::string data = Bytes(f.GetData());
      // For this field the message carries a file path, so the file must still exist while the
      // request is being recorded.
      if (r.key == "PD" && f.GetKey() == DFKEY_FD) data = velmora::test::ReadFileBytes(data.c_str());
      r.fields.emplace_back(VexaCommDataField::Key2String(f.GetKey()), data);
    }
    Answer answer;
    {
      // The lock ends before the answer runs: the mutex is not recursive, so a script calling
      // Requests() or Clear() would otherwise deadlock, and a slow script would block WaitFor.
      std::lock_guard<std::mutex> g(m_lock);
      m_requests.push_back(r);
      answer = m_answer;
    }
    // Set ahead of the script, so a script that just adds fields still confirms, while one that
    // sets NC or PD replaces the key.
    reply.SetKey(MSGKEY_CM);
    if (answer) answer(r, reply);
    return 0;
  }
  void Trace(const char*, int) override {}
  std::u16string QueryPictureDir() override { return pictureDir; }

  // Counts from the next request on; one already being answered finishes with its own copy.
  // Passing nullptr brings back the plain "CM".
  void SetAnswer(Answer a) {
    std::lock_guard<std::mutex> g(m_lock);
    m_answer = std::move(a);
  }
  // Returns a copy, so the caller can go through it while the server records more. Without a key
  // it holds the requests of all keys.
  std::vector<Request> Requests(const std::string& key = "") {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<Request> list;
    for (const auto& r : m_requests)
      if (key.empty() || r.key == key) list.push_back(r);
    return list;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_requests.clear();
  }
  // Waits up to the limit until the predicate holds over the requests.
  bool WaitFor(const std::function<bool(const std::vector<Request>&)>& done, int seconds = 15) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done(Requests())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, since a request may have come in during the final 20 ms sleep.
    return done(Requests());
  }

  std::u16string pictureDir;

 private:
  // Guards m_requests and m_answer, which server and test both touch; pictureDir is outside it and
  // is set before the server starts.
  std::mutex m_lock;
  std::vector<Request> m_requests;
  Answer m_answer;
};

class CommTest : public vexatest::DriverTest {
 protected:
  // Leaves the client uncreated, so a test can still change fo, vo or the pool file and then call
  // MakeClient.
  void SetUp() override {
    vexatest::DriverTest::SetUp();
    std::filesystem::create_directories(folders.Dir("ServerPict"));
    std::filesystem::create_directories(folders.Dir("ClientPict"));
    callback.pictureDir = folders.Path("ServerPict");
    port = FreePort();
    StartServer();
    fo.SetVrkHost("127.0.0.1");
    fo.SetVrkService(port);
    fo.SetSerializePath(folders.Path("Serialize"));
    fo.SetPicturePath(folders.Path("ClientPict"));
    fo.SetConnectionTimeOut(5);
    fo.SetRecvTimeOut(5);
    vo.SetMachineID(3);
    vo.SetEquipmentType(7);
    vo.SetSoftwareVersion("1.0");
    vo.SetReservedImagenumbers(0);
  }
  // The client goes first, while its server still runs. A test that deletes the client itself must
  // set the pointer to null, or it would be deleted twice here.
  void TearDown() override {
    delete client;
    StopServer();
  }
  void StartServer() {
    server = new VexaCommServer(port.c_str());
    ASSERT_NE(server->GetPort(), 0);
    // Set before the thread starts, so that no request arrives without a receiver.
    server->SetServerCallbackIF(&callback);
    server->StartThread();
  }
  // May be called twice: a test can stop the server early, and TearDown then finds the null
  // pointer and returns.
  void StopServer() {
    if (!server) return;
    server->TerminateAndWaitForEnd(10000);
    server->DeleteObject();
    server = nullptr;
  }
  void MakeClient() {
    // Starts at -1 so that a Create that never sets it fails the check.
    int rc = -1;
    client = VexaCommClient::Create(fo, vo, clientLog, traffic, rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(client, nullptr);
  }
  // A batch with one order and a frame per image reference, stored in the data folder.
  _HVEXA* StoredBatch(const char* number, const std::vector<std::string>& images = {}) {
    _HVEXA* batch = NewBatch();
    EXPECT_EQ(0, driver->SetAtty(batch, vexatest::kBatchNumber, number));
    _HVEXA* order = NewRecord(batch, OrderSection);
    for (const std::string& image : images) {
      _HVEXA* frame = NewRecord(order, FrameSection);
      EXPECT_EQ(0, driver->SetAtty(frame, vexatest::kImageID, image.c_str()));
    }
    // The storage manager must be attached before the write, which leaves a file named after the
    // number, such as 321.b00 for "321".
    EXPECT_EQ(0, driver->StorageSetManager(batch, VexaStorage_File(nullptr, true)));
    EXPECT_EQ(0, driver->StorageWriteBatch(batch));
    return batch;
  }
  // The same bytes that travel in the "fd" field of a batch, so tests can compare them directly.
  std::string RawForm(_HVEXA* batch) {
    CBinaryBuffer b;
    EXPECT_EQ(0, driver->RawWrite({batch}, b));
    return Bytes(b);
  }
  void WritePicture(const std::string& name, const std::string& bytes) {
    velmora::test::WriteFileBytes(folders.Dir("Pict") / name, bytes);
  }
  bool Exists(const char* folder, const std::string& name) {
    return std::filesystem::exists(folders.Dir(folder) / name);
  }

  std::string port;
  ScriptedServer callback;
  VexaCommServer* server = nullptr;
  VexaCommClientFixedOptions fo;
  VexaCommClientVariableOptions vo;
  MemoryLog clientLog, traffic;
  VexaCommClient* client = nullptr;
};

}  // namespace commtest
