// The job file's package price list, read from "@Packages"; the program never writes it.
#include "core/archive.h"
#include "document/offers/documentordersvoj.h"

namespace {

// The list is emptied first, so a job file without the storage or its stream ends with an empty
// list and no error.
void PackagesVojLoad(CTheDocumentVOJ& doc) {
  CPackages& packages = doc.Orders().packages;
  packages.Clear();
  IStorage* root = doc.GetStorage();
  if (!root || !doc.ProbeStorage(root, u"@Packages")) return;
  CComPtr<IStorage> storage = doc.OpenStorage(root, u"@Packages", false);
  if (!doc.ProbeStream(storage, u"@Table")) return;
  CComPtr<IStream> stream = doc.OpenStream(storage, u"@Table", false);
  ArchiveStream ar(stream);
  // Only the high byte of the schema must be 1: 0x0100 and 0x0105 both pass, 0x0200 throws.
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ReadPackages(ar, packages);
}

void PackagesVojClear(CTheDocumentVOJ& doc) { doc.Orders().packages.Clear(); }

const bool g_packagesVojRegistered = [] {
  RegisterJobFileTopic(JOBTOPIC_PACKAGES,
                       CJobFileTopicHandlers{&PackagesVojLoad, nullptr, &PackagesVojClear});
  return true;
}();

}  // namespace

const CPackages& CTheDocumentVOJ::GetPackageList() { return Orders().packages; }

// Replaces the list in memory only: the topic has no save handler, and the job is not marked as
// modified.
void CTheDocumentVOJ::SetPackageList(const CPackages& packages) { Orders().packages = packages; }
