// A test helper, not part of the program: makes a new folder header with one picture holder, then
// shows the cut marks dialog, the effects sheet (through the designs library's hook) and the image
// mask dialog (through the bitmap mask dialog's hook) one after the other, as the designer does,
// and saves the design through its "Save As" to the path given.
//   editor_dialoghost SAVED_PATH INFO_PATH
// INFO_PATH receives, for each dialog once it shows, lines "NAME ID X Y" (screen points of its
// controls) and then "ready NAME"; "mask W H COLOUR..." with the mask the holder took, and "saved"
// or "failed" at the end.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "afx/propsheet.h"
#include "controls/bitmapmaskdlg.h"
#include "designs/design.h"
#include "designs/designeffects.h"
#include "editor/designcutmarksdlg.h"
#include "editor/designeffectsdlg.h"
#include "editor/imagemaskdlg.h"
#include "hostsupport.h"
#include "imaging/designimage.h"
#include "imaging/holderfaces.h"

using namespace yvoImage;

namespace {

using editorhost::SaveAnswer;

std::string g_info;

void Tell(const std::string& line) {
  std::ofstream out(g_info, std::ios::app);
  out << line << '\n';
}

// Tells where the controls of the window now shown modally are, once it has settled.
void TellWhenShown(const std::string& name, std::vector<int> ids, bool sheetPage) {
  QTimer::singleShot(400, [name, ids, sheetPage] {
    QWidget* modal = QApplication::activeModalWidget();
    CWnd* window = modal ? CWnd::FromHandle((HWND)modal) : nullptr;
    if (!window) {
      Tell("failed " + name);
      return;
    }
    std::string lines;
    for (int id : ids) {
      CWnd* parent = window;
      if (sheetPage && id != IDOK && id != IDCANCEL)
        if (auto* sheet = dynamic_cast<CPropertySheet*>(window)) parent = sheet->GetActivePage();
      CWnd* control = parent ? parent->GetDlgItem(id) : nullptr;
      if (!control) continue;
      QWidget* widget = control->GetWidget();
      // Check boxes take clicks on their box, at the left.
      const bool box = id == IDC_EFFECT_ON || id == IDC_CUT_MARKS_VERTICAL;
      const QPoint at = widget->mapToGlobal(box ? QPoint(6, widget->height() / 2) : widget->rect().center());
      lines += name + " " + std::to_string(id) + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
               "\n";
    }
    Tell(lines + "ready " + name);
  });
}

struct LiveEffects {
  CDesignEffects* effects;
  IEffectList* list;
};

void ApplyLive(void* data) {
  auto* live = static_cast<LiveEffects*>(data);
  live->effects->ApplyTo(live->list);
}

VARIANT Index(LONG i) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = i;
  return v;
}

bool Run(CDesignTemplate& design) {
  CComPtr<IImageComposite> composite;
  design.GetImage(false).QueryInterface(&composite);
  CComPtr<IUnknown> holder;
  if (!composite || FAILED(composite->GetItem(Index(0), &holder)) || !holder) return false;

  CDesignCutMarksDlg cutMarks(design.GetCutMarks());
  TellWhenShown("cutmarks", {IDC_CUT_MARKS_NEW, IDC_CUT_MARKS_UNITS, IDC_CUT_MARKS_VERTICAL, IDOK}, false);
  if (cutMarks.DoModal() != IDOK) return false;
  design.SetCutMarks(cutMarks.GetCutMarks());

  CComQIPtr<IEffectList> list(holder);
  TYvoSize page{};
  design.GetImage(false)->GetSize(&page);
  CDesignEffects effects(page);
  effects.LoadFrom(list);
  LiveEffects live{&effects, list};
  TellWhenShown("effects", {IDC_EFFECT_ON, IDC_EFFECT_OPACITY, IDC_EFFECT_DISTANCE, IDOK}, true);
  if (!EditDesignEffects(effects, nullptr, &ApplyLive, &live)) return false;
  effects.ApplyTo(list);

  CComQIPtr<IHolderMask> holderMask(holder);
  CComPtr<IUnknown> current;
  holderMask->get_Mask(&current);
  CComQIPtr<IRaster> currentRaster(current);
  CComPtr<IRaster> mask;
  TellWhenShown("mask", {IDC_IMAGE_MASK_PERCENTAGE, IDC_IMAGE_MASK_MAKE, IDOK}, false);
  if (RunImageMaskDialog(currentRaster, nullptr, mask) != IDOK) return false;
  if (FAILED(holderMask->put_Mask(mask))) return false;
  // The engine keeps a holder's mask with the object only, so what the holder took is told here.
  CComPtr<IUnknown> taken;
  holderMask->get_Mask(&taken);
  CComQIPtr<IRaster> takenRaster(taken);
  LONG width = 0, height = 0;
  HDC dc = nullptr;
  if (takenRaster && SUCCEEDED(takenRaster->get_Width(&width)) &&
      SUCCEEDED(takenRaster->get_Height(&height)) && SUCCEEDED(takenRaster->GetDC(&dc))) {
    std::string line = "mask " + std::to_string(width) + " " + std::to_string(height);
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x) line += " " + std::to_string(GetPixel(dc, x, y) & 0xFFFFFF);
    takenRaster->ReleaseDC(dc);
    Tell(line);
  }
  return design.SaveAs(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: editor_dialoghost SAVED_PATH INFO_PATH\n");
    return 2;
  }
  CWinApp app(nullptr);
  app.CreateQtApp();
  RegisterEngineClasses();
  SaveAnswer answer;
  answer.path = QString::fromLocal8Bit(argv[1]).toStdU16String();
  afx::SetDialogHook(&answer);
  g_info = argv[2];
  // As the shell installs them at start-up.
  SetDesignEffectsDialog(&RunDesignEffectsDlg);
  SetImageMaskDialogRunner(&RunImageMaskDlg);

  SetDefaultDesignSize(FolderHeader, {Inch, 4, 2, 0});
  bool saved = false;
  try {
    auto design = CreateNewDesign(FolderHeader);
    CComPtr<IImageComposite> composite;
    if (design) design->GetImage(false).QueryInterface(&composite);
    CComPtr<IUnknown> holder;
    if (composite && SUCCEEDED(CoCreateInstance(CLSID_ImageHolder, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                reinterpret_cast<void**>(&holder)))) {
      ItemFrameRecord record;
      record.kind = 1;
      record.frame = TYvoFrame<>{Inch, 2, 1, 1, 1, 0};
      if (SUCCEEDED(composite->AddItem(VARIANT{}, nullptr, &record.frame, &record, holder)))
        saved = Run(*design);
    }
  } catch (...) {
    saved = false;
  }
  Tell(saved ? "saved" : "failed");
  SetDesignEffectsDialog(nullptr);
  SetImageMaskDialogRunner(nullptr);
  afx::SetDialogHook(nullptr);
  return saved ? 0 : 1;
}
