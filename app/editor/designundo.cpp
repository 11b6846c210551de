// The design view's edit history and its Edit commands: undo, redo, cut, copy, paste, delete.
#include <unordered_map>

#include "core/uihandler.h"
#include "designs/design.h"
#include "editor/designengine.h"
#include "editor/designimageview.h"

namespace de = designengine;
using yvoImage::IImage;
using yvoImage::IImageComposite;

namespace {

// COM promises one IUnknown pointer per object whichever interface it is reached through, so the
// results can be compared and used as map keys. They carry no reference and must not be released.
IUnknown* UndoIdentity(IUnknown* object) {
  if (!object) return nullptr;
  CComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  // The object stays alive through the caller's own reference.
  return identity.p;
}

}  // namespace

// ---- the ring -----------------------------------------------------------------------------------

CDesignImageView::CUndo::CUndo(int depth) : m_depth(depth) {}

// The new ring is allocated before the old one is swapped out, so running out of memory leaves the
// history intact. With all three indices at 0 there is nothing to undo or redo. The depth must be
// at least 1, because slot 0 is written even without an image.
void CDesignImageView::CUndo::Reset(IImage* image) {
  std::vector<Entry> fresh;
  fresh.resize(size_t(m_depth));
  m_entries.swap(fresh);
  m_oldest = m_newest = m_current = 0;
  if (image) TakeSnapshot(image);
  // Set after TakeSnapshot, which clears the selection: the first state is known to have nothing
  // selected.
  m_entries[0].selection = std::make_shared<std::vector<LONG>>();
}

void CDesignImageView::CUndo::TakeSnapshot(IImage* image) {
  Entry& entry = m_entries[size_t(m_current)];
  entry.page = de::PageOf(image);
  CComPtr<IImage> copy;
  // A copy, because the live image goes on being edited after the snapshot.
  de::Check<IImage>(image->Clone(&copy), image);
  CComQIPtr<IImageComposite> composite(copy);
  if (!composite) _com_issue_error(E_POINTER);
  entry.snapshot = composite;
  // No selection is known for the new state until StoreSelection supplies one.
  entry.selection.reset();
}

// Moves to the next slot and stores the image there. In a full ring of 4 with the newest state in
// slot 3, the new one overwrites slot 0 and m_oldest moves to 1, so the oldest state is lost.
// After undoing from slot 3 to 1, the new state goes into 2 and m_newest falls back to 2, which
// ends redo.
void CDesignImageView::CUndo::Record(IImage* image) {
  if (m_entries.empty()) return;
  const int next = Forward(m_current);
  if (m_newest == m_current) m_newest = next;
  m_current = next;
  if (m_oldest == m_current) m_oldest = Forward(m_oldest);
  // The states that could have been redone are given up.
  for (int i = m_current; i != m_newest; i = Forward(i)) m_entries[size_t(i)] = Entry{};
  m_newest = m_current;
  TakeSnapshot(image);
}

// Keeps the selection as item positions, not pointers, because Restore fills the composite with
// fresh copies and old pointers would match nothing. -1 stands for the page itself; a selected
// object that is neither the page nor a direct item is left out.
void CDesignImageView::CUndo::StoreSelection(const CImageCollection& selection, IImage* image) {
  if (m_entries.empty()) return;
  auto places = std::make_shared<std::vector<LONG>>();
  if (selection.GetSize() > 0 && image) {
    CComQIPtr<IImageComposite> composite(image);
    std::unordered_map<IUnknown*, LONG> index;
    LONG count = 0;
    if (composite) de::Check<IImageComposite>(composite->GetItemCount(&count), composite);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IUnknown> object;
      de::Check<IImageComposite>(composite->GetItem(de::IndexKey(i), &object), composite);
      index.emplace(UndoIdentity(object), i);
    }
    IUnknown* page = UndoIdentity(image);
    for (int i = 0; i < selection.GetSize(); ++i) {
      IUnknown* object = UndoIdentity(de::ObjectOf(selection[i]));
      if (object == page) {
        places->push_back(-1);
      } else if (const auto found = index.find(object); found != index.end()) {
        places->push_back(found->second);
      }
    }
  }
  m_entries[size_t(m_current)].selection = places;
}

// Null means no selection was stored for this state; an empty list means that nothing was
// selected.
const std::vector<LONG>* CDesignImageView::CUndo::GetSelection() const {
  if (m_entries.empty()) return nullptr;
  return m_entries[size_t(m_current)].selection.get();
}

// Moves only the index; the image follows when Restore is called.
bool CDesignImageView::CUndo::StepBack() {
  if (!CanUndo()) return false;
  m_current = Back(m_current);
  return true;
}

bool CDesignImageView::CUndo::StepForward() {
  if (!CanRedo()) return false;
  m_current = Forward(m_current);
  return true;
}

namespace {

// One item of a composite, as removing and inserting it again needs it.
struct OwnedName {
  BSTR text = nullptr;
  OwnedName() = default;
  // Takes the string and empties the source, so it is freed once. Declaring the move also rules
  // out copying, which would free it twice.
  OwnedName(OwnedName&& other) noexcept : text(other.text) { other.text = nullptr; }
  OwnedName& operator=(OwnedName&&) = delete;
  ~OwnedName() { SysFreeString(text); }
};

struct ItemCopy {
  CComPtr<IUnknown> object;
  OwnedName name;
  yvoImage::TYvoFrame<> frame;
  yvoImage::ItemFrameRecord record;
};

// The composite's items; with `copies` each object is a fresh copy, else the item's own.
std::vector<ItemCopy> ReadItems(IImageComposite* composite, bool copies) {
  LONG count = 0;
  de::Check<IImageComposite>(composite->GetItemCount(&count), composite);
  std::vector<ItemCopy> items;
  // Sized up front and filled in place, with a negative count treated as none. If a later call
  // fails, the strings read so far are freed with the vector.
  items.resize(size_t(std::max<LONG>(count, 0)));
  for (LONG i = 0; i < count; ++i) {
    ItemCopy& item = items[size_t(i)];
    const VARIANT key = de::IndexKey(i);
    CComPtr<IUnknown> object;
    de::Check<IImageComposite>(composite->GetItem(key, &object), composite);
    if (copies && object) {
      de::Check<IImage>(yvoImage::detail::CloneObject(object, &item.object), object);
    } else {
      item.object = object;
    }
    // The string becomes the item's own; text is still null here, so nothing is overwritten.
    de::Check<IImageComposite>(composite->get_ItemName(key, &item.name.text), composite);
    de::Check<IImageComposite>(composite->GetItemFrame(key, &item.frame), composite);
    de::Check<IImageComposite>(composite->GetItemRecord(key, &item.record), composite);
  }
  return items;
}

void InsertItems(IImageComposite* composite, const std::vector<ItemCopy>& items) {
  for (const ItemCopy& item : items) {
    VARIANT position;
    // An empty variant names no position. The items go in one after another in list order, which
    // the positions kept by StoreSelection depend on.
    VariantInit(&position);
    de::Check<IImageComposite>(composite->AddItem(position, item.name.text, &item.frame, &item.record, item.object),
                           composite);
  }
}

}  // namespace

void CDesignImageView::CUndo::Restore(IImage* image) {
  if (m_entries.empty()) _com_issue_error(E_POINTER);
  const Entry& entry = m_entries[size_t(m_current)];
  if (!entry.snapshot) _com_issue_error(E_POINTER);
  CComQIPtr<IImageComposite> live(image);
  if (!live) _com_issue_error(E_POINTER);
  // Copies, so that a later change of a restored item cannot reach back into the history; all
  // of them are made before the live composite is touched.
  const std::vector<ItemCopy> restored = ReadItems(entry.snapshot, true);
  // The live items are held themselves, not copied, so that a rollback puts back the very same
  // objects.
  const std::vector<ItemCopy> previous = ReadItems(live, false);
  const yvoImage::TYvoSize previousPage = de::PageOf(image);
  try {
    de::Check<IImageComposite>(live->RemoveAllItems(), live);
    InsertItems(live, restored);
    de::Check<IImage>(image->SetSize(&entry.page), image);
  } catch (...) {
    // Results are ignored during the rollback and a second failure is swallowed, so the caller
    // receives the error that started it.
    live->RemoveAllItems();
    try {
      InsertItems(live, previous);
    } catch (...) {
    }
    image->SetSize(&previousPage);
    throw;
  }
}

// ---- the view's side ----------------------------------------------------------------------------

CComPtr<IImage> CDesignImageView::EditedImage() const {
  // The image counts only while a design is attached; the edit commands get an exception rather
  // than a null to check.
  CComPtr<IImage> image;
  if (GetDesign()) image = GetImage();
  if (!image) _com_issue_error(E_POINTER);
  return image;
}

CComPtr<IImageComposite> CDesignImageView::EditedComposite() const {
  CComQIPtr<IImageComposite> composite(EditedImage());
  if (!composite) _com_issue_error(E_POINTER);
  return CComPtr<IImageComposite>(composite);
}

bool CDesignImageView::CanEditObjects() const {
  const auto* design = dynamic_cast<const CDesignInstance*>(GetDesign());
  return design && design->IsEditableTemplate();
}

// Runs several edits as one change. The canvas holds its notices, and only the outermost batch
// passes on a pending change, so a cut of three objects leads to a single OnCompositeImageChanged
// call here. The flag and the hold are undone on failure as well, before the exception leaves.
void CDesignImageView::Batch(const std::function<void()>& work) {
  const bool wasInMultiple = m_inMultipleChange;
  m_inMultipleChange = true;
  m_canvas.HoldChanges();
  auto close = [&] {
    m_canvas.ReleaseChanges();
    m_inMultipleChange = wasInMultiple;
    if (!wasInMultiple && m_changePending) {
      m_changePending = false;
      OnCompositeImageChanged();
    }
  };
  try {
    work();
  } catch (...) {
    close();
    throw;
  }
  close();
}

void CDesignImageView::UndoStep(bool back) {
  CallReported([this, back] {
    CComPtr<IImage> image = EditedImage();
    // The step comes first because Restore works on the current state; if it fails, the index is
    // moved back below.
    if (!(back ? m_undo->StepBack() : m_undo->StepForward())) return;
    // The restore's changes are only noted and the canvas reacts to them once.
    m_inMultipleChange = true;
    m_canvas.HoldChanges();
    try {
      m_undo->Restore(image);
    } catch (...) {
      // The composite is as it was, so the history stays where it was too.
      back ? m_undo->StepForward() : m_undo->StepBack();
      m_canvas.ReleaseChanges();
      m_inMultipleChange = false;
      m_changePending = false;
      throw;
    }
    m_canvas.ReleaseChanges();
    m_inMultipleChange = false;
    // Dropped, where Batch would answer it with OnCompositeImageChanged: going to a state already
    // in the history is not a new edit.
    m_changePending = false;
    CImageCollection selection;
    // The positions are looked up in the composite just restored, so they find the new copies.
    // Without a stored selection the canvas ends up with none.
    if (const std::vector<LONG>* places = m_undo->GetSelection()) {
      CComQIPtr<IImageComposite> composite(image);
      for (LONG place : *places) {
        CComPtr<IUnknown> object;
        if (place < 0)
          object = image;
        else if (composite)
          composite->GetItem(de::IndexKey(place), &object);
        // Only what the canvas has an item for is selected; the rest is passed over.
        if (CComPtr<yvoImage::IImageParseItem> item = m_canvas.FindItemObject(object)) selection.Add(item);
      }
    }
    m_canvas.SetSelection(&selection);
  });
}

void CDesignImageView::OnEditUndo() { UndoStep(true); }
void CDesignImageView::OnEditRedo() { UndoStep(false); }

void CDesignImageView::OnEditCopy() {
  if (!CanEditObjects()) return;
  CallReported([this] { m_clipboard->Copy(EditedImage(), m_canvas.GetSelection()); });
}

void CDesignImageView::OnEditCut() {
  if (!CanEditObjects()) return;
  CallReported([this] {
    Batch([this] {
      CComPtr<IImage> image = EditedImage();
      // Copied before anything is removed: if the copy throws, the design still has all its
      // objects.
      m_clipboard->Copy(image, m_canvas.GetSelection());
      CComPtr<IImageComposite> composite = EditedComposite();
      // The list shrinks as the canvas hears of each removal: work from a copy.
      const CImageCollection selection(m_canvas.GetSelection());
      for (int i = 0; i < selection.GetSize(); ++i) {
        CComPtr<IUnknown> object = de::ObjectOf(selection[i]);
        de::Check<IImageComposite>(composite->RemoveItem(de::ItemKey(object)), composite);
      }
      OnCompositeSelectionChanged();
    });
  });
}

void CDesignImageView::OnEditPaste() {
  if (!CanEditObjects()) return;
  // Batch is the inner call, so its hold on the canvas is released before a failure reaches
  // CallReported.
  CallReported([this] { Batch([this] { m_clipboard->Paste(EditedImage()); }); });
}

// Leaves the clipboard as it is, unlike a cut.
void CDesignImageView::OnEditClear() {
  if (!CanEditObjects()) return;
  CallReported([this] {
    m_canvas.DeleteSelection();
    OnCompositeSelectionChanged();
  });
}

void CDesignImageView::OnUpdateEditUndo(CCmdUI* ui) { ui->Enable(m_undo->CanUndo()); }
void CDesignImageView::OnUpdateEditRedo(CCmdUI* ui) { ui->Enable(m_undo->CanRedo()); }

// The page can be selected like an object but cannot be cut or copied, so its selection disables
// both.
void CDesignImageView::OnUpdateEditCutCopy(CCmdUI* ui) {
  ui->Enable(m_selectionCount > 0 && !m_pageSelected);
}

void CDesignImageView::OnUpdateEditPaste(CCmdUI* ui) { ui->Enable(m_clipboard->GetCount() > 0); }

// The window is tested first, so a canvas not yet created is not asked about its selection.
void CDesignImageView::OnUpdateEditClear(CCmdUI* ui) { ui->Enable(m_canvas.m_hWnd && m_canvas.CanDeleteSelection()); }
