// The design view's insert tools, the editing of an object in its dialog, Object attributes,
// Set Mask and Cut marks, driven through the commands, the canvas's mouse and the dialogs'
// controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "afx/afxwin.h"
#include "afx/keystate.h"
#include "controls/bitmapmaskdlg.h"
#include "core/myexception.h"
#include "designs/design.h"
#include "dialogdriver.h"
#include "editor/designcutmarksdlg.h"
#include "editor/designeditattributedlg.h"
#include "editor/designeditbarcodedlg.h"
#include "editor/designeditfilldlg.h"
#include "editor/designedittextdlg.h"
#include "editor/designimageview.h"
#include "editor/editor_resource.h"
#include "editor/imagemaskdlg.h"
#include "editortestenv.h"
#include "imaging/designimage.h"
#include "imaging/curvedtext.h"
#include "imaging/designitems.h"
#include "imaging/textcontent.h"
#include "imaging/holderfaces.h"
#include "oleaut/oleauto.h"
#include "support/qteventpump.h"

namespace {

using namespace yvoImage;

// Collects the answers of the view's update handler; Probe copies them into a CommandState.
class InsertProbeUI : public CCmdUI {
 public:
  void Enable(BOOL on) override { enabled = on != FALSE; }
  void SetCheck(int state) override { checked = state != 0; }
  bool enabled = false;
  bool checked = false;
};

// A plain copy of the two answers, so that a test can read them from a temporary in one
// expression.
struct CommandState {
  bool enabled = false;
  bool checked = false;
};

// A strip whose cut marks cannot be stored.
class FailingCutMarksStrip : public CDesignSubjectStrip {
 public:
  // Only storing fails. The dialog can still open and be confirmed, and the exception arises when
  // the command hands the new marks to the design.
  void SetCutMarks(const CCutMarks&) override { throw CMyException(E_FAIL, "E_FAIL", "strip", 1); }
};

// Answers the next modal dialog with the script; a dialog the script leaves open is cancelled.
// `type` tells which dialog came, null for none. Leaving scope waits until it has looked.
class NextDialog {
 public:
  // Create it before the action that opens the dialog. A modal dialog blocks its caller, so the
  // script must already be queued; the zero timer fires in the next event loop that runs, which is
  // the dialog's own. The shared state lets the handler finish even if this object is gone.
  explicit NextDialog(std::function<void(CWnd&)> script) : m_state(std::make_shared<State>()) {
    std::shared_ptr<State> state = m_state;
    QTimer::singleShot(0, [state, script] {
      // Waits at most 1500 ms for a visible modal window. If none comes, the type stays null and
      // the handler still reports that it is done, which is how the tests prove that no dialog
      // opened.
      velmora::test::PumpEventsUntil(
          [] { return QApplication::activeModalWidget() && QApplication::activeModalWidget()->isVisible(); },
          1500);
      QWidget* modal = QApplication::activeModalWidget();
      if (modal) {
        PumpFor(10);
        CWnd* dialog = CWnd::FromHandle((HWND)modal);
        // Taken before the script runs, since the script may close the dialog. A type_info object
        // lives as long as the program, so the pointer stays valid after the dialog is gone.
        if (dialog) state->type = &typeid(*dialog);
        if (dialog && script) script(*dialog);
        // The modal loop ends only once this handler returns: a dialog still open then is cancelled.
        QPointer<QWidget> window(modal);
        // The QPointer turns null when the window is destroyed, so a dialog that the script has
        // already closed gets no key.
        QTimer::singleShot(500, [window] {
          if (window && window->isVisible()) QTest::keyClick(window, Qt::Key_Escape);
        });
      }
      // Set on every path, with or without a dialog, since Wait looks only at this flag.
      state->done = true;
    });
  }
  // Without the wait, a handler still pending could answer a later dialog meant for another
  // script.
  ~NextDialog() { Wait(); }
  void Wait() {
    std::shared_ptr<State> state = m_state;
    // The limit is longer than the 1500 ms the handler may spend looking for a dialog, so a case
    // without one ends by the flag and not by this limit.
    velmora::test::PumpEventsUntil([state] { return state->done; }, 5000);
  }
  const std::type_info* Type() {
    Wait();
    return m_state->type;
  }
  // Compares the exact type: a class derived from Dialog does not count, and no dialog at all
  // gives false.
  template <typename Dialog>
  bool Was() {
    const std::type_info* type = Type();
    return type && *type == typeid(Dialog);
  }

 private:
  struct State {
    const std::type_info* type = nullptr;
    bool done = false;
  };
  std::shared_ptr<State> m_state;
};

// The button is captured by value because the script runs long after this function has returned.
std::function<void(CWnd&)> Press(int button) {
  return [button](CWnd& dialog) { ClickControl(dialog, button); };
}

// A field typed in, then OK.
std::function<void(CWnd&)> TypeAndConfirm(int field, const char* text) {
  // Only the pointer to the text is captured, so the text must outlive the dialog; the callers
  // pass string literals.
  return [field, text](CWnd& dialog) {
    TypeInto(dialog, field, text);
    ClickControl(dialog, IDOK);
  };
}

class DesignInsertTest : public ::testing::Test {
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
  void TearDown() override {
    // The view is destroyed before the designs it shows and before its parent frame.
    view.reset();
    proxies.clear();
    host->DestroyWindow();
  }

  // A design passed in takes precedence and kind is then ignored. Tests call this repeatedly to
  // start over: each call gives an empty design of 4 x 3 inches with a new history, and the
  // earlier proxies are kept until TearDown.
  CComPtr<IImage> Bind(int32_t kind = SubjectStrip, std::unique_ptr<CDesignTemplate> design = nullptr) {
    if (!design) design = CreateNewDesign(kind);
    auto proxy = std::make_shared<CDesignProxy>(std::move(design));
    proxies.push_back(proxy);
    view->SetDesign(proxy);
    CComPtr<IImage> image = view->GetImage();
    const ImageSize size{Inch, 4, 3, 0};
    EXPECT_EQ(S_OK, image->SetSize(&size));
    // The size was set on the image directly, so the view is bound again to show it and to start
    // the history after it.
    view->BindDesign();
    return image;
  }
  // An item added straight to the composite, then bound again so the history starts with it.
  CComPtr<IUnknown> Add(REFCLSID clsid, const TYvoFrame<>& frame) {
    CComPtr<IUnknown> object;
    EXPECT_EQ(S_OK,
              CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)));
    CComQIPtr<IImageComposite> composite(view->GetImage());
    // An empty key appends the item, so successive calls fill the indexes 0, 1, 2 in order.
    VARIANT end;
    VariantInit(&end);
    ItemFrameRecord record;
    record.kind = 1;
    record.frame = frame;
    EXPECT_EQ(S_OK, composite->AddItem(end, nullptr, &frame, &record, object));
    view->BindDesign();
    return object;
  }
  // Returns the items in index order and holds a reference to each. A list taken before an edit
  // therefore keeps the old objects alive, and a new object cannot reuse an old address and pass
  // for the same one.
  std::vector<CComPtr<IUnknown>> Items() {
    CComQIPtr<IImageComposite> composite(view->GetImage());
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
  ItemFrameRecord RecordOf(IUnknown* object) {
    CComQIPtr<IImageComposite> composite(view->GetImage());
    VARIANT key;
    VariantInit(&key);
    // Looks the item up by the object itself instead of its index. The key only borrows the
    // pointer: no reference is added and the VARIANT is not cleared.
    key.vt = VT_UNKNOWN;
    key.punkVal = object;
    ItemFrameRecord record;
    EXPECT_EQ(S_OK, composite->GetItemRecord(key, &record));
    return record;
  }
  void Select(const std::vector<IUnknown*>& objects) {
    CImageCollection selection;
    for (IUnknown* object : objects) {
      CComPtr<IImageParseItem> item = view->GetCanvas().FindItemObject(object);
      // The object must be on the bound canvas. A failure here ends only this helper and leaves
      // the old selection in place.
      ASSERT_NE(item, nullptr);
      selection.Add(item);
    }
    view->GetCanvas().SetSelection(&selection);
  }
  // The pointers hold no reference. They are meant for comparison with objects that the composite
  // or a list from Items() keeps alive.
  std::vector<IUnknown*> Selected() const {
    std::vector<IUnknown*> objects;
    const CImageCollection& selection = view->GetCanvas().GetSelection();
    for (int i = 0; i < selection.GetSize(); ++i) {
      CComPtr<IUnknown> object;
      selection[i]->GetObject(&object);
      objects.push_back(object);
    }
    return objects;
  }
  void Command(UINT id) { view->SendMessage(WM_COMMAND, id); }
  CommandState Probe(UINT id) {
    InsertProbeUI ui;
    ui.m_nID = id;
    // TRUE disables a command without a handler, so such a command probes as not enabled.
    ui.DoUpdate(view.get(), TRUE);
    return {ui.enabled, ui.checked};
  }
  QWidget* Canvas() { return view->GetCanvas().GetWidget(); }
  // A left-button drag on the canvas from one pixel to another.
  void DragOnCanvas(QPoint from, QPoint to) {
    QWidget* widget = Canvas();
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    // The move event is built by hand so that it reports the left button as held; the canvas then
    // sees one continuous drag between press and release.
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
  }
  // Arms the tool and drags the standard rectangle, the dialog answered by the script.
  const std::type_info* Insert(UINT command, std::function<void(CWnd&)> script) {
    // The tool is armed first, then the script is queued, and only then does the drag start,
    // because a dialog opened by the drag keeps DragOnCanvas from returning until it closes. The
    // result is null if no dialog came, and it may outlive the local NextDialog.
    Command(command);
    NextDialog dialog(std::move(script));
    DragOnCanvas(kFrom, kTo);
    return dialog.Type();
  }
  int UndoSteps() {
    CDesignImageView::CUndo& undo = view->GetUndo();
    // The history is a ring, so the current position can lie before the oldest one. With a depth
    // of 32, oldest 30 and current 2, the sum is 2 - 30 + 32 = 4 steps; without adding the depth
    // it would be negative.
    return (undo.GetCurrent() - undo.GetOldest() + undo.GetDepth()) % undo.GetDepth();
  }

  // The drag covers 100 x 60 pixels with its centre at (200, 130), where the double-click test
  // aims.
  static constexpr QPoint kFrom{150, 100};
  static constexpr QPoint kTo{250, 160};
  CFrameWnd* host = nullptr;
  std::unique_ptr<CDesignImageView> view;
  std::vector<std::shared_ptr<CDesignProxy>> proxies;
};

template <typename Interface>
bool Is(IUnknown* object) {
  // A null object gives false. As a plain function template it can also stand in the table of
  // cases as a function pointer.
  return object && CComQIPtr<Interface>(object);
}

TEST_F(DesignInsertTest, EachToolPlacesItsObjectInTheDraggedFrameAndDisarms) {
  // A null dialog means that the tool must place its object without asking anything.
  struct Case {
    UINT command;
    bool (*kind)(IUnknown*);
    std::function<void(CWnd&)> answer;
    const std::type_info* dialog;
  };
  const Case cases[] = {
      {ID_DESIGN_INSERT_FILL, &Is<IFill>, Press(IDOK), &typeid(CDesignEditFillDlg)},
      {ID_DESIGN_INSERT_BARCODE, &Is<IBarcode>, TypeAndConfirm(IDC_BARCODE_TEXT, "12345"),
       &typeid(CDesignEditBarcodeDlg)},
      {ID_DESIGN_INSERT_2D_BARCODE, &Is<IBarcode2D>, TypeAndConfirm(IDC_BARCODE_TEXT, "12345"),
       &typeid(CDesignEditBarcodeDlg)},
      {ID_DESIGN_INSERT_LABELED, &Is<ILabelledHolder>, TypeAndConfirm(IDC_ATTRIBUTE_LABEL, "Pose"),
       &typeid(CDesignEditAttributeDlg)},
      {ID_DESIGN_INSERT_HOLE, &Is<IImageHolder>, nullptr, nullptr},
      {ID_DESIGN_INSERT_PAGE_AREA, &Is<IPageReference>, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A new design for each tool, so that exactly one item and one undo step are expected every
    // time.
    Bind();
    const std::type_info* shown = Insert(c.command, c.answer);
    if (c.dialog) {
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(*shown, *c.dialog);
    } else {
      EXPECT_EQ(shown, nullptr);
    }
    std::vector<CComPtr<IUnknown>> items = Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(c.kind(items[0]));
    const ItemFrameRecord record = RecordOf(items[0]);
    EXPECT_EQ(record.kind, 1);
    // The canvas still knows the last dragged frame after the drop, which gives the expected
    // position without converting pixels to inches here.
    const TYvoFrame<> dragged = view->GetCanvas().GetDragFrame();
    // Rules out that the two widths below agree only because both are zero.
    EXPECT_GT(record.frame.width, 0);
    EXPECT_NEAR(record.frame.x, dragged.x, 1e-9);
    EXPECT_NEAR(record.frame.width, dragged.width, 1e-9);
    EXPECT_EQ(view->GetInsertTool(), 0);
    EXPECT_FALSE(Probe(c.command).checked);
    ASSERT_EQ(Selected().size(), 1u);
    EXPECT_EQ(Selected()[0], items[0].p);
    // Placing the object, answering its dialog and selecting it together make one step.
    EXPECT_EQ(UndoSteps(), 1);
    // Holes and labelled images fit their pictures.
    if (CComQIPtr<IImageHolder> holder{items[0]}; holder && !CComQIPtr<IPageReference>(items[0])) {
      ImageHolderSettings settings;
      // Page areas are left out by the condition above, even where they offer the holder
      // interface.
      ASSERT_EQ(S_OK, holder->GetSettings(&settings));
      EXPECT_EQ(settings.fillMode, FillFit);
    }
  }
}

TEST_F(DesignInsertTest, TextToolsOpenTheTextDialogAndPlaceTheirObjects) {
  Bind();
  const std::type_info* shown = Insert(ID_DESIGN_INSERT_TEXT, Press(IDOK));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(*shown, typeid(CDesignEditTextDlg));
  std::vector<CComPtr<IUnknown>> items = Items();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(CComQIPtr<ITextObject>(items[0]));
  double spacing = 0;
  ASSERT_EQ(S_OK, CComQIPtr<ITextItem>(items[0])->GetSpacing(&spacing));
  // The line spacing that the tool gives a new text, read back after the dialog was confirmed
  // unchanged.
  EXPECT_DOUBLE_EQ(spacing, 0.85);
  // The engine keeps one frame per item: the dragged one; the record's flag is a text's.
  EXPECT_EQ(RecordOf(items[0]).kind, 0);
  EXPECT_NEAR(RecordOf(items[0]).frame.width, view->GetCanvas().GetDragFrame().width, 1e-9);
  EXPECT_EQ(view->GetInsertTool(), 0);
  EXPECT_EQ(UndoSteps(), 1);

  // Binding again drops the first text from view, so the curved one is the only item.
  Bind();
  shown = Insert(ID_DESIGN_INSERT_CURVED_TEXT, Press(IDOK));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(*shown, typeid(CDesignEditTextDlg));
  items = Items();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(CComQIPtr<ICurvedText>(items[0]));
  EXPECT_EQ(RecordOf(items[0]).kind, 1);

  // Cancel in the text dialog places nothing.
  Bind();
  // The dialog must have come up; otherwise the empty design would prove nothing about Cancel.
  EXPECT_NE(Insert(ID_DESIGN_INSERT_TEXT, Press(IDCANCEL)), nullptr);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(UndoSteps(), 0);
}

TEST_F(DesignInsertTest, CancelInsertsNothingAndDisarmsWhileAnEmptyRectangleKeepsTheTool) {
  // These three tools ask through a dialog, so each can be cancelled after the rectangle is drawn.
  for (UINT command : {ID_DESIGN_INSERT_FILL, ID_DESIGN_INSERT_BARCODE, ID_DESIGN_INSERT_LABELED}) {
    SCOPED_TRACE(command);
    Bind();
    EXPECT_NE(Insert(command, Press(IDCANCEL)), nullptr);
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(view->GetInsertTool(), 0);
    EXPECT_EQ(UndoSteps(), 0);
  }
  // A click draws no rectangle: nothing is placed and the tool waits for a real one.
  Command(ID_DESIGN_INSERT_HOLE);
  EXPECT_TRUE(Probe(ID_DESIGN_INSERT_HOLE).checked);
  // Press and release fall on the same pixel, so the rectangle is empty.
  QTest::mouseClick(Canvas(), Qt::LeftButton, Qt::NoModifier, kFrom);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(view->GetInsertTool(), CDesignImageView::ToolImageHole);
  // The same command again disarms; another switches.
  Command(ID_DESIGN_INSERT_FILL);
  EXPECT_EQ(view->GetInsertTool(), CDesignImageView::ToolFill);
  Command(ID_DESIGN_INSERT_FILL);
  EXPECT_EQ(view->GetInsertTool(), 0);
}

TEST_F(DesignInsertTest, ToolsFollowTheDesignKind) {
  // Must come before the first Bind, while the view has no design.
  EXPECT_FALSE(Probe(ID_DESIGN_INSERT_FILL).enabled) << "no design bound";
  struct Case {
    int32_t kind;
    bool barcodes, holes, cutMarks;
  };
  // Each of the three flags is both true and false somewhere in the table, so a tool that ignored
  // the design's kind would fail in one row.
  for (const Case& c : {Case{SubjectStrip, true, true, true}, Case{FolderHeader, true, false, true},
                        Case{PackPlate, false, true, false}}) {
    SCOPED_TRACE(c.kind);
    Bind(c.kind);
    EXPECT_TRUE(Probe(ID_DESIGN_INSERT_GRAPHIC).enabled);
    EXPECT_TRUE(Probe(ID_DESIGN_INSERT_PAGE_AREA).enabled);
    EXPECT_EQ(Probe(ID_DESIGN_INSERT_BARCODE).enabled, c.barcodes);
    EXPECT_EQ(Probe(ID_DESIGN_INSERT_2D_BARCODE).enabled, c.barcodes);
    EXPECT_EQ(Probe(ID_DESIGN_INSERT_HOLE).enabled, c.holes);
    EXPECT_EQ(Probe(ID_DESIGN_CUT_MARKS).enabled, c.cutMarks);
  }
}

class DesignInsertGraphicTest : public DesignInsertTest {
 protected:
  void SetUp() override {
    // The base fixture comes first. A failed ASSERT in it returns only from that call, and this
    // method would carry on.
    DesignInsertTest::SetUp();
    ASSERT_TRUE(folder.isValid());
    // The second picture lies in a folder of its own, so that a change of the remembered folder
    // can be seen.
    QDir(folder.path()).mkdir("second");
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::red);
    first = folder.path() + "/a.bmp";
    second = folder.path() + "/second/b.png";
    ASSERT_TRUE(picture.save(first));
    ASSERT_TRUE(picture.save(second));
  }
  static std::u16string U16(const QString& text) { return text.toStdU16String(); }

  QTemporaryDir folder;
  QString first, second;
  // The files listed here are the file dialog's answer, and an empty list acts as Cancel. The
  // filters and folders that the dialog was opened with are recorded in return.
  DialogAnswers answers;
};

TEST_F(DesignInsertGraphicTest, ABitmapGoesThroughTheMaskDialogAndTheNextDialogOpensInItsFolder) {
  Bind();
  answers.files = {U16(first)};
  const std::type_info* shown = Insert(ID_DESIGN_INSERT_GRAPHIC, Press(IDOK));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(*shown, typeid(CBitmapMaskDlg));
  std::vector<CComPtr<IUnknown>> items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(Is<IPictureHolder>(items[0]));
  EXPECT_EQ(RecordOf(items[0]).kind, 1);
  ASSERT_EQ(answers.filters.size(), 1u);
  EXPECT_EQ(answers.filters[0],
            u"Graphic Files (*.bmp;*.png;*.jpg;*.tif;*.wmf;*.emf)|*.bmp;*.png;*.jpg;*.tif;*.wmf;*.emf|"
            u"Bitmap Files (*.bmp;*.png;*.jpg;*.tif)|*.bmp;*.png;*.jpg;*.tif|"
            u"Vector Files (*.wmf;*.emf)|*.wmf;*.emf|All Files (*.*)|*.*||");

  // Cancel in the mask dialog places nothing; the dialog opened where the first file was.
  answers.files = {U16(second)};
  // The file is chosen but the mask dialog is cancelled, so the number of items must stay at one.
  Insert(ID_DESIGN_INSERT_GRAPHIC, Press(IDCANCEL));
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_EQ(view->GetInsertTool(), 0);
  ASSERT_EQ(answers.folders.size(), 2u);
  // Entry 1 belongs to the second opening. It shows the folder of the first picture, with the
  // slash at its end.
  EXPECT_EQ(answers.folders[1], U16(folder.path() + "/"));
  // The folder is remembered as soon as a file is chosen, even though the mask dialog was
  // cancelled afterwards.
  EXPECT_EQ(CDesignImageView::GetGraphicFolder(), CString(U16(folder.path() + "/second/").c_str()));

  // Cancel in the file dialog places nothing either.
  answers.files.clear();
  // No script is needed: the file dialog is answered by the empty list, and no mask dialog may
  // follow.
  Insert(ID_DESIGN_INSERT_GRAPHIC, nullptr);
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_EQ(view->GetInsertTool(), 0);
}

TEST_F(DesignInsertGraphicTest, SetMaskOpensTheBitmapMaskDialogAndWithShiftTheImageMaskDialog) {
  Bind();
  answers.files = {U16(first)};
  Insert(ID_DESIGN_INSERT_GRAPHIC, Press(IDOK));
  std::vector<CComPtr<IUnknown>> items = Items();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(Probe(ID_DESIGN_SET_MASK).enabled);
  // Taken after the insertion, so only the steps made by Set Mask are counted below.
  const int steps = UndoSteps();

  NextDialog plain(Press(IDOK));
  Command(ID_DESIGN_SET_MASK);
  EXPECT_TRUE(plain.Was<CBitmapMaskDlg>());
  ASSERT_EQ(Items().size(), 1u);
  // The old list still holds the first object, so a different address proves that a new object
  // took its place.
  EXPECT_NE(Items()[0].p, items[0].p) << "the edited copy replaces the item";
  EXPECT_EQ(Selected(), std::vector<IUnknown*>{Items()[0].p});
  EXPECT_EQ(UndoSteps(), steps + 1);

  ASSERT_TRUE(Is<IHolderMask>(Items()[0]));
  {
    // Declared before the dialog helper and so released after it: Shift stays down until the
    // dialog has been dealt with.
    afx::ScopedKeysHeld shift({VK_SHIFT});
    NextDialog shifted(Press(IDCANCEL));
    Command(ID_DESIGN_SET_MASK);
    EXPECT_TRUE(shifted.Was<CImageMaskDlg>());
    EXPECT_EQ(UndoSteps(), steps + 1) << "a cancelled mask changes nothing";
  }
}

TEST_F(DesignInsertTest, DoubleClickEditsACopyInOneStepAndTheItemStaysSelected) {
  Bind();
  Insert(ID_DESIGN_INSERT_FILL, Press(IDOK));
  std::vector<CComPtr<IUnknown>> before = Items();
  ASSERT_EQ(before.size(), 1u);
  // The middle of the dragged rectangle, (200, 130), which lies inside the inserted fill.
  const QPoint centre = (kFrom + kTo) / 2;

  // Cancel: the composite and the history stay as they were.
  const int steps = UndoSteps();
  {
    // The block makes the first helper finish before the second one is queued; otherwise both
    // could answer the same dialog.
    NextDialog cancelled(Press(IDCANCEL));
    QTest::mouseDClick(Canvas(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(cancelled.Was<CDesignEditFillDlg>());
  }
  // Cancel must leave the very same object in place and not an equal copy.
  EXPECT_EQ(Items()[0].p, before[0].p);
  EXPECT_EQ(UndoSteps(), steps);

  NextDialog confirmed(Press(IDOK));
  QTest::mouseDClick(Canvas(), Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_TRUE(confirmed.Was<CDesignEditFillDlg>());
  std::vector<CComPtr<IUnknown>> after = Items();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0].p, before[0].p);
  EXPECT_EQ(UndoSteps(), steps + 1);
  // The selection has to move to the copy, since the object that was selected before has left the
  // composite.
  EXPECT_EQ(Selected(), std::vector<IUnknown*>{after[0].p});
}

TEST_F(DesignInsertTest, EditingDoesNothingWithTwoItemsOrOnAnImageHole) {
  Bind();
  // The two frames do not overlap, so each item stands clear of the other.
  CComPtr<IUnknown> fill = Add(CLSID_Fill, TYvoFrame<>{Inch, 1, 1, 1, 1, 0});
  CComPtr<IUnknown> hole = Add(CLSID_Layout, TYvoFrame<>{Inch, 3, 2, 1, 1, 0});
  for (const std::vector<IUnknown*>& selection :
       {std::vector<IUnknown*>{fill, hole}, std::vector<IUnknown*>{hole}}) {
    Select(selection);
    // Without a script, any dialog that did open would be noted by type and then closed with
    // Escape, so the test fails but does not hang.
    NextDialog none(nullptr);
    // Both ways into editing are tried, the direct call and the command, under the same helper.
    view->OnCompositeEdit();
    Command(ID_DESIGN_OBJECT_ATTRIBUTES);
    EXPECT_EQ(none.Type(), nullptr);
    EXPECT_EQ(Items()[0].p, fill.p);
    EXPECT_EQ(Items()[1].p, hole.p);
    // The count is zero although two items were added, because Add binds again after each one and
    // so restarts the history.
    EXPECT_EQ(UndoSteps(), 0);
  }
}

TEST_F(DesignInsertTest, ObjectAttributesIsOfferedPerKind) {
  // The answer depends on the object together with the design: the same Layout object is offered
  // in PackLayout and PackPlate, but not in SubjectStrip or PackPlateSized.
  struct Case {
    int32_t design;
    const CLSID* object;
    bool enabled;
  };
  const Case cases[] = {
      {SubjectStrip, &CLSID_Fill, false},
      {SubjectStrip, &CLSID_Barcode, true},
      {SubjectStrip, &CLSID_Barcode2D, true},
      {SubjectStrip, &CLSID_LabelledHolder, true},
      {SubjectStrip, &CLSID_Layout, false},
      {PackLayout, &CLSID_Layout, true},
      {PackPlate, &CLSID_Layout, true},
      {PackPlateSized, &CLSID_Layout, false},
      {SubjectStrip, &CLSID_PageReference, false},
  };
  for (const Case& c : cases) {
    // The pointer difference gives the row's index, since several rows share the same design.
    SCOPED_TRACE(testing::Message() << c.design << " " << &c - cases);
    Bind(c.design);
    CComPtr<IUnknown> object = Add(*c.object, TYvoFrame<>{Inch, 1, 1, 1, 1, 0});
    // Add leaves nothing selected, so the command must be off even where the row expects it to be
    // on afterwards.
    EXPECT_FALSE(Probe(ID_DESIGN_OBJECT_ATTRIBUTES).enabled) << "nothing selected";
    Select({object});
    EXPECT_EQ(Probe(ID_DESIGN_OBJECT_ATTRIBUTES).enabled, c.enabled);
  }
  // The attributes of a labelled image open its dialog.
  Bind();
  CComPtr<IUnknown> labelled = Add(CLSID_LabelledHolder, TYvoFrame<>{Inch, 1, 1, 1, 1, 0});
  Select({labelled});
  NextDialog shown(TypeAndConfirm(IDC_ATTRIBUTE_LABEL, "Pose"));
  Command(ID_DESIGN_OBJECT_ATTRIBUTES);
  EXPECT_TRUE(shown.Was<CDesignEditAttributeDlg>());
  // The local pointer keeps the old object alive, so the comparison really shows a replacement.
  EXPECT_NE(Items()[0].p, labelled.p);
  EXPECT_EQ(UndoSteps(), 1);
}

TEST_F(DesignInsertTest, CutMarksSetByOkReachDesignAndCanvasAndAFailureIsReported) {
  Bind();
  {
    NextDialog shown([](CWnd& dialog) {
      // A single press of New adds one mark, which gives the count of 1 checked below.
      ClickControl(dialog, IDC_CUT_MARKS_NEW);
      ClickControl(dialog, IDOK);
    });
    Command(ID_DESIGN_CUT_MARKS);
    EXPECT_TRUE(shown.Was<CDesignCutMarksDlg>());
  }
  // A reference into the design, which stays valid after the next Bind because the fixture keeps
  // all proxies until TearDown.
  const CCutMarks& marks = view->GetDesign()->GetCutMarks();
  EXPECT_EQ(marks.marks.size(), 1u);
  EXPECT_TRUE(view->GetCanvas().GetCutMarks() == marks);
  EXPECT_TRUE(dynamic_cast<CDesignInstance*>(view->GetDesign())->IsModified());

  auto failing = std::make_unique<FailingCutMarksStrip>();
  // CreateNewDesign makes its own class of strip, so this one is built by hand and has to be
  // initialised with New before it is bound.
  failing->New();
  Bind(SubjectStrip, std::move(failing));
  // Catches the message that reports the failure, so that it can be counted instead of waiting for
  // a user.
  DialogAnswers answers;
  {
    NextDialog shown(Press(IDOK));
    Command(ID_DESIGN_CUT_MARKS);
  }
  // The exception must end inside the command as a single message and must not reach this test.
  ASSERT_EQ(answers.messages.size(), 1u);
  // After the dialog and the message the focus is back on the canvas, so the keyboard works on the
  // design again.
  EXPECT_EQ(QApplication::focusWidget(), Canvas());
}

}  // namespace
