// The design view's editing commands on a bound subject strip: the clipboard, the edit history,
// restacking, alignment and size matching, each reached through the command it answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <vector>

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "designs/design.h"
#include "designs/designeffects.h"
#include "editor/designersettings.h"
#include "editor/designimageview.h"
#include "editor/editor_resource.h"
#include "editortestenv.h"
#include "imaging/designimage.h"
#include "oleaut/oleauto.h"

namespace {

using namespace yvoImage;

// Remembers what an update handler said of a command.
class ProbeCmdUI : public CCmdUI {
 public:
  // Keeps the last answer given. The flag starts false, so a command whose handler never calls
  // Enable reads as disabled.
  void Enable(BOOL on) override { enabled = on != FALSE; }
  bool enabled = false;
};

// Each test binds a design with Bind, picks items with Select and drives the view with Command and
// Enabled, then reads the outcome back from the image with Items and FrameOf. Clipboard and
// settings belong to the view or the process, not to the design, and so outlast a second Bind.
class DesignEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EditorApp();
    ASSERT_EQ(S_OK, RegisterEngineClasses());
    // A frame window in MFC frees itself when its window is destroyed, so TearDown calls
    // DestroyWindow and there is no delete.
    host = new CFrameWnd;
    ASSERT_TRUE(host->Create(nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480)));
    host->ShowWindow(SW_SHOW);
    CDesignCreateContext context;
    context.m_pCurrentFrame = host;
    view = std::make_unique<CDesignImageView>();
    ASSERT_TRUE(view->CreateView(WS_CHILD | WS_VISIBLE, 0, CRect(0, 0, 600, 400), host, 0xE900, &context));
  }
  void TearDown() override {
    // The view goes first, while the designs it showed and the parent window it sits in still
    // exist.
    view.reset();
    proxies.clear();
    host->DestroyWindow();
  }

  // A new subject strip of the page size, bound to the view with the items already on it.
  CComPtr<IImage> Bind(double width, double height, const std::vector<TYvoFrame<>>& frames,
                       std::vector<CComPtr<IUnknown>>* objects = nullptr, int32_t units = Inch) {
    auto proxy = std::make_shared<CDesignProxy>(CreateNewDesign(SubjectStrip));
    // Each proxy is kept until TearDown, so a design bound earlier in a test outlives the next
    // Bind.
    proxies.push_back(proxy);
    view->SetDesign(proxy);
    CComPtr<IImage> image = view->GetImage();
    const ImageSize size{units, width, height, 0};
    EXPECT_EQ(S_OK, image->SetSize(&size));
    for (const TYvoFrame<>& frame : frames) {
      CComPtr<IUnknown> object = NewFill();
      CComQIPtr<IImageComposite> composite(image);
      // An empty key appends, so the object for frames[i] ends up as item i, and tests can use the
      // two indexes alike.
      VARIANT end;
      VariantInit(&end);
      ItemFrameRecord record;
      record.kind = 1;
      record.frame = frame;
      EXPECT_EQ(S_OK, composite->AddItem(end, nullptr, &frame, &record, object));
      if (objects) objects->push_back(object);
    }
    // Bound again, so the history starts with the items in place.
    view->BindDesign();
    // Sizing the page and adding items are setup, so the flag is cleared to let IsModified speak
    // only of the commands that follow.
    Modified(false);
    return image;
  }
  static CComPtr<IUnknown> NewFill() {
    CComPtr<IUnknown> fill;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Fill, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&fill)));
    return fill;
  }
  // A design must be bound, and it must be a CDesignInstance, for the cast to give an object.
  void Modified(bool modified) {
    dynamic_cast<CDesignInstance*>(view->GetDesign())->SetModified(modified);
  }
  bool IsModified() const { return dynamic_cast<CDesignInstance*>(view->GetDesign())->IsModified(); }

  // Lists the objects from the bottom of the stack to the top. Undo, redo and some commands put
  // new objects in the image, so tests call this again afterwards instead of reusing old pointers.
  static std::vector<CComPtr<IUnknown>> Items(IImage* image) {
    CComQIPtr<IImageComposite> composite(image);
    LONG count = 0;
    composite->GetItemCount(&count);
    std::vector<CComPtr<IUnknown>> items;
    for (LONG i = 0; i < count; ++i) {
      VARIANT key;
      VariantInit(&key);
      key.vt = VT_I4;
      key.lVal = i;
      CComPtr<IUnknown> object;
      composite->GetItem(key, &object);
      items.push_back(object);
    }
    return items;
  }
  // Looks the item up by object identity. The key borrows the pointer without taking a reference,
  // so it must not be passed to VariantClear, which would release one.
  static TYvoFrame<> FrameOf(IImage* image, IUnknown* object) {
    CComQIPtr<IImageComposite> composite(image);
    VARIANT key;
    VariantInit(&key);
    key.vt = VT_UNKNOWN;
    key.punkVal = object;
    TYvoFrame<> frame;
    EXPECT_EQ(S_OK, composite->GetItemFrame(key, &frame));
    return frame;
  }
  // The order of the objects becomes the order of the selection. That matters: alignment takes the
  // last one as its reference, and restacking handles them one after another.
  void Select(const std::vector<CComPtr<IUnknown>>& objects) {
    CImageCollection selection;
    for (IUnknown* object : objects) {
      CComPtr<IImageParseItem> item = view->GetCanvas().FindItemObject(object);
      ASSERT_NE(item, nullptr);
      selection.Add(item);
    }
    view->GetCanvas().SetSelection(&selection);
  }
  // The pointers are borrowed, as each reference is dropped at the end of its turn. They serve for
  // comparing identity while the image still holds the objects.
  std::vector<IUnknown*> SelectedObjects() const {
    std::vector<IUnknown*> objects;
    const CImageCollection& selection = view->GetCanvas().GetSelection();
    for (int i = 0; i < selection.GetSize(); ++i) {
      CComPtr<IUnknown> object;
      selection[i]->GetObject(&object);
      objects.push_back(object);
    }
    return objects;
  }
  // SendMessage returns after the handler has run, so the result can be checked on the next line.
  void Command(UINT id) { view->SendMessage(WM_COMMAND, id); }
  // Asks the view's own update handler, the same path a menu or toolbar uses to decide whether to
  // grey a command.
  bool Enabled(UINT id) {
    ProbeCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(view.get(), TRUE);
    return ui.enabled;
  }

  CFrameWnd* host = nullptr;
  std::unique_ptr<CDesignImageView> view;
  std::vector<std::shared_ptr<CDesignProxy>> proxies;
};

// x and y are the centre of the frame and the angle counts full turns, so 0.25 is a quarter turn.
TYvoFrame<> InchFrame(double x, double y, double width, double height, double angle = 0) {
  return TYvoFrame<>{Inch, x, y, width, height, angle};
}

// Units must match exactly, while the numbers get a tolerance of 1e-9 for the arithmetic of
// scaling and aligning.
void ExpectFrame(const TYvoFrame<>& actual, const TYvoFrame<>& expected) {
  EXPECT_EQ(actual.units, expected.units);
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.width, expected.width, 1e-9);
  EXPECT_NEAR(actual.height, expected.height, 1e-9);
  EXPECT_NEAR(actual.angle, expected.angle, 1e-9);
}

TEST_F(DesignEditingTest, APasteScalesWithThePageAndIsIndependentOfTheCopiedObject) {
  std::vector<CComPtr<IUnknown>> source;
  const TYvoFrame<> relative{Relative, 0.5, 0.5, 0.25, 0.25, 0.125};
  CComPtr<IImage> small = Bind(2, 2, {InchFrame(0.5, 0.25, 1, 1, 0.25), relative}, &source);
  Select(source);
  EXPECT_TRUE(Enabled(ID_DESIGN_EDIT_COPY));
  // Nothing has been copied in this view yet, so Paste is grey until the copy below.
  EXPECT_FALSE(Enabled(ID_DESIGN_EDIT_PASTE));
  Command(ID_DESIGN_EDIT_COPY);
  EXPECT_TRUE(Enabled(ID_DESIGN_EDIT_PASTE));
  EXPECT_FALSE(IsModified());

  // Binding another design keeps the view's clipboard, which is what carries the objects from the
  // small page to the large one.
  CComPtr<IImage> large = Bind(4, 6, {});
  Command(ID_DESIGN_EDIT_PASTE);
  std::vector<CComPtr<IUnknown>> pasted = Items(large);
  ASSERT_EQ(pasted.size(), 2u);
  // The page grows from 2 x 2 to 4 x 6, so widths double and heights triple: x 0.5 becomes 1.0, y
  // 0.25 becomes 0.75, and 1 x 1 becomes 2 x 3. The angle is not scaled.
  ExpectFrame(FrameOf(large, pasted[0]), InchFrame(1.0, 0.75, 2, 3, 0.25));
  // A relative frame is already a share of the page, so it is pasted unchanged.
  ExpectFrame(FrameOf(large, pasted[1]), relative);
  EXPECT_TRUE(IsModified());
  EXPECT_EQ(view->GetUndo().GetCurrent(), 1) << "a paste of several objects is one step";

  // Neither the paste nor a second one shares an object with the source or with each other.
  Command(ID_DESIGN_EDIT_PASTE);
  // Items 0 and 1 come from the first paste and items 2 and 3 from the second, so 0 and 2 are
  // copies of the same source object.
  std::vector<CComPtr<IUnknown>> all = Items(large);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NE(all[0].p, source[0].p);
  EXPECT_NE(all[0].p, all[2].p);
  // A later change of the source leaves the pasted copy as it was.
  CComQIPtr<IImage> sourceImage(source[0]), pastedImage(all[0]);
  const _variant_t before = [&] {
    VARIANT value;
    VariantInit(&value);
    pastedImage->GetNamedValue(_bstr_t(u"color1field"), &value);
    // Passing false hands the value over without copying it, so the _variant_t clears it and the
    // lambda must not.
    return _variant_t(value, false);
  }();
  ASSERT_EQ(S_OK, sourceImage->SetNamedValue(_bstr_t(u"color1field"), _variant_t(u"changed")));
  VARIANT after;
  VariantInit(&after);
  pastedImage->GetNamedValue(_bstr_t(u"color1field"), &after);
  // Comparing the types is enough: a name that was never set reads as empty, and the changed
  // source now holds a string.
  EXPECT_EQ(after.vt, before.vt);
  VariantClear(&after);
}

TEST_F(DesignEditingTest, CutAndDeleteAreOneStepEachAndTheHistoryWalksBackAndForth) {
  std::vector<CComPtr<IUnknown>> objects;
  CComPtr<IImage> image = Bind(4, 4, {InchFrame(1, 1, 1, 1), InchFrame(2, 2, 1, 1), InchFrame(3, 3, 1, 1)}, &objects);
  // Bind starts the history with the items in place, so there is nothing to step back to yet.
  EXPECT_FALSE(Enabled(ID_DESIGN_EDIT_UNDO));
  EXPECT_FALSE(Enabled(ID_DESIGN_EDIT_REDO));

  // Two items that are not neighbours are cut together, which shows that one command makes one
  // step however many objects it takes.
  Select({objects[0], objects[2]});
  Command(ID_DESIGN_EDIT_CUT);
  EXPECT_EQ(Items(image).size(), 1u);
  EXPECT_EQ(view->GetUndo().GetCurrent(), 1);
  EXPECT_TRUE(Enabled(ID_DESIGN_EDIT_UNDO));
  EXPECT_TRUE(Enabled(ID_DESIGN_EDIT_PASTE));

  Select({objects[1]});
  Command(ID_DESIGN_EDIT_CLEAR);
  EXPECT_EQ(Items(image).size(), 0u);
  EXPECT_EQ(view->GetUndo().GetCurrent(), 2);

  Command(ID_DESIGN_EDIT_UNDO);
  ASSERT_EQ(Items(image).size(), 1u);
  EXPECT_EQ(view->GetUndo().GetCurrent(), 1) << "undo records no step of its own";
  Command(ID_DESIGN_EDIT_UNDO);
  // The objects are fetched anew, as undo rebuilds the image. Order and frames must be those from
  // before the cut.
  std::vector<CComPtr<IUnknown>> restored = Items(image);
  ASSERT_EQ(restored.size(), 3u);
  ExpectFrame(FrameOf(image, restored[2]), InchFrame(3, 3, 1, 1));
  EXPECT_FALSE(Enabled(ID_DESIGN_EDIT_UNDO));
  EXPECT_TRUE(Enabled(ID_DESIGN_EDIT_REDO));
  // The selection shown with that state was the one cut.
  EXPECT_EQ(SelectedObjects(), (std::vector<IUnknown*>{restored[0], restored[2]}));

  // An in-place change of a restored item does not reach back into the history.
  CComQIPtr<IImageComposite> composite(image);
  ASSERT_EQ(S_OK, CComQIPtr<IImage>(restored[0])->SetNamedValue(_bstr_t(u"color1field"), _variant_t(u"x")));
  Command(ID_DESIGN_EDIT_REDO);
  Command(ID_DESIGN_EDIT_UNDO);
  VARIANT value;
  VariantInit(&value);
  // Redo and undo bring the first state back from the history. The field is empty again, so the
  // history keeps copies of its own and not the live objects.
  CComQIPtr<IImage>(Items(image)[0])->GetNamedValue(_bstr_t(u"color1field"), &value);
  EXPECT_EQ(value.vt, VT_EMPTY);
  VariantClear(&value);

  // A change after an undo drops what could have been redone.
  Command(ID_DESIGN_EDIT_REDO);
  Command(ID_DESIGN_EDIT_UNDO);
  EXPECT_TRUE(Enabled(ID_DESIGN_EDIT_REDO));
  // The items are looked up again because the undo before it replaced them; the old pointers would
  // not be found on the canvas.
  Select({Items(image)[1]});
  Command(ID_DESIGN_EDIT_CLEAR);
  EXPECT_FALSE(Enabled(ID_DESIGN_EDIT_REDO));
}

TEST_F(DesignEditingTest, TheRingKeepsThirtyOneStepsOfForty) {
  std::vector<CComPtr<IUnknown>> objects;
  CComPtr<IImage> image = Bind(4, 4, {InchFrame(1, 1, 1, 1)}, &objects);
  CComQIPtr<IImageComposite> composite(image);
  for (int i = 1; i <= 40; ++i) {
    const TYvoFrame<> frame = InchFrame(1 + i * 0.01, 1, 1, 1);
    VARIANT key;
    VariantInit(&key);
    key.vt = VT_UNKNOWN;
    key.punkVal = objects[0];
    // Each frame change made straight on the image is recorded as a step, without any command
    // being sent.
    ASSERT_EQ(S_OK, composite->SetItemFrame(key, &frame));
  }
  int undos = 0;
  // The bound of 100 ends the loop even if Undo were never to go grey.
  while (Enabled(ID_DESIGN_EDIT_UNDO) && undos < 100) {
    Command(ID_DESIGN_EDIT_UNDO);
    ++undos;
  }
  EXPECT_EQ(undos, 31);
  // Forty changes leave the item at 1.40. Stepping back 31 times arrives at change 9, so x is 1 +
  // 9 * 0.01 = 1.09, and the earlier states are gone.
  EXPECT_NEAR(FrameOf(image, Items(image)[0]).x, 1.09, 1e-9);
}

TEST_F(DesignEditingTest, WithoutADesignTheEditCommandsDoNothing) {
  auto proxy = std::make_shared<CDesignProxy>(CreateNewDesign(SubjectStrip));
  proxies.push_back(proxy);
  view->SetDesign(proxy);
  // Makes sure the proxy really gave an editable design first, so that the silence afterwards
  // comes from taking it away.
  ASSERT_TRUE(dynamic_cast<CDesignInstance*>(view->GetDesign())->IsEditableTemplate());
  // Without a design the commands do nothing and report nothing.
  view->SetDesign(nullptr);
  Command(ID_DESIGN_EDIT_COPY);
  Command(ID_DESIGN_EDIT_PASTE);
  Command(ID_DESIGN_EDIT_CUT);
  Command(ID_DESIGN_EDIT_CLEAR);
  EXPECT_EQ(view->GetClipboard().GetCount(), 0);
  EXPECT_FALSE(Enabled(ID_DESIGN_EDIT_UNDO));
}

TEST_F(DesignEditingTest, RestackingFollowsTheSelectionOrder) {
  std::vector<CComPtr<IUnknown>> o;
  CComPtr<IImage> image =
      Bind(4, 4, {InchFrame(1, 1, 1, 1), InchFrame(2, 2, 1, 1), InchFrame(3, 3, 1, 1), InchFrame(1, 3, 1, 1)}, &o);
  auto order = [&] {
    std::vector<IUnknown*> ids;
    for (const auto& item : Items(image)) ids.push_back(item.p);
    return ids;
  };
  EXPECT_FALSE(Enabled(ID_DESIGN_MOVE_UP));
  // Item 1 is picked before item 0 on purpose, so an order taken from the stack instead of the
  // selection would give a different result.
  Select({o[1], o[0]});
  EXPECT_TRUE(Enabled(ID_DESIGN_MOVE_UP));
  Command(ID_DESIGN_MOVE_UP);
  // Item 1 moves first, giving 0, 2, 1, 3; then item 0 moves, giving 2, 0, 1, 3.
  EXPECT_EQ(order(), (std::vector<IUnknown*>{o[2], o[0], o[1], o[3]}));
  Command(ID_DESIGN_MOVE_TOP);
  // Item 1 goes to the top, giving 2, 0, 3, 1, and then item 0 goes above it, giving 2, 3, 1, 0.
  // The selection has survived the previous move.
  EXPECT_EQ(order(), (std::vector<IUnknown*>{o[2], o[3], o[1], o[0]}));
  Select({o[1]});
  Command(ID_DESIGN_MOVE_BOTTOM);
  EXPECT_EQ(order(), (std::vector<IUnknown*>{o[1], o[2], o[3], o[0]}));
  Command(ID_DESIGN_MOVE_DOWN);
  // The item is already at the bottom, so moving it down changes nothing.
  EXPECT_EQ(order(), (std::vector<IUnknown*>{o[1], o[2], o[3], o[0]}));
  EXPECT_TRUE(IsModified());
}

// Pairs a command with the frame the item should have afterwards.
struct AlignCase {
  UINT command;
  TYvoFrame<> moved;  // the first item after the command; the reference never moves
};

TEST_F(DesignEditingTest, AlignmentAndSizeMatchingFollowTheLastSelectedItem) {
  // Reference: 4 x 2 at (10, 5), unturned. Item: 2 x 1 at (3, 2), turned a quarter when asked.
  const TYvoFrame<> reference = InchFrame(10, 5, 4, 2);
  // The reference spans 8 to 12 across and 4 to 6 down. Aligning a 2 wide item left puts its
  // centre at 8 + 1 = 9. Centring vertically shares the x and centring horizontally the y.
  // Matching sizes keeps the top left corner: widened from 2 to 4, the item keeps its left edge at
  // 2, so its centre moves from 3 to 4.
  const AlignCase cases[] = {
      {ID_DESIGN_ALIGN_LEFT, InchFrame(9, 2, 2, 1)},
      {ID_DESIGN_ALIGN_RIGHT, InchFrame(11, 2, 2, 1)},
      {ID_DESIGN_ALIGN_TOP, InchFrame(3, 4.5, 2, 1)},
      {ID_DESIGN_ALIGN_BOTTOM, InchFrame(3, 5.5, 2, 1)},
      {ID_DESIGN_CENTER_VERTICAL, InchFrame(10, 2, 2, 1)},
      {ID_DESIGN_CENTER_HORIZONTAL, InchFrame(3, 5, 2, 1)},
      {ID_DESIGN_SAME_WIDTH, InchFrame(4, 2, 4, 1)},
      {ID_DESIGN_SAME_HEIGHT, InchFrame(3, 2.5, 2, 2)},
      {ID_DESIGN_SAME_SIZE, InchFrame(4, 2.5, 4, 2)},
  };
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<CComPtr<IUnknown>> o;
    CComPtr<IImage> image = Bind(20, 20, {InchFrame(3, 2, 2, 1), reference}, &o);
    // A lone item has no reference. The command is grey, and sending it all the same must leave
    // the frame alone.
    Select({o[0]});
    EXPECT_FALSE(Enabled(c.command));
    Command(c.command);
    ExpectFrame(FrameOf(image, o[0]), InchFrame(3, 2, 2, 1));
    // The reference is selected last, which is what makes it the one the other item follows.
    Select({o[0], o[1]});
    EXPECT_TRUE(Enabled(c.command));
    Command(c.command);
    ExpectFrame(FrameOf(image, o[0]), c.moved);
    ExpectFrame(FrameOf(image, o[1]), reference);
  }

  // A quarter-turned item aligns by its turned corner, and five items are one step.
  std::vector<CComPtr<IUnknown>> o;
  CComPtr<IImage> image = Bind(20, 20,
                               {InchFrame(3, 2, 2, 1, 0.25), InchFrame(4, 4, 1, 1), InchFrame(5, 5, 1, 1),
                                InchFrame(6, 6, 1, 1), reference},
                               &o);
  // Taken from the frame itself, because the corner of a turned item is not x minus half its
  // width. The item then moves by the distance from that corner to the reference's left edge at 8.
  const double turnedX = InchFrame(3, 2, 2, 1, 0.25).GetTopLeft().x;
  Select({o[0], o[1], o[2], o[3], o[4]});
  Command(ID_DESIGN_ALIGN_LEFT);
  EXPECT_NEAR(FrameOf(image, o[0]).x, 3 + (8 - turnedX), 1e-9);
  // An upright 1 x 1 item has its centre half an inch from the edge: 8 + 0.5.
  EXPECT_NEAR(FrameOf(image, o[3]).x, 8.5, 1e-9);
  EXPECT_EQ(view->GetUndo().GetCurrent(), 1);
  Command(ID_DESIGN_SAME_ANGLE);
  EXPECT_EQ(FrameOf(image, o[0]).angle, 0);
  EXPECT_EQ(view->GetUndo().GetCurrent(), 2);
}

TEST_F(DesignEditingTest, TheFrameHookAnswersTheProposedFrameOrTheDefault) {
  const TYvoFrame<> proposed = InchFrame(1, 2, 3, 4, 0.5);
  // The hook receives the frame as raw bytes in a SAFEARRAY, so the array must be exactly as long
  // as the structure copied into it.
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_I1, 0, sizeof(proposed));
  void* data = nullptr;
  ASSERT_EQ(S_OK, SafeArrayAccessData(bytes, &data));
  std::memcpy(data, &proposed, sizeof(proposed));
  SafeArrayUnaccessData(bytes);
  VARIANT frame;
  VariantInit(&frame);
  frame.vt = VT_ARRAY | VT_I1;
  frame.parray = bytes;
  // The array must hold at least a whole frame, which the hook's answer does even where a shorter
  // one went in.
  auto read = [](const VARIANT& v) {
    TYvoFrame<> f;
    void* p = nullptr;
    SafeArrayAccessData(v.parray, &p);
    std::memcpy(&f, p, sizeof(f));
    SafeArrayUnaccessData(v.parray);
    return f;
  };
  view->OnCompositeFrameMoving(&frame, 3);
  ExpectFrame(read(frame), proposed);
  VariantClear(&frame);

  frame.vt = VT_ARRAY | VT_I1;
  // Ten bytes are too few for a frame, so the hook swaps in an array holding its default relative
  // frame.
  frame.parray = SafeArrayCreateVector(VT_I1, 0, 10);
  view->OnCompositeFrameMoving(&frame, 0);
  ExpectFrame(read(frame), TYvoFrame<>{Relative, 0, 0, 1, 1, 0});
  VariantClear(&frame);

  VARIANT none;
  VariantInit(&none);
  try {
    // A variant without an array is refused by an exception. FAIL returns from the test instead of
    // throwing, so it cannot land in the catch below.
    view->OnCompositeFrameMoving(&none, 0);
    FAIL() << "no array was refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid argument");
  }
}

// Loads the object's effects into a record and reads one switch, so the object itself is left
// untouched.
bool HasShadow(IUnknown* object) {
  CComQIPtr<IEffectList> list(object);
  CDesignEffects effects(TYvoSize{Inch, 1, 1, 0});
  effects.LoadFrom(list);
  return effects.DropShadow.on;
}

// Loads before applying, so the object keeps its other effects and gains only the shadow.
void GiveShadow(IUnknown* object) {
  CComQIPtr<IEffectList> list(object);
  CDesignEffects effects(TYvoSize{Inch, 1, 1, 0});
  effects.LoadFrom(list);
  effects.DropShadow.on = true;
  effects.ApplyTo(list);
}

TEST_F(DesignEditingTest, EffectsArePastedOnlyFromARecordACopyFilledAsOneStep) {
  // Copied from a page in logical units, the effects are kept for such pages only.
  std::vector<CComPtr<IUnknown>> logical;
  Bind(100, 100, {InchFrame(10, 10, 10, 10)}, &logical, Logical);
  GiveShadow(logical[0]);
  Select({logical[0]});
  view->SendMessage(WM_COMMAND, ID_DESIGN_COPY_EFFECTS);

  std::vector<CComPtr<IUnknown>> o;
  CComPtr<IImage> image = Bind(4, 4, {InchFrame(1, 1, 1, 1), InchFrame(2, 2, 1, 1), InchFrame(3, 3, 1, 1)}, &o);
  GiveShadow(o[1]);
  // The shadow was set directly on the object, so the design is bound again to make that state the
  // start of the history.
  view->BindDesign();
  Select({o[1]});
  Command(ID_DESIGN_PASTE_EFFECTS);
  EXPECT_TRUE(HasShadow(Items(image)[1])) << "a record never copied for this page kind leaves the target alone";
  EXPECT_EQ(view->GetUndo().GetCurrent(), 0);

  // This copy fills the record for pages in inches, from the one object that has a shadow.
  Command(ID_DESIGN_COPY_EFFECTS);
  Select({o[0], o[1], o[2]});
  EXPECT_TRUE(Enabled(ID_DESIGN_PASTE_EFFECTS));
  // Copying needs a single source, while pasting accepts several targets.
  EXPECT_FALSE(Enabled(ID_DESIGN_COPY_EFFECTS));
  Command(ID_DESIGN_PASTE_EFFECTS);
  for (const auto& item : Items(image)) EXPECT_TRUE(HasShadow(item));
  EXPECT_FALSE(HasShadow(o[0])) << "targets are replaced by copies, not changed in place";
  EXPECT_EQ(view->GetUndo().GetCurrent(), 1);
  Command(ID_DESIGN_EDIT_UNDO);
  // One undo takes the pasted shadow off again, as all three replacements were a single step.
  EXPECT_FALSE(HasShadow(Items(image)[0]));
}

TEST_F(DesignEditingTest, TheEffectsSheetPreviewsLiveAndCommitsOneReplacement) {
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    std::vector<CComPtr<IUnknown>> o;
    CComPtr<IImage> image = Bind(4, 4, {InchFrame(1, 1, 1, 1)}, &o);
    bool previewed = false;
    // Stands in for the effects sheet: it edits the record, calls the callback as a live change
    // would, and returns whether OK was chosen.
    SetDesignEffectsDialog([&](CDesignEffects& effects, HWND, void (*changed)(void*), void* data) {
      effects.DropShadow.on = true;
      changed(data);
      // Read while the sheet is still open: the preview acts on the original object itself.
      previewed = HasShadow(o[0]);
      return confirm;
    });
    Select({o[0]});
    Command(ID_DESIGN_SET_EFFECTS);
    // Must be cleared before the captured locals of this round go out of scope.
    SetDesignEffectsDialog(nullptr);
    EXPECT_TRUE(previewed);
    EXPECT_FALSE(HasShadow(o[0])) << "the original goes back to its own effects";
    std::vector<CComPtr<IUnknown>> items = Items(image);
    ASSERT_EQ(items.size(), 1u);
    // Confirmed or not, the image ends up with a new object, still selected, and one history step;
    // only a confirmed one carries the shadow.
    EXPECT_NE(items[0].p, o[0].p);
    EXPECT_EQ(HasShadow(items[0]), confirm);
    EXPECT_EQ(SelectedObjects(), std::vector<IUnknown*>{items[0].p});
    EXPECT_EQ(view->GetUndo().GetCurrent(), 1);
  }
}

// Keeps the texts of the message boxes shown while it is installed.
struct MessageKeeper : afx::DialogHook {
  // Remembers the hook that was installed and puts it back on destruction, so keepers can be
  // nested.
  MessageKeeper() : previous(afx::SetDialogHook(this)) {}
  ~MessageKeeper() override { afx::SetDialogHook(previous); }
  // Answers OK at once, as nobody is there to close a real box and the test would hang.
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  afx::DialogHook* previous;
  std::vector<std::u16string> texts;
};

TEST_F(DesignEditingTest, SetEffectsIsNotOfferedForThePageAndAskedForThereDoesNothing) {
  std::vector<CComPtr<IUnknown>> o;
  CComPtr<IImage> image = Bind(4, 4, {InchFrame(1, 1, 1, 1)}, &o);
  bool shown = false;
  SetDesignEffectsDialog([&](CDesignEffects&, HWND, void (*)(void*), void*) {
    shown = true;
    return false;
  });
  MessageKeeper messages;
  // Selecting the image itself, not one of its items, is how the page is selected.
  Select({CComPtr<IUnknown>(image)});
  ASSERT_TRUE(view->IsPageSelected());
  EXPECT_FALSE(Enabled(ID_DESIGN_SET_EFFECTS));
  Command(ID_DESIGN_SET_EFFECTS);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(messages.texts.empty()) << "an error was reported for the page";
  EXPECT_EQ(view->GetUndo().GetCurrent(), 0);
  EXPECT_EQ(Items(image).size(), 1u);

  Select({o[0]});
  EXPECT_TRUE(Enabled(ID_DESIGN_SET_EFFECTS));
  Command(ID_DESIGN_SET_EFFECTS);
  SetDesignEffectsDialog(nullptr);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(DesignEditingTest, DisplayTogglesFlipTheSharedSettingsOnceADesignIsShown) {
  // The settings are shared by the whole process, so they are put back to their defaults here and
  // again at the end to keep tests independent of each other.
  GetDesignerSettings() = DesignerSettings();
  EXPECT_FALSE(Enabled(ID_DESIGN_SHOW_GRID));
  Bind(4, 4, {});
  EXPECT_TRUE(Enabled(ID_DESIGN_SHOW_GRID));
  for (UINT id : {ID_DESIGN_SHOW_RULERS, ID_DESIGN_SHOW_CUT_MARKS, ID_DESIGN_SHOW_GRID, ID_DESIGN_SNAP_GRID})
    Command(id);
  const DesignerSettings& settings = GetDesignerSettings();
  // Each command flips its setting once: rulers, cut marks and snapping start on, and the grid
  // starts off.
  EXPECT_FALSE(settings.ShowRulers);
  EXPECT_FALSE(settings.ShowCutMarks);
  EXPECT_TRUE(settings.ShowGrid);
  EXPECT_FALSE(settings.SnapToGrid);
  GetDesignerSettings() = DesignerSettings();
}

}  // namespace
