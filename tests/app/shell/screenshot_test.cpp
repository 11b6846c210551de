// The program under a real X server (Xvfb): its main window shows, and a picture of the screen
// is kept in the build folder's test artefacts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "registry/hivestore.h"
#include "registry/registry.h"
#include "support/testsupport.h"
#include "support/xvfbdisplay.h"

namespace {

// Long enough for a loaded machine; a program that hangs fails the test instead of stalling it.
constexpr int kShotLimitSeconds = 300;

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

TEST(Screenshot, TheMainWindowShowsUnderXvfb) {
  namespace fs = std::filesystem;
  velmora::test::XvfbDisplay display("1280x1024x24");
  ASSERT_TRUE(display.Started()) << "Xvfb did not start";
  ASSERT_TRUE(display.Ready()) << "Xvfb did not open its display";
  const std::string name = display.Name();

  velmora::test::TempDir registry;
  StartOnJobFiles(registry.str());
  const std::vector<std::string> env = {"DISPLAY=" + name, "QT_QPA_PLATFORM=xcb",
                                        "VELMORA_REGISTRY_DIR=" + registry.str()};
  const pid_t program = velmora::test::SpawnProcess({BUNDRIX4_PATH}, env);
  ASSERT_GT(program, 0);

  const fs::path picture = fs::path(ARTEFACTS_DIR) / "bundrix4-main-window.png";
  fs::create_directories(picture.parent_path());
  fs::remove(picture);
  const pid_t grabber = velmora::test::SpawnProcess({SCREENGRAB_PATH, picture.string()}, env);
  const int grabbed = velmora::test::WaitProcess(grabber, kShotLimitSeconds);
  velmora::test::StopProcess(program);
  EXPECT_EQ(grabbed, 0) << "the main window did not show";
  EXPECT_TRUE(fs::exists(picture));
}

// The dialogs are also checked: no label or button is cut off or shows a literal '&'.
TEST(Screenshot, TheMainWindowTheSplashTheAboutBoxAndTheDialogsShowUnderXvfb) {
  namespace fs = std::filesystem;
  const bool database = velmora::test::TestMariaDb().has_value();
  for (const std::string what : {"main", "splash", "about", "connect", "jobselect", "newjob", "notes",
                                 "options", "colormanagement", "properties"}) {
    SCOPED_TRACE(what);
    if ((what == "jobselect" || what == "newjob") && !database) {
      if (velmora::test::ServicesRequired()) ADD_FAILURE() << "VELMORA_TEST_MYSQL is not set";
      continue;
    }
    velmora::test::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start";
    velmora::test::TempDir registry;
    const fs::path picture = fs::path(ARTEFACTS_DIR) / ("shell-" + what + ".png");
    fs::create_directories(picture.parent_path());
    fs::remove(picture);
    const pid_t shot = velmora::test::SpawnProcess(
        {WINDOWSHOTS_PATH, what, picture.string()},
        {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb", "VELMORA_REGISTRY_DIR=" + registry.str()});
    ASSERT_GT(shot, 0);
    EXPECT_EQ(velmora::test::WaitProcess(shot, kShotLimitSeconds), 0);
    EXPECT_TRUE(fs::exists(picture));
  }
}

}  // namespace
