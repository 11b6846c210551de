#include "document/subjects/documentnotesvoj.h"

#include <map>

#include "core/archive.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"

namespace {

struct Notes {
  CString text;
  bool changed = false;
};

std::map<const CTheDocumentVOJ*, Notes>& AllNotes() {
  static std::map<const CTheDocumentVOJ*, Notes> notes;
  return notes;
}

void ResetNotes(CTheDocumentVOJ& document) { AllNotes().erase(&document); }

void ReadNotes(CTheDocumentVOJ& document) {
  Notes& notes = AllNotes()[&document];
  notes = Notes{};
  IStorage* root = document.GetStorage();
  if (!root || !document.ProbeStream(root, u"@Notes")) return;
  CComPtr<IStream> stream = document.OpenStream(root, u"@Notes", false);
  ArchiveStream ar(stream);
  // Any minor version of major version 1; another major fails the read rather than dropping
  // notes that a later save would then overwrite.
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ar.ReadString(notes.text);
}

void WriteNotes(CTheDocumentVOJ& document) {
  auto it = AllNotes().find(&document);
  if (it == AllNotes().end() || !it->second.changed) return;
  IStorage* root = document.GetStorage();
  if (!root) return;
  CComPtr<IStream> stream = document.OpenStream(root, u"@Notes", true);
  ArchiveStream ar(stream);
  ar.WriteSchema(0x0100);
  ar.WriteString(it->second.text);
  ar.Truncate();
  it->second.changed = false;
}

const bool g_registered = [] {
  RegisterJobFileTopic(JOBTOPIC_NOTES, CJobFileTopicHandlers{&ReadNotes, &WriteNotes, &ResetNotes});
  return true;
}();

}  // namespace

CString GetJobNotesVoj(const CTheDocumentVOJ& document) {
  auto it = AllNotes().find(&document);
  return it == AllNotes().end() ? CString() : it->second.text;
}

void SetJobNotesVoj(CTheDocumentVOJ& document, const CString& notes) {
  Notes& entry = AllNotes()[&document];
  entry.text = notes;
  entry.changed = true;
  document.SetModified(true);
}

CString CTheDocumentVOJ::GetJobNotes() { return GetJobNotesVoj(*this); }

void CTheDocumentVOJ::SetJobNotes(const CString& notes) { SetJobNotesVoj(*this, notes); }

CString GetJobNotes(CTheDocument& document) {
  const auto& impl = document.GetImpl();
  return impl && impl->IsOpen() ? impl->GetJobNotes() : CString();
}

bool SetJobNotes(CTheDocument& document, const CString& notes) {
  const auto& impl = document.GetImpl();
  if (!impl || !impl->IsOpen()) return false;
  impl->SetJobNotes(notes);
  return true;
}
