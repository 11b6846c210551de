// A test helper, not part of the program: shows a design file in the design view (its canvas, and
// the object dialogs that a double click opens) at the top-left corner of the screen, and saves it
// through the design's "Save As" (to the path given) when F12 is pressed, then quits.
//   editor_viewhost DESIGN SAVED_PATH INFO_PATH
// INFO_PATH receives "ready L T R B" (the page rectangle on the screen) once the page shows;
// "show NAME id:x,y ..." (the screen points of the dialog's controls; NAME fill, holder or text)
// when an object's dialog shows, and for the text dialog "textrect L T R B" (its text control on
// the screen); "closed NAME" when that dialog goes; "saved" or "failed" after F12.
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
#include <vector>

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "designs/design.h"
#include "editor/designeditattributedlg.h"
#include "editor/designeditfilldlg.h"
#include "editor/designedittextdlg.h"
#include "editor/designersettings.h"
#include "editor/designimageview.h"
#include "editor/designuser.h"
#include "editor/editor_resource.h"
#include "hostsupport.h"
#include "imaging/designimage.h"

namespace {

using editorhost::SaveAnswer;
using editorhost::Tell;

std::string At(const QPoint& p) { return std::to_string(p.x()) + "," + std::to_string(p.y()); }

// Edits are pointed at just inside their text's start, other controls in their middle.
std::string ControlPoints(CDialog& dialog, const std::vector<int>& ids) {
  std::string line;
  for (int id : ids) {
    CWnd* control = dialog.GetDlgItem(id);
    QWidget* widget = control ? control->GetWidget() : nullptr;
    if (!widget) continue;
    const bool edit = widget->inherits("QLineEdit");
    line += " " + std::to_string(id) + ":" +
            At(widget->mapToGlobal(QPoint(edit ? 6 : widget->width() / 2, widget->height() / 2)));
  }
  return line;
}

// Tells where the object dialogs' controls are when one shows, and when it goes; saves on F12.
class Watcher : public QObject {
 public:
  Watcher(CDesignTemplate* design, std::string info) : m_design(design), m_info(std::move(info)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12) {
      bool saved = false;
      try {
        saved = m_design->SaveAs(nullptr);
      } catch (...) {
      }
      Tell(m_info, saved ? "saved" : "failed");
      QApplication::quit();
      return true;
    }
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent((HWND)watched));
      const std::string name = dynamic_cast<CDesignEditFillDlg*>(dialog)        ? "fill"
                               : dynamic_cast<CDesignEditAttributeDlg*>(dialog) ? "holder"
                               : dynamic_cast<CDesignEditTextDlg*>(dialog)      ? "text"
                                                                                : "";
      if (name.empty()) return false;
      if (type == QEvent::Hide) {
        Tell(m_info, "closed " + name);
      } else {
        // Once the dialog has laid itself out and the window is on the screen.
        HWND hwnd = dialog->m_hWnd;
        QTimer::singleShot(400, [this, hwnd, name] {
          auto* shown = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd));
          if (shown) Report(*shown, name);
        });
      }
    }
    return false;
  }

 private:
  void Report(CDialog& dialog, const std::string& name) {
    if (name == "fill") {
      Tell(m_info, "show fill" + ControlPoints(dialog, {IDC_FILL_OPACITY, IDOK}));
    } else if (name == "holder") {
      Tell(m_info,
           "show holder" + ControlPoints(dialog, {IDC_ATTRIBUTE_LABEL, IDC_ATTRIBUTE_BLACK_WHITE, IDOK}));
    } else {
      auto& text = static_cast<CDesignEditTextDlg&>(dialog);
      CToolBar& bar = text.GetToolBar();
      const CRect bold = bar.GetItemRect(bar.CommandToIndex(ID_EDIT_TEXT_BOLD));
      QWidget* control = text.GetTextControl().GetWidget();
      const QPoint topLeft = control->mapToGlobal(QPoint(0, 0));
      const QPoint bottomRight = control->mapToGlobal(QPoint(control->width(), control->height()));
      Tell(m_info, "textrect " + std::to_string(topLeft.x()) + " " + std::to_string(topLeft.y()) + " " +
                       std::to_string(bottomRight.x()) + " " + std::to_string(bottomRight.y()));
      Tell(m_info, "show text" + ControlPoints(dialog, {IDOK}) + " " + std::to_string(ID_EDIT_TEXT_BOLD) +
                       ":" +
                       At(bar.GetWidget()->mapToGlobal(QPoint(bold.CenterPoint().x, bold.CenterPoint().y))));
    }
  }

  CDesignTemplate* m_design;
  std::string m_info;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: editor_viewhost DESIGN SAVED_PATH INFO_PATH\n");
    return 2;
  }
  CWinApp app(nullptr);
  app.CreateQtApp();
  yvoImage::RegisterEngineClasses();
  SaveAnswer answer;
  answer.path = QString::fromLocal8Bit(argv[2]).toStdU16String();
  afx::SetDialogHook(&answer);
  const std::string info = argv[3];

  std::unique_ptr<CDesignTemplate> opened = editorhost::OpenHostDesign(argv[1]);
  if (!opened) {
    Tell(info, "failed");
    return 1;
  }
  CDesignTemplate* design = opened.get();
  GetDesignerSettings() = DesignerSettings();

  // A 4 x 2 inch page fills this window at 100 pixels an inch: rulers 12, margins 8.
  CWnd frame;
  frame.CreateEx(0, nullptr, u"Design view", WS_POPUP | WS_VISIBLE, RECT{0, 0, 428, 228}, nullptr, 0);
  CDesignCreateContext context;
  auto view = std::make_unique<CDesignImageView>();
  view->CreateView(WS_CHILD | WS_VISIBLE, 0, CRect(0, 0, 428, 228), &frame, 0xE900, &context);
  view->SetDesign(std::make_shared<CDesignProxy>(std::move(opened)));
  view->GetCanvas().SetFocus();
  Watcher watcher(design, info);
  QApplication::instance()->installEventFilter(&watcher);
  QTimer::singleShot(300, [&] {
    CImageCompositeCtrl& canvas = view->GetCanvas();
    const RECT page = canvas.GetLayoutRect(CImageCompositeCtrl::PageRect);
    const QPoint origin = canvas.GetWidget()->mapToGlobal(QPoint(0, 0));
    Tell(info, "ready " + std::to_string(page.left + origin.x()) + " " +
                   std::to_string(page.top + origin.y()) + " " + std::to_string(page.right + origin.x()) +
                   " " + std::to_string(page.bottom + origin.y()));
  });
  QApplication::exec();
  QApplication::instance()->removeEventFilter(&watcher);
  view.reset();
  frame.DestroyWindow();
  afx::SetDialogHook(nullptr);
  return 0;
}
