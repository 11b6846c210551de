// One application object for the test process, event-loop waits, a dialog hook that answers
// message boxes and file dialogs from a script, and a private job database per test.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "core/sql/mysql.h"

class CPickList;

void EnsureApp();
bool ProcessUntil(const std::function<bool()>& done, int limitMs = 10000);
// The texts of a pick list's rows, top to bottom.
std::vector<std::u16string> PickListRows(CPickList& list);
// A double click of the mouse on a row of the list (or below the rows).
void DoubleClickRow(CPickList& list, int row);
// Runs `driver` once the modal loop of `dialog` is running and answers the loop's result.
INT_PTR RunModal(CDialog& dialog, std::function<void()> driver);

class ScriptedDialogs : public afx::DialogHook {
 public:
  ScriptedDialogs() { m_previous = afx::SetDialogHook(this); }
  ~ScriptedDialogs() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string& caption, UINT type) override;
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool save, const std::u16string& title,
                                           const std::u16string&, const std::u16string&,
                                           const std::u16string&, DWORD) override;

  // Answers in order; when they run out, IDNO for questions and IDOK otherwise.
  std::deque<int> answers;
  std::deque<std::optional<std::u16string>> files;
  std::vector<std::u16string> texts;
  std::vector<UINT> types;
  std::vector<std::u16string> fileTitles;

 private:
  afx::DialogHook* m_previous;
};

// A connection to the test server's database (the one dbadmin made); null when no test server
// is configured or it cannot be reached.
std::shared_ptr<sql::MySql> ConnectToTestDatabase();

// A fresh database on the test server, dropped again by the destructor.
class PrivateDatabase {
 public:
  // Null server when no test server is configured.
  PrivateDatabase();
  ~PrivateDatabase();
  std::shared_ptr<sql::MySql> server;
  std::string name;
  void Run(const std::string& statement) { server->Execute(statement); }
};
