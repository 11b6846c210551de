// The packs topic: the look-ups both back ends share, and the job file's pack sets, which the
// program profile keeps.
#include <memory>

#include "core/archive.h"
#include "designs/designs.h"
#include "document/documentvoj.h"
#include "orders/packs.h"
#include "registry/profile.h"

CPacks& CTheDocumentImpl::GetPacks() { THROW_MY_EXCEPTION(E_NOTIMPL); }

bool CTheDocumentImpl::HasPack(const CString& layout) { return GetPacks().HasPack(PackRef{-1, layout}); }

bool CTheDocumentImpl::HasNamedEntry(const CString& plate) {
  return GetPacks().HasNamedEntry(PackRef{-1, plate});
}

CPacks& CTheDocumentVOJ::GetPacks() {
  return JobPacks(GetDesigns(), m_packs, m_packSetsLoaded, [this](CPacks& packs) { LoadPackSets(packs); });
}

void CTheDocumentVOJ::LoadPackSets(CPacks& packs) {
  LPBYTE data = nullptr;
  UINT bytes = 0;
  GetProfileBinary(u"General", u"Packs", &data, &bytes);
  std::unique_ptr<BYTE[]> owned(data);
  if (!data || bytes == 0) return;
  // A damaged value keeps the sets read before the damage; nobody is told.
  try {
    ArchiveMemory ar(data, int(bytes));
    ReadPacks(ar, packs);
  } catch (...) {
  }
}
