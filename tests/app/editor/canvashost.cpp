// A test helper, not part of the program: opens a design file, shows its page in a design canvas
// at the top-left corner of the screen, and saves it through the design's "Save As" (to the path
// given) when F12 is pressed, then quits. Arrows nudge by a quarter inch.
//   editor_canvashost DESIGN SAVED_PATH INFO_PATH
// INFO_PATH receives "ready L T R B" (the page rectangle on the screen) once the canvas shows the
// page, and "saved" or "failed" after F12.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "designs/design.h"
#include "editor/designersettings.h"
#include "editor/imagecompositectrl.h"
#include "hostsupport.h"
#include "imaging/designimage.h"

namespace {

class QuietUser : public CImageCompositeCtrlUser {
 public:
  void OnCompositeMouseDown() override {}
  void OnCompositeEdit() override {}
  void OnCompositeDragStart() override {}
  void OnCompositeDragMove() override {}
  void OnCompositeDragEnd() override {}
  void OnCompositeSelectionChanged() override {}
  void OnCompositeFrameMoving(VARIANT*, int32_t) override {}
  void OnCompositeImageChanged() override {}
  void OnCompositeBeginMultiple() override {}
  void OnCompositeEndMultiple() override {}
};

using editorhost::SaveAnswer;
using editorhost::Tell;

class SaveOnF12 : public QObject {
 public:
  SaveOnF12(CDesignTemplate* design, std::string info) : m_design(design), m_info(std::move(info)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12) {
      bool saved = false;
      try {
        saved = m_design->SaveAs(nullptr);
      } catch (...) {
      }
      Tell(m_info, saved ? "saved" : "failed");
      QApplication::quit();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  CDesignTemplate* m_design;
  std::string m_info;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: editor_canvashost DESIGN SAVED_PATH INFO_PATH\n");
    return 2;
  }
  CWinApp app(nullptr);
  app.CreateQtApp();
  yvoImage::RegisterEngineClasses();
  SaveAnswer answer;
  answer.path = QString::fromLocal8Bit(argv[2]).toStdU16String();
  afx::SetDialogHook(&answer);
  const std::string info = argv[3];

  std::unique_ptr<CDesignTemplate> design = editorhost::OpenHostDesign(argv[1]);
  if (!design) {
    Tell(info, "failed");
    return 1;
  }
  GetDesignerSettings() = DesignerSettings();
  // A quarter inch, which binary fractions hold exactly: the saved frames compare exactly.
  GetDesignerSettings().NudgeAbsoluteX = GetDesignerSettings().NudgeAbsoluteY = 0.25;

  // A 4 x 2 inch page fills this window at 100 pixels an inch: rulers 12, margins 8.
  CWnd frame;
  frame.CreateEx(0, nullptr, u"Design canvas", WS_POPUP | WS_VISIBLE, RECT{0, 0, 428, 228}, nullptr, 0);
  QuietUser user;
  CImageCompositeCtrl canvas(&user);
  canvas.Create(WS_VISIBLE, 0, RECT{0, 0, 428, 228}, &frame, 1);
  canvas.SetImage(design->GetImage(false));
  canvas.SetFocus();
  SaveOnF12 saver(design.get(), info);
  QApplication::instance()->installEventFilter(&saver);
  QTimer::singleShot(300, [&] {
    const RECT page = canvas.GetLayoutRect(CImageCompositeCtrl::PageRect);
    const QPoint origin = canvas.GetWidget()->mapToGlobal(QPoint(0, 0));
    Tell(info, "ready " + std::to_string(page.left + origin.x()) + " " +
                   std::to_string(page.top + origin.y()) + " " + std::to_string(page.right + origin.x()) +
                   " " + std::to_string(page.bottom + origin.y()));
  });
  QApplication::exec();
  QApplication::instance()->removeEventFilter(&saver);
  canvas.SetImage(nullptr);
  canvas.DestroyWindow();
  frame.DestroyWindow();
  afx::SetDialogHook(nullptr);
  return 0;
}
