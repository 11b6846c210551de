// The designs report in the program under a private X server, worked only through xdotool: a job
// whose design folders hold A.sst and a.SST; Alt+H, T opens the report, a typed search and "Show
// &issues only" leave the two duplicates and their folders on screen, Export writes them to a
// typed path, and the report opens the same way in the designer. The export folder is kept.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "designs/design.h"
#include "imaging/yvoimage.h"
#include "pages/infosource/foldersettings.h"
#include "registry/hivestore.h"
#include "shelltestenv.h"
#include "support/testsupport.h"
#include "support/xvfbdisplay.h"

namespace fs = std::filesystem;

namespace {

// Runs xdotool on the display; false when it failed or did not end within the limit.
bool ReportXDo(const velmora::test::XvfbDisplay& display, const std::vector<std::string>& args,
               int limitSeconds = 30) {
  std::vector<std::string> command{"/usr/bin/xdotool"};
  command.insert(command.end(), args.begin(), args.end());
  const pid_t pid = velmora::test::SpawnProcess(command, {"DISPLAY=" + display.Name()});
  const bool done = pid > 0 && velmora::test::WaitProcess(pid, limitSeconds) == 0;
  // The program handles what the server delivered before the next step.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  return done;
}

// Waits for a visible window with the title.
bool WaitWindow(const velmora::test::XvfbDisplay& display, const std::string& title, int limitSeconds) {
  return ReportXDo(display, {"search", "--sync", "--onlyvisible", "--name", title}, limitSeconds);
}

// The main window (placed at 40, 40 and 1024 x 700 on a first start) gets the keyboard by a click
// on its status bar, as there is no window manager to give it.
bool FocusMainWindow(const velmora::test::XvfbDisplay& display, int limitSeconds) {
  return WaitWindow(display, "Bundrix - ", limitSeconds) &&
         ReportXDo(display, {"mousemove", "--sync", "300", "728", "click", "1"});
}

QImage Screen(const velmora::test::XvfbDisplay& display, const fs::path& file) {
  const pid_t shot = velmora::test::SpawnProcess({"/usr/bin/import", "-window", "root", file.string()},
                                                 {"DISPLAY=" + display.Name()});
  if (shot <= 0 || velmora::test::WaitProcess(shot, 60) != 0) return {};
  return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// Bands of screen lines that hold at least 40 pixels of the colour: the grid rows painted in it.
int Bands(const QImage& image, QRgb colour) {
  int bands = 0;
  bool inBand = false;
  for (int y = 0; y < image.height(); ++y) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour;
    const bool line = count >= 40;
    if (line && !inBand) ++bands;
    inBand = line;
  }
  return bands;
}

// Writes the program's settings into the registry folder it will start with.
void PrepareProfile(const std::string& registryDir, const fs::path& designFolder) {
  const char* current = std::getenv("VELMORA_REGISTRY_DIR");
  const std::string saved = current ? current : "";
  setenv("VELMORA_REGISTRY_DIR", registryDir.c_str(), 1);
  velmora::registry::DiscardCachedHives();
  {
    TestProfile profile;
    // Mainly job files: the first start asks for no job database.
    profile.WriteProfileInt(u"Settings", u"JobTypes", 1);
    WriteFolderList({CString(designFolder.u16string().c_str())}, FolderSectionName(u"Paths", u"Designs"),
                    profile);
  }
  setenv("VELMORA_REGISTRY_DIR", saved.c_str(), 1);
  velmora::registry::DiscardCachedHives();
}

CString ReadReportFolder(const std::string& registryDir) {
  const char* current = std::getenv("VELMORA_REGISTRY_DIR");
  const std::string saved = current ? current : "";
  setenv("VELMORA_REGISTRY_DIR", registryDir.c_str(), 1);
  velmora::registry::DiscardCachedHives();
  const CString folder = TestProfile().GetProfileString(u"Settings", u"DesignsReportPath", u"");
  setenv("VELMORA_REGISTRY_DIR", saved.c_str(), 1);
  velmora::registry::DiscardCachedHives();
  return folder;
}

TEST(DesignsReportOperatorTest, AltHTOpensTheReportWhichFiltersAndExportsWhatTheOperatorTyped) {
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  velmora::test::TempDir dir;
  const fs::path job = dir / "job.voj", templates = dir / "job#templates", more = dir / "more";
  const fs::path registry = dir / "registry", exported = dir / "out" / "report.txt";
  fs::create_directories(exported.parent_path());

  const pid_t made =
      velmora::test::SpawnProcess({SAMPLEJOB_PATH, job.string()},
                                  {"QT_QPA_PLATFORM=offscreen", "VELMORA_REGISTRY_DIR=" + registry.string()});
  ASSERT_EQ(velmora::test::WaitProcess(made, 300), 0) << "the sample job could not be written";
  ASSERT_TRUE(fs::is_directory(templates));
  {
    DesignSaveHook save;
    ASSERT_TRUE(save.Save(SubjectStrip, templates / "A.sst"));
    ASSERT_TRUE(save.Save(SubjectStrip, more / "a.SST"));
  }
  PrepareProfile(registry.string(), more);

  velmora::test::XvfbDisplay display("1280x1024x24", 7);
  ASSERT_TRUE(display.Ready()) << "no X server could start";
  const std::vector<std::string> env = {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb",
                                        "VELMORA_REGISTRY_DIR=" + registry.string()};
  const pid_t program = velmora::test::SpawnProcess({BUNDRIX4_PATH, job.string()}, env);
  ASSERT_GT(program, 0);
  struct Stop {
    pid_t pid;
    bool stopped = false;
    ~Stop() {
      if (!stopped) velmora::test::StopProcess(pid);
    }
  } stop{program};

  ASSERT_TRUE(FocusMainWindow(display, 120)) << "the main window did not show";
  // The job opens after the window shows: the item is greyed until then, so the keys are tried again.
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    ASSERT_TRUE(ReportXDo(display, {"key", "alt+h"}));
    ASSERT_TRUE(ReportXDo(display, {"key", "t"}));
    opened = WaitWindow(display, "Template Report", 10);
    if (!opened) ReportXDo(display, {"key", "Escape"});
  }
  if (!opened) {
    const fs::path picture = fs::path(ARTEFACTS_DIR) / "designsreport-not-opened.png";
    fs::create_directories(picture.parent_path());
    Screen(display, picture);
    const fs::path windows = dir / "windows.txt";
    const pid_t list = velmora::test::SpawnProcess(
        {"/bin/sh", "-c",
         "(xdotool getwindowfocus -f getwindowname; xdotool getwindowfocus -f; xdotool search --name "
         "Bundrix; xdotool search --onlyvisible --name . getwindowname %@) > " +
             windows.string() + " 2>&1"},
        {"DISPLAY=" + display.Name()});
    velmora::test::WaitProcess(list, 30);
    FAIL() << "Alt+H, T did not open the report; the screen is in " << picture << "; windows:\n"
           << velmora::test::ReadFileBytes(windows);
  }

  fs::create_directories(ARTEFACTS_DIR);
  const fs::path before = fs::path(ARTEFACTS_DIR) / "designsreport-all.png",
                 after = fs::path(ARTEFACTS_DIR) / "designsreport-issues.png";
  const QImage all = Screen(display, before);
  ASSERT_FALSE(all.isNull());
  const QRgb pink = qRgb(255, 230, 230), grey = qRgb(230, 230, 230);
  EXPECT_EQ(Bands(all, pink), 2);
  EXPECT_GE(Bands(all, grey), 2);

  // The search edit has the keyboard; the sample job's own designs do not match.
  ASSERT_TRUE(ReportXDo(display, {"type", "--delay", "80", "a.s"}));
  ASSERT_TRUE(ReportXDo(display, {"key", "alt+i"}));
  // Taken again until the program has shown the issues alone, for up to a minute.
  QImage issues;
  for (int attempt = 0; attempt < 60; ++attempt) {
    issues = Screen(display, after);
    if (!issues.isNull() && Bands(issues, pink) == 2 && Bands(issues, grey) == 2) break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_FALSE(issues.isNull());
  // Two folder rows and the two duplicates, one after the other: four rows in two bands of grey
  // and two of pink, nothing else of either colour.
  EXPECT_EQ(Bands(issues, pink), 2);
  EXPECT_EQ(Bands(issues, grey), 2);

  ASSERT_TRUE(ReportXDo(display, {"key", "alt+e"}));
  ASSERT_TRUE(WaitWindow(display, "Text file to export designs report", 30)) << "no save dialog";
  ASSERT_TRUE(ReportXDo(display, {"key", "ctrl+a"}));
  ASSERT_TRUE(ReportXDo(display, {"type", "--delay", "30", exported.string()}));
  ASSERT_TRUE(ReportXDo(display, {"key", "Return"}));
  for (int i = 0; i < 100 && !fs::exists(exported); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string folderA = templates.string(), folderB = more.string();
  EXPECT_EQ(velmora::test::ReadFileBytes(exported),
            "\xEF\xBB\xBF\"" + folderA + "\",\"\",\"\",\r\n\"A.sst\",\"S/strip\",\"\",dup/id\r\n\"" +
                folderB + "\",\"\",\"\",\r\n\"a.SST\",\"S/strip\",\"\",dup/id\r\n");

  // Closed, the report opens the same way in the designer.
  ASSERT_TRUE(WaitWindow(display, "Template Report", 10));
  ASSERT_TRUE(ReportXDo(display, {"key", "Escape"}));
  ASSERT_TRUE(FocusMainWindow(display, 10));
  ASSERT_TRUE(ReportXDo(display, {"key", "F10"}));
  ASSERT_TRUE(ReportXDo(display, {"key", "alt+h"}));
  ASSERT_TRUE(ReportXDo(display, {"key", "t"}));
  ASSERT_TRUE(WaitWindow(display, "Template Report", 30)) << "not opened in the designer";
  ASSERT_TRUE(ReportXDo(display, {"key", "Escape"}));

  // E&xit saves the options: the export's folder is where the next export starts.
  ASSERT_TRUE(FocusMainWindow(display, 10));
  ASSERT_TRUE(ReportXDo(display, {"key", "alt+f"}));
  ASSERT_TRUE(ReportXDo(display, {"key", "x"}));
  EXPECT_EQ(velmora::test::WaitProcess(program, 60), 0);
  stop.stopped = true;
  EXPECT_EQ(CStringToUtf8(ReadReportFolder(registry.string())), exported.parent_path().string());
}

}  // namespace
