// Editing a design as an operator does it: the program under a private X server, worked only
// through xdotool. A subject strip with one fill, made through the designs library, is opened in
// the designer; a text is inserted by dragging a rectangle, moved by drag and by the arrows,
// resized by a handle and by Shift+arrows; text and fill are aligned left; two undos and a redo;
// Ctrl+S; after a restart the strip reopens as saved. Undoing back to the start and saving gives
// the original image stream again. A design holding every object kind is shown for the artefacts.
//
// After each step the page as the canvas shows it is compared with a picture kept in
// data/designerediting; glyphs (the typed text, the rulers' labels) are masked, as they depend on
// the fonts installed. To make the pictures again after an intended change of the painting, run
//   VELMORA_WRITE_DESIGNER_EDITING_SHOTS=1 build/bin/test_shell --gtest_filter='DesignerEditingOperator.*'
// and look at every one before committing it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "afx/dialoghook.h"
#include "app/designs/designtestfiles.h"
#include "designs/design.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/textitem.h"
#include "imaging/yvoimage.h"
#include "pages/infosource/foldersettings.h"
#include "programoperator.h"
#include "registry/hivestore.h"
#include "shelltestenv.h"
#include "support/testsupport.h"
#include "support/xvfbdisplay.h"

namespace fs = std::filesystem;
using namespace yvoImage;

// Named, as the unity build puts this file beside other operator tests with helpers of the same names.
namespace designereditingoperator {

constexpr int kLimitSeconds = velmora::test::ProgramOperator::kLimitSeconds;

using velmora::test::DesignComposite;
using velmora::test::DesignFileAnswer;
using velmora::test::DesignImages;
using velmora::test::DesignPath;
using velmora::test::DesignStream;
using velmora::test::InProgramRegistry;

class Operator : public velmora::test::ProgramOperator {
 public:
  Operator(const velmora::test::XvfbDisplay& display, const std::string& registry, const fs::path& shots)
      : ProgramOperator(display, registry, shots, "designerediting-", 120) {}
};

struct ItemState {
  std::string clsid;
  TYvoFrame<> frame;
  int32_t kind;
  bool operator==(const ItemState& o) const {
    return clsid == o.clsid && kind == o.kind && frame.units == o.frame.units && frame.x == o.frame.x &&
           frame.y == o.frame.y && frame.width == o.frame.width && frame.height == o.frame.height &&
           frame.angle == o.frame.angle;
  }
};

std::ostream& operator<<(std::ostream& out, const ItemState& s) {
  return out << s.clsid << " kind " << s.kind << " (" << s.frame.x << ", " << s.frame.y << ", "
             << s.frame.width << " x " << s.frame.height << ", " << s.frame.angle << ")";
}

// Every item of the strip's image, in order: class, frame and record flag.
std::vector<ItemState> ItemsOf(const fs::path& file) {
  std::vector<ItemState> items;
  auto design = OpenDesignTemplate(DesignReference::FromFile(DesignPath(file)), false, true);
  if (!design) return items;
  CComPtr<IImageComposite> composite = DesignComposite(*design);
  LONG count = 0;
  composite->GetItemCount(&count);
  for (LONG i = 0; i < count; ++i) {
    VARIANT at;
    VariantInit(&at);
    at.vt = VT_I4;
    at.lVal = i;
    ItemState state{};
    CComPtr<IUnknown> item;
    composite->GetItem(at, &item);
    CComQIPtr<IPersist> persist(item);
    CLSID clsid{};
    if (persist) persist->GetClassID(&clsid);
    char text[64];
    std::snprintf(text, sizeof text, "%08X", unsigned(clsid.Data1));
    state.clsid = text;
    composite->GetItemFrame(at, &state.frame);
    ItemFrameRecord record;
    composite->GetItemRecord(at, &record);
    state.kind = record.kind;
    items.push_back(state);
  }
  return items;
}

CComPtr<IUnknown> Make(const CLSID& clsid) {
  CComPtr<IUnknown> object;
  if (SUCCEEDED(
          CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object))))
    OleRun(object);
  return object;
}

// A text's record keeps the default frame, flag 0, as the designer inserts it; the others flag 1.
void Add(CDesignTemplate& design, IUnknown* object, const TYvoFrame<>& frame, bool text = false) {
  ItemFrameRecord record;
  record.kind = text ? 0 : 1;
  record.frame = text ? TYvoFrame<>{Relative, 0, 0, 1, 1, 0} : frame;
  VARIANT position;
  VariantInit(&position);
  ASSERT_EQ(S_OK, DesignComposite(design)->AddItem(position, nullptr, &frame, &record, object));
}

// The page's white, found along the middle of the window: its left, top, right and bottom.
QRect PageRect(const QImage& window) {
  const QRgb white = qRgb(255, 255, 255);
  const int midY = window.height() / 2;
  int left = -1, right = -1;
  for (int x = 0, run = 0; x < window.width(); ++x) {
    run = window.pixel(x, midY) == white ? run + 1 : 0;
    if (run > 100 && left < 0) left = x - run + 1;
    if (run > 100) right = x;
  }
  if (left < 0) return {};
  const int midX = (left + right) / 2;
  int top = midY, bottom = midY;
  while (top > 0 && window.pixel(midX, top - 1) == white) --top;
  while (bottom + 1 < window.height() && window.pixel(midX, bottom + 1) == white) ++bottom;
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The page and a band around it (handles reach past the page) against the kept picture; dark
// pixels and their neighbours are glyphs and are not compared, nor is anything one off per channel.
void ExpectPage(const QImage& window, const QRect& page, const std::string& name, bool again = false) {
  const QRect area = page.adjusted(-6, -6, 6, 6).intersected(window.rect());
  const QImage shot = window.copy(area);
  const fs::path file = fs::path(DESIGNEREDITING_SHOTS_DIR) / (name + ".png");
  if (std::getenv("VELMORA_WRITE_DESIGNER_EDITING_SHOTS") && !again) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
    return;
  }
  QImage expected(QString::fromStdString(file.string()));
  ASSERT_FALSE(expected.isNull()) << file;
  expected = expected.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), expected.size()) << name;
  const auto dark = [](QRgb c) { return qGray(c) < 160 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); };
  const auto glyph = [&](const QImage& image, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int px = x + dx, py = y + dy;
        if (image.rect().contains(px, py) && dark(image.pixel(px, py))) return true;
      }
    return false;
  };
  int differing = 0;
  QPoint first(-1, -1);
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
          std::abs(qBlue(a) - qBlue(b)) <= 1)
        continue;
      if (glyph(shot, x, y) || glyph(expected, x, y)) continue;
      if (!differing++) first = QPoint(x, y);
    }
  EXPECT_EQ(differing, 0) << name << ": first at (" << first.x() << ", " << first.y()
                          << "); see designerediting-" << name << ".png in the artefacts";
}

TEST(DesignerEditingOperator, TextInsertedMovedResizedAlignedUndoneSavedAndReopened) {
  ASSERT_EQ(S_OK, RegisterEngineClasses());
  velmora::test::TempDir dir;
  const std::string registry = (dir / "registry").string();
  const fs::path library = dir / "library";
  fs::create_directories(library);
  const fs::path strip = library / "strip.sst", original = dir / "original.sst";
  const fs::path every = library / "every.sst";
  const fs::path job = dir / "jobs" / "Smith.voj";
  fs::create_directories(job.parent_path());
  {
    CTheDocument document(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(document.NewDocument(CString(job.u16string().c_str()).GetString(), 0, {}, true));
    ASSERT_TRUE(document.SaveDocument());
    ASSERT_TRUE(document.CloseDocument());
  }
  {
    DesignFileAnswer dialog;
    ClearDefaultDesignSizes();
    SetDefaultDesignSize(SubjectStrip, TYvoSize{Inch, 8, 2, 0});
    // The strip: an 8 x 2 inch page with a half-inch fill in its bottom-left corner.
    auto design = CreateNewDesign(SubjectStrip);
    CComPtr<IUnknown> fill = Make(CLSID_Fill);
    ASSERT_TRUE(fill);
    CComQIPtr<IFill>(fill)->SetColors(RGB(40, 90, 200), RGB(40, 90, 200));
    Add(*design, fill, TYvoFrame<>{Inch, 0.5, 1.5, 0.5, 0.5, 0});
    dialog.answer = strip.u16string();
    ASSERT_TRUE(design->SaveAs(nullptr));

    // Every object kind on one strip, for the picture in the artefacts.
    auto all = CreateNewDesign(SubjectStrip);
    CComPtr<ITextObject> text = CreateTextObject(u"Every kind");
    Add(*all, text, TYvoFrame<>{Inch, 0.75, 0.4, 1.3, 0.5, 0}, true);
    Add(*all, fill, TYvoFrame<>{Inch, 0.75, 1.4, 1.2, 0.9, 0});
    CComPtr<IUnknown> barcode = Make(CLSID_Barcode);
    if (CComQIPtr<IBarcode> code{barcode}) code->put_Text(_bstr_t(u"12345678"));
    Add(*all, barcode, TYvoFrame<>{Inch, 2.2, 1.0, 1.3, 1.2, 0});
    CComPtr<IUnknown> matrix = Make(CLSID_Barcode2D);
    if (CComQIPtr<IBarcode2D> code{matrix}) code->put_Text(_bstr_t(u"Every kind"));
    Add(*all, matrix, TYvoFrame<>{Inch, 3.4, 1.0, 0.8, 0.8, 0});
    Add(*all, Make(CLSID_Layout), TYvoFrame<>{Inch, 4.4, 1.0, 0.9, 1.5, 0});
    Add(*all, Make(CLSID_LabelledHolder), TYvoFrame<>{Inch, 5.4, 1.0, 0.9, 1.5, 0});
    Add(*all, Make(CLSID_PageReference), TYvoFrame<>{Inch, 6.4, 1.0, 0.9, 1.5, 0});
    QImage picture(60, 40, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 4, y * 6, 160));
    const fs::path bitmap = dir / "picture.bmp";
    ASSERT_TRUE(picture.save(QString::fromStdString(bitmap.string())));
    CComPtr<IUnknown> rasterObject = Make(CLSID_Raster);
    CComQIPtr<IRaster> raster(rasterObject);
    ASSERT_TRUE(raster);
    ASSERT_EQ(S_OK, raster->LoadFile(_bstr_t(bitmap.u16string().c_str())));
    CComPtr<IUnknown> holderObject = Make(CLSID_ImageHolder);
    CComQIPtr<IPictureHolder> holder(holderObject);
    ASSERT_TRUE(holder);
    ASSERT_EQ(S_OK, holder->SetSource(raster));
    Add(*all, holderObject, TYvoFrame<>{Inch, 7.4, 1.0, 0.9, 0.6, 0});
    dialog.answer = every.u16string();
    ASSERT_TRUE(all->SaveAs(nullptr));
    ClearDefaultDesignSizes();
  }
  fs::copy_file(strip, original);
  const std::string originalImages = DesignImages(strip);
  ASSERT_FALSE(originalImages.empty());

  InProgramRegistry(registry, [&](TestProfile& profile) {
    profile.WriteProfileInt(u"Settings", u"JobTypes", 1);
    WriteFolderList({DesignPath(library)}, FolderSectionName(u"Paths", u"Designs"), profile);
  });

  velmora::test::XvfbDisplay display("1280x1024x24", 11);
  ASSERT_TRUE(display.Ready()) << "Xvfb did not start";
  const fs::path shots = fs::path(ARTEFACTS_DIR);
  fs::create_directories(shots);
  Operator op(display, registry, shots);

  ASSERT_GT(op.Start({job.string()}, dir / "home1"), 0);
  ASSERT_TRUE(op.FindMain("Smith.voj")) << "the main window did not show";
  op.Keys({"F10"});
  op.Keys({"ctrl+o"});
  op.Type(strip.string());
  op.Keys({"Return"});
  ASSERT_TRUE(op.FindMain("strip.sst")) << op.Title();
  QImage window = op.Grab("opened");
  const QRect page = PageRect(window);
  ASSERT_TRUE(page.isValid()) << "no page in designerediting-opened.png";
  // Inches on the 8 x 2 page to the window's pixels.
  const double scale = (page.width()) / 8.0;
  const auto X = [&](double inches) { return page.left() + int(inches * scale + 0.5); };
  const auto Y = [&](double inches) { return page.top() + int(inches * scale + 0.5); };
  ExpectPage(window, page, "opened");

  // Text armed from the Insert object menu; a rectangle dragged; the dialog typed into and confirmed.
  op.Keys({"alt+e", "i", "t"});
  op.Drag(X(2.0), Y(0.5), X(4.0), Y(1.25));
  op.Shot("text-dialog");
  op.ClickScreen(553, 387);  // the text field
  op.Type("Hello");
  op.ClickScreen(699, 472);  // OK
  op.Shot("text-confirmed");
  window = op.Grab("inserted");
  ExpectPage(window, page, "inserted");

  // Moved by drag, then by two arrow steps; resized by the right handle and by Shift+arrows.
  op.Click(X(3.0), Y(0.9));
  op.Drag(X(3.0), Y(0.9), X(3.5), Y(1.0));
  window = op.Grab("dragged");
  ExpectPage(window, page, "dragged");
  op.Keys({"Right", "Down"});
  window = op.Grab("nudged");
  ExpectPage(window, page, "nudged");
  // The right handle, at the text's right edge (2.6 + 2 inches), halfway down (0.73 + 0.375).
  op.Drag(X(4.6), Y(1.1), X(5.1), Y(1.1));
  window = op.Grab("resized-handle");
  ExpectPage(window, page, "resized-handle");
  op.Keys({"shift+Right", "shift+Right"});
  window = op.Grab("resized-keys");
  ExpectPage(window, page, "resized-keys");

  // The text, then the fill with Shift: aligned left on the fill, the last selected.
  op.Click(X(3.5), Y(1.0));
  op.Click(X(0.5), Y(1.5), "shift");
  op.Keys({"ctrl+shift+l"});
  window = op.Grab("aligned");
  ExpectPage(window, page, "aligned");
  op.Keys({"ctrl+z", "ctrl+z"});
  window = op.Grab("undone");
  ExpectPage(window, page, "undone");
  op.Keys({"ctrl+y"});
  window = op.Grab("redone");
  ExpectPage(window, page, "redone");
  op.Keys({"ctrl+s"});
  // The expected frames are those of this first save: the drags land where the pixels fall, so
  // the run reads them here and asserts the classes, the untouched fill and that the restart,
  // and undoing and redoing everything, keep them exactly.
  const std::vector<ItemState> saved = ItemsOf(strip);
  const std::string savedImages = DesignImages(strip);
  ASSERT_EQ(saved.size(), 2u);
  const std::vector<ItemState> before = ItemsOf(original);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(saved[0], before[0]);
  EXPECT_EQ(saved[0].frame.x, 0.5);
  EXPECT_EQ(saved[0].frame.width, 0.5);
  char textClass[16];
  std::snprintf(textClass, sizeof textClass, "%08X", unsigned(CLSID_Text.Data1));
  EXPECT_EQ(saved[1].clsid, textClass);
  EXPECT_EQ(saved[1].frame.units, Inch);
  // The drag and the arrows moved it right, the handle and Shift+Right widened it past the
  // dragged two inches; the alignment was undone, so its left edge is not the fill's.
  EXPECT_GT(saved[1].frame.x, 3.0 + 0.5);
  EXPECT_GT(saved[1].frame.width, 2.4);
  EXPECT_NE(saved[1].frame.x - saved[1].frame.width / 2, 0.25);
  {
    // What the designs library writes for the same model.
    DesignFileAnswer dialog;
    auto model = OpenDesignTemplate(DesignReference::FromFile(DesignPath(strip)), true, true);
    ASSERT_TRUE(model);
    const fs::path again = dir / "again.sst";
    dialog.answer = again.u16string();
    ASSERT_TRUE(model->SaveAs(nullptr));
    EXPECT_EQ(DesignImages(again), savedImages);
    // The header counts its writes and Save As always writes the cut marks, which a plain save
    // leaves out while unchanged: the attributes are the other stream both files hold.
    EXPECT_EQ(DesignStream(again, nullptr, u"@Attributes"), DesignStream(strip, nullptr, u"@Attributes"));
    EXPECT_FALSE(DesignStream(strip, nullptr, u"@Attributes").empty());
  }

  // Undone to the start and saved: the original image stream; redone to the end: the edited one.
  for (int i = 0; i < 12; ++i) op.Keys({"ctrl+z"});
  window = op.Grab("undone-to-start");
  ExpectPage(window, page, "opened", true);
  op.Keys({"ctrl+s"});
  EXPECT_EQ(DesignImages(strip), originalImages);
  // Redone to the end, the alignment too, as its undo was never followed by a change; one undo
  // takes it back to the saved state.
  for (int i = 0; i < 12; ++i) op.Keys({"ctrl+y"});
  op.Keys({"ctrl+z"});
  op.Keys({"ctrl+s"});
  EXPECT_EQ(DesignImages(strip), savedImages);
  EXPECT_EQ(ItemsOf(strip), saved);
  op.Exit();
  ASSERT_EQ(op.Wait(kLimitSeconds), 0);

  // After a restart the strip opens as it was saved.
  ASSERT_GT(op.Start({job.string()}, dir / "home2"), 0);
  ASSERT_TRUE(op.FindMain("Smith.voj")) << "the main window did not show";
  op.Keys({"F10"});
  op.Keys({"ctrl+o"});
  op.Type(strip.string());
  op.Keys({"Return"});
  ASSERT_TRUE(op.FindMain("strip.sst")) << op.Title();
  window = op.Grab("reopened");
  ExpectPage(window, page, "reopened");
  EXPECT_EQ(ItemsOf(strip), saved);
  EXPECT_EQ(DesignImages(strip), savedImages);

  // A design holding every object kind, as the designer shows it.
  op.Keys({"ctrl+o"});
  op.Type(every.string());
  op.Keys({"Return"});
  ASSERT_TRUE(op.FindMain("every.sst")) << op.Title();
  // All selected by a marquee over the page, so the empty holders show their outlines.
  op.Drag(X(7.98), Y(1.98), X(0.02), Y(0.02));
  const fs::path everyShot = op.Shot("every-object-kind");
  EXPECT_TRUE(fs::exists(everyShot));
  op.Exit();
  if (op.Wait(kLimitSeconds) != 0) ADD_FAILURE() << "the second run did not end by File > Exit";
}

}  // namespace designereditingoperator
