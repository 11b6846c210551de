/*
 * Holds the job's notes in memory and moves them to and from their stream through load, save and
 * clear handlers registered at program start. Setting the notes raises notesChanged, which the
 * next save needs in order to write. The free functions taking a CTheDocument go through its back
 * end and do nothing while no job is open.
 */
#include "document/subjects/documentnotesvoj.h"

#include "core/archive.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"

void CTheDocumentVOJ::ResetNotes() {
  notes.Empty();
  notesChanged = 0;
}

void CTheDocumentVOJ::ReadNotes() {
  ResetNotes();
  IStorage* root = GetStorage();
  if (!root || !ProbeStream(root, u"@Notes")) return;
  CComPtr<IStream> stream = OpenStream(root, u"@Notes", false);
  ArchiveStream ar(stream);
  // Any minor version of major version 1; another major fails the read rather than dropping
  // notes that a later save would then overwrite.
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ar.ReadString(notes);
}

void CTheDocumentVOJ::WriteNotes() {
  // Unchanged notes leave the stream untouched. Without a storage the flag stays set, so a later
  // save still writes them.
  if (!notesChanged) return;
  IStorage* root = GetStorage();
  if (!root) return;
  CComPtr<IStream> stream = OpenStream(root, u"@Notes", true);
  ArchiveStream ar(stream);
  ar.WriteSchema(0x0100);
  ar.WriteString(notes);
  // Cuts off what remains of a longer earlier text.
  ar.Truncate();
  notesChanged = 0;
}

namespace {

const bool g_registered = [] {
  CJobFileTopicHandlers handlers;
  handlers.load = [](CTheDocumentVOJ& doc) { doc.ReadNotes(); };
  handlers.save = [](CTheDocumentVOJ& doc) { doc.WriteNotes(); };
  handlers.clear = [](CTheDocumentVOJ& doc) { doc.ResetNotes(); };
  RegisterJobFileTopic(JOBTOPIC_NOTES, std::move(handlers));
  // The value only serves to run the registration during static initialization.
  return true;
}();

}  // namespace

CString GetJobNotesVoj(const CTheDocumentVOJ& document) { return document.notes; }

void SetJobNotesVoj(CTheDocumentVOJ& document, const CString& notes) {
  document.notes = notes;
  document.notesChanged = 1;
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
