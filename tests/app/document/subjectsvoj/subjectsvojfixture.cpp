/*
 * Creates, saves, reopens and inspects a job file in a temporary folder, for tests of the job-file
 * back end. Open makes the document and gives it a back end; the document owns that back end, and
 * backEnd is a plain pointer to it. SaveAndReopen puts a new back end in its place and renews the
 * pointer, so pointers taken earlier must not be used again. AddImage and Bytes work through the
 * current back end and need a successful Open first.
 */
#include "subjectsvojfixture.h"

#include <typeinfo>

#include "document/details.h"
#include "document/documentruntime.h"
#include "registry/profile.h"

namespace subjectsvoj {

std::string Narrow(const CString& text) { return std::string(CStringA(text).GetString()); }

void EventNames::OnEvent(EventSource*, const Event& event) {
  std::string name = typeid(event).name();
  // Drops the length prefix of the mangled class name.
  size_t at = 0;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
  // For example "16FamilyItemsEvent" becomes "FamilyItemsEvent".
  names.push_back(name.substr(at));
}

JobFile::~JobFile() {
  if (backEnd && backEnd->IsOpen()) {
    backEnd->SetModified(false);
    backEnd->CloseDocument();
  }
  document.reset();
}

bool JobFile::Open() {
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  if (!WriteProfileInt(u"Settings", u"FileOnNew", 0)) return false;
  file = dir / "subjects.voj";
  document = std::make_unique<CTheDocument>(0);
  auto impl = std::make_shared<CTheDocumentVOJ>(document.get());
  backEnd = impl.get();
  document->SetImpl(impl);
  return backEnd->NewDocument(CString(file.u16string().c_str()).GetString(), 0, {}, true);
}

bool JobFile::SaveAndReopen() {
  // A failed save returns before the close, so the old back end stays in place.
  if (!backEnd->SaveDocument()) return false;
  backEnd->CloseDocument();
  auto impl = std::make_shared<CTheDocumentVOJ>(document.get());
  backEnd = impl.get();
  document->SetImpl(impl);
  return backEnd->OpenDocument(CString(file.u16string().c_str()), 0);
}

// A bare record appended to the individual images, as the job-file reader enters one; the match
// table gives it its unmatched entry. The images topic itself lies above this library.
CObjectID JobFile::AddImage(const CString& name) {
  const int32_t type = -2;
  CImagesList& list = backEnd->GetImagesList(type);
  CImageRecord record;
  record.ID = CString(NewFormattedGID());
  record.Type = type;
  // Numbers start at 1: the first image finds a count of 0.
  record.Number = list.GetCount(type) + 1;
  record.Key = MakeRandomCode();
  record.Path = name;
  list.Insert(record, type);
  // Called after the insert, so that the number already leads to a record in the list.
  backEnd->OnImageAdded(record.Number);
  return record.ID;
}

std::string JobFile::Bytes(const std::vector<const char16_t*>& path) {
  CComPtr<IStorage> at = backEnd->storage;
  // All names but the last are storages, opened one inside the other; the last is the stream.
  for (size_t i = 0; i + 1 < path.size(); ++i) at = backEnd->OpenStorage(at, path[i], false);
  CComPtr<IStream> stream = backEnd->OpenStream(at, path.back(), false);
  std::string bytes;
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got) bytes.append(buffer, got);
  return bytes;
}

}  // namespace subjectsvoj
