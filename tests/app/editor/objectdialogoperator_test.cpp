// The fill, labelled holder and barcode dialogs as an operator uses them: a host program shows
// each over an item of a subject strip under a private X server, and only xdotool types, clicks
// and picks. The strip the host saves must carry exactly what was entered, and its image stream
// must be the one the designs library writes for the same objects set directly.
#include <gtest/gtest.h>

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
#include "controls/colourpicker.h"
#include "core/colorcorrect.h"
#include "designs/design.h"
#include "editor/designeditattributedlg.h"
#include "editor/designeditbarcodedlg.h"
#include "editor/designeditfilldlg.h"
#include "editortestenv.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/holderfaces.h"
#include "support/testsupport.h"
#include "support/xoperator.h"
#include "support/xvfbdisplay.h"

using namespace yvoImage;
namespace fs = std::filesystem;

namespace object_dialog_operator {

using velmora::test::DesignComposite;
using velmora::test::DesignFileAnswer;
using velmora::test::DesignImages;
using velmora::test::ItemIndex;
using velmora::test::WaitForText;
using velmora::test::WholeFile;
using velmora::test::XDo;

template <class I>
CComPtr<I> Item(IImageComposite* composite, LONG i) {
  CComPtr<IUnknown> object;
  composite->GetItem(ItemIndex(i), &object);
  CComPtr<I> result;
  if (object) object.QueryInterface(&result);
  return result;
}

// The control points of the "show NAME" line: id to "x y".
std::map<int, std::pair<std::string, std::string>> Points(const fs::path& info, const std::string& name) {
  std::map<int, std::pair<std::string, std::string>> points;
  std::istringstream lines(WholeFile(info));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("show " + name + " ", 0) != 0) continue;
    std::istringstream words(line.substr(6 + name.size()));
    for (std::string word; words >> word;) {
      const size_t colon = word.find(':'), comma = word.find(',');
      points[std::stoi(word.substr(0, colon))] = {word.substr(colon + 1, comma - colon - 1),
                                                  word.substr(comma + 1)};
    }
  }
  return points;
}

class Operator {
 public:
  explicit Operator(const velmora::test::XvfbDisplay& display) : m_display(display) {}
  // The host handles what the server delivered before the next step.
  void Do(const std::vector<std::string>& args) { XDo(m_display, args, 250); }
  void Click(const std::pair<std::string, std::string>& at) {
    Do({"mousemove", at.first, at.second, "click", "1"});
  }
  // Clicks into the field, selects its text and types over it (a leading minus as its key, which
  // xdotool would take for an option).
  void TypeInto(const std::pair<std::string, std::string>& at, const std::string& text) {
    Click(at);
    Do({"key", "ctrl+a"});
    if (text[0] == '-') Do({"key", "minus"});
    Do({"type", "--delay", "40", text[0] == '-' ? text.substr(1) : text});
  }
  // Opens the list's menu, leaves it with the pointer so that no item is hot, and walks down to
  // the item.
  void Choose(const std::pair<std::string, std::string>& list, int item) {
    Click(list);
    Do({"mousemove", "1", "1"});
    std::vector<std::string> keys{"key"};
    keys.insert(keys.end(), size_t(item), "Down");
    keys.push_back("Return");
    Do(keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

 private:
  const velmora::test::XvfbDisplay& m_display;
};

constexpr COLORREF kFillFrom = 0;  // the first palette colour
constexpr COLORREF kFillTo = RGB(255, 255, 255);

// What the operator enters, set directly on the objects of a strip.
void SetDirectly(IImageComposite* items) {
  auto fill = Item<IFill>(items, 0);
  ASSERT_TRUE(fill);
  ASSERT_EQ(S_OK, fill->put_Type(1));
  ASSERT_EQ(S_OK, fill->put_Opacity(0.4f));
  ASSERT_EQ(S_OK, fill->put_Angle(0.75f));
  ASSERT_EQ(S_OK, fill->SetColors(CColourPicker::kColours[2].colour, CColourPicker::kColours[38].colour));
  ASSERT_EQ(S_OK, Item<IImage>(items, 0)->SetNamedValue(_bstr_t(u"color1field"), _variant_t(u"Ink")));

  auto labelled = Item<ILabelledHolder>(items, 1);
  ASSERT_TRUE(labelled);
  ASSERT_EQ(S_OK, labelled->put_LabelText(_bstr_t(u"Groom")));
  CComPtr<IUnknown> sepia;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SepiaFilter, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&sepia)));
  CComPtr<ISepiaHue> hue;
  CComPtr<ISepiaFilter> factors;
  sepia.QueryInterface(&hue);
  sepia.QueryInterface(&factors);
  ASSERT_EQ(S_OK, hue->put_Hue(200));
  ASSERT_EQ(S_OK, factors->put_Density(GainFactor(10)));
  ASSERT_EQ(S_OK, factors->put_Contrast(ContrastFactor(0)));
  ASSERT_EQ(S_OK, Item<IFilterHost>(items, 1)->put_Filter(sepia));

  auto barcode = Item<IBarcode>(items, 2);
  ASSERT_TRUE(barcode);
  ASSERT_EQ(S_OK, barcode->put_Symbology(4));
  ASSERT_EQ(S_OK, barcode->put_Text(_bstr_t(u"A1234B")));
  ASSERT_EQ(S_OK, barcode->put_CharsPerInch(9));
  ASSERT_EQ(S_OK, barcode->put_BarColor(CColourPicker::kColours[1].colour));
  ASSERT_EQ(S_OK, Item<IBarcodeAlignment>(items, 2)->put_Alignment(1));
}

TEST(ObjectDialogOperatorTest, TypedAndPickedValuesReachTheSavedStripAsIfSetDirectly) {
  EditorApp();
  ASSERT_EQ(S_OK, RegisterEngineClasses());
  velmora::test::TempDir dir;
  DesignFileAnswer dialog;
  const fs::path pictures = OBJECT_DIALOG_PICTURES;
  fs::create_directories(pictures);

  // A 4 x 2 inch strip with a fill, a labelled holder and a barcode side by side.
  const fs::path strip = dir / "strip.sst";
  SetDefaultDesignSize(SubjectStrip, {Inch, 4, 2, 0});
  {
    auto design = CreateNewDesign(SubjectStrip);
    ASSERT_TRUE(design);
    auto composite = DesignComposite(*design);
    ASSERT_TRUE(composite);
    const CLSID* classes[] = {&CLSID_Fill, &CLSID_LabelledHolder, &CLSID_Barcode};
    for (int i = 0; i < 3; ++i) {
      CComPtr<IUnknown> object;
      ASSERT_EQ(S_OK, CoCreateInstance(*classes[i], nullptr, CLSCTX_ALL, IID_IUnknown,
                                       reinterpret_cast<void**>(&object)));
      ItemFrameRecord record;
      record.kind = 1;
      record.frame = TYvoFrame<>{Inch, 0.75 + 1.25 * i, 1, 1, 1, 0};
      ASSERT_EQ(S_OK, composite->AddItem(VARIANT{}, nullptr, &record.frame, &record, object));
    }
    auto fill = Item<IFill>(composite, 0);
    ASSERT_EQ(S_OK, fill->SetColors(kFillFrom, kFillTo));
    ASSERT_EQ(S_OK, Item<ILabelledHolder>(composite, 1)->put_LabelText(_bstr_t(u"Bride")));
    ASSERT_EQ(S_OK, Item<IBarcode>(composite, 2)->put_Text(_bstr_t(u"0")));
    dialog.answer = strip.u16string();
    ASSERT_TRUE(design->SaveAs(nullptr));
  }
  ClearDefaultDesignSizes();

  velmora::test::XvfbDisplay display("800x600x24");
  ASSERT_TRUE(display.Ready()) << "no X server could start";
  const fs::path saved = dir / "saved.sst", info = dir / "host.txt";
  const pid_t host = velmora::test::SpawnProcess(
      {OBJECTDIALOGHOST_PATH, strip.string(), saved.string(), info.string(), pictures.string()},
      {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb",
       "VELMORA_REGISTRY_DIR=" + (dir / "registry").string()});
  ASSERT_GT(host, 0);
  Operator op(display);

  // Fill: the fountain type, 40 %, -90 degrees, the third palette colour
  // from black, the one before white, and a field for the first colour.
  ASSERT_TRUE(WaitForText(info, "show fill", 30)) << WholeFile(info);
  auto fill = Points(info, "fill");
  op.Choose(fill[IDC_FILL_TYPE], 2);
  op.TypeInto(fill[IDC_FILL_OPACITY], "40");
  op.TypeInto(fill[IDC_FILL_ANGLE], "-90");
  op.Click(fill[IDC_FILL_COLOR_FROM]);
  op.Do({"key", "Right", "Right", "Return"});
  op.Click(fill[IDC_FILL_COLOR_TO]);
  op.Do({"key", "Left", "Return"});
  op.TypeInto(fill[IDC_FILL_FIELD_FROM], "Ink");
  op.Do({"key", "F11"});
  op.Click(fill[IDOK]);
  ASSERT_TRUE(WaitForText(info, "closed fill 1", 30)) << WholeFile(info);

  // Labelled holder: a new label, sepia with hue 200 and intensity 10.
  ASSERT_TRUE(WaitForText(info, "show holder", 30)) << WholeFile(info);
  auto holder = Points(info, "holder");
  op.TypeInto(holder[IDC_ATTRIBUTE_LABEL], "Groom");
  op.Click(holder[IDC_ATTRIBUTE_SEPIA]);
  op.TypeInto(holder[IDC_ATTRIBUTE_HUE], "200");
  op.TypeInto(holder[IDC_ATTRIBUTE_INTENSITY], "10");
  op.Do({"key", "F11"});
  op.Click(holder[IDOK]);
  ASSERT_TRUE(WaitForText(info, "closed holder 1", 30)) << WholeFile(info);

  // Barcode: Codabar, a text, 9 characters an inch, centred, the second
  // palette colour.
  ASSERT_TRUE(WaitForText(info, "show barcode", 30)) << WholeFile(info);
  auto barcode = Points(info, "barcode");
  op.Choose(barcode[IDC_BARCODE_TYPE], 5);
  op.TypeInto(barcode[IDC_BARCODE_TEXT], "A1234B");
  op.TypeInto(barcode[IDC_BARCODE_DENSITY], "9");
  op.Click(barcode[IDC_BARCODE_CENTER]);
  op.Click(barcode[IDC_BARCODE_COLOR]);
  op.Do({"key", "Right", "Return"});
  op.Do({"key", "F11"});
  op.Click(barcode[IDOK]);
  ASSERT_TRUE(WaitForText(info, "closed barcode 1", 30)) << WholeFile(info);

  EXPECT_TRUE(WaitForText(info, "saved", 30)) << WholeFile(info);
  EXPECT_EQ(velmora::test::WaitProcess(host, 30), 0);
  for (const char* name : {"fill", "holder", "barcode"})
    for (const char* suffix : {".png", "-done.png"}) {
      const fs::path picture = pictures / (std::string(name) + suffix);
      EXPECT_TRUE(fs::exists(picture) && fs::file_size(picture) > 0) << picture;
    }

  auto reopened =
      OpenDesignTemplate(DesignReference::FromFile(CString(saved.u16string().c_str())), true, true);
  ASSERT_TRUE(reopened);
  auto items = DesignComposite(*reopened);
  {
    auto object = Item<IFill>(items, 0);
    ASSERT_TRUE(object);
    LONG type = 0;
    float opacity = 0, turns = 0;
    COLORREF from = 1, to = 1;
    object->get_Type(&type);
    object->get_Opacity(&opacity);
    object->get_Angle(&turns);
    object->get_FromColor(&from);
    object->get_ToColor(&to);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(opacity, 0.4f);
    EXPECT_EQ(turns, 0.75f);
    EXPECT_EQ(from, CColourPicker::kColours[2].colour);
    EXPECT_EQ(to, CColourPicker::kColours[38].colour);
    _variant_t field;
    Item<IImage>(items, 0)->GetNamedValue(_bstr_t(u"color1field"), &field);
    ASSERT_EQ(field.vt, VT_BSTR);
    EXPECT_EQ(CString(field.bstrVal), CString(u"Ink"));
  }
  {
    _variant_t label;
    Item<ILabelledHolder>(items, 1)->get_Label(&label);
    ASSERT_EQ(label.vt, VT_BSTR);
    EXPECT_EQ(CString(label.bstrVal), CString(u"Groom"));
    CComPtr<IUnknown> treatment;
    Item<IFilterHost>(items, 1)->get_Filter(&treatment);
    CComPtr<ISepiaHue> hue;
    CComPtr<ISepiaFilter> factors;
    if (treatment) {
      treatment.QueryInterface(&hue);
      treatment.QueryInterface(&factors);
    }
    ASSERT_TRUE(hue && factors);
    SHORT value = 0;
    float density = 0, contrast = 1;
    hue->get_Hue(&value);
    factors->get_Density(&density);
    factors->get_Contrast(&contrast);
    EXPECT_EQ(value, 200);
    EXPECT_EQ(density, GainFactor(10));
    EXPECT_EQ(contrast, ContrastFactor(0));
  }
  {
    auto object = Item<IBarcode>(items, 2);
    ASSERT_TRUE(object);
    LONG code = -1, alignment = -1;
    SHORT density = 0;
    COLORREF colour = 1;
    BSTR text = nullptr;
    object->get_Symbology(&code);
    object->get_Text(&text);
    object->get_CharsPerInch(&density);
    object->get_BarColor(&colour);
    Item<IBarcodeAlignment>(items, 2)->get_Alignment(&alignment);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(CString(text), CString(u"A1234B"));
    SysFreeString(text);
    EXPECT_EQ(density, 9);
    EXPECT_EQ(colour, CColourPicker::kColours[1].colour);
    EXPECT_EQ(alignment, 1);
  }

  // The designs library's own writing of the same objects, set directly on the original strip.
  {
    auto direct =
        OpenDesignTemplate(DesignReference::FromFile(CString(strip.u16string().c_str())), true, true);
    ASSERT_TRUE(direct);
    SetDirectly(DesignComposite(*direct));
    dialog.answer = (dir / "direct.sst").u16string();
    ASSERT_TRUE(direct->SaveAs(nullptr));
  }
  const std::string ours = DesignImages(saved), direct = DesignImages(dir / "direct.sst");
  EXPECT_FALSE(ours.empty());
  EXPECT_EQ(ours.size(), direct.size());
  EXPECT_TRUE(ours == direct) << "the saved image stream differs from the directly written one";
}

}  // namespace object_dialog_operator
