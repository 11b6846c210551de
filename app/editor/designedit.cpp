// The design view's answers to editing on the canvas: an object edited in its dialog on a copy
// that replaces it, the armed insert tool placing its object, the insert tool commands, object
// attributes, masks and the design's cut marks.
#include <typeinfo>

#include "afx/keystate.h"
#include "controls/bitmapmaskdlg.h"
#include "core/uihandler.h"
#include "designs/design.h"
#include "editor/designcutmarksdlg.h"
#include "editor/designengine.h"
#include "editor/designimageview.h"
#include "imaging/curvedtext.h"
#include "editor/editor_resource.h"
#include "editor/imagemaskdlg.h"
#include "imaging/designitems.h"
#include "imaging/holderfaces.h"
#include "imaging/textitem.h"

namespace de = designengine;
using yvoImage::IImage;
using yvoImage::IRaster;

namespace {

struct InsertToolCommand {
  UINT id;
  int code;
};

// Ties each insert command to the tool it arms. ToolOfCommand searches this table for both the
// command and its menu update, so a new tool needs a row here as well as a case in
// OnCompositeDragEnd.
constexpr InsertToolCommand kInsertTools[] = {
    {ID_DESIGN_INSERT_GRAPHIC, CDesignImageView::ToolGraphic},
    {ID_DESIGN_INSERT_TEXT, CDesignImageView::ToolText},
    {ID_DESIGN_INSERT_CURVED_TEXT, CDesignImageView::ToolCurvedText},
    {ID_DESIGN_INSERT_BARCODE, CDesignImageView::ToolBarcode},
    {ID_DESIGN_INSERT_2D_BARCODE, CDesignImageView::Tool2DBarcode},
    {ID_DESIGN_INSERT_HOLE, CDesignImageView::ToolImageHole},
    {ID_DESIGN_INSERT_LABELED, CDesignImageView::ToolLabeledImage},
    {ID_DESIGN_INSERT_FILL, CDesignImageView::ToolFill},
    {ID_DESIGN_INSERT_PAGE_AREA, CDesignImageView::ToolPageArea},
};

int ToolOfCommand(UINT id) {
  for (const InsertToolCommand& tool : kInsertTools)
    if (tool.id == id) return tool.code;
  // 0 stands for no tool, the same value m_insertTool has when nothing is armed.
  return 0;
}

template <typename Interface>
bool Answers(IUnknown* object) {
  // The temporary pointer releases the interface at once, so the test leaves no reference behind.
  // A null object answers nothing.
  return object && CComQIPtr<Interface>(object);
}

// The raster a raster graphic shows; null when it holds none.
CComPtr<IRaster> RasterOf(yvoImage::IPictureHolder* holder) {
  CComPtr<IUnknown> source;
  de::Check<yvoImage::IPictureHolder>(holder->GetSource(&source), holder);
  // The query also gives null for a source that is not a raster, so callers have one case to test.
  return CComQIPtr<IRaster>(source);
}

// A raster of its own for the edited copy, so the item's current picture stays as it was.
CComPtr<IRaster> CopyOfRaster(IRaster* raster) {
  CComPtr<IRaster> copy;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                reinterpret_cast<void**>(&copy));
  if (FAILED(hr)) _com_issue_error(hr);
  de::Check<IRaster>(copy->CopyFrom(raster), copy);
  return copy;
}

}  // namespace

// ---- editing an object --------------------------------------------------------------------------

void CDesignImageView::FocusCanvas() {
  if (m_canvas.m_hWnd) m_canvas.SetFocus();
}

// Puts the edited copy in the place of the current object, which is found by its item key.
// Selection comes after the replacement, because the copy is not in the design until then.
void CDesignImageView::CommitEdited(IUnknown* current, IImage* edited) {
  ReplaceItemObject(de::ItemKey(current), edited);
  m_canvas.SelectItemObject(edited);
  FocusCanvas();
}

// The work is done on a clone, and the design changes only through CommitEdited or
// ReplaceItemObject. Cancelling a dialog therefore needs no undo: the clone is simply dropped.
void CDesignImageView::OnCompositeEdit() {
  if (m_selectionCount != 1) return;
  CallReported([this] {
    CComPtr<IUnknown> object = de::ObjectOf(m_canvas.GetSelection()[0]);
    CComPtr<IImage> clone = de::CloneOf(object);
    CComQIPtr<yvoImage::IPictureHolder> raster(clone);
    if (raster || Answers<yvoImage::IPictureHolder2>(clone)) {
      // GetKeyState is negative while the key is down. Shift on a raster graphic edits its bitmap
      // mask; without Shift, or for a holder that answers only IPictureHolder2, the user picks a
      // new file instead.
      if (raster && GetKeyState(VK_SHIFT) < 0) {
        CComPtr<IRaster> mask = RasterOf(raster);
        if (!mask) return;
        mask = CopyOfRaster(mask);
        if (!EditBitmapMask(mask)) return;
        de::Check<yvoImage::IPictureHolder>(raster->SetSource(mask), raster);
        CommitEdited(object, clone);
        return;
      }
      // The graphic from the chosen file replaces the object directly, so the clone is not used on
      // this path.
      CComPtr<IImage> graphic = ChooseGraphicFile();
      if (!graphic) return;
      ReplaceItemObject(de::ItemKey(object), graphic);
      FocusCanvas();
      return;
    }
    bool confirmed = false;
    // The first interface the clone answers decides the dialog, so the order of these tests
    // matters for an object that answers several. An object that answers none is left alone.
    if (CComQIPtr<yvoImage::ITextObject> text{clone})
      confirmed = EditTextDialog(text);
    else if (CComQIPtr<yvoImage::ICurvedText> curved{clone})
      confirmed = EditCurvedTextDialog(curved);
    else if (CComQIPtr<yvoImage::IBarcode> barcode{clone})
      confirmed = EditBarcodeDialog(barcode);
    else if (CComQIPtr<yvoImage::IBarcode2D> barcode2D{clone})
      confirmed = Edit2DBarcodeDialog(barcode2D);
    else if (CComQIPtr<yvoImage::ILabelledHolder> labelled{clone})
      confirmed = EditAttributesDialog(labelled);
    else if (CComQIPtr<yvoImage::IFill> fill{clone})
      confirmed = EditFillDialog(fill);
    else
      return;
    if (confirmed)
      CommitEdited(object, clone);
    else
      FocusCanvas();
  });
}

// The dialog is given the raster itself, so callers pass a copy they can throw away. Only IDOK
// counts as confirmed, and the canvas gets the focus back either way.
bool CDesignImageView::EditBitmapMask(IRaster* mask) {
  CBitmapMaskDlg dialog(mask, this);
  const bool confirmed = dialog.DoModal() == IDOK;
  FocusCanvas();
  return confirmed;
}

// ---- insert tools -------------------------------------------------------------------------------

void CDesignImageView::OnCompositeDragEnd() {
  ReleaseCapture();
  const yvoImage::TYvoFrame<> frame = m_canvas.GetDragFrame();
  // A click without a drag gives a frame with no width or height. Nothing is inserted, and because
  // this returns before SetInsertTool(0), the tool stays armed for another try.
  if (frame.width == 0 || frame.height == 0) return;
  CComPtr<IImage> inserted;
  switch (m_insertTool) {
    case ToolGraphic:
      inserted = InsertGraphic(frame);
      break;
    case ToolText:
      inserted = InsertText(frame);
      break;
    case ToolCurvedText:
      inserted = InsertCurvedText(frame);
      break;
    case ToolBarcode:
      inserted = InsertBarcode(frame);
      break;
    case Tool2DBarcode:
      inserted = Insert2DBarcode(frame);
      break;
    case ToolImageHole:
      inserted = InsertImageHole(frame);
      break;
    case ToolLabeledImage:
      inserted = InsertLabeledImage(frame);
      break;
    case ToolFill:
      inserted = InsertFill(frame);
      break;
    case ToolPageArea:
      inserted = InsertPageArea(frame);
      break;
    default:
      return;
  }
  // A tool serves for one object. It is disarmed even when the insert gave nothing back, as the
  // null test below allows for.
  SetInsertTool(0);
  if (inserted) m_canvas.SelectItemObject(inserted);
  FocusCanvas();
}

// Works as a toggle: choosing the armed tool again disarms it, just as code 0 does. With text
// armed, another call with ToolText switches insert mode off and sets m_insertTool to 0.
void CDesignImageView::SetInsertTool(int code) {
  if (code == 0 || code == m_insertTool) {
    if (m_insertTool == 0) return;
    m_canvas.SetInsertMode(0);
    m_canvas.ShowDragRect(false);
    m_insertTool = 0;
    return;
  }
  // Changing from one tool to another comes straight here without disarming first, so the drag
  // rectangle is reset before it is shown.
  m_canvas.SetInsertMode(1);
  m_canvas.ResetDragRect();
  m_canvas.ShowDragRect(true);
  m_insertTool = code;
}

void CDesignImageView::OnInsertTool(UINT id) {
  const int code = ToolOfCommand(id);
  if (code) SetInsertTool(code);
}

void CDesignImageView::OnUpdateInsertTool(CCmdUI* ui) {
  const int code = ToolOfCommand(ui->m_nID);
  const CDesign* design = GetDesign();
  bool enabled = design != nullptr;
  // Having a design is enough for most tools. The barcode tools also need a design that does not
  // refuse barcodes, and the image hole tool one that can hold holes.
  if (design && (code == ToolBarcode || code == Tool2DBarcode)) enabled = design->RefusesBarcodes() == 0;
  if (design && code == ToolImageHole) enabled = design->CanHoldHoles();
  ui->Enable(enabled);
  // Without the test for 0, a command missing from the table would show as checked whenever no
  // tool is armed.
  ui->SetCheck(code != 0 && code == m_insertTool ? 1 : 0);
}

// ---- object attributes --------------------------------------------------------------------------

void CDesignImageView::OnObjectAttributes() {
  if (GetDesign() && m_selectionCount == 1) OnCompositeEdit();
}

void CDesignImageView::OnUpdateObjectAttributes(CCmdUI* ui) {
  bool enabled = false;
  CDesign* design = GetDesign();
  if (design && m_selectionCount == 1) {
    CComPtr<IUnknown> object;
    // This runs outside CallReported, so a failed call just leaves the command disabled instead of
    // raising an error.
    if (SUCCEEDED(m_canvas.GetSelection()[0]->GetObject(&object)) && object) {
      // typeid compares the exact class, so a class derived from either pack design would not
      // count. Only in these two does a plain image holder enable the command.
      const std::type_info& kind = typeid(*design);
      const bool packs = kind == typeid(CDesignPackLayout) || kind == typeid(CDesignPackPlate);
      enabled = Answers<yvoImage::IPictureHolder>(object) || Answers<yvoImage::ITextObject>(object) ||
                Answers<yvoImage::IBarcode>(object) || Answers<yvoImage::IBarcode2D>(object) ||
                Answers<yvoImage::ILabelledHolder>(object) ||
                (packs && Answers<yvoImage::IImageHolder>(object));
    }
  }
  ui->Enable(enabled);
}

// ---- masks --------------------------------------------------------------------------------------

void CDesignImageView::OnSetMask() {
  if (m_selectionCount != 1) return;
  CallReported([this] {
    CComPtr<IUnknown> object = de::ObjectOf(m_canvas.GetSelection()[0]);
    CComPtr<IImage> clone = de::CloneOf(object);
    CComQIPtr<yvoImage::IPictureHolder> raster(clone);
    // Shift works the other way round than in OnCompositeEdit: here a raster graphic gets the
    // bitmap mask editor without Shift. With Shift it goes on to the holder mask below, if it
    // answers that interface.
    if (raster && GetKeyState(VK_SHIFT) >= 0) {
      CComPtr<IRaster> mask = RasterOf(raster);
      if (!mask) return;
      mask = CopyOfRaster(mask);
      if (!EditBitmapMask(mask)) return;
      de::Check<yvoImage::IPictureHolder>(raster->SetSource(mask), raster);
      CommitEdited(object, clone);
      return;
    }
    CComQIPtr<yvoImage::IHolderMask> holder(clone);
    if (!holder) return;
    CComPtr<IUnknown> held;
    de::Check<yvoImage::IHolderMask>(holder->get_Mask(&held), holder);
    // current is null when the holder has no mask or its mask is not a raster, and the dialog then
    // starts from null.
    CComQIPtr<IRaster> current(held);
    CComPtr<IRaster> chosen;
    const bool confirmed = RunImageMaskDlg(current, this, chosen) == IDOK;
    if (confirmed) {
      // The mask goes on the clone, so the design sees it only once CommitEdited has swapped the
      // clone in.
      de::Check<yvoImage::IHolderMask>(holder->put_Mask(chosen), holder);
      CommitEdited(object, clone);
    }
    FocusCanvas();
  });
}

void CDesignImageView::OnUpdateSetMask(CCmdUI* ui) {
  bool enabled = false;
  if (m_selectionCount == 1) {
    CComPtr<IUnknown> object;
    if (SUCCEEDED(m_canvas.GetSelection()[0]->GetObject(&object)) && object)
      enabled = Answers<yvoImage::IHolderMask>(object) || Answers<yvoImage::IPictureHolder>(object);
  }
  ui->Enable(enabled);
}

// ---- cut marks ----------------------------------------------------------------------------------

void CDesignImageView::OnCutMarks() {
  CDesign* design = GetDesign();
  if (!design) return;
  CallReported([this, design] {
    // The dialog edits its own copy of the marks, so the design stays unchanged until SetCutMarks.
    CDesignCutMarksDlg dialog(design->GetCutMarks(), this);
    if (dialog.DoModal() == IDCANCEL) return;
    // Only a CDesignInstance takes the new marks. The canvas is then given what the design holds,
    // not what the dialog returned, so the two agree for other designs as well.
    if (auto* instance = dynamic_cast<CDesignInstance*>(design)) instance->SetCutMarks(dialog.GetCutMarks());
    m_canvas.SetCutMarks(design->GetCutMarks());
  });
  FocusCanvas();
}

void CDesignImageView::OnUpdateCutMarks(CCmdUI* ui) {
  const CDesign* design = GetDesign();
  ui->Enable(design && design->IsPageLayout());
}
