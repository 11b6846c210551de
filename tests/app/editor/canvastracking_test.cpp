// Moving and resizing on the canvas with real mouse and keys: what the user is told and in which
// order, the insertion rectangle, snapping of the dragged point, nudges and cursors.
#include <gtest/gtest.h>

#include "afx/keystate.h"
#include "canvastestenv.h"
#include "oleaut/oleauto.h"

using namespace yvoImage;

namespace {

// A 6 x 1 inch page at 100 pixels per inch from (20, 20).
class CanvasTrackingTest : public CanvasTest {
 protected:
  // Must run before any input, since it creates the canvas. The callbacks made while the page is
  // attached are cleared away.
  void Open(bool snap) {
    GetDesignerSettings().SnapToGrid = snap;
    MakeCanvas(628, 128);
    page = NewPage(Inch, 6, 1);
    d = AddItem(page, {Inch, 4.0, 0.5, 0.5, 0.5, 0});  // (395, 45) - (445, 95)
    canvas->SetImage(page);
    user.calls.clear();
  }
  TYvoFrame<> Frame(IUnknown* object) const { return ItemFrame(page, object); }

  CComPtr<IImage> page;
  CComPtr<IUnknown> d;
};

using Calls = std::vector<std::string>;

TEST_F(CanvasTrackingTest, AMoveDragOfAnUnselectedItemTellsInOrder) {
  Open(false);
  Drag({420, 70}, {{440, 70}, {460, 70}});
  // The press selects D before the move begins. Each step then asks for a frame with handle 9, the
  // move, writes it and reports the image and the selection; one pair of multiple calls encloses
  // both steps.
  EXPECT_EQ(user.calls,
            (Calls{"MouseDown", "SelectionChanged", "BeginMultiple", "FrameMoving:9", "ImageChanged",
                   "SelectionChanged", "FrameMoving:9", "ImageChanged", "SelectionChanged", "EndMultiple"}));
  // The pointer travels 40 pixels, which is 0.4 inch from 4.0; the first step of 20 pixels
  // proposed 4.2.
  EXPECT_NEAR(Frame(d).x, 4.4, 1e-9);
  EXPECT_EQ(Frame(d).y, 0.5);
  ASSERT_EQ(user.proposed.size(), 2u);
  EXPECT_NEAR(user.proposed[0].x, 4.2, 1e-9);
  // The frame record follows the frame, of kind 1.
  CComQIPtr<IImageComposite> composite(page);
  _variant_t key;
  key.vt = VT_UNKNOWN;
  key.punkVal = d;
  // The _variant_t will release this pointer, so it is given a reference of its own.
  d.p->AddRef();
  ItemFrameRecord record;
  ASSERT_EQ(S_OK, composite->GetItemRecord(key, &record));
  EXPECT_EQ(record.kind, 1);
  EXPECT_NEAR(record.frame.x, 4.4, 1e-9);
  EXPECT_EQ(canvas->GetTrackingState(), 0);
}

TEST_F(CanvasTrackingTest, TheUsersReplyIsTheFrameWritten) {
  Open(false);
  TYvoFrame<> wanted{Inch, 2, 0.5, 0.25, 0.25, 0};
  user.replace = [&](VARIANT* frame) {
    // Frees the canvas's packed frame before the VARIANT is filled again.
    VariantClear(frame);
    PackCompositeFrame(frame, wanted);
  };
  Drag({420, 70}, {{430, 70}});
  // The drag of 10 pixels alone would have given 4.1.
  EXPECT_EQ(Frame(d).x, 2.0);
  EXPECT_EQ(Frame(d).width, 0.25);
  // A reply that is not 48 bytes writes the default frame.
  user.replace = [](VARIANT* frame) {
    VariantClear(frame);
    frame->vt = VT_ARRAY | VT_I1;
    frame->parray = SafeArrayCreateVector(VT_I1, 0, 12);
  };
  // A move by code asks the user just as a drag does, so the short reply is used here too.
  canvas->MoveSelectionBy(1, 0);
  const TYvoFrame<> written = Frame(d);
  EXPECT_EQ(written.units, Relative);
  EXPECT_EQ(written.width, 1.0);
  EXPECT_EQ(written.x, 0.0);
}

TEST_F(CanvasTrackingTest, TheInsertionRectangleIsDraggedAndTold) {
  Open(false);
  canvas->SetInsertMode(1);
  canvas->SetInsertMode(7);  // ignored
  EXPECT_EQ(canvas->GetInsertMode(), 1);
  Drag({100, 50}, {{150, 60}, {200, 80}});
  EXPECT_EQ(user.calls, (Calls{"MouseDown", "DragStart", "DragMove", "DragMove", "DragEnd"}));
  const TYvoFrame<> frame = canvas->GetDragFrame();
  EXPECT_EQ(frame.units, Inch);
  // The rectangle (100, 50) to (200, 80) has its centre at (150, 65); less the page origin of 20
  // that is 130 and 45 pixels, or 1.3 and 0.45 inches.
  EXPECT_NEAR(frame.x, 1.3, 1e-9);
  EXPECT_NEAR(frame.y, 0.45, 1e-9);
  EXPECT_NEAR(frame.width, 1.0, 1e-9);
  EXPECT_NEAR(frame.height, 0.3, 1e-9);
  // The insertion rectangle is in canvas pixels, unlike the drag frame, which is in page units.
  EXPECT_EQ(canvas->GetInsertionRect().right, 200);
  EXPECT_TRUE(canvas->GetSelection().IsEmpty());
  canvas->ResetDragRect();
  EXPECT_EQ(canvas->GetDragFrame().width, 0.0);
}

TEST_F(CanvasTrackingTest, AnInsertClickGivesAnEmptyRectangleAtTheSnappedPoint) {
  Open(true);
  canvas->SetInsertMode(1);
  Click({112, 70});
  EXPECT_EQ(user.calls, (Calls{"MouseDown", "DragStart", "DragEnd"}));
  const TYvoFrame<> frame = canvas->GetDragFrame();
  EXPECT_EQ(frame.x, 1.0);  // 92 pixels: nearer the next inch than the last quarter
  // 70 - 20 = 50 pixels is already on a quarter inch, so the height of the point does not change.
  EXPECT_EQ(frame.y, 0.5);
  EXPECT_EQ(frame.width, 0.0);
  EXPECT_EQ(frame.height, 0.0);
}

TEST_F(CanvasTrackingTest, DraggingSnapsTheCentreOrTheGrabbedCorner) {
  Open(true);
  // The centre third: the centre goes to the nearest quarter inch.
  Drag({420, 70}, {{436, 70}});
  EXPECT_EQ(Frame(d).x, 4.25);
  EXPECT_EQ(Frame(d).y, 0.5);
  // The top-left third: the top-left corner goes to the grid.
  Drag({425, 50}, {{440, 62}});
  const TYvoFrame<> moved = Frame(d);
  EXPECT_EQ(moved.x - moved.width / 2, 4.25);
  EXPECT_EQ(moved.y - moved.height / 2, 0.25);
}

TEST_F(CanvasTrackingTest, ResizingScalesOrMovesEdgesAndRefusesCollapse) {
  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift);
    Open(false);
    auto e = AddItem(page, {Inch, 1, 0.5, 0.4, 0.4, 0});  // (100, 50) - (140, 90)
    auto f = AddItem(page, {Inch, 2, 0.5, 0.4, 0.4, 0});  // (200, 50) - (240, 90)
    Click({120, 70});
    Click({220, 70}, Qt::ShiftModifier);
    ASSERT_EQ(SelectedObjects().size(), 2u);
    user.calls.clear();
    // The right handle of the union (100, 50) - (240, 90), dragged 1.4 inches right.
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    // The union is 140 pixels wide and the drag adds another 140, hence the factor of two. The
    // press carries no Shift in either pass; the key counts during the move.
    Press({240, 70});
    EXPECT_EQ(canvas->GetTrackingState(), 4);
    if (shift) {
      // Shift is supplied both as key state and in the event, and the key state ends with this
      // block, before the release.
      afx::ScopedKeysHeld held({VK_SHIFT});
      MoveTo({380, 70}, modifiers);
    } else {
      MoveTo({380, 70}, modifiers);
    }
    Release({380, 70});
    // One mouse move asks once for each of the two selected items.
    EXPECT_EQ(std::count(user.calls.begin(), user.calls.end(), "FrameMoving:4"), 2);
    const TYvoFrame<> fe = Frame(e), ff = Frame(f);
    if (!shift) {
      // Both frames and their gap scale by two from the left edge.
      EXPECT_NEAR(fe.x - fe.width / 2, 0.8, 1e-9);
      EXPECT_NEAR(fe.width, 0.8, 1e-9);
      EXPECT_NEAR(ff.x - ff.width / 2, 2.8, 1e-9);
      EXPECT_NEAR(ff.width, 0.8, 1e-9);
    } else {
      // Both right edges move by 1.4 inches.
      EXPECT_NEAR(fe.x + fe.width / 2, 2.6, 1e-9);
      EXPECT_NEAR(fe.x - fe.width / 2, 0.8, 1e-9);
      EXPECT_NEAR(ff.x + ff.width / 2, 3.6, 1e-9);
      EXPECT_NEAR(ff.x - ff.width / 2, 1.8, 1e-9);
    }
    // The second pass needs a new canvas and page. Running SetUp again also leaves the fixture as
    // the framework's own TearDown expects it.
    TearDown();
    SetUp();
  }
  // Dragging the right edge past the left one changes nothing.
  Open(false);
  Click({420, 70});
  user.calls.clear();
  // The right edge would land at 3.6 inches, left of the other edge at 3.75. The user is not even
  // asked for a frame, though the pair of multiple calls is still made.
  Drag({445, 70}, {{380, 70}});
  EXPECT_EQ(user.calls, (Calls{"MouseDown", "BeginMultiple", "EndMultiple"}));
  EXPECT_EQ(Frame(d).width, 0.5);
}

TEST_F(CanvasTrackingTest, ArrowsStepByTheNudgeAndShiftResizes) {
  Open(false);
  Click({420, 70});
  user.calls.clear();
  Key(Qt::Key_Right);
  EXPECT_NEAR(Frame(d).x, 4.1, 1e-9);
  // A nudge is a single step and has no multiple calls around it.
  EXPECT_EQ(user.calls, (Calls{"FrameMoving:9", "ImageChanged", "SelectionChanged"}));
  // Ctrl makes the step ten times as long, 1.0 inch instead of 0.1.
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_NEAR(Frame(d).x, 5.1, 1e-9);
  Key(Qt::Key_Up);
  EXPECT_NEAR(Frame(d).y, 0.4, 1e-9);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_NEAR(Frame(d).width, 0.6, 1e-9);
  // The left edge stays at 5.1 - 0.25 = 4.85; the added width moves the centre to 5.15.
  EXPECT_NEAR(Frame(d).x - Frame(d).width / 2, 4.85, 1e-9);
  // Millimetre nudges on an inch page are converted.
  GetDesignerSettings().NudgeAbsoluteUnits = 1;
  // 2.54 millimetres are 0.1 inch.
  GetDesignerSettings().NudgeAbsoluteX = 2.54;
  const double before = Frame(d).x;
  Key(Qt::Key_Left);
  EXPECT_NEAR(Frame(d).x, before - 0.1, 1e-9);
  // A resize that would collapse the item leaves it.
  Key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_NEAR(Frame(d).width, 0.6, 1e-9);
}

TEST_F(CanvasTrackingTest, TwipsPagesIgnoreTheArrows) {
  MakeCanvas(628, 128);
  // At 1440 twips to the inch this is again a page of 6 x 1 inches, so only the units differ from
  // the other tests.
  page = NewPage(Twip, 8640, 1440);
  d = AddItem(page, {Twip, 4000, 700, 500, 500, 0});
  canvas->SetImage(page);
  canvas->SelectItemObject(d);
  ASSERT_EQ(SelectedObjects().size(), 1u);
  user.calls.clear();
  Key(Qt::Key_Right);
  EXPECT_EQ(Frame(d).x, 4000.0);
  EXPECT_TRUE(user.calls.empty());
}

TEST_F(CanvasTrackingTest, CursorsFollowTheHandleUnderTheMouse) {
  Open(false);
  // No button is held, so these moves only hover and start no drag.
  MoveTo({300, 70}, Qt::NoModifier, false);
  EXPECT_EQ(GetCursor(), canvas->GetCursorHandle(CImageCompositeCtrl::CursorPage));
  Click({420, 70});
  struct Case {
    QPoint at;
    CImageCompositeCtrl::CursorIndex cursor;
  };
  // D's frame runs from (395, 45) to (445, 95); the points are its right and bottom edges, two top
  // corners, its centre and the bare page.
  const Case cases[] = {
      {{445, 70}, CImageCompositeCtrl::CursorSizeWE},   {{420, 95}, CImageCompositeCtrl::CursorSizeNS},
      {{395, 45}, CImageCompositeCtrl::CursorSizeNWSE}, {{445, 45}, CImageCompositeCtrl::CursorSizeNESW},
      {{420, 70}, CImageCompositeCtrl::CursorSizeAll},  {{300, 70}, CImageCompositeCtrl::CursorPage},
  };
  for (const Case& c : cases) {
    MoveTo(c.at, Qt::NoModifier, false);
    EXPECT_EQ(GetCursor(), canvas->GetCursorHandle(c.cursor)) << c.at.x() << "," << c.at.y();
  }
  // If the handles were null, the equal comparisons above could pass without any cursor being set.
  EXPECT_NE(canvas->GetCursorHandle(CImageCompositeCtrl::CursorPage), nullptr);
  canvas->SetInsertMode(1);
  // The same point as before, so only the insert mode can account for the new cursor.
  MoveTo({300, 70}, Qt::NoModifier, false);
  EXPECT_EQ(GetCursor(), canvas->GetCursorHandle(CImageCompositeCtrl::CursorInsert));
  EXPECT_NE(canvas->GetCursorHandle(CImageCompositeCtrl::CursorInsert),
            canvas->GetCursorHandle(CImageCompositeCtrl::CursorPage));
}

}  // namespace
