// The program under a real X server (Xvfb): its main window shows, and a picture of the screen
// is kept in the build folder's test artefacts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "registry/hivestore.h"
#include "registry/registry.h"
#include "support/testsupport.h"

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& mine : env)
      if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
    if (!replaced) envp.push_back(*e);
  }
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The program's first start asks for the job database unless it is set to work on job files.
void StartOnJobFiles(const std::string& registryDir) {
  const char* current = std::getenv("VELMORA_REGISTRY_DIR");
  const std::string saved = current ? current : "";
  setenv("VELMORA_REGISTRY_DIR", registryDir.c_str(), 1);
  velmora::registry::DiscardCachedHives();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Velmora\\Bundrix\\Settings", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD mainlyFiles = 1;
  EXPECT_EQ(RegSetValueExW(key, u"JobTypes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mainlyFiles),
                           sizeof mainlyFiles),
            ERROR_SUCCESS);
  RegCloseKey(key);
  setenv("VELMORA_REGISTRY_DIR", saved.c_str(), 1);
  velmora::registry::DiscardCachedHives();
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  WaitExit(pid);
}

TEST(Screenshot, TheMainWindowShowsUnderXvfb) {
  namespace fs = std::filesystem;
  // A display number no other server holds.
  int display = 90 + (int)(getpid() % 400);
  while (fs::exists("/tmp/.X" + std::to_string(display) + "-lock")) ++display;
  const std::string name = ":" + std::to_string(display);
  const pid_t server = Spawn({"/usr/bin/Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {});
  ASSERT_GT(server, 0) << "Xvfb did not start";
  const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
  for (int i = 0; i < 200 && !fs::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not open its display";

  velmora::test::TempDir registry;
  StartOnJobFiles(registry.str());
  const std::vector<std::string> env = {"DISPLAY=" + name, "QT_QPA_PLATFORM=xcb",
                                        "VELMORA_REGISTRY_DIR=" + registry.str()};
  const pid_t program = Spawn({BUNDRIX4_PATH}, env);
  ASSERT_GT(program, 0);

  const fs::path picture = fs::path(ARTEFACTS_DIR) / "bundrix4-main-window.png";
  fs::create_directories(picture.parent_path());
  fs::remove(picture);
  const pid_t grabber = Spawn({SCREENGRAB_PATH, picture.string()}, env);
  const int grabbed = grabber > 0 ? WaitExit(grabber) : -1;
  Stop(program);
  Stop(server);
  EXPECT_EQ(grabbed, 0) << "the main window did not show";
  EXPECT_TRUE(fs::exists(picture));
}

// A display of its own for each test; stopped with the test.
class XvfbDisplay {
 public:
  XvfbDisplay() {
    namespace fs = std::filesystem;
    int display = 90 + (int)(getpid() % 400);
    while (fs::exists("/tmp/.X" + std::to_string(display) + "-lock")) ++display;
    name = ":" + std::to_string(display);
    m_server = Spawn({"/usr/bin/Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {});
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; m_server > 0 && i < 200 && !fs::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ready = m_server > 0 && fs::exists(socket);
  }
  ~XvfbDisplay() { Stop(m_server); }
  std::string name;
  bool ready = false;

 private:
  pid_t m_server = -1;
};

// The dialogs are also checked: no label or button is cut off or shows a literal '&'.
TEST(Screenshot, TheMainWindowTheSplashTheAboutBoxAndTheDialogsShowUnderXvfb) {
  namespace fs = std::filesystem;
  const bool database = velmora::test::TestMariaDb().has_value();
  for (const std::string what : {"main", "splash", "about", "connect", "jobselect", "newjob", "notes",
                                 "options", "colormanagement", "properties"}) {
    SCOPED_TRACE(what);
    if ((what == "jobselect" || what == "newjob") && !database) {
      if (velmora::test::RunningInCi()) ADD_FAILURE() << "VELMORA_TEST_MYSQL is not set (CI)";
      continue;
    }
    XvfbDisplay display;
    ASSERT_TRUE(display.ready) << "Xvfb did not start";
    velmora::test::TempDir registry;
    const fs::path picture = fs::path(ARTEFACTS_DIR) / ("shell-" + what + ".png");
    fs::create_directories(picture.parent_path());
    fs::remove(picture);
    const pid_t shot =
        Spawn({WINDOWSHOTS_PATH, what, picture.string()},
              {"DISPLAY=" + display.name, "QT_QPA_PLATFORM=xcb", "VELMORA_REGISTRY_DIR=" + registry.str()});
    ASSERT_GT(shot, 0);
    EXPECT_EQ(WaitExit(shot), 0);
    EXPECT_TRUE(fs::exists(picture));
  }
}

}  // namespace
