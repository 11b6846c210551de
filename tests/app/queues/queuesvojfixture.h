// A job file with two subjects for the print queues, with raw streams put into its "#Packs*" and
// the message boxes it shows recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../document/subjectsvoj/subjectsvojfixture.h"
#include "afx/dialoghook.h"
#include "core/archive.h"
#include "document/queues/queueentry.h"

namespace queuesvoj {

// Answers every message box with OK and keeps its text.
class MessageBoxes : public afx::DialogHook {
 public:
  MessageBoxes() : m_previous(afx::SetDialogHook(this)) {}
  ~MessageBoxes() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override;
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::vector<std::string> texts;

 private:
  afx::DialogHook* m_previous;
};

class QueueJob : public subjectsvoj::JobFile {
 public:
  // Opens and saves a new job with the subjects Anna and Bob.
  bool Setup();
  CTheDocumentVOJ& Voj() { return *backEnd; }
  // Writes a stream of "#Packs*" (made when missing) and commits the file, so only a reopen reads it.
  void PutQueueStream(const CString& name, const std::function<void(Archive&)>& write);
  void RemoveRootElement(const char16_t* name);
  // Closes without saving and opens the file again in a fresh back end.
  bool Reopen();
  std::string FileBytes() const;

  CObjectID anna, bob;
};

// Parts of the stored forms, written by hand as an older program wrote them.
void PutList(Archive& ar, bool option, const CString& selected,
             const std::vector<std::pair<CString, CString>>& queues,
             const std::vector<CString>& packSets = {});
void PutPackCopies(Archive& ar, const CString& layout, const CString& item, int32_t copies, int32_t flags);

}  // namespace queuesvoj
