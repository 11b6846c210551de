// The road of one print order, as the minilab's output driver drives the interface, against the
// stand-in order server program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "lwfixture.h"

extern char** environ;

namespace lwtest {
namespace {

// The order server program on a folder of its own; closing its input ends it.
class OrderServerProcess {
 public:
  OrderServerProcess(const fs::path& out, const fs::path& versions) {
    int in[2], outPipe[2];
    if (pipe(in) != 0 || pipe(outPipe) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    const std::string outText = out.string(), versionText = versions.string();
    std::vector<const char*> argv{ORDERSERVER_PROGRAM, "--out",      outText.c_str(), "--versions",
                                  versionText.c_str(), "--lifetime", "300",           nullptr};
    if (posix_spawn(&m_pid, ORDERSERVER_PROGRAM, &actions, nullptr, const_cast<char**>(argv.data()),
                    environ) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(outPipe[1]);
    m_input = in[1];
    m_output = outPipe[0];
  }
  ~OrderServerProcess() { Stop(); }

  // The port it printed, or empty when none came within the time.
  std::string Port() {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{m_output, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(m_output, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return std::string();
  }
  // Ends it and tells whether it ended by itself within the time.
  bool Stop() {
    if (m_pid <= 0) return false;
    close(m_input);
    close(m_output);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return false;
  }

 private:
  pid_t m_pid = -1;
  int m_input = -1;
  int m_output = -1;
};

class MainRoadTest : public LwTest {
 protected:
  MainRoadTest() { startInSetUp = false; }
};

TEST_F(MainRoadTest, AnOrderTravelsToTheServer) {
  OrderServerProcess server(folders.Dir("Server"), folders.Dir("Version"));
  const std::string port = server.Port();
  ASSERT_FALSE(port.empty());
  const std::u16string service = gcToWString(port);

  ASSERT_EQ(0, CheckConnection(u"127.0.0.1", service.c_str(), 3));
  ASSERT_EQ(0, SetConnectionOptions(u"127.0.0.1", service.c_str(), 10, 10));
  ASSERT_EQ(0, StartLW());
  HBATCH batch = nullptr;
  ASSERT_EQ(0, CreateBatch(0, 3, 0, &batch));
  const int number = BatchNumber(batch);
  ASSERT_EQ(0, SetOrderAttyWStr(batch, 341, u"Order 4711"));
  ASSERT_EQ(0, SetOrderAttyInt(batch, 11015, 1));

  std::vector<std::pair<std::string, std::string>> pages;  // name on the server, bytes
  for (int page = 1; page <= 3; ++page) {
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
  EXPECT_TRUE(server.Stop());

  const fs::path out = folders.Dir("Server");
  for (const auto& [name, bytes] : pages) EXPECT_EQ(bytes, FileText(out / "pictures" / name)) << name;
  const std::string dump = FileText(out / "batches" / (std::to_string(number) + ".txt"));
  for (const char* value : {"Order 4711", "Back 1", "Back 3", "1503"})
    EXPECT_NE(std::string::npos, dump.find(value)) << value;
  EXPECT_TRUE(fs::exists(out / "batches" / (std::to_string(number) + ".b00")));
  const std::string messages = FileText(out / "messages.log");
  for (const char* key : {" ER", " PD", " BD", " RI"})
    EXPECT_NE(std::string::npos, messages.find(key)) << key;
}

}  // namespace
}  // namespace lwtest
