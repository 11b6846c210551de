// A test helper, not part of the program: opens a design file, edits the text object of its first
// item in the text dialog, and saves the design through its "Save As" (to the path given) when the
// dialog ends with OK.
//   editor_textdlghost DESIGN SAVED_PATH INFO_PATH
// INFO_PATH receives "ready" and the screen points of the dialog's controls once it shows
// ("text L T R B", "bold X Y", "centre X Y", "size X Y", "ok X Y", "window L T R B"), then
// "saved", "cancelled" or "failed".
#include <QApplication>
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
#include "editor/designedittextdlg.h"
#include "hostsupport.h"
#include "imaging/designimage.h"

namespace {

using editorhost::SaveAnswer;
using editorhost::Tell;

std::string Rect(CWnd& window) {
  CRect rect;
  window.GetWindowRect(&rect);
  return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " + std::to_string(rect.right) + " " +
         std::to_string(rect.bottom);
}

std::string Centre(CWnd& window) {
  CRect rect;
  window.GetWindowRect(&rect);
  return std::to_string(rect.CenterPoint().x) + " " + std::to_string(rect.CenterPoint().y);
}

std::string ButtonCentre(CToolBar& bar, UINT id) {
  const CRect item = bar.GetItemRect(bar.CommandToIndex(id));
  const QPoint at = bar.GetWidget()->mapToGlobal(QPoint(item.CenterPoint().x, item.CenterPoint().y));
  return std::to_string(at.x()) + " " + std::to_string(at.y());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: editor_textdlghost DESIGN SAVED_PATH INFO_PATH\n");
    return 2;
  }
  CWinApp app(nullptr);
  app.CreateQtApp();
  yvoImage::RegisterEngineClasses();
  SaveAnswer answer;
  answer.path = QString::fromLocal8Bit(argv[2]).toStdU16String();
  afx::SetDialogHook(&answer);
  const std::string info = argv[3];

  std::unique_ptr<CDesignTemplate> design;
  CComPtr<IUnknown> text;
  try {
    design = OpenDesignTemplate(
        DesignReference::FromFile(CString(QString::fromLocal8Bit(argv[1]).toStdU16String().c_str())), true,
        true);
    CComPtr<yvoImage::IImageComposite> composite;
    if (design) design->GetImage(false).QueryInterface(&composite);
    VARIANT first;
    VariantInit(&first);
    first.vt = VT_I4;
    first.lVal = 0;
    if (composite) composite->GetItem(first, &text);
  } catch (...) {
  }
  if (!design || !text) {
    Tell(info, "failed");
    return 1;
  }

  int result = IDCANCEL;
  {
    CDesignEditTextDlg dialog(nullptr);
    dialog.SetTextObject(text, 0);
    QTimer::singleShot(500, [&] {
      CToolBar& bar = dialog.GetToolBar();
      Tell(info, "text " + Rect(dialog.GetTextControl()));
      Tell(info, "bold " + ButtonCentre(bar, ID_EDIT_TEXT_BOLD));
      Tell(info, "centre " + ButtonCentre(bar, ID_EDIT_TEXT_ALIGN_CENTER));
      Tell(info, "size " + Centre(*bar.GetDlgItem(IDC_EDIT_TEXT_SIZE)));
      Tell(info, "ok " + Centre(*dialog.GetDlgItem(IDOK)));
      Tell(info, "window " + Rect(dialog));
      Tell(info, "ready");
    });
    result = int(dialog.DoModal());
  }
  if (result != IDOK) {
    Tell(info, "cancelled");
    return 0;
  }
  bool saved = false;
  try {
    saved = design->SaveAs(nullptr);
  } catch (...) {
  }
  Tell(info, saved ? "saved" : "failed");
  afx::SetDialogHook(nullptr);
  return saved ? 0 : 1;
}
