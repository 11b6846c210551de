// The print dialogs under a real X server: the picture test runs again in a child process on a
// display of Xvfb's and leaves one picture per dialog in the build folder's test artefacts, each
// compared with the one kept in data/shots (see support/shotcompare.h to make them again).
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <filesystem>

#include "dialogstestenv.h"
#include "output/bitmapsetupdlg.h"
#include "output/lutdlg.h"
#include "output/printdlg.h"
#include "output/printsettings.h"
#include "output/printsetupdlg.h"
#include "outputtestenv.h"
#include "support/shotcompare.h"
#include "support/xvfbdisplay.h"

namespace {

namespace fs = std::filesystem;

// The names must match those that DISABLED_Take passes to Shoot, since the parent process looks
// for exactly these files.
const char* const kShotFiles[] = {"print.png", "print_setup.png", "bitmap_setup.png", "lut_editor.png"};

TEST(DialogShots, EveryDialogUnderXvfb) {
  // The variable marks the child process. Without this check the child could start a child of its
  // own.
  if (std::getenv(velmora::test::kScreenshotDirVariable)) GTEST_SKIP() << "already the child";
  velmora::test::XvfbDisplay display;
  ASSERT_TRUE(display.Started()) << "Xvfb did not start";
  const fs::path folder = fs::path(ARTEFACTS_DIR) / "printdialogs";
  fs::create_directories(folder);
  // Old pictures go first, so a child that fails leaves a gap instead of a picture from an earlier
  // run.
  for (const char* file : kShotFiles) fs::remove(folder / file);
  const int result = velmora::test::RunSelfOnDisplay(display, "DialogShots.DISABLED_Take", folder);
  ASSERT_TRUE(display.Ready()) << "Xvfb did not open its display";
  EXPECT_EQ(result, 0);
  for (const char* file : kShotFiles)
    velmora::test::ExpectShotAsKept(folder / file, fs::path(SHOTS_DIR) / file);
}

class ShotSource : public CPrintSource {
 public:
  int GetKind() override { return kQueue; }
  // Reports one page of each kind with fixed names and copies, so the pictures don't depend on
  // outside data.
  void ForEachPage(const std::function<void(int, const CString&, int)>& visit) override {
    visit(kPackPage, u"Anders, Lena", 2);
    visit(kCompositePage, u"Class 4b", 1);
    visit(kGroupPage, u"Choir", 3);
  }
  CString GetPageText(int, const CString& key) override { return key; }
};

// Shows the dialog, saves its picture and cancels it.
template <class Dialog>
void Shoot(Dialog& dialog, const QString& file, std::function<void()> prepare = {}) {
  dialogtest::RunModal(dialog, [&dialog, file, prepare] {
    if (prepare) prepare();
    // The pause lets the event loop lay out and paint what prepare changed before the picture is
    // grabbed. The file name is captured by value because the outer steps have already returned
    // when this timer fires.
    QTimer::singleShot(300, [&dialog, file] {
      EXPECT_TRUE(dialog.GetWidget()->grab().save(file)) << file.toStdString();
      dialog.EndDialog(IDCANCEL);
    });
  });
}

// The DISABLED_ prefix keeps this out of an ordinary run; EveryDialogUnderXvfb names it for the
// child process.
TEST(DialogShots, DISABLED_Take) {
  const QString folder = QString::fromLocal8Bit(qgetenv("VELMORA_SCREENSHOT_DIR"));
  if (folder.isEmpty()) GTEST_SKIP() << "VELMORA_SCREENSHOT_DIR is not set";
  QDir().mkpath(folder);
  outputtest::ResetPrintProfile();
  CPrint settings;
  settings.m_outputType = CPrint::kToBitmap;
  // 3 chooses specific pages, which the dialog accepts here because the source is a queue.
  settings.m_what = 3;
  settings.m_folderBitmap = u"/lab/output";
  CLutRecord lut;
  lut.id = u"lut-1";
  lut.name = u"Warm skin";
  settings.m_luts.Add(lut);
  // Equals the id of the record added above, so the dialogs have a chosen table to show.
  settings.m_lutKey = u"lut-1";
  ShotSource source;
  CPrintBundrixDlg print(source, settings, nullptr);
  Shoot(print, folder + "/print.png", [&print] {
    // Space toggles the check box in column 0. Row 0 is the header, so rows 1 and 3 are the pack
    // page and the group page.
    print.GetPageGrid().OnEditCell(1, 0, VK_SPACE);
    print.GetPageGrid().OnEditCell(3, 0, VK_SPACE);
  });
  CPrintSetupDlg setup(settings, nullptr);
  Shoot(setup, folder + "/print_setup.png");
  CPrintBitmapSetupDlg bitmap(settings, nullptr);
  Shoot(bitmap, folder + "/bitmap_setup.png");
  CLUTsDlg luts(settings.m_luts, 1, u"lut-1", nullptr);
  Shoot(luts, folder + "/lut_editor.png");
}

}  // namespace
