// The text dialog as an operator uses it: a host program shows it over the text of a new subject
// strip under a private X server, worked only through xdotool (typing, selecting with the keys,
// bold, centre, a typed size, OK). The strip the host saves holds exactly the typed text and
// formats, and its image stream is the one the designs library writes for the same text made
// directly. A picture of the dialog goes into the test artefacts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "afx/dialoghook.h"
#include "app/designs/designtestfiles.h"
#include "designs/design.h"
#include "editortestenv.h"
#include "imaging/designimage.h"
#include "imaging/textcontent.h"
#include "imaging/textitem.h"
#include "support/testsupport.h"
#include "support/xoperator.h"
#include "support/xvfbdisplay.h"
#include "win32/codepage.h"

using namespace yvoImage;
namespace fs = std::filesystem;

namespace {

using velmora::test::DesignComposite;
using velmora::test::DesignFileAnswer;
using velmora::test::DesignImages;
using velmora::test::DesignPath;
using velmora::test::WaitForText;
using velmora::test::WholeFile;
using velmora::test::XDo;

CComPtr<ITextItem> FirstText(CDesignTemplate& design) {
  VARIANT first;
  VariantInit(&first);
  first.vt = VT_I4;
  first.lVal = 0;
  CComPtr<IUnknown> item;
  DesignComposite(design)->GetItem(first, &item);
  CComPtr<ITextItem> text;
  if (item) item->QueryInterface(uuidof<ITextItem>(), reinterpret_cast<void**>(&text));
  return text;
}

// Applies what the operator does in the dialog to a text directly.
void TypeDirectly(ITextItem* text) {
  CComQIPtr<ITextContent> runs(text);
  BSTR chars = SysAllocString(u"Hello world");
  ASSERT_EQ(S_OK, text->SetText(chars, 11));
  SysFreeString(chars);
  // The emptied text started again at size 1.0, which the typed characters took.
  TextRunFormat one;
  one.mask = kRunHeight;
  one.height = 1.0;
  ASSERT_EQ(S_OK, runs->SetRunFormat(0, -1, &one));
  // Typed characters carry the keyboard's code page, the system's.
  TextRunFormat typed;
  typed.mask = kRunCodePage;
  typed.codePage = uint16_t(GetACP());
  ASSERT_EQ(S_OK, runs->SetRunFormat(0, 11, &typed));
  // They also take the insertion format the dialog made at opening: not bold.
  TextRunFormat plain;
  plain.mask = kRunBold;
  plain.effects = 0;
  ASSERT_EQ(S_OK, runs->SetRunFormat(0, 11, &plain));
  TextRunFormat bold;
  bold.mask = kRunBold;
  bold.effects = kRunEffectBold;
  ASSERT_EQ(S_OK, runs->SetRunFormat(0, 5, &bold));
  TextRunFormat size;
  size.mask = kRunHeight;
  size.height = 24;
  ASSERT_EQ(S_OK, runs->SetRunFormat(0, 5, &size));
  CComQIPtr<ITextParagraphs> paragraphs(text);
  TextParaFormat centre;
  centre.mask = kParaAlignment;
  centre.alignment = 1;
  ASSERT_EQ(S_OK, paragraphs->SetParaFormat(0, 5, &centre));
}

TEST(TextDialogOperatorTest, TypedTextFormatsAndAlignmentLandInTheSavedStrip) {
  EditorApp();
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  velmora::test::TempDir dir;
  DesignFileAnswer dialog;

  // A 4 x 2 inch strip with one new, empty text.
  const fs::path strip = dir / "strip.sst";
  SetDefaultDesignSize(SubjectStrip, {Inch, 4, 2, 0});
  {
    auto design = CreateNewDesign(SubjectStrip);
    ASSERT_TRUE(design);
    CComPtr<IUnknown> text;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Text, nullptr, CLSCTX_ALL, IID_IUnknown,
                                     reinterpret_cast<void**>(&text)));
    ItemFrameRecord record;
    record.kind = 1;
    record.frame = TYvoFrame<>{Inch, 2, 1, 3, 1, 0};
    ASSERT_EQ(S_OK, DesignComposite(*design)->AddItem(VARIANT{}, nullptr, &record.frame, &record, text));
    dialog.answer = strip.u16string();
    ASSERT_TRUE(design->SaveAs(nullptr));
  }
  ClearDefaultDesignSizes();

  velmora::test::XvfbDisplay display("1024x768x24", 7);
  ASSERT_TRUE(display.Ready()) << "no X server could start";
  const fs::path saved = dir / "saved.sst", info = dir / "host.txt";
  const pid_t host =
      velmora::test::SpawnProcess({TEXTDLGHOST_PATH, strip.string(), saved.string(), info.string()},
                                  {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb",
                                   "VELMORA_REGISTRY_DIR=" + (dir / "registry").string()});
  ASSERT_GT(host, 0);
  ASSERT_TRUE(WaitForText(info, "ready", 30)) << WholeFile(info);
  std::map<std::string, std::vector<int>> at;
  {
    std::istringstream lines(WholeFile(info));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string key;
      words >> key;
      for (int v; words >> v;) at[key].push_back(v);
    }
  }
  ASSERT_EQ(at["text"].size(), 4u);
  const auto point = [&](const std::string& key) {
    return std::vector<std::string>{std::to_string(at[key][0]), std::to_string(at[key][1])};
  };
  const auto click = [&](const std::string& key) {
    const auto p = point(key);
    XDo(display, {"mousemove", p[0], p[1], "click", "1"});
  };
  const std::string textX = std::to_string((at["text"][0] + at["text"][2]) / 2);
  const std::string textY = std::to_string((at["text"][1] + at["text"][3]) / 2);

  XDo(display, {"mousemove", textX, textY, "click", "1"});
  XDo(display, {"type", "--delay", "50", "Hello world"});
  XDo(display, {"key", "Home", "shift+Right", "shift+Right", "shift+Right", "shift+Right", "shift+Right"});
  click("bold");
  click("centre");
  click("size");
  XDo(display, {"key", "ctrl+a"});
  XDo(display, {"type", "24"});

  // The dialog as the operator sees it, for the artefacts; the text control's ground shows.
  const fs::path folder = fs::path(EDITOR_ARTEFACTS_DIR) / "textdialog";
  fs::create_directories(folder);
  const fs::path picture = folder / "textdialog.png";
  fs::remove(picture);
  const auto& window = at["window"];
  ASSERT_EQ(window.size(), 4u);
  const pid_t shot = velmora::test::SpawnProcess(
      {"/usr/bin/import", "-window", "root", "-crop",
       std::to_string(window[2] - window[0]) + "x" + std::to_string(window[3] - window[1]) + "+" +
           std::to_string(window[0]) + "+" + std::to_string(window[1]),
       picture.string()},
      {"DISPLAY=" + display.Name()});
  EXPECT_EQ(velmora::test::WaitProcess(shot, 30), 0);
  QImage image(QString::fromStdString(picture.string()));
  ASSERT_FALSE(image.isNull());
  // Near the text control's bottom-right corner, below the text: its ground colour.
  const QPoint ground(at["text"][2] - window[0] - 6, at["text"][3] - window[1] - 6);
  EXPECT_EQ(image.pixelColor(ground).rgb() & 0xFFFFFF, QColor(189, 203, 189).rgb() & 0xFFFFFF);

  click("ok");
  EXPECT_TRUE(WaitForText(info, "saved", 30)) << WholeFile(info);
  EXPECT_EQ(velmora::test::WaitProcess(host, 30), 0);

  auto reopened = OpenDesignTemplate(DesignReference::FromFile(DesignPath(saved)), true, true);
  ASSERT_TRUE(reopened);
  CComPtr<ITextItem> text = FirstText(*reopened);
  ASSERT_TRUE(text);
  BSTR chars = nullptr;
  ASSERT_EQ(S_OK, text->GetText(&chars));
  EXPECT_EQ(std::u16string(chars, SysStringLen(chars)), u"Hello world");
  SysFreeString(chars);
  CComQIPtr<ITextContent> runs(text.p);
  TextRunFormat hello;
  hello.mask = kRunBold | kRunHeight;
  ASSERT_EQ(S_OK, runs->GetRunFormat(0, 5, &hello));
  EXPECT_EQ(hello.mask, uint32_t(kRunBold | kRunHeight));
  EXPECT_EQ(hello.effects, uint32_t(kRunEffectBold));
  EXPECT_EQ(hello.height, 24);
  TextRunFormat world;
  world.mask = kRunBold;
  ASSERT_EQ(S_OK, runs->GetRunFormat(5, 6, &world));
  EXPECT_EQ(world.effects, 0u);
  CComQIPtr<ITextParagraphs> paragraphs(text.p);
  TextParaFormat paragraph;
  ASSERT_EQ(S_OK, paragraphs->GetParaFormat(0, 1, &paragraph));
  EXPECT_EQ(paragraph.alignment, 1);

  // The designs library's own writing of the same text, made directly on the original strip.
  {
    auto direct = OpenDesignTemplate(DesignReference::FromFile(DesignPath(strip)), true, true);
    ASSERT_TRUE(direct);
    CComPtr<ITextItem> directText = FirstText(*direct);
    ASSERT_TRUE(directText);
    TypeDirectly(directText);
    dialog.answer = (dir / "direct.sst").u16string();
    ASSERT_TRUE(direct->SaveAs(nullptr));
  }
  const std::string ours = DesignImages(saved);
  EXPECT_FALSE(ours.empty());
  EXPECT_EQ(ours, DesignImages(dir / "direct.sst"));
}

}  // namespace
