/*
 * Drives a canvas in a host window with synthetic Qt mouse and key input and reads back what it
 * selected. SetUp prepares the application, the engine classes and the settings, but the canvas
 * exists only after MakeCanvas, and the input and selection helpers use it unchecked, so
 * MakeCanvas comes first. Pages and items are built directly through the engine's COM interfaces
 * and reach the canvas when a test passes the page to SetImage. The canvas reports to one shared
 * recording user, whose lists grow until a test clears them.
 */
#include "canvastestenv.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>

#include "editortestenv.h"

using namespace yvoImage;

// The proposal is stored before the replacement runs, so the record shows what the canvas offered
// and not what the test answered.
void RecordingUser::OnCompositeFrameMoving(VARIANT* frame, int32_t handle) {
  calls.push_back("FrameMoving:" + std::to_string(handle));
  proposed.push_back(UnpackCompositeFrame(*frame));
  if (replace) replace(frame);
}

void CanvasTest::SetUp() {
  EditorApp();
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  // The settings are global to the process; resetting them here and in TearDown keeps one test's
  // choices from reaching the next.
  GetDesignerSettings() = DesignerSettings();
  // Snapping and the grid are each test's own choice.
  GetDesignerSettings().SnapToGrid = false;
}

void CanvasTest::TearDown() {
  // The image is detached while the canvas and its user still exist, and the canvas goes before
  // its parent window. The null checks allow for a test that never made a canvas.
  if (canvas) canvas->SetImage(nullptr);
  canvas.reset();
  if (host) host->DestroyWindow();
  host.reset();
  GetDesignerSettings() = DesignerSettings();
}

void CanvasTest::MakeCanvas(int width, int height, bool clientEdge) {
  host = std::make_unique<CWnd>();
  // A failed assertion leaves only this function; the calling test runs on.
  ASSERT_TRUE(
      host->CreateEx(0, nullptr, u"host", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, width, height}, nullptr, 0));
  host->GetWidget()->resize(width, height);
  canvas = std::make_unique<CImageCompositeCtrl>(&user);
  ASSERT_TRUE(canvas->Create(WS_VISIBLE, clientEdge ? WS_EX_CLIENTEDGE : 0, RECT{0, 0, width, height},
                             host.get(), 1));
  canvas->SetFocus();
}

CComPtr<IImage> CanvasTest::NewPage(int units, double width, double height) {
  CComPtr<IImage> page;
  // The fatal assertions need a function returning void, so the helpers that return a value use
  // EXPECT.
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DesignTemplate, nullptr, CLSCTX_ALL, uuidof<IImage>(),
                                   reinterpret_cast<void**>(&page)));
  const ImageSize size{units, width, height, 0};
  EXPECT_EQ(S_OK, page->SetSize(&size));
  return page;
}

CComPtr<IUnknown> CanvasTest::AddItem(IImage* page, const TYvoFrame<>& frame) {
  CComPtr<IUnknown> fill;
  EXPECT_EQ(S_OK,
            CoCreateInstance(CLSID_Fill, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&fill)));
  CComQIPtr<IImageComposite> composite(page);
  // The empty key places the new item at the end, above the earlier ones.
  VARIANT end;
  VariantInit(&end);
  EXPECT_EQ(S_OK, composite->AddItem(end, nullptr, &frame, nullptr, fill));
  return fill;
}

TYvoFrame<> CanvasTest::ItemFrame(IImage* page, IUnknown* object) {
  CComQIPtr<IImageComposite> composite(page);
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_UNKNOWN;
  // The pointer is only borrowed: a plain VARIANT has no destructor, so nothing is released and no
  // reference is added.
  key.punkVal = object;
  TYvoFrame<> frame;
  EXPECT_EQ(S_OK, composite->GetItemFrame(key, &frame));
  return frame;
}

void CanvasTest::Press(QPoint p, Qt::KeyboardModifiers modifiers) {
  QWidget* widget = canvas->GetWidget();
  // The real cursor moves as well, so that code asking for the cursor position agrees with the
  // event.
  QCursor::setPos(widget->mapToGlobal(p));
  QTest::mousePress(widget, Qt::LeftButton, modifiers, p);
}

void CanvasTest::MoveTo(QPoint p, Qt::KeyboardModifiers modifiers, bool buttonDown) {
  QWidget* widget = canvas->GetWidget();
  QCursor::setPos(widget->mapToGlobal(p));
  // Built by hand because QTest::mouseMove takes neither modifiers nor a held button. A move has
  // no button of its own; the held one goes in the button state.
  QMouseEvent move(QEvent::MouseMove, p, widget->mapToGlobal(p), Qt::NoButton,
                   buttonDown ? Qt::LeftButton : Qt::NoButton, modifiers);
  QApplication::sendEvent(widget, &move);
}

void CanvasTest::Release(QPoint p, Qt::KeyboardModifiers modifiers) {
  QWidget* widget = canvas->GetWidget();
  QCursor::setPos(widget->mapToGlobal(p));
  QTest::mouseRelease(widget, Qt::LeftButton, modifiers, p);
}

void CanvasTest::Drag(QPoint from, std::vector<QPoint> through, Qt::KeyboardModifiers modifiers) {
  Press(from, modifiers);
  for (QPoint p : through) MoveTo(p, modifiers);
  // Without any points the drag is a plain click at its start.
  Release(through.empty() ? from : through.back(), modifiers);
}

void CanvasTest::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(canvas->GetWidget(), key, modifiers);
}

std::vector<CComPtr<IUnknown>> CanvasTest::SelectedObjects() const {
  std::vector<CComPtr<IUnknown>> objects;
  const CImageCollection& selection = canvas->GetSelection();
  for (int i = 0; i < selection.GetSize(); ++i) {
    CComPtr<IUnknown> object, identity;
    selection[i]->GetObject(&object);
    if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    // An item without an object adds a null entry, so the result has as many entries as the
    // selection.
    objects.push_back(identity);
  }
  return objects;
}

bool CanvasTest::IsSelected(IUnknown* object) const {
  CComPtr<IUnknown> identity;
  // COM promises the same pointer for each query of IUnknown on one object, whichever interface
  // the caller holds. The object must not be null.
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  for (const auto& selected : SelectedObjects())
    if (selected == identity) return true;
  return false;
}
