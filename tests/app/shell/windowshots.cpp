// Shows one of the shell's windows on the X display and saves a picture of the screen:
//   shell_windowshots main|splash|about <png>
#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstring>

#include "afx/afxwin.h"
#include "document/thedocument.h"
#include "shell/mainframe.h"
#include "shell/orlenthapp.h"
#include "shell/splashwnd.h"

namespace {
void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* what = argv[1];
  COrlenthApp app;
  app.SetCommandLine(argc, argv);
  app.SetRegistryKey(u"Velmora");
  app.SetProfileName(u"Bundrix");
  if (!app.CreateQtApp()) return 3;
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  CMainFrame_Bundrix* frame = nullptr;
  if (std::strcmp(what, "splash") != 0) {
    frame = new CMainFrame_Bundrix(&document);
    if (!frame->CreateParts()) return 4;
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
  }
  if (std::strcmp(what, "main") != 0) {
    CSplashWnd::ShowSplash(std::strcmp(what, "splash") == 0, frame);
    if (!CSplashWnd::Current()) return 5;
  }
  Settle(1500);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 6;
  const bool saved = screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG");
  if (CSplashWnd* splash = CSplashWnd::Current()) splash->DestroyWindow();
  if (frame) frame->DestroyWindow();
  Settle(50);
  return saved ? 0 : 7;
}
