// Shows one of the program's windows on the X display, saves a picture of the screen and checks
// that no label or button of a dialog is cut off or shows a literal '&':
//   shell_windowshots main|splash|about|connect|jobselect|newjob|notes|options|colormanagement|properties <png>
// The job dialogs read the test job database named by VELMORA_TEST_MYSQL.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "afx/afxwin.h"
#include "controls/colormanagementdlg.h"
#include "controls/propertiesdlg.h"
#include "core/sql/mysql.h"
#include "core/sql/sqlsettings.h"
#include "dialogs/documentdialogs.h"
#include "dialogs/sqlconnectdlg.h"
#include "dialogs/sqljobselectdlg.h"
#include "document/thedocument.h"
#include "shell/mainframe.h"
#include "shell/notesdlg.h"
#include "shell/optionsdlg.h"
#include "shell/orlenthapp.h"
#include "shell/splashwnd.h"

namespace {

// Runs a local event loop for the given time, so that showing, painting and timers go on while the
// caller waits; a plain sleep would hold them all up.
void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Window id 0 makes Qt take the whole screen, so whatever overlaps the window is in the picture
// too. False means there is no primary screen or the file could not be written.
bool GrabScreen(const char* path) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen && screen->grabWindow(0).save(QString::fromLocal8Bit(path), "PNG");
}

// Text as the control shows it: an access-key '&' is drawn as an underline, "&&" as one '&'.
QString Shown(QString text) {
  // The pairs are parked as \x01 first, or removing the single '&' would take them as well: "Cut
  // && &Paste" becomes "Cut \x01 &Paste", then "Cut \x01 Paste", then "Cut & Paste".
  return text.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(u'&').replace(u'\x01', u'&');
}

// Counts the labels and buttons of the window whose text does not fit or shows its '&'.
int CheckControls(QWidget* window) {
  int faults = 0;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    // A wrapping label can continue on another line and a picture label has no text to cut, so a
    // width comparison says nothing about either.
    if (!label->isVisible() || label->wordWrap() || !label->pixmap(Qt::ReturnByValue).isNull()) continue;
    const QString text = label->text();
    // horizontalAdvance measures the string as one line, so a text with line breaks would come out
    // far too wide.
    if (text.contains(u'\n')) continue;
    const int needed = label->fontMetrics().horizontalAdvance(Shown(text));
    // contentsRect leaves out the label's frame and margins, which the text cannot use.
    if (needed > label->contentsRect().width()) {
      std::fprintf(stderr, "label '%s' needs %d px and has %d\n", qPrintable(text), needed,
                   label->contentsRect().width());
      ++faults;
    }
  }
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (!button->isVisible() || button->text().isEmpty()) continue;
    int needed = button->fontMetrics().horizontalAdvance(Shown(button->text()));
    // The indicator and its gap take room from the text, so they count towards the need. Other
    // buttons get 4 px for their edges: a text of 60 px asks for a button of at least 64.
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
      needed += button->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    else
      needed += 4;
    if (needed > button->width()) {
      std::fprintf(stderr, "button '%s' needs %d px and has %d\n", qPrintable(button->text()), needed,
                   button->width());
      ++faults;
    }
  }
  return faults;
}

// Runs the dialog modally, photographs it once it has settled, and cancels it.
int ShootDialog(CDialog& dialog, const char* path) {
  // Stands if the dialog closes before the timer has fired, so a missing picture is never reported
  // as success.
  int result = 7;
  // Set before DoModal, because that call returns only when the dialog has ended; the dialog's own
  // event loop fires the timer.
  QTimer::singleShot(1500, [&]() {
    const bool saved = GrabScreen(path);
    const int faults = dialog.GetWidget() ? CheckControls(dialog.GetWidget()) : 1;
    // A failed picture outranks cut-off text: with both, the result is 7. A dialog without a
    // widget counts as one fault and gives 8.
    result = !saved ? 7 : faults ? 8 : 0;
    dialog.EndDialog(IDCANCEL);
  });
  // A dialog that could not be opened gets its own code, apart from those for the picture and the
  // text.
  if (dialog.DoModal() == -1) return 9;
  return result;
}

// The test job database: "host=...;port=...;user=...;password=...;database=..." in VELMORA_TEST_MYSQL.
std::shared_ptr<sql::MySql> TestServer() {
  const char* spec = std::getenv("VELMORA_TEST_MYSQL");
  // Without the variable there is no server to try; main turns the null pointer into exit code 10,
  // as it does for a failed connection.
  if (!spec) return nullptr;
  std::map<std::string, std::string> fields;
  std::istringstream in(spec);
  // Splits at ';' and then at the first '=', so a value may contain '=' but not ';':
  // "password=a=b" stores "a=b". A piece without '=' is skipped, and a repeated name keeps its
  // last value.
  for (std::string field; std::getline(in, field, ';');)
    if (const auto equals = field.find('='); equals != std::string::npos)
      fields[field.substr(0, equals)] = field.substr(equals + 1);
  auto server = std::make_shared<sql::MySql>();
  // A field left out of the variable reads as an empty string here, and a missing port becomes 0
  // through atoi.
  if (!server->Connect(CStringFromUtf8(fields["host"]), unsigned(std::atoi(fields["port"].c_str())),
                       CStringFromUtf8(fields["user"]), CStringFromUtf8(fields["password"]),
                       CStringFromUtf8(fields["database"])))
    return nullptr;
  return server;
}

}  // namespace

// The exit code tells the caller what went wrong: 2 too few arguments, 3 no Qt application, 4 no
// main window, 5 no splash window, 7 no picture, 8 cut-off text, 9 dialog not opened, 10 no job
// database.
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string what = argv[1];
  COrlenthApp app;
  app.SetCommandLine(argc, argv);
  app.SetRegistryKey(u"Velmora");
  app.SetProfileName(u"Bundrix");
  if (!app.CreateQtApp()) return 3;
  InstallDocumentDialogs();
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  CMainFrame_Bundrix* frame = nullptr;
  // For "splash" the frame stays null, and the splash window is then shown without a parent.
  if (what != "splash") {
    frame = new CMainFrame_Bundrix(&document);
    if (!frame->CreateParts()) return 4;
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
  }
  int result = 0;
  if (what == "connect") {
    CSqlSettings settings;
    settings.m_server = u"127.0.0.1:3306";
    settings.m_userName = u"lab";
    CSqlConnectDlg dialog(frame, settings);
    result = ShootDialog(dialog, argv[2]);
  } else if (what == "jobselect" || what == "newjob") {
    InitMySqlLibrary();
    auto server = TestServer();
    if (!server) return 10;
    const bool create = what == "newjob";
    CSqlJobSelectDlg dialog(frame, create ? u"New job" : u"Open job", u"", server,
                            create ? CSqlJobSelectDlg::ModeCreate : CSqlJobSelectDlg::ModeOpen);
    result = ShootDialog(dialog, argv[2]);
  } else if (what == "notes") {
    CNotesDlg dialog(u"Retake for the Smith family\r\nGroup photo at 10:30", true, frame);
    result = ShootDialog(dialog, argv[2]);
  } else if (what == "options") {
    COptionsDlg dialog(GetOptions(), 0, frame);
    result = ShootDialog(dialog, argv[2]);
  } else if (what == "colormanagement") {
    CColorManagementDlg dialog(frame);
    dialog.m_printer.SetOutput(0, u"Lab printer", nullptr, 0, u"");
    result = ShootDialog(dialog, argv[2]);
  } else if (what == "properties") {
    CPropertiesDlg dialog(0, frame);
    dialog.m_previewSize = 512;
    result = ShootDialog(dialog, argv[2]);
  } else {
    // For "splash" the first argument is true and the frame null; for "about" it is false and the
    // main window is the parent.
    if (what != "main") {
      CSplashWnd::ShowSplash(what == "splash", frame);
      if (!CSplashWnd::Current()) return 5;
    }
    // These windows are not modal, so no dialog loop handles their events and main has to run one
    // before taking the picture.
    Settle(1500);
    result = GrabScreen(argv[2]) ? 0 : 7;
    // Asked again rather than remembered, since the splash window may have gone during the wait.
    if (CSplashWnd* splash = CSplashWnd::Current()) splash->DestroyWindow();
  }
  if (frame) frame->DestroyWindow();
  // Lets events queued by the destruction run while the document and the application still exist;
  // both end when main returns.
  Settle(50);
  return result;
}
