// Helpers of the shell's tests: a profile under the program's key, a dialog hook that answers
// message boxes, and waits on the real event loop.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "afx/dialoghook.h"
#include "registry/profile.h"

// The program's profile: HKCU\Software\Velmora\Bundrix.
class TestProfile : public CWinAppProfile {
 public:
  TestProfile() {
    SetRegistryKey(u"Velmora");
    SetProfileName(u"Bundrix");
  }
};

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

// Answers message boxes and saves new designs where the test says.
class DesignSaveHook : public AnswerHook {
 public:
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    return answer;
  }
  // A new, empty design of the kind; false when it could not be saved.
  bool Save(int32_t kind, const std::filesystem::path& path);
  std::optional<std::u16string> answer;
};

// Need a Qt application.
bool ProcessUntil(const std::function<bool()>& done, int limitMs = 10000);
void ProcessFor(int ms);
