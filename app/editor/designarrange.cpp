// The design view's arrange commands: stacking order, alignment and matching sizes.
#include "core/uihandler.h"
#include "editor/designengine.h"
#include "editor/designimageview.h"
#include "editor/editor_resource.h"

namespace de = designengine;
using yvoImage::IImageComposite;
using yvoImage::TYvoFrame;

namespace {

TYvoFrame<> ArrangedFrame(IImageComposite* composite, IUnknown* object) {
  TYvoFrame<> frame;
  de::Check<IImageComposite>(composite->GetItemFrame(de::ItemKey(object), &frame), composite);
  return frame;
}

// Stores the frame twice, as the item's frame and as the record derived from it. Changing one
// without the other would leave the two disagreeing.
void WriteArrangedFrame(IImageComposite* composite, IUnknown* object, const TYvoFrame<>& frame) {
  de::Check<IImageComposite>(composite->SetItemFrame(de::ItemKey(object), &frame), composite);
  const yvoImage::ItemFrameRecord record = de::RecordOf(frame);
  de::Check<IImageComposite>(composite->SetItemRecord(de::ItemKey(object), &record), composite);
}

}  // namespace

// Turns the command into a stacking order, then applies it to the selected items one by one in
// selection order. An unknown id returns before the composite is touched.
void CDesignImageView::OnMoveItems(UINT id) {
  LONG order = 0;
  switch (id) {
    case ID_DESIGN_MOVE_UP: order = yvoImage::ItemUp; break;
    case ID_DESIGN_MOVE_DOWN: order = yvoImage::ItemDown; break;
    case ID_DESIGN_MOVE_TOP: order = yvoImage::ItemToTop; break;
    case ID_DESIGN_MOVE_BOTTOM: order = yvoImage::ItemToBottom; break;
    default: return;
  }
  CallReported([this, order] {
    CComPtr<IImageComposite> composite = EditedComposite();
    const CImageCollection selection(m_canvas.GetSelection());
    for (int i = 0; i < selection.GetSize(); ++i) {
      CComPtr<IUnknown> object = de::ObjectOf(selection[i]);
      de::Check<IImageComposite>(composite->MoveItem(de::ItemKey(object), order), composite);
    }
  });
}

// The last item of the selection is the reference and stays put; the others move to it. For each
// axis 1 aligns the top left corner's coordinate, 2 the bottom right's, 3 the frame's own x or y,
// which is its centre, and 0 leaves the axis alone.
void CDesignImageView::AlignSelection(int horizontal, int vertical) {
  if (m_selectionCount < 2 || m_pageSelected) return;
  Batch([&] {
    CComPtr<IImageComposite> composite = EditedComposite();
    const CImageCollection selection(m_canvas.GetSelection());
    const int last = selection.GetSize() - 1;
    const TYvoFrame<> reference = ArrangedFrame(composite, de::ObjectOf(selection[last]));
    const auto first = reference.GetTopLeft();
    const auto second = reference.GetBottomRight();
    for (int i = 0; i < last; ++i) {
      CComPtr<IUnknown> object = de::ObjectOf(selection[i]);
      TYvoFrame<> frame = ArrangedFrame(composite, object);
      double dx = 0, dy = 0;
      switch (horizontal) {
        // The shift is a difference of edges, applied to the centre: with the reference's left at
        // 10 and the item's at 25, dx is -15 and the item moves left by 15 without changing size.
        case 1: dx = first.x - frame.GetTopLeft().x; break;
        case 2: dx = second.x - frame.GetBottomRight().x; break;
        case 3: dx = reference.x - frame.x; break;
      }
      switch (vertical) {
        case 1: dy = first.y - frame.GetTopLeft().y; break;
        case 2: dy = second.y - frame.GetBottomRight().y; break;
        case 3: dy = reference.y - frame.y; break;
      }
      frame.x += dx;
      frame.y += dy;
      WriteArrangedFrame(composite, object, frame);
    }
  });
  // The canvas may have no window yet, hence the test before repainting.
  if (m_canvas.m_hWnd) m_canvas.Invalidate(TRUE);
}

// Copies the chosen measures from the last selected item to the others, under the same conditions
// as AlignSelection.
void CDesignImageView::MatchSelectionSize(bool width, bool height, bool angle) {
  if (m_selectionCount < 2 || m_pageSelected) return;
  Batch([&] {
    CComPtr<IImageComposite> composite = EditedComposite();
    const CImageCollection selection(m_canvas.GetSelection());
    const int last = selection.GetSize() - 1;
    const TYvoFrame<> reference = ArrangedFrame(composite, de::ObjectOf(selection[last]));
    for (int i = 0; i < last; ++i) {
      CComPtr<IUnknown> object = de::ObjectOf(selection[i]);
      TYvoFrame<> frame = ArrangedFrame(composite, object);
      // Each item keeps its left and top edges, measured before turning.
      if (width) {
        // x is the centre, so it shifts by half the growth, and must do so before the old width is
        // overwritten. With x 50 and width 20 the left edge is 40; for a reference width of 60, x
        // becomes 70 and the edge is still 70 - 30 = 40.
        frame.x += (reference.width - frame.width) * 0.5;
        frame.width = reference.width;
      }
      if (height) {
        frame.y += (reference.height - frame.height) * 0.5;
        frame.height = reference.height;
      }
      if (angle) frame.angle = reference.angle;
      WriteArrangedFrame(composite, object, frame);
    }
  });
  if (m_canvas.m_hWnd) m_canvas.Invalidate(TRUE);
}

void CDesignImageView::OnAlign(UINT id) {
  // Indexed by the distance from ID_DESIGN_ALIGN_LEFT, so the six align ids must be consecutive
  // and in this order. The fifth, {3, 0}, lines up the centres horizontally and leaves the
  // vertical axis alone.
  static constexpr int kAxes[][2] = {{1, 0}, {2, 0}, {0, 1}, {0, 2}, {3, 0}, {0, 3}};
  const int* axes = kAxes[id - ID_DESIGN_ALIGN_LEFT];
  CallReported([this, axes] { AlignSelection(axes[0], axes[1]); });
}

// ID_DESIGN_SAME_SIZE sets both width and height; the angle has its own command and is not part of
// it.
void CDesignImageView::OnMatchSize(UINT id) {
  CallReported([this, id] {
    MatchSelectionSize(id == ID_DESIGN_SAME_WIDTH || id == ID_DESIGN_SAME_SIZE,
                       id == ID_DESIGN_SAME_HEIGHT || id == ID_DESIGN_SAME_SIZE, id == ID_DESIGN_SAME_ANGLE);
  });
}

void CDesignImageView::OnUpdateMoveItems(CCmdUI* ui) { ui->Enable(m_selectionCount >= 1 && !m_pageSelected); }

// Two items are needed because one serves as the reference; this matches the test at the top of
// AlignSelection and MatchSelectionSize.
void CDesignImageView::OnUpdateArrange(CCmdUI* ui) { ui->Enable(m_selectionCount >= 2 && !m_pageSelected); }
