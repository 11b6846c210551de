// The design view's display toggles, its image fill commands and its effects commands.
#include "core/uihandler.h"
#include "designs/designeffects.h"
#include "editor/designengine.h"
#include "editor/designersettings.h"
#include "editor/designimageview.h"
#include "editor/editor_resource.h"

namespace de = designengine;
using yvoImage::IEffectList;
using yvoImage::IImage;

// ---- display toggles ----------------------------------------------------------------------------

bool CDesignImageView::HasEditedImage() const {
  // An exception while asking counts as no image, so command updates can call this at any time
  // without handling errors.
  try {
    return GetDesign() && GetImage();
  } catch (...) {
    return false;
  }
}

// Each case flips its setting before it tells the canvas, so that an update reading the settings
// finds the new value. Showing the grid and snapping to it are separate settings but share one
// canvas update.
void CDesignImageView::OnToggleDisplay(UINT id) {
  DesignerSettings& settings = GetDesignerSettings();
  switch (id) {
    case ID_DESIGN_SHOW_RULERS:
      settings.ShowRulers = !settings.ShowRulers;
      m_canvas.UpdateLayout();
      break;
    case ID_DESIGN_SHOW_CUT_MARKS:
      settings.ShowCutMarks = !settings.ShowCutMarks;
      m_canvas.UpdateCutMarkLines();
      break;
    case ID_DESIGN_SHOW_GRID:
      settings.ShowGrid = !settings.ShowGrid;
      m_canvas.UpdateGrid();
      break;
    case ID_DESIGN_SNAP_GRID:
      settings.SnapToGrid = !settings.SnapToGrid;
      m_canvas.UpdateGrid();
      break;
  }
}

void CDesignImageView::OnUpdateToggleDisplay(CCmdUI* ui) {
  const bool shown = HasEditedImage();
  const DesignerSettings& settings = GetDesignerSettings();
  bool on = false;
  switch (ui->m_nID) {
    case ID_DESIGN_SHOW_RULERS: on = settings.ShowRulers; break;
    case ID_DESIGN_SHOW_CUT_MARKS: on = settings.ShowCutMarks; break;
    case ID_DESIGN_SHOW_GRID: on = settings.ShowGrid; break;
    case ID_DESIGN_SNAP_GRID: on = settings.SnapToGrid; break;
  }
  ui->Enable(shown);
  // Without an edited image the check mark is cleared too, although the setting itself keeps its
  // value and shows again with the next image.
  ui->SetCheck(shown && on ? 1 : 0);
}

// ---- image fill ---------------------------------------------------------------------------------

namespace {

// One of the three interfaces is enough. The temporary pointers are used only for the test and
// release their references at the end of the statement.
bool IsFillablePicture(IUnknown* object) {
  return CComQIPtr<yvoImage::IPictureHolder>(object) || CComQIPtr<yvoImage::IPictureHolder2>(object) ||
         CComQIPtr<yvoImage::IImageHolder>(object);
}

}  // namespace

// Requires exactly one selected item. A failure to get its object answers false, because this also
// runs during command updates, where nothing should be thrown.
bool CDesignImageView::CanSetImageFill() const {
  if (m_selectionCount != 1) return false;
  try {
    return IsFillablePicture(de::ObjectOf(m_canvas.GetSelection()[0]));
  } catch (...) {
    return false;
  }
}

// Reads the first selected item, whatever the size of the selection, and answers 0 for an empty
// selection or an object that is no image. Image holders keep the mode in their settings, so they
// are asked first; other pictures answer through IImage. Unlike CanSetImageFill it lets errors
// through.
int CDesignImageView::GetSelectionImageFill() const {
  if (m_selectionCount < 1) return 0;
  CComPtr<IUnknown> object = de::ObjectOf(m_canvas.GetSelection()[0]);
  if (CComQIPtr<yvoImage::IImageHolder> holder(object); holder) {
    yvoImage::ImageHolderSettings settings;
    de::Check<yvoImage::IImageHolder>(holder->GetSettings(&settings), holder);
    return settings.fillMode;
  }
  CComQIPtr<IImage> image(object);
  if (!image) return 0;
  LONG mode = 0;
  de::Check<IImage>(image->GetFillMode(&mode), image);
  return int(mode);
}

// Changes a clone and then swaps it in for the original, so a failure while setting the mode
// leaves the composite as it was.
void CDesignImageView::SetImageFill(int mode) {
  if (m_selectionCount != 1) return;
  CComPtr<IUnknown> object = de::ObjectOf(m_canvas.GetSelection()[0]);
  CComPtr<IImage> copy = de::CloneOf(object);
  if (CComQIPtr<yvoImage::IImageHolder> holder(copy); holder) {
    yvoImage::ImageHolderSettings settings;
    de::Check<yvoImage::IImageHolder>(holder->GetSettings(&settings), holder);
    settings.fillMode = mode;
    de::Check<yvoImage::IImageHolder>(holder->SetSettings(&settings), holder);
  } else {
    de::Check<IImage>(copy->SetFillMode(mode), copy);
  }
  // The key is made from the original, which is still the object in the composite; the copy is not
  // known there yet. Selecting has to wait until after the replacement for the same reason.
  ReplaceItemObject(de::ItemKey(object), copy);
  m_canvas.SelectItemObject(copy);
}

void CDesignImageView::OnImageFill(UINT id) {
  // Any id other than fit and stretch counts as 2, fill. OnUpdateImageFill repeats this mapping,
  // and the two must stay alike or the check mark would show on the wrong command.
  const int mode = id == ID_DESIGN_IMAGE_FIT ? 1 : id == ID_DESIGN_IMAGE_STRETCH ? 3 : 2;
  CallReported([this, mode] { SetImageFill(mode); });
}

void CDesignImageView::OnUpdateImageFill(CCmdUI* ui) {
  const bool can = CanSetImageFill();
  const int mode = ui->m_nID == ID_DESIGN_IMAGE_FIT ? 1 : ui->m_nID == ID_DESIGN_IMAGE_STRETCH ? 3 : 2;
  // 0 matches none of the modes 1 to 3, so an unreadable mode leaves all three commands unchecked.
  // With a current mode of 3 only the stretch command finds its own number and is checked.
  int current = 0;
  if (can) {
    try {
      current = GetSelectionImageFill();
    } catch (...) {
      current = 0;
    }
  }
  ui->Enable(can);
  ui->SetCheck(can && current == mode ? 1 : 0);
}

// ---- effects ------------------------------------------------------------------------------------

namespace {

// The page the item stands on: its owner's page, or the edited image's for a top-level item.
yvoImage::TYvoSize PageUnder(yvoImage::IImageParseItem* item, IImage* edited) {
  // Each failing step, no owner, no object or an object that is no image, falls through to the
  // page of the edited image.
  CComPtr<yvoImage::IImageParseItem> owner;
  if (SUCCEEDED(item->GetOwner(&owner)) && owner) {
    CComPtr<IUnknown> object;
    if (SUCCEEDED(owner->GetObject(&object))) {
      CComQIPtr<IImage> page(object);
      if (page) return de::PageOf(page);
    }
  }
  return de::PageOf(edited);
}

}  // namespace

// The pointer must have been made from a CDesignImageView*, as OnSetEffects does with this: the
// class has several bases, and a base pointer passed as void* could come back as a wrong address.
// The effects go straight into the live object as a preview, without replacing the item.
void CDesignImageView::ApplyEffectsToSelection(void* data) {
  auto* view = static_cast<CDesignImageView*>(data);
  CallReported([view] {
    if (view->m_selectionCount < 1 || !view->m_liveEffects) return;
    CComQIPtr<IEffectList> list(de::ObjectOf(view->m_canvas.GetSelection()[0]));
    if (list) view->m_liveEffects->ApplyTo(list);
    if (view->m_canvas.m_hWnd) view->m_canvas.Invalidate(TRUE);
  });
}

void CDesignImageView::OnSetEffects() {
  // The page carries no effects and is no item that a copy could replace.
  if (m_selectionCount != 1 || m_pageSelected) return;
  CallReported([this] {
    CComPtr<yvoImage::IImageParseItem> item(m_canvas.GetSelection()[0]);
    CComPtr<IUnknown> object = de::ObjectOf(item);
    CComQIPtr<IEffectList> list(object);
    const yvoImage::TYvoSize page = PageUnder(item, EditedImage());
    // Both records start with the object's present effects. The sheet edits the first, while the
    // second stays unchanged to put the object back.
    CDesignEffects working(page), saved(page);
    if (list) {
      working.LoadFrom(list);
      saved.LoadFrom(list);
    }
    // Points at a local record, so it must be null again before this scope ends, on the normal
    // path and on the exception path alike. ApplyEffectsToSelection does nothing while it is null.
    m_liveEffects = &working;
    bool confirmed = false;
    try {
      confirmed = EditDesignEffects(working, m_hWnd, &CDesignImageView::ApplyEffectsToSelection, this);
    } catch (...) {
      m_liveEffects = nullptr;
      if (list) saved.ApplyTo(list);
      throw;
    }
    m_liveEffects = nullptr;
    if (!confirmed && list) {
      saved.ApplyTo(list);
      if (m_canvas.m_hWnd) m_canvas.Invalidate(TRUE);
    }
    // The object goes back to its own effects and a copy carrying the edited ones replaces it:
    // one replacement, one step of the history.
    CComPtr<IImage> copy = de::CloneOf(object);
    // Must come after the clone: restoring first would give the copy the old effects as well.
    if (list) saved.ApplyTo(list);
    ReplaceItemObject(de::ItemKey(object), copy);
    m_canvas.SelectItemObject(copy);
    if (m_canvas.m_hWnd) m_canvas.SetFocus();
  });
}

void CDesignImageView::OnCopyEffects() {
  if (m_selectionCount != 1) return;
  CallReported([this] {
    CComPtr<yvoImage::IImageParseItem> item(m_canvas.GetSelection()[0]);
    CComQIPtr<IEffectList> list(de::ObjectOf(item));
    // Leaves before either record is touched, so copying from an object without effects keeps what
    // was copied earlier.
    if (!list) return;
    const yvoImage::TYvoSize page = PageUnder(item, EditedImage());
    // Effects are kept apart by the page's units: 1 selects the first record, any other value the
    // second. OnPasteEffects chooses by the same test.
    const bool one = page.units == 1;
    CDesignEffects& record = one ? m_effectsOne : m_effectsTwo;
    record = CDesignEffects(page);
    record.LoadFrom(list);
    (one ? m_effectsOneCopied : m_effectsTwoCopied) = true;
  });
}

void CDesignImageView::OnPasteEffects() {
  if (m_selectionCount < 1) return;
  CallReported([this] {
    Batch([this] {
      CComPtr<IImage> edited = EditedImage();
      // A copy of the selection, because replacing objects inside the loop can change the canvas's
      // own one.
      const CImageCollection selection(m_canvas.GetSelection());
      for (int i = 0; i < selection.GetSize(); ++i) {
        // Decided for each item, since a nested item takes its owner's page. If effects were
        // copied only from a page with units 1, items on other pages are passed over and the rest
        // still get theirs.
        const bool one = PageUnder(selection[i], edited).units == 1;
        // Only effects that were copied for this kind of page: others would wipe the target's.
        if (!(one ? m_effectsOneCopied : m_effectsTwoCopied)) continue;
        CComPtr<IUnknown> object = de::ObjectOf(selection[i]);
        // Checked on the original first, so that objects without effects are neither cloned nor
        // replaced.
        if (!CComQIPtr<IEffectList>(object)) continue;
        CComPtr<IImage> copy = de::CloneOf(object);
        CComQIPtr<IEffectList> list(copy);
        if (!list) continue;
        (one ? m_effectsOne : m_effectsTwo).ApplyTo(list);
        ReplaceItemObject(de::ItemKey(object), copy);
      }
    });
    if (m_canvas.m_hWnd) m_canvas.Invalidate(TRUE);
  });
}

void CDesignImageView::OnUpdateOneSelected(CCmdUI* ui) { ui->Enable(GetDesign() && m_selectionCount == 1); }

void CDesignImageView::OnUpdateSetEffects(CCmdUI* ui) {
  ui->Enable(GetDesign() && m_selectionCount == 1 && !m_pageSelected);
}

// Does not look at the copied flags, because which one applies depends on each item's page;
// OnPasteEffects tests them item by item.
void CDesignImageView::OnUpdatePasteEffects(CCmdUI* ui) { ui->Enable(GetDesign() && m_selectionCount >= 1); }
