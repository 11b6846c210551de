// The design view in a host window: its border goes to the canvas, which fills it and takes the
// focus; the Delete key; and how the edited design's events bind, rebind and empty it.
#include "editor/designimageview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <typeinfo>

#include "afx/afxwin.h"
#include "designs/design.h"
#include "editor/editor_resource.h"
#include "editortestenv.h"
#include "imaging/designimage.h"

namespace {

using namespace yvoImage;

// Counts the Delete command that reaches the view.
class CountingView : public CDesignImageView {
 public:
  int deletes = 0;

 protected:
  // The derived message map is searched before the base map, so this handler takes the command and
  // the base view's own handling does not run.
  void OnDelete() { ++deletes; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingView, CDesignImageView)
ON_COMMAND(ID_DESIGN_EDIT_CLEAR, OnDelete)
END_MESSAGE_MAP()

// A frame around the view whose accelerator takes Delete as well, to see that the key goes on.
class ViewHostFrame : public CFrameWnd {
 public:
  // Counts how often the frame's accelerator fired, apart from the view's own count.
  int accelerated = 0;

 protected:
  void OnDeleteKey() { ++accelerated; }
  // MFC asks the update handler before it routes an accelerator's command, so the command must be
  // enabled for OnDeleteKey to run.
  void OnUpdateDeleteKey(CCmdUI* cmdUI) { cmdUI->Enable(TRUE); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ViewHostFrame, CFrameWnd)
ON_COMMAND(41000, OnDeleteKey)
ON_UPDATE_COMMAND_UI(41000, OnUpdateDeleteKey)
END_MESSAGE_MAP()

const AcceleratorRegistrar g_viewHostKeys(41000, std::initializer_list<ACCEL>{{FVIRTKEY, VK_DELETE, 41000}});

// Records the events the view fires on the design.
class ViewEventsListener : public EventSink {
 public:
  // Other events fail the cast and are ignored. The stored pointers hold no reference; they serve
  // for counting and for comparing addresses.
  void OnEvent(EventSource*, const Event& event) override {
    if (auto* set = dynamic_cast<const ImageCtlSet*>(&event)) images.push_back(set->image);
  }
  std::vector<IUnknown*> images;
};

class DesignImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EditorApp();
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    host = new ViewHostFrame;
    ASSERT_TRUE(host->Create(nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480)));
    // 41000 is the id of the accelerator table registered above and also the command that its
    // Delete key sends.
    host->m_hAccelTable = LoadAccelerators(AfxGetResourceHandle(), 41000);
    host->ShowWindow(SW_SHOW);
    // Focus and key events need an active window, and two of the tests depend on them.
    host->GetWidget()->activateWindow();
    CDesignCreateContext context;
    context.m_pCurrentFrame = host;
    view = std::make_unique<CountingView>();
    // The view is created with both border styles so that the first test can see them move to the
    // canvas.
    ASSERT_TRUE(view->CreateView(WS_CHILD | WS_VISIBLE | WS_BORDER, WS_EX_CLIENTEDGE, CRect(0, 0, 300, 200),
                                 host, AFX_IDW_PANE_FIRST_TEST, &context));
    EXPECT_EQ(context.m_pLastView, view.get());
  }
  void TearDown() override {
    view.reset();
    proxy.reset();
    host->DestroyWindow();
  }
  static constexpr UINT AFX_IDW_PANE_FIRST_TEST = 0xE900;

  // The order matters: the marks are set and the listener is added before SetDesign, so that the
  // first binding already carries the marks and its ImageCtlSet event is recorded.
  CDesignInstance* Bind(int kind, const CCutMarks* marks = nullptr) {
    proxy = std::make_shared<CDesignProxy>(CreateNewDesign(kind));
    if (marks) proxy->GetDesign()->GetCutMarks() = *marks;
    auto* design = dynamic_cast<CDesignInstance*>(proxy->GetDesign());
    design->AddSink(&listener);
    view->SetDesign(proxy);
    return design;
  }

  ViewHostFrame* host = nullptr;
  std::unique_ptr<CountingView> view;
  std::shared_ptr<CDesignProxy> proxy;
  ViewEventsListener listener;
};

TEST_F(DesignImageViewTest, TheBorderGoesToTheCanvasWhichFillsTheViewAndTakesTheFocus) {
  EXPECT_FALSE(view->GetStyle() & WS_BORDER);
  EXPECT_FALSE(view->GetExStyle() & WS_EX_CLIENTEDGE);
  EXPECT_EQ(view->GetCanvasStyle(), DWORD(WS_BORDER));
  EXPECT_EQ(view->GetCanvasExStyle(), DWORD(WS_EX_CLIENTEDGE));
  ASSERT_EQ(view->GetDlgItem(IDC_DESIGN_CANVAS), &view->GetCanvas());
  // The new size differs from the 300 x 200 of creation, so the canvas must have followed the
  // resize. It covers the whole 400 x 300 client area because the view itself has no border left.
  view->MoveWindow(10, 10, 400, 300);
  CRect canvas;
  view->GetCanvas().GetWindowRect(&canvas);
  view->ScreenToClient(&canvas);
  EXPECT_EQ(canvas, CRect(0, 0, 400, 300));
  view->SetFocus();
  PumpFor(20);
  // The focus was given to the view, which passes it on to the canvas.
  EXPECT_EQ(CWnd::GetFocus(), &view->GetCanvas());
  EXPECT_EQ(view->GetSelectionCount(), 0);
  EXPECT_EQ(view->GetCanvas().GetImage(), nullptr);
}

TEST_F(DesignImageViewTest, DeleteRunsTheDeleteCommandAndTheKeyGoesOn) {
  view->SetFocus();
  PumpFor(20);
  // The key goes to the canvas widget, and one press must raise both counters: the view runs its
  // command and still lets the frame's accelerator see the key.
  QTest::keyClick(view->GetCanvas().GetWidget(), Qt::Key_Delete);
  EXPECT_EQ(view->deletes, 1);
  EXPECT_EQ(host->accelerated, 1);
}

TEST_F(DesignImageViewTest, BindingShowsTheImageFiresItAndRestartsTheHistory) {
  CCutMarks marks;
  marks.marks = {CCutMark{1.5, true, false}, CCutMark{3, false, true}};
  CDesignInstance* design = Bind(SubjectStrip, &marks);
  EXPECT_EQ(view->GetCanvas().GetCutMarks(), marks);
  CComPtr<IImage> shown = view->GetImage();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(view->GetCanvas().GetImage(), shown.p);
  // Binding fires the event once, with the same image that the view and the canvas hold.
  ASSERT_EQ(listener.images.size(), 1u);
  EXPECT_EQ(listener.images[0], shown.p);
  EXPECT_EQ(view->GetUndo().GetDepth(), 32);
  // Snapshot 0 is the state as bound, the point that undo can return to.
  EXPECT_NE(view->GetUndo().GetSnapshot(0), nullptr);

  // Three changes inside a multiple change are one step, taken at its end.
  design->Fire(DesignMultipleBegin());
  // The position stays at 0 through all three calls and moves to 1 when the multiple change ends.
  for (int i = 0; i < 3; ++i) view->OnCompositeImageChanged();
  EXPECT_EQ(view->GetUndo().GetCurrent(), 0);
  design->Fire(DesignMultipleEnd());
  EXPECT_EQ(view->GetUndo().GetCurrent(), 1);
  EXPECT_TRUE(design->IsModified());

  // The same proxy again, or a rebinding event, starts a new history.
  view->SetDesign(proxy);
  EXPECT_EQ(view->GetUndo().GetCurrent(), 0);
  EXPECT_EQ(listener.images.size(), 2u);
  // Adds a step first, so that the 0 checked below comes from the rebinding and not from a history
  // that was still empty.
  view->OnCompositeImageChanged();
  design->Fire(DesignSizeChanged());
  EXPECT_EQ(view->GetUndo().GetCurrent(), 0);
  EXPECT_EQ(listener.images.size(), 3u);

  // Closing the file empties the canvas and does not bind again.
  design->Fire(DesignFileCloseEvent());
  EXPECT_EQ(view->GetCanvas().GetImage(), nullptr);
  EXPECT_EQ(view->GetSelectionCount(), 0);
  // The count stays at 3: a rebinding would have fired a fourth image.
  EXPECT_EQ(listener.images.size(), 3u);
  // The listener belongs to the fixture and is taken off while the design is still alive.
  design->RemoveSink(&listener);
}

TEST_F(DesignImageViewTest, AVersionSwitchShowsTheOtherImageAndClearsTheHistory) {
  CDesignInstance* design = Bind(PackLayout);
  CComPtr<IImage> printable = view->GetImage();
  // One step is recorded so that the version switch has a history to clear.
  view->OnCompositeImageChanged();
  EXPECT_EQ(view->GetUndo().GetCurrent(), 1);
  view->MakePreviewVersion();
  EXPECT_EQ(view->GetVersion(), 1);
  CComPtr<IImage> preview = view->GetImage();
  EXPECT_NE(preview.p, printable.p);
  EXPECT_EQ(view->GetCanvas().GetImage(), preview.p);
  EXPECT_EQ(view->GetUndo().GetCurrent(), 0);
  view->ShowVersion(0);
  // Version 0 returns with the very same image object, so switching does not build a new one.
  EXPECT_EQ(view->GetCanvas().GetImage(), printable.p);
  // Done before the design leaves the view, so the listener hears nothing of the unbinding.
  design->RemoveSink(&listener);
  // Leaving the design empties the canvas.
  view->SetDesign(nullptr);
  EXPECT_EQ(view->GetCanvas().GetImage(), nullptr);
}

}  // namespace
