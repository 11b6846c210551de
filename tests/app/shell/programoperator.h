// The program on its own X server, and the operator's hands: xdotool only. Places are in the main
// window's coordinates unless said otherwise.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <QImage>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "registry/hivestore.h"
#include "shelltestenv.h"
#include "support/xoperator.h"
#include "support/xvfbdisplay.h"

namespace velmora::test {

// Runs what touches the program's profile with the registry folder the program will use.
template <class F>
void InProgramRegistry(const std::string& registryDir, F&& work) {
  const char* current = std::getenv("VELMORA_REGISTRY_DIR");
  const std::string saved = current ? current : "";
  setenv("VELMORA_REGISTRY_DIR", registryDir.c_str(), 1);
  velmora::registry::DiscardCachedHives();
  {
    TestProfile profile;
    work(profile);
  }
  setenv("VELMORA_REGISTRY_DIR", saved.c_str(), 1);
  velmora::registry::DiscardCachedHives();
}

class ProgramOperator {
 public:
  static constexpr int kLimitSeconds = 60;

  // Pictures go into shots, named with the prefix; keys are typed with the delay between them.
  ProgramOperator(const XvfbDisplay& display, const std::string& registry, const std::filesystem::path& shots,
                  std::string shotPrefix, int keyDelayMs)
      : m_display(display),
        m_registry(registry),
        m_shots(shots),
        m_prefix(std::move(shotPrefix)),
        m_keyDelay(std::to_string(keyDelayMs)) {}
  ~ProgramOperator() { Kill(); }

  // Each run gets a home of its own, so nothing but the program's profile carries over.
  pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& home) {
    std::vector<std::string> command{BUNDRIX4_PATH};
    command.insert(command.end(), args.begin(), args.end());
    std::filesystem::create_directories(home);
    m_program = SpawnProcess(
        command, {"DISPLAY=" + m_display.Name(), "QT_QPA_PLATFORM=xcb", "VELMORA_REGISTRY_DIR=" + m_registry,
                  "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string()});
    return m_program;
  }
  void Do(const std::vector<std::string>& args) { XDo(m_display, args, 500); }
  std::string Query(const std::vector<std::string>& args) { return XQuery(m_display, args); }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"key", "--delay", m_keyDelay};
    args.insert(args.end(), keys.begin(), keys.end());
    Do(args);
  }
  void Type(const std::string& text) { Do({"type", "--delay", "30", text}); }
  // Waits for the main window, named "Bundrix - " and the text, and gives it the keyboard and the
  // mouse (a server without a window manager sends the keys where the pointer is).
  bool FindMain(const std::string& text, int seconds = kLimitSeconds) {
    for (int i = 0; i < seconds * 2; ++i) {
      const std::string id = Query({"search", "--onlyvisible", "--name", "^Bundrix - .*" + text});
      if (!id.empty() && id.find('\n') == std::string::npos) {
        m_main = id;
        Do({"mousemove", "--window", m_main, "500", "12", "windowfocus", m_main});
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }
  void Click(int x, int y, const std::string& modifier = {}) {
    if (!modifier.empty()) XDo(m_display, {"keydown", modifier}, 0);
    Do({"mousemove", "--window", m_main, std::to_string(x), std::to_string(y), "click", "1"});
    if (!modifier.empty()) Do({"keyup", modifier});
  }
  // Pressed at the first place, moved through the middle and released at the second.
  void Drag(int x0, int y0, int x1, int y1) {
    auto at = [this](int x, int y) {
      return std::vector<std::string>{"mousemove", "--window", m_main, std::to_string(x), std::to_string(y)};
    };
    std::vector<std::string> args = at(x0, y0);
    for (const auto& step : {std::vector<std::string>{"mousedown", "1"},
                             at((x0 + x1) / 2, (y0 + y1) / 2),
                             {"sleep", "0.2"},
                             at(x1, y1),
                             {"sleep", "0.2"},
                             {"mouseup", "1"}})
      args.insert(args.end(), step.begin(), step.end());
    Do(args);
  }
  // In the screen's coordinates: the dialogs open at fixed places on a server without a window manager.
  void ClickScreen(int x, int y) { Do({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }
  // File, Exit.
  void Exit() {
    Click(20, 8);
    Keys({"x"});
  }
  std::string Title() { return Query({"getwindowname", m_main}); }
  // A picture of the screen, kept with the test artefacts.
  std::filesystem::path Shot(const std::string& name) {
    const std::filesystem::path picture = m_shots / (m_prefix + name + ".png");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XShot(m_display, picture);
    return picture;
  }
  // The main window as the screen shows it.
  QImage Grab(const std::string& name) {
    const QImage screen(QString::fromStdString(Shot(name).string()));
    XWindowGeometry at;
    XGeometry(m_display, m_main, at);
    return screen.copy(at.x, at.y, at.width, at.height).convertToFormat(QImage::Format_RGB32);
  }
  bool Running() const {
    int status = 0;
    return m_program > 0 && ::kill(m_program, 0) == 0 && waitpid(m_program, &status, WNOHANG) != m_program;
  }
  int Wait(int seconds) {
    const int code = WaitProcess(m_program, seconds);
    m_program = -1;
    return code;
  }
  void Kill() {
    if (m_program > 0) StopProcess(m_program);
    m_program = -1;
  }

 private:
  const XvfbDisplay& m_display;
  std::string m_registry;
  std::filesystem::path m_shots;
  std::string m_prefix;
  std::string m_keyDelay;
  pid_t m_program = -1;
  std::string m_main;
};

}  // namespace velmora::test
