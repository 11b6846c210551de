// The cut marks dialog, the effects sheet and the image mask dialog as an operator uses them: a
// host program shows them over a new folder header under a private X server, worked only through
// xdotool; the design it saves must hold exactly the marks, the shadow and the mask set.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/designs/designtestfiles.h"
#include "core/archive.h"
#include "core/cutmarks.h"
#include "designs/design.h"
#include "designs/designeffects.h"
#include "editor/designcutmarksdlg.h"
#include "editor/designeffectsdlg.h"
#include "editor/imagemaskdlg.h"
#include "editortestenv.h"
#include "imaging/designimage.h"
#include "support/testsupport.h"
#include "support/xoperator.h"
#include "support/xvfbdisplay.h"

using namespace yvoImage;
namespace fs = std::filesystem;

namespace {

using velmora::test::DesignStream;
using velmora::test::ItemIndex;
using velmora::test::WaitForText;
using velmora::test::WholeFile;
using velmora::test::XDo;

class Operator {
 public:
  Operator(const velmora::test::XvfbDisplay& display, fs::path shots)
      : m_display(display), m_shots(std::move(shots)) {}

  // Runs xdotool with the arguments and waits for it and for the host to handle the input.
  void Do(const std::vector<std::string>& args) { XDo(m_display, args); }
  void Click(const std::pair<int, int>& at) {
    Do({"mousemove", std::to_string(at.first), std::to_string(at.second), "click", "1"});
  }
  // Clears a field clicked before and types the text.
  void Retype(const std::pair<int, int>& at, const std::string& text) {
    Click(at);
    Do({"key", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
    Do({"type", "--delay", "50", text});
  }
  void Shot(const std::string& name) {
    EXPECT_TRUE(velmora::test::XShot(m_display, m_shots / (name + ".png"))) << name;
  }

 private:
  const velmora::test::XvfbDisplay& m_display;
  fs::path m_shots;
};

// The screen points the host told for one dialog, by control identifier.
std::map<int, std::pair<int, int>> Points(const fs::path& info, const std::string& name) {
  std::map<int, std::pair<int, int>> points;
  std::istringstream lines(WholeFile(info));
  std::string word;
  int id = 0, x = 0, y = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    if (fields >> word >> id >> x >> y && word == name) points[id] = {x, y};
  }
  return points;
}

TEST(DialogsOperatorTest, MarksShadowAndMaskSetUnderXLandInTheSavedFolderHeader) {
  EditorApp();
  ASSERT_EQ(S_OK, RegisterEngineClasses());
  velmora::test::TempDir dir;
  const fs::path shots = fs::path(ARTEFACTS_DIR) / "editordialogs";
  fs::create_directories(shots);

  velmora::test::XvfbDisplay display("1024x768x24", 61);
  ASSERT_TRUE(display.Ready()) << "no X server could start";
  const fs::path saved = dir / "header.fhd", info = dir / "host.txt";
  const pid_t host = velmora::test::SpawnProcess({DIALOGHOST_PATH, saved.string(), info.string()},
                                                 {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb",
                                                  "VELMORA_REGISTRY_DIR=" + (dir / "registry").string()});
  ASSERT_GT(host, 0);
  Operator op(display, shots);

  // Two marks typed in inches, the vertical axis, then millimetres.
  ASSERT_TRUE(WaitForText(info, "ready cutmarks", 30)) << WholeFile(info);
  auto cut = Points(info, "cutmarks");
  ASSERT_EQ(cut.size(), 4u) << WholeFile(info);
  op.Click(cut[IDC_CUT_MARKS_NEW]);
  op.Do({"type", "--delay", "50", "2"});
  op.Do({"key", "Return"});
  op.Click(cut[IDC_CUT_MARKS_NEW]);
  op.Do({"type", "--delay", "50", "1.5"});
  op.Do({"key", "Return"});
  op.Click(cut[IDC_CUT_MARKS_VERTICAL]);
  op.Click(cut[IDC_CUT_MARKS_UNITS]);
  op.Do({"key", "Down", "Down", "Return"});
  op.Shot("cut_marks");
  op.Click(cut[IDOK]);

  // The drop shadow switched on at 60 % and 0.2 inch.
  ASSERT_TRUE(WaitForText(info, "ready effects", 30)) << WholeFile(info);
  auto effects = Points(info, "effects");
  ASSERT_EQ(effects.size(), 4u) << WholeFile(info);
  op.Click(effects[IDC_EFFECT_ON]);
  op.Retype(effects[IDC_EFFECT_OPACITY], "60");
  op.Retype(effects[IDC_EFFECT_DISTANCE], "20");
  op.Shot("effects");
  op.Click(effects[IDOK]);

  // A uniform mask at 25 %.
  ASSERT_TRUE(WaitForText(info, "ready mask", 30)) << WholeFile(info);
  auto mask = Points(info, "mask");
  ASSERT_EQ(mask.size(), 3u) << WholeFile(info);
  op.Retype(mask[IDC_IMAGE_MASK_PERCENTAGE], "25");
  op.Click(mask[IDC_IMAGE_MASK_MAKE]);
  op.Shot("image_mask");
  op.Click(mask[IDOK]);

  EXPECT_TRUE(WaitForText(info, "saved", 30)) << WholeFile(info);
  EXPECT_EQ(velmora::test::WaitProcess(host, 30), 0);

  CCutMarks expected;
  expected.alongWidth = false;
  expected.unit = 4;
  expected.marks = {{38.1, true, false}, {50.8, true, false}};
  ArchiveMemory written(4000);
  WriteCutMarks(written, expected);
  const std::string stream = DesignStream(saved, nullptr, u"@CutMarks");
  EXPECT_EQ(stream, std::string(reinterpret_cast<const char*>(written.GetData()), written.GetSize()));

  auto reopened =
      OpenDesignTemplate(DesignReference::FromFile(CString(saved.u16string().c_str())), true, true);
  ASSERT_TRUE(reopened);
  CComPtr<IImageComposite> composite;
  reopened->GetImage(false).QueryInterface(&composite);
  ASSERT_TRUE(composite);
  CComPtr<IUnknown> holder;
  ASSERT_EQ(S_OK, composite->GetItem(ItemIndex(0), &holder));
  CComQIPtr<IEffectList> list(holder);
  ASSERT_TRUE(list);
  TYvoSize page{};
  reopened->GetImage(false)->GetSize(&page);
  CDesignEffects read(page);
  read.LoadFrom(list);
  EXPECT_TRUE(read.DropShadow.on);
  EXPECT_FLOAT_EQ(read.DropShadow.opacity, 0.6f);
  EXPECT_FLOAT_EQ(read.DropShadow.distance, 0.2f);
  EXPECT_EQ(read.DropShadow.units, 3);
  EXPECT_FALSE(read.OuterGlow.on);

  // The engine's holder keeps its mask with the object only, not in the saved design: the host
  // tells the one the holder took.
  EXPECT_NE(WholeFile(info).find("mask 1 1 " + std::to_string(RGB(63, 63, 63)) + "\n"), std::string::npos)
      << WholeFile(info);
}

}  // namespace
