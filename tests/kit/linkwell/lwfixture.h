// The function interface set up on a fresh kit folder tree with the shipped definition files,
// against a scripted loopback order server. A second record engine of the test ("mirror") works
// on the interface's records where no function reaches (extra orders, versions, raw values).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../vexacomm/commfixture.h"
#include "../vexadriver/shippedfixture.h"
#include "linkwell/linkwell.h"
#include "trelby/variant.h"
#include "vexazyk/zykatty.h"
#include "vexazyk/zykinfo.h"
#include "vexazyk/zykrecords.h"

namespace lwtest {

using namespace qel;
using commtest::AddField;
using commtest::Request;
using commtest::ScriptedServer;
namespace fs = std::filesystem;

// Lets handles of every kind be passed to the mirror, which works on the same records in memory.
// Nothing is checked, so the caller must pass a live record.
inline _HVEXA* R(const void* handle) { return reinterpret_cast<_HVEXA*>(const_cast<void*>(handle)); }

// Binary mode keeps each \r\n as it is on disk, which the byte-exact table comparisons need. A
// file that cannot be opened gives an empty string.
inline std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class LwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : vexatest::kShippedFiles)
      fs::copy_file(fs::path(KIT_DEFINITION_FILES) / name, folders.Dir("Version") / name);
    // Older layouts for the version guards: the 4.2 definitions under 4.1.
    for (const char* kind : {"atty", "attybits", "completion", "content"})
      fs::copy_file(folders.Dir("Version") / (std::string(kind) + "_4_2.txt"),
                    folders.Dir("Version") / (std::string(kind) + "_4_1.txt"));
    // The lambda holds its own share of the counter. It is atomic because answers are given on the
    // server's thread, and the increment comes first, so the first batch number is 123456.
    auto next = numbers;
    callback.SetAnswer([next](const Request& r, VexaCommMsg& reply) {
      if (r.key == "RI" && r.Field("st") == "bn") AddField(reply, "bn", std::to_string(++*next));
    });
    callback.pictureDir = folders.Path("ServerPict");
    fs::create_directories(folders.Dir("ServerPict"));
    port = commtest::FreePort();
    server = new VexaCommServer(port.c_str());
    ASSERT_NE(server->GetPort(), 0);
    // The callback is in place before the thread starts, so no request can arrive without an
    // answerer.
    server->SetServerCallbackIF(&callback);
    server->StartThread();
    Configure();
    if (startInSetUp) {
      ASSERT_EQ(0, StartLW());
    }
    int code = -1;
    // The mirror uses the same folders as the interface but a log of its own, which keeps its
    // lines out of what LogLines reads.
    mirror.reset(VexaDriver::Create(folders.Options(), VexaDriverVariableOptions(), mirrorLog, code));
    ASSERT_EQ(0, code);
  }
  void TearDown() override {
    // The library stops while the server is still there. The server pointer is null if SetUp
    // failed early or the test has called StopServer.
    StopLW();
    if (server) {
      server->TerminateAndWaitForEnd(10000);
      server->DeleteObject();
      server = nullptr;
    }
  }
  void StopServer() {
    server->TerminateAndWaitForEnd(10000);
    server->DeleteObject();
    // Without this TearDown would end and delete the server a second time.
    server = nullptr;
  }

  // Sets all three option groups that StartLW demands. The flag noTrash is read here, so a later
  // change has no effect.
  void Configure() {
    ASSERT_EQ(0, SetPathOptions(P("Data"), P("Delete"), P("Pict"), P("Prot"), P("Recv"), P("Send"),
                                P("Serialize"), P("Version")));
    const std::u16string service = gcToWString(port);
    ASSERT_EQ(0, SetConnectionOptions(u"127.0.0.1", service.c_str(), 2, 0));
    ASSERT_EQ(0, SetClientOptions(5, 3, u"7.1", 9, u"Ann", u"4711", u"Lab", noTrash));
  }
  const char16_t* P(const char* name) {
    paths.push_back(folders.Path(name));
    return paths.back().c_str();
  }

  HBATCH NewBatch() {
    HBATCH batch = nullptr;
    EXPECT_EQ(0, CreateBatch(0, 3, 0, &batch));
    return batch;
  }
  // A picture file of its own bytes outside the kit's folders.
  std::u16string Source(const std::string& name, const std::string& bytes = "") {
    // Without given bytes the content is "picture " and the name, so tests can tell from a stored
    // copy which source it came from.
    fs::create_directories(folders.Dir("Source"));
    velmora::test::WriteFileBytes(folders.Dir("Source") / name, bytes.empty() ? "picture " + name : bytes);
    return gcToWString((folders.Dir("Source") / name).string());
  }
  HIMAGE NewImage(HBATCH batch, const std::string& name = "page.jpg", const char16_t* scheme = u"VRK://") {
    HIMAGE image = nullptr;
    const std::u16string file = Source(name);
    EXPECT_EQ(0, AddImage(batch, file.c_str(), nullptr, nullptr, scheme, 4, false, &image));
    return image;
  }

  std::vector<_HVEXA*> List(const void* parent, VexaRecordID_t kind) {
    std::vector<_HVEXA*> list;
    ZykInfo::GetChildList(*mirror, R(parent), kind, list, nullptr);
    return list;
  }
  // A failed read gives -1, so an attribute that really holds -1 cannot be told from a missing
  // one.
  int Int(const void* record, int id) {
    int value = -1;
    return mirror->GetAtty(R(record), id, value) == 0 ? value : -1;
  }
  std::string Text(const void* record, int id) {
    std::string value;
    return mirror->GetAtty(R(record), id, value) == 0 ? value : "<none>";
  }
  int BatchNumber(HBATCH batch) { return Int(batch, 11); }

  // The interface's log without the time stamps.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::istringstream in(FileText(folders.Dir("Prot") / "LwLog.log"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Cuts the first 20 characters when the third one is a dot, as in a date that starts with a
      // two-digit day. Other lines stay whole.
      lines.push_back(line.size() >= 20 && line[2] == '.' ? line.substr(20) : line);
    }
    return lines;
  }
  // Looks for part of a line and reads the file anew on each call, so it sees what was logged just
  // before.
  bool LogHas(const std::string& part) {
    for (const std::string& line : LogLines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // Both flags take effect during SetUp, so derived fixtures change them in their constructors.
  bool startInSetUp = true;
  bool noTrash = true;
  vexatest::KitFolders folders;
  std::vector<std::u16string> paths;
  std::shared_ptr<std::atomic<int>> numbers = std::make_shared<std::atomic<int>>(123455);
  std::string port;
  ScriptedServer callback;
  VexaCommServer* server = nullptr;
  // Declared before the mirror, so it is destroyed after the engine that was given it.
  vexatest::CaptureLog mirrorLog;
  std::unique_ptr<VexaDriver> mirror;
};

}  // namespace lwtest
