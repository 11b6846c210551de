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
#include "programoperator.h"
#include "registry/hivestore.h"
#include "shelltestenv.h"
#include "support/testsupport.h"
#include "support/xvfbdisplay.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStepLimitSeconds = velmora::test::ProgramOperator::kLimitSeconds;

using velmora::test::InProgramRegistry;
using velmora::test::WholeFile;

// The places below are in the main window as a fresh profile opens it (1024 x 700 pixels).
class Operator : public velmora::test::ProgramOperator {
 public:
  Operator(const velmora::test::XvfbDisplay& display, const std::string& registry, const fs::path& shots)
      : ProgramOperator(display, registry, shots, "designer-", 80) {}
  // A click in the middle of the page, which selects it.
  void ClickPage() { Click(518, 385); }
  // The width typed into the numeric tools bar, and Enter.
  void TypeWidth(const std::string& width) {
    Click(336, 63);
    Keys({"End", "shift+Home"});
    Type(width);
    Keys({"Return"});
  }
  // The print run's subject strip list opened, its first entry chosen.
  void ChooseFirstStrip() {
    Click(83, 223);
    Keys({"Down", "Return"});
  }
  QImage Grab() { return ProgramOperator::Grab("grab"); }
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
  const std::string bytes = WholeFile(strip);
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
  EXPECT_EQ(WholeFile(strip), bytes);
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
  EXPECT_EQ(WholeFile(strip), bytes);
}

}  // namespace
