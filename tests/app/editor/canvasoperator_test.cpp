// The canvas as an operator uses it: a subject strip written by the designs library is shown by a
// host program under a private X server and worked only through xdotool (click, drag, handle drag,
// arrows and Shift+arrows); what the host saves must hold exactly the snapped frames, and its
// image stream must be the one the designs library writes for the same frames set directly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "afx/dialoghook.h"
#include "app/designs/designtestfiles.h"
#include "designs/design.h"
#include "editortestenv.h"
#include "imaging/designimage.h"
#include "support/testsupport.h"
#include "support/xoperator.h"
#include "support/xvfbdisplay.h"

using namespace yvoImage;
namespace fs = std::filesystem;

namespace {

using velmora::test::DesignComposite;
using velmora::test::DesignFileAnswer;
using velmora::test::DesignImages;
using velmora::test::DesignPath;
using velmora::test::ItemIndex;
using velmora::test::WaitForText;
using velmora::test::WholeFile;
using velmora::test::XDo;

using Frame = TYvoFrame<>;

std::string Point(int v) { return std::to_string(v); }

TEST(CanvasOperatorTest, ClickDragHandleAndKeysUnderXLandSnappedInTheSavedStrip) {
  EditorApp();
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  velmora::test::TempDir dir;
  DesignFileAnswer dialog;

  // A 4 x 2 inch strip with two holders of 1 x 1 inch centred at (1, 1) and (3, 1).
  const fs::path strip = dir / "strip.sst";
  SetDefaultDesignSize(SubjectStrip, {Inch, 4, 2, 0});
  {
    auto design = CreateNewDesign(SubjectStrip);
    ASSERT_TRUE(design);
    auto composite = DesignComposite(*design);
    ASSERT_TRUE(composite);
    for (double x : {1.0, 3.0}) {
      CComPtr<IUnknown> holder;
      ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ImageHolder, nullptr, CLSCTX_ALL, IID_IUnknown,
                                       reinterpret_cast<void**>(&holder)));
      ItemFrameRecord record;
      record.kind = 1;
      record.frame = Frame{Inch, x, 1, 1, 1, 0};
      ASSERT_EQ(S_OK, composite->AddItem(VARIANT{}, nullptr, &record.frame, &record, holder));
    }
    dialog.answer = strip.u16string();
    ASSERT_TRUE(design->SaveAs(nullptr));
  }
  ClearDefaultDesignSizes();

  velmora::test::XvfbDisplay display("640x480x24");
  ASSERT_TRUE(display.Ready()) << "no X server could start";
  const fs::path saved = dir / "saved.sst", info = dir / "host.txt";
  const pid_t host =
      velmora::test::SpawnProcess({CANVASHOST_PATH, strip.string(), saved.string(), info.string()},
                                  {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb",
                                   "VELMORA_REGISTRY_DIR=" + (dir / "registry").string()});
  ASSERT_GT(host, 0);
  ASSERT_TRUE(WaitForText(info, "ready", 30)) << WholeFile(info);
  int L = 0, T = 0, R = 0, B = 0;
  {
    std::istringstream ready(WholeFile(info));
    std::string word;
    ready >> word >> L >> T >> R >> B;
  }
  // 100 pixels an inch; the grid's snap steps are a quarter inch (25 pixels).
  ASSERT_EQ(R - L, 400);
  ASSERT_EQ(B - T, 200);
  const auto X = [&](double inches) { return Point(L + int(std::lround(inches * 100))); };
  const auto Y = [&](double inches) { return Point(T + int(std::lround(inches * 100))); };

  // A click on the first holder selects it.
  XDo(display, {"mousemove", X(1), Y(1), "click", "1"});
  // Dragged by its middle third 37 pixels right and 20 down: its centre snaps to (1.25, 1.25), the
  // nearer grid point (12 pixels past 1.25 inches is nearer than 13 short of 1.5).
  XDo(display, {"mousemove", X(1), Y(1), "mousedown", "1", "mousemove", X(1.2), Y(1.1), "sleep", "0.2",
                "mousemove", X(1.37), Y(1.2), "sleep", "0.2", "mouseup", "1"});
  // Its right handle, now at 1.75 inches, dragged to 2.21: the right edge snaps to 2.25, the left
  // edge stays at 0.75.
  XDo(display, {"mousemove", X(1.75), Y(1.25), "mousedown", "1", "mousemove", X(2.0), Y(1.25), "sleep", "0.2",
                "mousemove", X(2.21), Y(1.25), "sleep", "0.2", "mouseup", "1"});
  // Arrows move by the nudge (a quarter inch), Shift+arrows grow the right and bottom edges by it.
  XDo(display, {"key", "Right", "Right", "Down"});
  XDo(display, {"key", "shift+Right", "shift+Down"});
  XDo(display, {"key", "F12"});
  EXPECT_TRUE(WaitForText(info, "saved", 30)) << WholeFile(info);
  EXPECT_EQ(velmora::test::WaitProcess(host, 30), 0);

  auto reopened = OpenDesignTemplate(DesignReference::FromFile(DesignPath(saved)), true, true);
  ASSERT_TRUE(reopened);
  auto composite = DesignComposite(*reopened);
  LONG count = 0;
  ASSERT_EQ(S_OK, composite->GetItemCount(&count));
  ASSERT_EQ(count, 2);
  std::vector<Frame> frames(2);
  for (LONG i = 0; i < 2; ++i) ASSERT_EQ(S_OK, composite->GetItemFrame(ItemIndex(i), &frames[size_t(i)]));
  // Moved to (2, 1.5), then its edges 1.25..3 across and 1..2.25 down.
  const std::vector<Frame> expected{{Inch, 2.125, 1.625, 1.75, 1.25, 0}, {Inch, 3, 1, 1, 1, 0}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(frames[i].units, expected[i].units) << i;
    EXPECT_EQ(frames[i].x, expected[i].x) << i;
    EXPECT_EQ(frames[i].y, expected[i].y) << i;
    EXPECT_EQ(frames[i].width, expected[i].width) << i;
    EXPECT_EQ(frames[i].height, expected[i].height) << i;
    EXPECT_EQ(frames[i].angle, expected[i].angle) << i;
  }

  // The designs library's own writing of the same frames, set directly on the original strip.
  {
    auto direct = OpenDesignTemplate(DesignReference::FromFile(DesignPath(strip)), true, true);
    ASSERT_TRUE(direct);
    auto items = DesignComposite(*direct);
    for (LONG i = 0; i < 2; ++i) {
      ASSERT_EQ(S_OK, items->SetItemFrame(ItemIndex(i), &expected[size_t(i)]));
      ItemFrameRecord record;
      ASSERT_EQ(S_OK, items->GetItemRecord(ItemIndex(i), &record));
      record.frame = expected[size_t(i)];
      ASSERT_EQ(S_OK, items->SetItemRecord(ItemIndex(i), &record));
    }
    dialog.answer = (dir / "direct.sst").u16string();
    ASSERT_TRUE(direct->SaveAs(nullptr));
  }
  const std::string ours = DesignImages(saved);
  EXPECT_FALSE(ours.empty());
  EXPECT_EQ(ours, DesignImages(dir / "direct.sst"));
}

}  // namespace
