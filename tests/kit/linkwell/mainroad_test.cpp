// The road of one print order, as the minilab's output driver drives the interface, against the
// stand-in order server program.
#include "../orderserver/orderserverprocess.h"
#include "lwfixture.h"

namespace lwtest {
namespace {

// The order server program on a folder of its own.
class OrderServerProcess : public orderservertest::OrderServerProcess {
 public:
  // Passing 300 for --lifetime makes the child give up by itself after five minutes, should its
  // input never close, instead of after the program's default of 600 seconds.
  OrderServerProcess(const fs::path& out, const fs::path& versions)
      : orderservertest::OrderServerProcess(
            {"--out", out.string(), "--versions", versions.string(), "--lifetime", "300"}) {}
};

class MainRoadTest : public LwTest {
 protected:
  // The test calls StartLW itself, because the port is known only once the server runs and
  // SetConnectionOptions has to come first.
  MainRoadTest() { startInSetUp = false; }
};

TEST_F(MainRoadTest, AnOrderTravelsToTheServer) {
  OrderServerProcess server(folders.Dir("Server"), folders.Dir("Version"));
  ASSERT_NE(server.Port(), 0u);
  const std::string port = std::to_string(server.Port());
  const std::u16string service = gcToWString(port);

  ASSERT_EQ(0, CheckConnection(u"127.0.0.1", service.c_str(), 3));
  ASSERT_EQ(0, SetConnectionOptions(u"127.0.0.1", service.c_str(), 10, 10));
  ASSERT_EQ(0, StartLW());
  HBATCH batch = nullptr;
  ASSERT_EQ(0, CreateBatch(0, 3, 0, &batch));
  // Read now, while the handle is valid: SendBatch sets it to null, and the number names the
  // server's files checked at the end.
  const int number = BatchNumber(batch);
  ASSERT_EQ(0, SetOrderAttyWStr(batch, 341, u"Order 4711"));
  ASSERT_EQ(0, SetOrderAttyInt(batch, 11015, 1));

  std::vector<std::pair<std::string, std::string>> pages;  // name on the server, bytes
  for (int page = 1; page <= 3; ++page) {
    // Each page has its own length (66536, 67536 and 68536 bytes) and its own first byte (7, 14
    // and 21), so swapped, cut or shifted pictures can't compare equal.
    std::string bytes(65536 + page * 1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + page * 7) % 251);
    const std::u16string file = Source("page" + std::to_string(page) + ".jpg", bytes);
    HIMAGE image = nullptr;
    ASSERT_EQ(0, AddImage(batch, file.c_str(), nullptr, nullptr, u"VRK://", 4, false, &image));
    const std::string reference = Text(image, 48);
    ASSERT_EQ(0u, reference.rfind("VRK://", 0));
    pages.emplace_back(reference.substr(6), bytes);
    HJOB job = nullptr;
    ASSERT_EQ(0, AddImageJob(image, 1, 3, 1024, 1, &job));
    ASSERT_EQ(0, SetJobAttyInt(job, 40, 1500 + page));
    ASSERT_EQ(0, SetJobAttyWStr(job, 91, (u"Back " + gcToWString(page)).c_str()));
    ASSERT_EQ(0, SendImage(image));
  }
  ASSERT_EQ(0, SendBatch(&batch));
  EXPECT_EQ(nullptr, batch);
  ASSERT_EQ(0, StopLW());
  // Stop waits for the program's exit, so its files are complete before they are read below.
  EXPECT_TRUE(server.Stop());

  const fs::path out = folders.Dir("Server");
  for (const auto& [name, bytes] : pages) EXPECT_EQ(bytes, FileText(out / "pictures" / name)) << name;
  const std::string dump = FileText(out / "batches" / (std::to_string(number) + ".txt"));
  // "1503" is 1500 + page for page 3.
  for (const char* value : {"Order 4711", "Back 1", "Back 3", "1503"})
    EXPECT_NE(std::string::npos, dump.find(value)) << value;
  EXPECT_TRUE(fs::exists(out / "batches" / (std::to_string(number) + ".b00")));
  const std::string messages = FileText(out / "messages.log");
  for (const char* key : {" ER", " PD", " BD", " RI"})
    EXPECT_NE(std::string::npos, messages.find(key)) << key;
}

}  // namespace
}  // namespace lwtest
