// The design view as a designer works it, under a private X server and only through xdotool: a
// double click on a fill, a labelled hole and a text opens each one's dialog, which takes the mouse
// (a typed opacity, a check box, the bold button, OK); each character typed into the text dialog
// shows before OK; the first click after a dialog closes reaches the canvas, and Tab walks the
// items. The strip the host saves holds exactly what was done.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "afx/dialoghook.h"
#include "app/designs/designtestfiles.h"
#include "designs/design.h"
#include "editor/editor_resource.h"
#include "editortestenv.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/holderfaces.h"
#include "support/testsupport.h"
#include "support/xoperator.h"
#include "support/xvfbdisplay.h"

using namespace yvoImage;
namespace fs = std::filesystem;

namespace design_view_operator {

using velmora::test::DesignComposite;
using velmora::test::DesignFileAnswer;
using velmora::test::ItemIndex;
using velmora::test::WaitForText;
using velmora::test::WholeFile;
using velmora::test::XDo;

using Point = std::pair<std::string, std::string>;

// The control points of the last "show NAME" line: id to x, y.
std::map<int, Point> Points(const fs::path& info, const std::string& name) {
  std::map<int, Point> points;
  std::istringstream lines(WholeFile(info));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("show " + name + " ", 0) != 0) continue;
    points.clear();
    std::istringstream words(line.substr(6 + name.size()));
    for (std::string word; words >> word;) {
      const size_t colon = word.find(':'), comma = word.find(',');
      if (colon == std::string::npos || comma == std::string::npos) continue;
      points[std::stoi(word.substr(0, colon))] = {word.substr(colon + 1, comma - colon - 1),
                                                  word.substr(comma + 1)};
    }
  }
  return points;
}

// The numbers of the last line that begins with the key.
std::vector<int> Numbers(const fs::path& info, const std::string& key) {
  std::vector<int> numbers;
  std::istringstream lines(WholeFile(info));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first != key) continue;
    numbers.clear();
    for (int v; words >> v;) numbers.push_back(v);
  }
  return numbers;
}

void AddItem(CDesignTemplate& design, const CLSID& clsid, const TYvoFrame<>& frame,
             IUnknown** made = nullptr) {
  CComPtr<IUnknown> object;
  ASSERT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)));
  ItemFrameRecord record;
  record.kind = 1;
  record.frame = frame;
  ASSERT_EQ(S_OK, DesignComposite(design)->AddItem(VARIANT{}, nullptr, &record.frame, &record, object));
  if (made) *made = object.Detach();
}

TEST(DesignViewOperatorTest, DoubleClickedDialogsTakeTheMouseTypedTextShowsAndTabWalksTheItems) {
  EditorApp();
  ASSERT_EQ(S_OK, RegisterEngineClasses());
  velmora::test::TempDir dir;
  DesignFileAnswer answer;

  // A 4 x 2 inch strip: a fill, a labelled hole, a text "ab" and a second fill, in that order.
  const fs::path strip = dir / "strip.sst";
  SetDefaultDesignSize(SubjectStrip, {Inch, 4, 2, 0});
  {
    auto design = CreateNewDesign(SubjectStrip);
    ASSERT_TRUE(design);
    AddItem(*design, CLSID_Fill, {Inch, 0.9, 0.5, 1.2, 0.6, 0});
    AddItem(*design, CLSID_LabelledHolder, {Inch, 2.6, 0.55, 1.0, 0.7, 0});
    CComPtr<IUnknown> text;
    AddItem(*design, CLSID_Text, {Inch, 1.8, 1.5, 3.0, 0.6, 0}, &text);
    CComQIPtr<ITextObject> characters(text);
    ASSERT_TRUE(characters);
    TextFontRecord font;
    font.height = 256;
    const std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), font.faceName);
    ASSERT_EQ(S_OK, characters->SetFont(&font));
    BSTR ab = SysAllocString(u"ab");
    ASSERT_EQ(S_OK, characters->SetText(ab, 2));
    SysFreeString(ab);
    AddItem(*design, CLSID_Fill, {Inch, 3.6, 0.5, 0.4, 0.4, 0});
    answer.answer = strip.u16string();
    ASSERT_TRUE(design->SaveAs(nullptr));
  }
  ClearDefaultDesignSizes();

  velmora::test::XvfbDisplay display("800x600x24");
  ASSERT_TRUE(display.Ready()) << "no X server could start";
  const fs::path saved = dir / "saved.sst", info = dir / "host.txt";
  const pid_t host =
      velmora::test::SpawnProcess({VIEWHOST_PATH, strip.string(), saved.string(), info.string()},
                                  {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb",
                                   "VELMORA_REGISTRY_DIR=" + (dir / "registry").string()});
  ASSERT_GT(host, 0);
  ASSERT_TRUE(WaitForText(info, "ready", 30)) << WholeFile(info);
  const std::vector<int> page = Numbers(info, "ready");
  ASSERT_EQ(page.size(), 4u);
  // A point of the page in inches, on the screen.
  const auto on = [&](double x, double y) {
    return Point{std::to_string(page[0] + int((page[2] - page[0]) * x / 4)),
                 std::to_string(page[1] + int((page[3] - page[1]) * y / 2))};
  };
  const auto click = [&](const Point& p) { XDo(display, {"mousemove", p.first, p.second, "click", "1"}); };
  const auto doubleClick = [&](const Point& p) {
    XDo(display, {"mousemove", p.first, p.second, "click", "--repeat", "2", "--delay", "80", "1"});
  };

  // The fill: 40 % typed into its opacity box, OK.
  doubleClick(on(0.9, 0.5));
  ASSERT_TRUE(WaitForText(info, "show fill", 30)) << WholeFile(info);
  auto fill = Points(info, "fill");
  XDo(display, {"mousemove", fill[IDC_FILL_OPACITY].first, fill[IDC_FILL_OPACITY].second, "click", "--repeat",
                "3", "--delay", "80", "1"});
  XDo(display, {"type", "40"});
  click(fill[IDOK]);
  ASSERT_TRUE(WaitForText(info, "closed fill", 30)) << "OK took no click\n" << WholeFile(info);

  // The labelled hole: a label typed, black and white checked, OK.
  doubleClick(on(2.6, 0.55));
  ASSERT_TRUE(WaitForText(info, "show holder", 30)) << WholeFile(info);
  auto holder = Points(info, "holder");
  click(holder[IDC_ATTRIBUTE_LABEL]);
  XDo(display, {"type", "Groom"});
  click(holder[IDC_ATTRIBUTE_BLACK_WHITE]);
  click(holder[IDOK]);
  ASSERT_TRUE(WaitForText(info, "closed holder", 30)) << "OK took no click\n" << WholeFile(info);

  // The text: bold on, the caret put after "ab" by a click, X and Y typed, each seen on the
  // screen before the next, OK.
  doubleClick(on(1.8, 1.5));
  ASSERT_TRUE(WaitForText(info, "show text", 30)) << WholeFile(info);
  auto text = Points(info, "text");
  const std::vector<int> area = Numbers(info, "textrect");
  ASSERT_EQ(area.size(), 4u);
  click({std::to_string(area[2] - 4), std::to_string((area[1] + area[3]) / 2)});
  click(text[ID_EDIT_TEXT_BOLD]);
  const auto shown = [&](const std::string& name) {
    const fs::path screen = dir / (name + ".png");
    EXPECT_TRUE(velmora::test::XShot(display, screen));
    return QImage(QString::fromStdString(screen.string()))
        .copy(area[0], area[1], area[2] - area[0], area[3] - area[1])
        .convertToFormat(QImage::Format_RGB32);
  };
  // Dark pixels of the text control: typed characters add to them (the caret, a one-pixel bar at
  // most as high as the control, adds less than a letter does).
  const auto ink = [](const QImage& picture) {
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) n += qGray(picture.pixel(x, y)) < 80;
    return n;
  };
  int before = ink(shown("before"));
  for (const char* typed : {"X", "Y"}) {
    XDo(display, {"type", typed}, 600);
    const int after = ink(shown(std::string("after-") + typed));
    EXPECT_GT(after, before + (area[3] - area[1])) << typed << " does not show before OK";
    before = after;
  }
  click(text[IDOK]);
  ASSERT_TRUE(WaitForText(info, "closed text", 30)) << "OK took no click\n" << WholeFile(info);

  // The first click after the dialog selects the page; Tab walks down the stacking order from the
  // last item, Shift+Tab back up: the second fill is selected and deleted.
  click(on(3.0, 1.95));
  XDo(display, {"key", "Tab"});
  XDo(display, {"key", "Tab"});
  XDo(display, {"key", "shift+Tab"});
  XDo(display, {"key", "Delete"});
  XDo(display, {"key", "F12"});
  ASSERT_TRUE(WaitForText(info, "saved", 30)) << WholeFile(info);
  EXPECT_EQ(velmora::test::WaitProcess(host, 30), 0);

  auto reopened =
      OpenDesignTemplate(DesignReference::FromFile(CString(saved.u16string().c_str())), true, true);
  ASSERT_TRUE(reopened);
  CComPtr<IImageComposite> items = DesignComposite(*reopened);
  LONG count = 0;
  ASSERT_EQ(S_OK, items->GetItemCount(&count));
  ASSERT_EQ(count, 3) << "the second fill was not the one deleted";
  const auto item = [&](LONG i) {
    CComPtr<IUnknown> object;
    items->GetItem(ItemIndex(i), &object);
    return object;
  };
  CComQIPtr<IFill> first(item(0));
  ASSERT_TRUE(first);
  float opacity = 0;
  first->get_Opacity(&opacity);
  EXPECT_EQ(opacity, 0.4f);
  CComQIPtr<IFilterHost> filters(item(1));
  ASSERT_TRUE(filters) << "the labelled hole is gone";
  CComPtr<IUnknown> treatment;
  filters->get_Filter(&treatment);
  EXPECT_TRUE(CComQIPtr<IBlackWhiteFilter>(treatment)) << "black and white was not checked";
  CComQIPtr<ITextObject> typed(item(2));
  ASSERT_TRUE(typed);
  BSTR characters = nullptr;
  ASSERT_EQ(S_OK, typed->GetText(&characters));
  EXPECT_EQ(std::u16string(characters, SysStringLen(characters)), u"abXY");
  SysFreeString(characters);
  CComQIPtr<ITextContent> runs(typed);
  TextRunFormat bold;
  bold.mask = kRunBold;
  ASSERT_EQ(S_OK, runs->GetRunFormat(2, 2, &bold));
  EXPECT_EQ(bold.effects & kRunEffectBold, uint32_t(kRunEffectBold));
}

}  // namespace design_view_operator
