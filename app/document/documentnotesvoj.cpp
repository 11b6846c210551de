/*
 * Keeps the notes of job files in one process-wide table keyed by document address and moves them
 * to and from each file's storage. The three handlers registered at start-up read, write and drop
 * an entry, while the free functions at the end work on the table alone. Setting notes marks the
 * entry as changed, and the next write stores it and clears the mark.
 */
#include "document/documentnotesvoj.h"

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

// The key is a bare address, so an entry left behind would pass to another document later created
// at the same place.
void ResetNotes(CTheDocumentVOJ& document) { AllNotes().erase(&document); }

void ReadNotes(CTheDocumentVOJ& document) {
  Notes& notes = AllNotes()[&document];
  // Blanking first means that a missing stream or another major version leaves empty, unchanged
  // notes rather than earlier ones.
  notes = Notes{};
  IStorage* root = document.GetStorage();
  if (!root || !document.ProbeStream(root, u"@Notes")) return;
  CComPtr<IStream> stream = document.OpenStream(root, u"@Notes", false);
  ArchiveStream ar(stream);
  // Any minor version of major version 1.
  if ((ar.ReadSchema() >> 8) != 1) return;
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
  // Cuts off what remains of a longer earlier text.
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

CString GetJobNotes(CTheDocument& document) {
  auto* voj = dynamic_cast<CTheDocumentVOJ*>(document.GetImpl().get());
  return voj && voj->IsOpen() ? GetJobNotesVoj(*voj) : CString();
}

bool SetJobNotes(CTheDocument& document, const CString& notes) {
  auto* voj = dynamic_cast<CTheDocumentVOJ*>(document.GetImpl().get());
  if (!voj || !voj->IsOpen()) return false;
  SetJobNotesVoj(*voj, notes);
  return true;
}
