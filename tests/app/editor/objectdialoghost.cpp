// A test helper, not part of the program: opens a design file and shows the object dialog of each
// of its items in turn (fill, labelled holder, barcode), then saves the design through its
// "Save As" to the path given.
//   editor_objectdialoghost DESIGN SAVED_PATH INFO_PATH PICTURE_FOLDER
// INFO_PATH receives "show NAME id:x,y ..." (the screen points of the dialog's controls) once a
// dialog shows, "closed NAME RESULT" when it ends, and "saved" or "failed" at the end. Each dialog
// is pictured as NAME.png when it shows and as NAME-done.png when F11 is pressed.
#include <QApplication>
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
#include "editor/designeditbarcodedlg.h"
#include "editor/designeditfilldlg.h"
#include "hostsupport.h"
#include "imaging/designimage.h"
#include "imaging/holderfaces.h"

namespace {

using namespace yvoImage;

using editorhost::SaveAnswer;
using editorhost::Tell;

class PictureOnF11 : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F11) {
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->grab().save(file);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
  QString file;
};

// Edits begin with their text; other controls are pointed at in their middle.
std::string Points(CDialog& dialog, const std::vector<int>& ids) {
  std::string line;
  for (int id : ids) {
    CWnd* control = dialog.GetDlgItem(id);
    QWidget* widget = control ? control->GetWidget() : nullptr;
    if (!widget) continue;
    const bool edit = widget->inherits("QLineEdit");
    const QPoint at = widget->mapToGlobal(QPoint(edit ? 6 : widget->width() / 2, widget->height() / 2));
    line += " " + std::to_string(id) + ":" + std::to_string(at.x()) + "," + std::to_string(at.y());
  }
  return line;
}

INT_PTR Show(CDialog& dialog, const std::string& name, const std::vector<int>& ids, const std::string& info,
             const QString& folder, PictureOnF11& pictures) {
  pictures.file = folder + "/" + QString::fromStdString(name) + "-done.png";
  QTimer::singleShot(500, [&] {
    dialog.GetWidget()->grab().save(folder + "/" + QString::fromStdString(name) + ".png");
    Tell(info, "show " + name + Points(dialog, ids));
  });
  const INT_PTR result = dialog.DoModal();
  Tell(info, "closed " + name + " " + std::to_string(result));
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: editor_objectdialoghost DESIGN SAVED_PATH INFO_PATH PICTURE_FOLDER\n");
    return 2;
  }
  CWinApp app(nullptr);
  app.CreateQtApp();
  RegisterEngineClasses();
  SaveAnswer answer;
  answer.path = QString::fromLocal8Bit(argv[2]).toStdU16String();
  afx::SetDialogHook(&answer);
  const std::string info = argv[3];
  const QString folder = QString::fromLocal8Bit(argv[4]);

  std::unique_ptr<CDesignTemplate> design = editorhost::OpenHostDesign(argv[1]);
  if (!design) {
    Tell(info, "failed");
    return 1;
  }
  CComPtr<IImageComposite> composite;
  design->GetImage(false).QueryInterface(&composite);
  LONG count = 0;
  if (!composite || FAILED(composite->GetItemCount(&count))) {
    Tell(info, "failed");
    return 1;
  }
  PictureOnF11 pictures;
  QApplication::instance()->installEventFilter(&pictures);
  for (LONG i = 0; i < count; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    CComPtr<IUnknown> object;
    if (FAILED(composite->GetItem(index, &object)) || !object) continue;
    CComPtr<IFill> fill;
    CComPtr<ILabelledHolder> labelled;
    CComPtr<IBarcode> barcode;
    object.QueryInterface(&fill);
    object.QueryInterface(&labelled);
    object.QueryInterface(&barcode);
    if (fill) {
      CDesignEditFillDlg dialog(object, nullptr);
      Show(dialog, "fill",
           {IDC_FILL_TYPE, IDC_FILL_OPACITY, IDC_FILL_ANGLE, IDC_FILL_COLOR_FROM, IDC_FILL_FIELD_FROM,
            IDC_FILL_COLOR_TO, IDC_FILL_FIELD_TO, IDOK},
           info, folder, pictures);
    } else if (labelled) {
      CDesignEditAttributeDlg dialog(object, nullptr);
      Show(dialog, "holder",
           {IDC_ATTRIBUTE_LABEL, IDC_ATTRIBUTE_BLACK_WHITE, IDC_ATTRIBUTE_CROSS_PROCESS, IDC_ATTRIBUTE_SEPIA,
            IDC_ATTRIBUTE_HUE, IDC_ATTRIBUTE_INTENSITY, IDC_ATTRIBUTE_CONTRAST, IDOK},
           info, folder, pictures);
    } else if (barcode) {
      CDesignEditBarcodeDlg dialog(object, nullptr);
      Show(dialog, "barcode",
           {IDC_BARCODE_TYPE, IDC_BARCODE_TEXT, IDC_BARCODE_DENSITY, IDC_BARCODE_COLOR, IDC_BARCODE_LEFT,
            IDC_BARCODE_CENTER, IDC_BARCODE_RIGHT, IDOK},
           info, folder, pictures);
    }
  }
  QApplication::instance()->removeEventFilter(&pictures);
  bool saved = false;
  try {
    saved = design->SaveAs(nullptr);
  } catch (...) {
  }
  Tell(info, saved ? "saved" : "failed");
  afx::SetDialogHook(nullptr);
  return saved ? 0 : 1;
}
