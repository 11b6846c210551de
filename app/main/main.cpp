// The desktop program's entry point: the application object starts the program, runs the event
// loop and saves the settings on the way out.
#include "shell/orlenthapp.h"
#include "shell/versioninfo.h"
#include "win32/largepages.h"

int main(int argc, char** argv) {
  win32::RestartWithLargePageHeap(argv);
  RegisterProgramVersion();
  COrlenthApp app;
  app.SetCommandLine(argc, argv);
  if (!app.InitInstance()) {
    if (CWnd* main = app.m_pMainWnd; main && main->m_hWnd) main->DestroyWindow();
    const int code = app.ExitInstance();
    return code ? code : 1;
  }
  return app.Run();
}
