// Windows under a real X server in tests: child processes, a private Xvfb display, and a test
// program running one of its own tests again on that display to take pictures.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

// Starts the program args[0] with this process's environment, where each "NAME=value" of env
// replaces or adds its variable; -1 when it cannot start.
pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// The exit code, 128 + the signal when a signal ended it; a process still running after the
// limit is killed and -1 answers.
int WaitProcess(pid_t pid, int limitSeconds);

// Asks the process to end (SIGTERM) and waits for it, killing it after 10 seconds.
void StopProcess(pid_t pid);

// An Xvfb server on a display number no other server holds, from 90 + (pid + offset) % 400 up;
// stopped with the object. Tests of one program that may run at once pass different offsets.
class XvfbDisplay {
 public:
  explicit XvfbDisplay(const std::string& screen = "1024x768x24", int offset = 0);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // The server process was made; Ready once its socket exists (waited for up to 10 seconds).
  bool Started() const { return m_server > 0; }
  bool Ready() const { return m_ready; }
  // ":93" and the like, for DISPLAY.
  const std::string& Name() const { return m_name; }

 private:
  std::string m_name;
  pid_t m_server = -1;
  bool m_ready = false;
};

// The screenshot child's marker: set, a test runs as the child that takes the pictures.
constexpr const char* kScreenshotDirVariable = "VELMORA_SCREENSHOT_DIR";

// Runs this test program again on the display with only the tests of the filter, Qt on X and
// VELMORA_SCREENSHOT_DIR naming the folder. The child's tests are named DISABLED_ so that the
// program's own run leaves them out; the child runs them; answers the child's exit code, -1 when it could not
// start or was killed at the limit.
int RunSelfOnDisplay(const XvfbDisplay& display, const std::string& filter,
                     const std::filesystem::path& folder, int limitSeconds = 120);

}  // namespace velmora::test
