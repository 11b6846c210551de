// Once the program has started, the designs library's effects editing and the bitmap mask
// dialog's "From file" reach the design editor's dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "controls/bitmapmaskdlg.h"
#include "designs/designeffects.h"
#include "editor/designeffectsdlg.h"
#include "editor/imagemaskdlg.h"
#include "shell/orlenthapp.h"
#include "shelltestenv.h"
#include "support/qteventpump.h"

namespace {

class QuietStartApp : public COrlenthApp {
 protected:
  BOOL ConnectJobDatabase() override { return FALSE; }
  void ShowSplash() override {}
  void FinishSplash() override {}
};

// Ends the modal window shown next with the result, telling whether it was a T.
template <class T>
void EndNextModal(int result, bool& wasT) {
  QTimer::singleShot(0, [result, &wasT] {
    velmora::test::PumpEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = modal ? dynamic_cast<CDialog*>(CWnd::FromHandle((HWND)modal)) : nullptr;
    wasT = dynamic_cast<T*>(dialog) != nullptr;
    if (dialog) dialog->EndDialog(result);
  });
}

TEST(OrlenthApp, TheEffectsSheetAndTheImageMaskDialogAreInstalledAtStartUp) {
  AnswerHook hook;
  QuietStartApp app;
  app.SetCommandLine({u"bundrix4"});
  ASSERT_TRUE(app.InitInstance());

  bool sheet = false;
  EndNextModal<CDesignEffectsDlg>(IDOK, sheet);
  CDesignEffects effects(yvoImage::TYvoSize{yvoImage::Inch, 4, 2, 0});
  EXPECT_TRUE(EditDesignEffects(effects, nullptr, nullptr, nullptr));
  EXPECT_TRUE(sheet);

  bool mask = false;
  EndNextModal<CImageMaskDlg>(IDCANCEL, mask);
  CComPtr<yvoImage::IRaster> chosen;
  EXPECT_EQ(RunImageMaskDialog(nullptr, nullptr, chosen), IDCANCEL);
  EXPECT_TRUE(mask);

  app.m_pMainWnd->PostMessage(WM_CLOSE);
  EXPECT_EQ(app.Run(), 0);
}

}  // namespace
