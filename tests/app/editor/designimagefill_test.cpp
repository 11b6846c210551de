// The design view's Fill, Fit and Stretch commands on the pictures of a bound subject strip.
#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

#include "afx/afxwin.h"
#include "designs/design.h"
#include "editor/designimageview.h"
#include "editor/editor_resource.h"
#include "editortestenv.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "oleaut/oleauto.h"

namespace designimagefill_test {

using namespace yvoImage;

// Remembers what an update handler said of a command.
class FillProbeCmdUI : public CCmdUI {
 public:
  // DoUpdate hands this object to the view's update handler, and the handler's answers land in the
  // two flags. Both start as false, so a handler that never calls SetCheck reads as unchecked.
  void Enable(BOOL on) override { enabled = on != FALSE; }
  void SetCheck(int check) override { checked = check != 0; }
  bool enabled = false;
  bool checked = false;
};

class DesignImageFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EditorApp();
    ASSERT_EQ(S_OK, RegisterEngineClasses());
    host = new CFrameWnd;
    ASSERT_TRUE(host->Create(nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480)));
    host->ShowWindow(SW_SHOW);
    CDesignCreateContext context;
    context.m_pCurrentFrame = host;
    view = std::make_unique<CDesignImageView>();
    ASSERT_TRUE(view->CreateView(WS_CHILD | WS_VISIBLE, 0, CRect(0, 0, 600, 400), host, 0xE900, &context));
  }
  // The view goes first, while the designs it was bound to and the frame it is a child of still
  // exist.
  void TearDown() override {
    view.reset();
    proxies.clear();
    host->DestroyWindow();
  }

  // A 4 x 1 inch subject strip holding the objects side by side, bound to the view.
  CComPtr<IImage> Bind(const std::vector<CComPtr<IUnknown>>& objects) {
    auto proxy = std::make_shared<CDesignProxy>(CreateNewDesign(SubjectStrip));
    proxies.push_back(proxy);
    view->SetDesign(proxy);
    CComPtr<IImage> image = view->GetImage();
    const ImageSize size{Inch, 4, 1, 0};
    EXPECT_EQ(S_OK, image->SetSize(&size));
    CComQIPtr<IImageComposite> composite(image);
    for (size_t i = 0; i < objects.size(); ++i) {
      // Objects sit at x = 0.5, 1.5, 2.5 and so on. With a step of 1 inch and a width of 0.8 inch,
      // neighbours stay 0.2 inch apart and do not overlap.
      const TYvoFrame<> frame{Inch, 0.5 + double(i), 0.5, 0.8, 0.8, 0};
      ItemFrameRecord record;
      record.kind = 1;
      record.frame = frame;
      // The empty VARIANT gives no position, so each object is appended and objects[i] can be read
      // back with ItemAt(image, i).
      VARIANT end;
      VariantInit(&end);
      EXPECT_EQ(S_OK, composite->AddItem(end, nullptr, &frame, &record, objects[i]));
    }
    // The size and the items were set on the image directly, past the view. Binding again makes
    // the canvas take them up and starts the history from the filled strip, so undo cannot go back
    // past it.
    view->BindDesign();
    return image;
  }
  static CComPtr<IUnknown> Make(REFCLSID clsid) {
    CComPtr<IUnknown> object;
    EXPECT_EQ(S_OK,
              CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)));
    return object;
  }
  // A raster graphic: a holder showing a small raster.
  static CComPtr<IUnknown> Bitmap() {
    CComPtr<IUnknown> holder = Make(CLSID_ImageHolder);
    CComPtr<IRaster> raster;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                     reinterpret_cast<void**>(&raster)));
    EXPECT_EQ(S_OK, raster->Create(4, 2, 24, 0));
    EXPECT_EQ(S_OK, CComQIPtr<IPictureHolder>(holder)->SetSource(raster));
    return holder;
  }
  // An empty list clears the selection. A failed ASSERT leaves only this helper, so the test would
  // go on with the selection it had before.
  void Select(const std::vector<IUnknown*>& objects) {
    CImageCollection selection;
    for (IUnknown* object : objects) {
      CComPtr<IImageParseItem> item = view->GetCanvas().FindItemObject(object);
      ASSERT_NE(item, nullptr);
      selection.Add(item);
    }
    view->GetCanvas().SetSelection(&selection);
  }
  static CComPtr<IUnknown> ItemAt(IImage* image, LONG index) {
    VARIANT key;
    VariantInit(&key);
    key.vt = VT_I4;
    key.lVal = index;
    CComPtr<IUnknown> object;
    EXPECT_EQ(S_OK, CComQIPtr<IImageComposite>(image)->GetItem(key, &object));
    return object;
  }
  // A hole keeps its fill mode in its holder settings, while the bitmap's mode is read from the
  // picture's own IImage, see OwnFill. Each kind has to be asked through its own interface.
  static LONG HolderFill(IUnknown* object) {
    ImageHolderSettings settings;
    EXPECT_EQ(S_OK, CComQIPtr<IImageHolder>(object)->GetSettings(&settings));
    return settings.fillMode;
  }
  static LONG OwnFill(IUnknown* object) {
    LONG mode = 0;
    EXPECT_EQ(S_OK, CComQIPtr<IImage>(object)->GetFillMode(&mode));
    return mode;
  }
  // TRUE disables a command that has no handler, so an unhandled id reads as not enabled.
  FillProbeCmdUI Probe(UINT id) {
    FillProbeCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(view.get(), TRUE);
    return ui;
  }
  // Which of Fill, Fit and Stretch is checked: 2, 1, 3, or 0 for none.
  int Checked() {
    if (Probe(ID_DESIGN_IMAGE_FILL).checked) return 2;
    if (Probe(ID_DESIGN_IMAGE_FIT).checked) return 1;
    if (Probe(ID_DESIGN_IMAGE_STRETCH).checked) return 3;
    return 0;
  }
  // SendMessage returns after the handler has run, so the result can be checked on the next line.
  void Command(UINT id) { view->SendMessage(WM_COMMAND, id); }

  CFrameWnd* host = nullptr;
  std::unique_ptr<CDesignImageView> view;
  std::vector<std::shared_ptr<CDesignProxy>> proxies;
};

TEST_F(DesignImageFillTest, FitOnAHoleAndOnABitmapSetsTheirFillModeInOneStep) {
  CComPtr<IUnknown> hole = Make(CLSID_Layout), bitmap = Bitmap();
  CComPtr<IImage> image = Bind({hole, bitmap});
  // Read after Bind, because binding restarts the history; each command below must add exactly one
  // to it.
  const int before = view->GetUndo().GetCurrent();

  Select({hole});
  EXPECT_EQ(2, Checked()) << "a new hole fills its area";
  Command(ID_DESIGN_IMAGE_FIT);
  CComPtr<IUnknown> newHole = ItemAt(image, 0);
  EXPECT_NE(newHole.p, hole.p) << "the hole is replaced by an edited copy";
  EXPECT_EQ(FillFit, HolderFill(newHole));
  // The local pointer still holds the replaced object. Had the command edited it in place, the
  // history's earlier state would have changed too and undo could not bring the old mode back.
  EXPECT_EQ(FillCover, HolderFill(hole)) << "the object in the history is left as it was";
  EXPECT_EQ(1, view->GetSelectionCount());
  EXPECT_EQ(1, Checked()) << "the copy stays selected and its mode is checked";
  EXPECT_EQ(before + 1, view->GetUndo().GetCurrent());

  Select({bitmap});
  EXPECT_EQ(2, Checked());
  Command(ID_DESIGN_IMAGE_STRETCH);
  CComPtr<IUnknown> newBitmap = ItemAt(image, 1);
  EXPECT_EQ(FillStretch, OwnFill(newBitmap));
  EXPECT_EQ(3, Checked());
  EXPECT_EQ(before + 2, view->GetUndo().GetCurrent());

  // The checked item follows the selection.
  Select({newHole});
  // The stretched bitmap showed 3 just before; selecting the hole, set to Fit earlier, must bring
  // back 1.
  EXPECT_EQ(1, Checked());

  Command(ID_DESIGN_EDIT_UNDO);
  // Both items are fetched again by index, since an edit or undo may put another object in the
  // place. Only the bitmap returns to its first mode; the hole keeps Fit, which shows that the two
  // commands were separate steps.
  EXPECT_EQ(FillCover, OwnFill(ItemAt(image, 1))) << "one undo takes the stretch back";
  EXPECT_EQ(FillFit, HolderFill(ItemAt(image, 0)));
}

TEST_F(DesignImageFillTest, CommandsNeedExactlyOnePictureSelected) {
  CComPtr<IUnknown> hole = Make(CLSID_Layout), bitmap = Bitmap(), fill = Make(CLSID_Fill);
  CComPtr<IImage> image = Bind({hole, bitmap, fill});
  struct Case {
    std::vector<IUnknown*> selected;
    bool enabled;
  };
  const Case cases[] = {
      {{}, false}, {{hole}, true}, {{bitmap}, true}, {{fill}, false}, {{hole, bitmap}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.size());
    Select(c.selected);
    for (UINT id : {ID_DESIGN_IMAGE_FILL, ID_DESIGN_IMAGE_FIT, ID_DESIGN_IMAGE_STRETCH}) {
      const FillProbeCmdUI ui = Probe(id);
      EXPECT_EQ(c.enabled, ui.enabled);
      // A command that is not available must not show a check either, even when two pictures share
      // a mode.
      if (!c.enabled) {
        EXPECT_FALSE(ui.checked);
      }
    }
  }
  // With two pictures selected the command changes nothing.
  Select({hole, bitmap});
  const int before = view->GetUndo().GetCurrent();
  Command(ID_DESIGN_IMAGE_FIT);
  // Comparing addresses is enough: an edit replaces the item with a copy, so the same pointer
  // means that no edit took place.
  EXPECT_EQ(hole.p, ItemAt(image, 0).p);
  EXPECT_EQ(bitmap.p, ItemAt(image, 1).p);
  EXPECT_EQ(before, view->GetUndo().GetCurrent());
}

}  // namespace designimagefill_test
