// The template designer as an operator uses it: the program under a private X server, worked only
// through xdotool. A subject strip is made, sized in the tools bar and saved into a design folder;
// after a restart it opens from the remembered folder as saved, a modified strip makes exit ask, and
// the print run's strip list offers the saved strip after the rescan.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "designs/design.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "imaging/yvoimage.h"
#include "pages/infosource/foldersettings.h"
#include "registry/hivestore.h"
#include "shelltestenv.h"
#include "support/testsupport.h"
#include "support/xvfbdisplay.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStepLimitSeconds = 60;

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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

// The program on its own X server, and the operator's hands: xdotool only.
class Operator {
 public:
  Operator(const velmora::test::XvfbDisplay& display, const std::string& registry, const fs::path& shots)
      : m_display(display), m_registry(registry), m_shots(shots) {}

  std::vector<std::string> Env() const {
    return {"DISPLAY=" + m_display.Name(), "QT_QPA_PLATFORM=xcb", "VELMORA_REGISTRY_DIR=" + m_registry};
  }
  // Each run gets a home of its own, so nothing but the program's profile carries over.
  pid_t Start(const std::vector<std::string>& args, const fs::path& home) {
    std::vector<std::string> command{BUNDRIX4_PATH};
    command.insert(command.end(), args.begin(), args.end());
    fs::create_directories(home);
    std::vector<std::string> env = Env();
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    m_program = velmora::test::SpawnProcess(command, env);
    return m_program;
  }
  // xdotool with the arguments; its output.
  std::string Do(const std::vector<std::string>& args, bool settle = true) {
    std::string command = "DISPLAY=" + m_display.Name() + " /usr/bin/xdotool";
    for (const std::string& arg : args) command += " '" + arg + "'";
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
      pclose(pipe);
    }
    if (settle) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"key", "--delay", "80"};
    args.insert(args.end(), keys.begin(), keys.end());
    Do(args);
  }
  void Type(const std::string& text) { Do({"type", "--delay", "30", text}); }
  // Waits for the main window, named "Bundrix - " and the text, and gives it the keyboard and the
  // mouse (a server without a window manager sends the keys where the pointer is).
  bool FindMain(const std::string& text, int seconds = kStepLimitSeconds) {
    for (int i = 0; i < seconds * 2; ++i) {
      const std::string id = Do({"search", "--onlyvisible", "--name", "^Bundrix - .*" + text}, false);
      if (!id.empty() && id.find('\n') == std::string::npos) {
        m_main = id;
        Do({"mousemove", "--window", m_main, "500", "12", "windowfocus", m_main});
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }
  // The places below are in the main window as a fresh profile opens it (1024 x 700 pixels).
  // A click in the middle of the page, which selects it.
  void ClickPage() { Do({"mousemove", "--window", m_main, "518", "385", "click", "1"}); }
  // The width typed into the numeric tools bar, and Enter.
  void TypeWidth(const std::string& width) {
    Do({"mousemove", "--window", m_main, "336", "63", "click", "1"});
    Keys({"End", "shift+Home"});
    Type(width);
    Keys({"Return"});
  }
  // The print run's subject strip list opened, its first entry chosen.
  void ChooseFirstStrip() {
    Do({"mousemove", "--window", m_main, "83", "223", "click", "1"});
    Keys({"Down", "Return"});
  }
  // The main window as the screen shows it.
  QImage Grab() {
    const fs::path picture = m_shots / "designer-grab.png";
    Shot("grab");
    const QImage screen(QString::fromStdString(picture.string()));
    const std::string geometry = Do({"getwindowgeometry", m_main}, false);
    int x = 0, y = 0, w = 0, h = 0;
    const size_t at = geometry.find("Position: ");
    const size_t size = geometry.find("Geometry: ");
    if (at != std::string::npos) std::sscanf(geometry.c_str() + at, "Position: %d,%d", &x, &y);
    if (size != std::string::npos) std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &w, &h);
    return screen.copy(x, y, w, h).convertToFormat(QImage::Format_RGB32);
  }
  // File, Exit.
  void Exit() {
    Do({"mousemove", "--window", m_main, "20", "8", "click", "1"});
    Keys({"x"});
  }
  std::string Title() { return Do({"getwindowname", m_main}, false); }
  // A picture of the screen, kept with the test artefacts.
  fs::path Shot(const std::string& name) {
    const fs::path picture = m_shots / ("designer-" + name + ".png");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::remove(picture);
    const pid_t pid = velmora::test::SpawnProcess({"/usr/bin/import", "-window", "root", picture.string()},
                                                  {"DISPLAY=" + m_display.Name()});
    velmora::test::WaitProcess(pid, kStepLimitSeconds);
    return picture;
  }
  bool Running() const { return m_program > 0 && ::kill(m_program, 0) == 0 && !Reaped(); }
  int Wait(int seconds) {
    const int code = velmora::test::WaitProcess(m_program, seconds);
    m_program = -1;
    return code;
  }

 private:
  bool Reaped() const {
    int status = 0;
    return waitpid(m_program, &status, WNOHANG) == m_program;
  }
  const velmora::test::XvfbDisplay& m_display;
  std::string m_registry;
  fs::path m_shots;
  pid_t m_program = -1;
  std::string m_main;
};

TEST(DesignerOperator, AStripMadeSavedReopenedAndOfferedToThePrintRun) {
  velmora::test::TempDir dir;
  const std::string registry = (dir / "registry").string();
  const fs::path library = dir / "library";
  fs::create_directories(library);
  const fs::path strip = library / "strip.sst";
  const fs::path job = dir / "jobs" / "Smith.voj";
  fs::create_directories(job.parent_path());
  {
    CTheDocument document(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(document.NewDocument(CString(job.u16string().c_str()).GetString(), 0, {}, true));
    ASSERT_TRUE(document.SaveDocument());
    ASSERT_TRUE(document.CloseDocument());
  }
  InProgramRegistry(registry, [&](TestProfile& profile) {
    // Job files, not the job database; the library is the design folder; subject strips are printed.
    profile.WriteProfileInt(u"Settings", u"JobTypes", 1);
    WriteFolderList({CString(library.u16string().c_str())}, FolderSectionName(u"Paths", u"Designs"), profile);
    profile.WriteProfileInt(u"Bundrix", u"SubjectStripInclude", 1);
  });

  velmora::test::XvfbDisplay display("1280x1024x24");
  ASSERT_TRUE(display.Ready()) << "Xvfb did not start";
  const fs::path shots = fs::path(ARTEFACTS_DIR);
  fs::create_directories(shots);
  Operator op(display, registry, shots);

  // First run: the designer makes a 7.5 x 2 inch strip and saves it into the design folder.
  ASSERT_GT(op.Start({job.string()}, dir / "home1"), 0);
  ASSERT_TRUE(op.FindMain("Smith.voj")) << "the main window did not show";
  op.Keys({"F10"});
  op.Shot("designer");
  EXPECT_EQ(op.Title(), "Bundrix");
  op.Keys({"ctrl+n"});
  op.Keys({"space"});  // "Subject", the dialog's first button
  op.ClickPage();
  const QImage eightInches = op.Grab();
  op.TypeWidth("7.5");
  op.Keys({"ctrl+s"});
  op.Type(strip.string());
  op.Keys({"Return"});
  ASSERT_TRUE(fs::exists(strip));
  EXPECT_EQ(op.Title(), "Bundrix - " + strip.string());
  const std::string bytes = FileBytes(strip);
  EXPECT_EQ(ReadDesignFileHeader(CString(strip.u16string().c_str())).kind, SubjectStrip);

  // The print run's strip list offers the strip once the design folder was rescanned.
  op.Keys({"F4"});
  // The rescan comes a quiet second after the folder changed.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  op.ChooseFirstStrip();
  op.Shot("printrun");
  // Back in the designer the view has the keyboard again.
  op.Keys({"F10"});
  op.ClickPage();
  const QImage saved = op.Grab();
  op.Exit();
  ASSERT_EQ(op.Wait(kStepLimitSeconds), 0);
  InProgramRegistry(registry, [](TestProfile& profile) {
    EXPECT_EQ(profile.GetProfileString(u"Bundrix", u"SubjectStrip", u""), CString(u"strip"));
  });

  // Second run, with nothing of the first but the program's profile: Open starts in the
  // remembered folder, so the bare name finds the strip.
  ASSERT_GT(op.Start({job.string()}, dir / "home2"), 0);
  ASSERT_TRUE(op.FindMain("Smith.voj")) << "the main window did not show";
  op.Keys({"F10"});
  op.Keys({"ctrl+o"});
  op.Type("strip.sst");
  op.Shot("open");
  op.Keys({"Return"});
  op.Shot("opened");
  const std::string title = op.Title();
  EXPECT_TRUE(title.size() >= strip.string().size() &&
              title.compare(title.size() - strip.string().size(), std::string::npos, strip.string()) == 0)
      << title;
  EXPECT_EQ(FileBytes(strip), bytes);
  // The tools bar shows the saved size: the window looks as it did right after saving.
  op.ClickPage();
  const QImage reopened = op.Grab();
  EXPECT_TRUE(reopened == saved) << "see designer-saved.png and designer-reopened.png";
  if (reopened != saved) {
    saved.save(QString::fromStdString((shots / "designer-saved.png").string()));
    reopened.save(QString::fromStdString((shots / "designer-reopened.png").string()));
  }
  EXPECT_NE(reopened, eightInches);

  // A modified strip makes exit ask; Cancel keeps the program running.
  op.TypeWidth("6");
  op.ClickPage();
  op.Exit();
  op.Shot("exit-question");
  op.Keys({"Escape"});
  EXPECT_TRUE(op.Running());
  EXPECT_TRUE(op.FindMain(strip.filename().string(), 5));
  // No leaves without saving.
  op.Exit();
  op.Keys({"alt+n"});
  EXPECT_EQ(op.Wait(kStepLimitSeconds), 0);
  EXPECT_EQ(FileBytes(strip), bytes);
}

}  // namespace
