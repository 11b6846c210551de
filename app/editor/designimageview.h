// The design editor's one view: hosts the design canvas, shows in it the composite of the edited
// version and orientation, follows the edited design's events and keeps the editor's per-view
// state (clipboard, undo ring, the flags that batch several changes into one).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "afx/createcontext.h"
#include "afx/wnd.h"
#include "controls/ownerctl.h"
#include "designs/designeffects.h"
#include "editor/designuser.h"
#include "editor/imagecompositectrl.h"
#include "editor/imagecompositectrluser.h"

class CTheDocument;

// The creation context of the design view: the job document it works on.
struct CDesignCreateContext : CCreateContext {
  CTheDocument* m_pDocument = nullptr;
};

class CDesignImageView : public CWnd,
                         public CDesignUser,
                         public CImageCompositeCtrlUser,
                         public COwnerCtlOwner {
 public:
  // The insert tools; 0 is none.
  enum InsertTool {
    ToolGraphic = 1,
    ToolText = 2,
    ToolCurvedText = 3,
    ToolBarcode = 4,
    Tool2DBarcode = 5,
    ToolImageHole = 6,
    ToolLabeledImage = 8,
    ToolFill = 17,
    ToolPageArea = 18,
  };

  // The editor's own clipboard of copied objects with their frames, kept relative to the page
  // they came from so that a paste into a page of another size scales them with it.
  class CClipboard {
   public:
    ~CClipboard() { Clear(); }
    // Replaces the content with independent copies of the selected items' objects.
    void Copy(yvoImage::IImage* composite, const CImageCollection& selection);
    // Inserts fresh copies of the content; the content stays for further pastes.
    void Paste(yvoImage::IImage* composite);
    void Clear();
    int GetCount() const { return int(m_objects.size()); }
    const yvoImage::TYvoFrame<>& GetFrame(int index) const;
    yvoImage::IImage* GetObject(int index) const;

   private:
    std::vector<CComPtr<yvoImage::IImage>> m_objects;
    std::vector<yvoImage::TYvoFrame<>> m_frames;
  };

  // The ring of whole-composite snapshots that undo and redo walk, with the selection that went
  // with each state.
  class CUndo {
   public:
    explicit CUndo(int depth);
    // A fresh ring: every entry empty, the indexes 0, the image's snapshot in entry 0.
    void Reset(yvoImage::IImage* image);
    // The image's snapshot into the current entry.
    void TakeSnapshot(yvoImage::IImage* image);
    // The image's snapshot as the next step; the oldest step goes when the ring is full and
    // the steps that could have been redone are dropped.
    void Record(yvoImage::IImage* image);
    // Remembers the selection of the current state by the items' places in the composite, so
    // that it still means the same items once the state is restored from its copy.
    void StoreSelection(const CImageCollection& selection, yvoImage::IImage* image);
    // Puts the current entry's state into the live composite. Every copy is made before the
    // composite is touched; a failure leaves the composite as it was and throws.
    void Restore(yvoImage::IImage* image);
    bool CanUndo() const { return m_current != m_oldest; }
    bool CanRedo() const { return m_current != m_newest; }
    // Moves the current index one step back (or forward); false at the end of the history.
    bool StepBack();
    bool StepForward();
    int GetDepth() const { return m_depth; }
    int GetOldest() const { return m_oldest; }
    int GetCurrent() const { return m_current; }
    int GetNewest() const { return m_newest; }
    yvoImage::IImageComposite* GetSnapshot(int index) const { return m_entries[size_t(index)].snapshot; }
    // The selection of the current state as places in the composite (-1 the page itself);
    // null when none is remembered.
    const std::vector<LONG>* GetSelection() const;

   private:
    struct Entry {
      yvoImage::TYvoSize page{yvoImage::Relative, 1.0, 1.0, 0};
      CComPtr<yvoImage::IImageComposite> snapshot;
      std::shared_ptr<std::vector<LONG>> selection;
    };
    int Forward(int index) const { return (m_depth + index + 1) % int(m_entries.size()); }
    int Back(int index) const { return (m_depth + index - 1) % int(m_entries.size()); }
    int m_depth;
    int m_oldest = 0;
    int m_newest = 0;
    int m_current = 0;
    std::vector<Entry> m_entries;
  };

  CDesignImageView();
  ~CDesignImageView() override;

  // A child window on the context's document; the view's border styles go to the canvas.
  BOOL CreateView(DWORD style, DWORD exStyle, const RECT& rect, CWnd* parent, UINT id,
                  CCreateContext* context);
  // Moves the border styles from the view's create structure to the canvas.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  BOOL PreTranslateMessage(MSG* msg) override;

  // EventSink
  void OnConnect(EventSource* source) override;
  void OnDisconnect(EventSource* source) override;
  void OnEvent(EventSource* source, const Event& event) override;

  // Shows the edited image in the canvas and starts a new edit history.
  void BindDesign();

  // CImageCompositeCtrlUser
  void OnCompositeMouseDown() override {}
  void OnCompositeEdit() override;
  void OnCompositeDragStart() override {}
  void OnCompositeDragMove() override {}
  void OnCompositeDragEnd() override;
  void OnCompositeSelectionChanged() override;
  void OnCompositeFrameMoving(VARIANT* frame, int32_t handle) override;
  void OnCompositeImageChanged() override;
  void OnCompositeBeginMultiple() override;
  void OnCompositeEndMultiple() override;

  // Replaces the object of the item whose object the key (VT_UNKNOWN) holds.
  void ReplaceItemObject(VARIANT key, IUnknown* object);
  // Lines up the other selected items with the last selected one: horizontal 1 left edges,
  // 2 right edges, 3 centres; vertical 1 top edges, 2 bottom edges, 3 centres; 0 leaves an axis.
  void AlignSelection(int horizontal, int vertical);
  // Gives the other selected items the last selected one's width, height or angle.
  void MatchSelectionSize(bool width, bool height, bool angle);
  // Fill modes of the only selected picture: 1 fit, 2 fill, 3 stretch (designlayout.cpp).
  bool CanSetImageFill() const;
  int GetSelectionImageFill() const;
  void SetImageFill(int mode);

  // Arms the tool, or disarms it when it is armed already or the code is 0.
  void SetInsertTool(int code);
  int GetInsertTool() const { return m_insertTool; }

  // The insert routines (designinsert.cpp): each answers the object it added, or none.
  CComPtr<yvoImage::IImage> InsertGraphic(const yvoImage::TYvoFrame<>& frame);
  CComPtr<yvoImage::IImage> InsertText(const yvoImage::TYvoFrame<>& frame);
  CComPtr<yvoImage::IImage> InsertCurvedText(const yvoImage::TYvoFrame<>& frame);
  CComPtr<yvoImage::IImage> InsertBarcode(const yvoImage::TYvoFrame<>& frame);
  CComPtr<yvoImage::IImage> Insert2DBarcode(const yvoImage::TYvoFrame<>& frame);
  CComPtr<yvoImage::IImage> InsertImageHole(const yvoImage::TYvoFrame<>& frame);
  CComPtr<yvoImage::IImage> InsertLabeledImage(const yvoImage::TYvoFrame<>& frame);
  CComPtr<yvoImage::IImage> InsertFill(const yvoImage::TYvoFrame<>& frame);
  CComPtr<yvoImage::IImage> InsertPageArea(const yvoImage::TYvoFrame<>& frame);
  // The object dialogs, run on the object they are given; true when confirmed.
  bool EditAttributesDialog(IUnknown* holder);
  bool EditTextDialog(IUnknown* text);
  bool EditCurvedTextDialog(IUnknown* curved);
  bool EditBarcodeDialog(IUnknown* barcode);
  bool Edit2DBarcodeDialog(IUnknown* barcode);
  bool EditFillDialog(IUnknown* fill);
  // The bitmap mask dialog on the raster; the canvas has the focus afterwards.
  bool EditBitmapMask(yvoImage::IRaster* mask);
  // The graphic file dialog: the chosen file as a vector or raster graphic, or none.
  CComPtr<yvoImage::IImage> ChooseGraphicFile();
  // None when the file is not of the loader's kind.
  CComPtr<yvoImage::IImage> LoadVectorGraphic(const CString& path);
  CComPtr<yvoImage::IImage> LoadRasterGraphic(const CString& path);
  // Where the next graphic file dialog of this run opens.
  static CString GetGraphicFolder();

  CImageCompositeCtrl& GetCanvas() { return m_canvas; }
  CTheDocument* GetDocument() const { return m_document; }
  CUndo& GetUndo() { return *m_undo; }
  CClipboard& GetClipboard() { return *m_clipboard; }
  DWORD GetCanvasStyle() const { return m_canvasStyle; }
  DWORD GetCanvasExStyle() const { return m_canvasExStyle; }
  int GetSelectionCount() const { return m_selectionCount; }
  bool IsPageSelected() const { return m_pageSelected; }

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnSetFocus(CWnd* oldWnd) override;
  // Edit commands (designundo.cpp).
  void OnEditUndo();
  void OnEditRedo();
  void OnEditCut();
  void OnEditCopy();
  void OnEditPaste();
  void OnEditClear();
  void OnUpdateEditUndo(CCmdUI* ui);
  void OnUpdateEditRedo(CCmdUI* ui);
  void OnUpdateEditCutCopy(CCmdUI* ui);
  void OnUpdateEditPaste(CCmdUI* ui);
  void OnUpdateEditClear(CCmdUI* ui);
  // Arrange commands (designarrange.cpp).
  void OnMoveItems(UINT id);
  void OnAlign(UINT id);
  void OnMatchSize(UINT id);
  void OnUpdateMoveItems(CCmdUI* ui);
  void OnUpdateArrange(CCmdUI* ui);
  // Display toggles and effects commands (designlayout.cpp).
  void OnToggleDisplay(UINT id);
  void OnUpdateToggleDisplay(CCmdUI* ui);
  void OnSetEffects();
  void OnCopyEffects();
  void OnPasteEffects();
  void OnUpdateOneSelected(CCmdUI* ui);
  void OnUpdatePasteEffects(CCmdUI* ui);
  void OnUpdateSetEffects(CCmdUI* ui);
  // Insert tools, object attributes, masks and cut marks (designedit.cpp).
  void OnInsertTool(UINT id);
  void OnUpdateInsertTool(CCmdUI* ui);
  void OnObjectAttributes();
  void OnUpdateObjectAttributes(CCmdUI* ui);
  void OnSetMask();
  void OnUpdateSetMask(CCmdUI* ui);
  void OnCutMarks();
  void OnUpdateCutMarks(CCmdUI* ui);
  void OnImageFill(UINT id);
  void OnUpdateImageFill(CCmdUI* ui);
  // The effects sheet's change callback: shows the edited effects on the selected object.
  static void ApplyEffectsToSelection(void* view);
  DECLARE_MESSAGE_MAP()

 private:
  void Unbind();
  // The edited composite; none bound throws E_POINTER.
  CComPtr<yvoImage::IImage> EditedImage() const;
  CComPtr<yvoImage::IImageComposite> EditedComposite() const;
  bool HasEditedImage() const;
  // True when a design is bound and its objects may be cut, copied, pasted and deleted.
  bool CanEditObjects() const;
  void UndoStep(bool back);
  // Runs the work as one change of the composite: the changes it causes become one undo step,
  // also when it fails part way. Nests inside an open multiple change.
  void Batch(const std::function<void()>& work);
  // Adds the object to the edited composite in the frame with the record's flag.
  void InsertObject(const yvoImage::TYvoFrame<>& frame, int32_t flag, IUnknown* object);
  // Replaces the item's current object by its edited copy, which stays the selection.
  void CommitEdited(IUnknown* current, yvoImage::IImage* edited);
  void FocusCanvas();

  std::unique_ptr<CClipboard> m_clipboard;
  std::unique_ptr<CUndo> m_undo;
  DWORD m_canvasStyle = 0;
  DWORD m_canvasExStyle = 0;
  CImageCompositeCtrl m_canvas;
  const CImageCollection* m_selection = nullptr;
  int m_selectionCount = 0;
  bool m_pageSelected = false;
  bool m_inMultipleChange = false;
  bool m_changePending = false;
  int m_insertTool = 0;
  CDesignEffects m_effectsOne;
  CDesignEffects m_effectsTwo;
  // Whether a Copy filled each record: only those are pasted.
  bool m_effectsOneCopied = false;
  bool m_effectsTwoCopied = false;
  // The record the effects sheet is editing, while it runs.
  CDesignEffects* m_liveEffects = nullptr;
  CTheDocument* m_document = nullptr;
};
