// The design editor's one view: hosts the design canvas, shows in it the composite of the edited
// version and orientation, follows the edited design's events and keeps the editor's per-view
// state (clipboard, undo ring, the flags that batch several changes into one).
#pragma once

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
  // The copied objects of the editor; the view owns one.
  class CClipboard {
   public:
    int GetCount() const { return int(m_objects.size()); }

   private:
    std::vector<CComPtr<IUnknown>> m_objects;
  };

  // The ring of image snapshots that undo and redo walk.
  class CUndo {
   public:
    explicit CUndo(int depth);
    // A fresh ring: every entry empty, the indexes 0, the image's snapshot in entry 0.
    void Reset(yvoImage::IImage* image);
    // The image's snapshot as the next step; the oldest step goes when the ring is full.
    void Record(yvoImage::IImage* image);
    int GetDepth() const { return int(m_entries.size()); }
    int GetOldest() const { return m_oldest; }
    int GetCurrent() const { return m_current; }
    int GetNewest() const { return m_newest; }
    yvoImage::IImage* GetSnapshot(int index) const { return m_entries[size_t(index)].snapshot; }

   private:
    struct Entry {
      CComPtr<yvoImage::IImage> snapshot;
      std::vector<CComPtr<IUnknown>> selection;
    };
    std::vector<Entry> m_entries;
    int m_oldest = 0;
    int m_current = 0;
    int m_newest = 0;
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
  void OnCompositeEdit() override {}
  void OnCompositeDragStart() override {}
  void OnCompositeDragMove() override {}
  void OnCompositeDragEnd() override {}
  void OnCompositeSelectionChanged() override;
  void OnCompositeFrameMoving(VARIANT*, int32_t) override {}
  void OnCompositeImageChanged() override;
  void OnCompositeBeginMultiple() override;
  void OnCompositeEndMultiple() override;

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
  DECLARE_MESSAGE_MAP()

 private:
  void Unbind();

  std::unique_ptr<CClipboard> m_clipboard;
  std::unique_ptr<CUndo> m_undo;
  DWORD m_canvasStyle = 0;
  DWORD m_canvasExStyle = 0;
  CImageCompositeCtrl m_canvas;
  const CImageParseItemArray* m_selection = nullptr;
  int m_selectionCount = 0;
  bool m_pageSelected = false;
  bool m_inMultipleChange = false;
  bool m_changePending = false;
  int m_insertTool = 0;
  CDesignEffects m_effectsOne;
  CDesignEffects m_effectsTwo;
  CTheDocument* m_document = nullptr;
};
