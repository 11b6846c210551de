/*
 * Gives dialog tests a shared Qt application and lets them run without a person at the screen.
 * Event waits and modal runs first make sure the application exists, because both depend on its
 * event loop. Message boxes and file dialogs are recorded, then answered from queues, with a
 * default once a queue is empty. Database tests build on a connection that may be null, and the
 * private database does nothing in that case.
 */
#include "dialogstestenv.h"

#include <unistd.h>

#include <QTimer>
#include <atomic>

#include "controls/picklist.h"
#include "controls/recentfilelist.h"
#include "dialogs/documentdialogs.h"
#include "support/qteventpump.h"
#include "support/testsupport.h"

namespace {
class TestApp : public CWinApp {};

// The dialogs answer the document's questions here as they do in the program.
const bool g_documentDialogs = (InstallDocumentDialogs(), true);
}  // namespace

void EnsureApp() {
  static TestApp* app = [] {
    auto* made = new TestApp;
    made->SetCommandLine({CString(u"test_dialogs")});
    made->CreateQtApp();
    made->m_pRecentFileList = std::make_unique<CMyRecentFileList>();
    return made;
  }();
  (void)app;
}

bool ProcessUntil(const std::function<bool()>& done, int limitMs) {
  EnsureApp();
  return velmora::test::PumpEventsUntil(done, limitMs);
}

std::vector<std::u16string> PickListRows(CPickList& list) {
  std::vector<std::u16string> rows;
  for (int i = 0; i < list.GetCount(); ++i) rows.push_back(list.GetItemText(i).GetString());
  return rows;
}

void DoubleClickRow(CPickList& list, int row) {
  const CRect rect = list.GetItemRect(row);
  list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(rect.left + 5, rect.CenterPoint().y));
}

INT_PTR RunModal(CDialog& dialog, std::function<void()> driver) {
  EnsureApp();
  // Queued before DoModal blocks, so the zero timer fires from the dialog's own event loop. The
  // driver has to end the dialog, or DoModal does not return.
  QTimer::singleShot(0, [driver = std::move(driver)] { driver(); });
  return dialog.DoModal();
}

int ScriptedDialogs::MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT type) {
  texts.push_back(text);
  types.push_back(type);
  if (!answers.empty()) {
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // The mask strips icon and default-button bits first: MB_YESNO | MB_DEFBUTTON2 reduces to
  // MB_YESNO and gives IDNO, while MB_OK gives IDOK.
  return (type & MB_TYPEMASK) == MB_YESNO || (type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDNO : IDOK;
}

std::optional<std::u16string> ScriptedDialogs::FileDialog(HWND, bool, const std::u16string& title,
                                                          const std::u16string&, const std::u16string&,
                                                          const std::u16string&, DWORD) {
  fileTitles.push_back(title);
  if (files.empty()) return std::nullopt;
  auto answer = files.front();
  files.pop_front();
  return answer;
}

std::shared_ptr<sql::MySql> ConnectToTestDatabase() {
  auto conn = velmora::test::TestMariaDb();
  if (!conn) return nullptr;
  // The static keeps the first result, so a failed library start is not retried by later calls.
  static const bool started = InitMySqlLibrary();
  if (!started) return nullptr;
  auto server = std::make_shared<sql::MySql>();
  auto wide = [](const std::string& s) { return CString(s.c_str()); };
  if (!server->Connect(wide(conn->host), conn->port, wide(conn->user), wide(conn->password),
                       wide(conn->database)))
    return nullptr;
  return server;
}

PrivateDatabase::PrivateDatabase() {
  server = ConnectToTestDatabase();
  if (!server) return;
  // Process id plus counter, such as dialogs_4711_1 and then dialogs_4711_2, keeps parallel runs
  // and successive tests apart.
  static std::atomic<int> counter{0};
  name = "dialogs_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  Run("DROP DATABASE IF EXISTS " + name);
  Run("CREATE DATABASE " + name + " CHARACTER SET utf8mb4");
  Run("USE " + name);
}

PrivateDatabase::~PrivateDatabase() {
  if (server) {
    // An exception leaving a destructor would end the process, so a failed drop is swallowed.
    try {
      Run("DROP DATABASE IF EXISTS " + name);
    } catch (...) {
    }
  }
}
