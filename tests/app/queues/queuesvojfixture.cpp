/*
 * Builds a job file on disk and edits its raw streams so that tests can see how stored queue data
 * is read back. Setup saves the job once; PutQueueStream and RemoveRootElement then change the
 * storage beneath the open back end, and Reopen replaces that back end and loads the file afresh.
 * PutList and PutPackCopies write field sequences into any archive.
 */
#include "queuesvojfixture.h"

#include <fstream>
#include <iterator>

#include "core/objectid.h"
#include "core/objectssort.h"
#include "document/detailsvalues.h"

namespace queuesvoj {

int MessageBoxes::MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) {
  texts.push_back(subjectsvoj::Narrow(CString(text.c_str())));
  return IDOK;
}

bool QueueJob::Setup() {
  if (!Open()) return false;
  anna = Voj().AddItemWithDetails(CString(), u"Anna", CDetailValues());
  bob = Voj().AddItemWithDetails(CString(), u"Bob", CDetailValues());
  // Written once, so that streams put in later sit beside a whole job.
  return !anna.IsEmpty() && !bob.IsEmpty() && backEnd->SaveDocument();
}

void QueueJob::PutQueueStream(const CString& name, const std::function<void(Archive&)>& write) {
  CComPtr<IStorage> child = backEnd->OpenStorage(backEnd->storage, u"#Packs*", true);
  CComPtr<IStream> target = backEnd->OpenStream(child, name, true);
  ArchiveStream ar(target);
  write(ar);
  // A shorter rewrite of an existing stream would otherwise leave old bytes behind the new ones.
  ar.Truncate();
  // The child commits first, so that the root's commit carries its changes to the file.
  child->Commit(STGC_DEFAULT);
  backEnd->storage->Commit(STGC_DEFAULT);
}

void QueueJob::RemoveRootElement(const char16_t* name) {
  CTheDocumentVOJ::DestroyChildElement(backEnd->storage, name);
  backEnd->storage->Commit(STGC_DEFAULT);
}

bool QueueJob::Reopen() {
  backEnd->SetModified(false);
  backEnd->CloseDocument();
  auto impl = std::make_shared<CTheDocumentVOJ>(document.get());
  // The document holds the back end from SetImpl on; a reference taken from Voj() before names the
  // old one.
  backEnd = impl.get();
  document->SetImpl(impl);
  return backEnd->OpenDocument(CString(file.u16string().c_str()), 0);
}

std::string QueueJob::FileBytes() const {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutList(Archive& ar, bool option, const CString& selected,
             const std::vector<std::pair<CString, CString>>& queues, const std::vector<CString>& packSets) {
  ar.WriteSchema(0x0100).WriteBool(option);
  WriteObjectID(ar, CObjectID(selected));
  ar.WriteSchema(0x0100).WriteLong(LONG(queues.size()));
  for (size_t i = 0; i < queues.size(); ++i) {
    ar.WriteSchema(0x0100);
    WriteObjectID(ar, CObjectID(queues[i].first));
    ar.WriteString(queues[i].second);
    // A queue beyond the end of packSets gets an empty id.
    WriteObjectID(ar, CObjectID(i < packSets.size() ? packSets[i] : CString()));
  }
  WriteObjectsSort(ar, CObjectsSort());
}

void PutPackCopies(Archive& ar, const CString& layout, const CString& item, int32_t copies, int32_t flags) {
  ar.WriteSchema(0x0100);
  WriteObjectID(ar, CObjectID(layout));
  WriteObjectID(ar, CObjectID(item));
  WriteDetailValues(ar, CDetailValues());
  ar.WriteLong(copies).WriteLong(flags);
}

}  // namespace queuesvoj
