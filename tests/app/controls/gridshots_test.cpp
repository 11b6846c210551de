// The grid under a real X server: the screenshot test runs again in a child process on a
// display of Xvfb's and leaves its pictures in the build folder's test artefacts, each compared
// with the one kept in data/shots (see support/shotcompare.h to make them again).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/shotcompare.h"
#include "support/xvfbdisplay.h"

namespace {

namespace fs = std::filesystem;

TEST(GridScreenshots, AFilledGridAndAnOpenEditorUnderXvfb) {
  if (std::getenv(velmora::test::kScreenshotDirVariable)) GTEST_SKIP() << "already the child";
  velmora::test::XvfbDisplay display;
  ASSERT_TRUE(display.Started()) << "Xvfb did not start";
  const fs::path folder = fs::path(ARTEFACTS_DIR) / "grid";
  fs::create_directories(folder);
  for (const char* file : {"grid_filled.png", "grid_editor.png"}) fs::remove(folder / file);
  const int result = velmora::test::RunSelfOnDisplay(display, "GridTest.DISABLED_Screenshots", folder);
  ASSERT_TRUE(display.Ready()) << "Xvfb did not open its display";
  EXPECT_EQ(result, 0);
  for (const char* file : {"grid_filled.png", "grid_editor.png"})
    velmora::test::ExpectShotAsKept(folder / file, fs::path(SHOTS_DIR) / file);
}

}  // namespace
