// One application object and Qt application for the whole test process, a message filter and
// an idle handler that each test can set, and waits on the real event loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "afx/afxwin.h"

class TestApp : public CWinApp {
 public:
  std::function<BOOL(MSG*)> filter;
  std::function<BOOL(LONG)> idle;
  BOOL PreTranslateMessage(MSG* msg) override {
    if (filter && filter(msg)) return TRUE;
    return CWinApp::PreTranslateMessage(msg);
  }
  BOOL OnIdle(LONG count) override { return idle ? idle(count) : CWinApp::OnIdle(count); }
  std::function<int()> exit;
  int ExitInstance() override { return exit ? exit() : CWinApp::ExitInstance(); }
};

TestApp& App();
// Runs the event loop until the condition holds; false when it still does not after a generous limit.
bool ProcessUntil(const std::function<bool()>& done, int limitMs = 10000);
// Runs the event loop for a while (timers fire, idle runs).
void ProcessFor(int ms);

// Answers message boxes with a fixed button and keeps what they said.
class AnswerHook : public afx::DialogHook {
 public:
  explicit AnswerHook(int answer = IDOK) : m_answer(answer) { m_previous = afx::SetDialogHook(this); }
  ~AnswerHook() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    texts.push_back(text);
    return m_answer;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::vector<std::u16string> texts;

 private:
  int m_answer;
  afx::DialogHook* m_previous;
};
