/*
 * Checks positions and identifiers before handing over to CBackgrounds: an invalid iterator throws
 * E_HANDLE, an unknown identifier E_INVALIDARG.
 */
#include "document/graphics.h"

#include "core/archive.h"
#include "core/myexception.h"

CBackgroundEntry CGraphics::Iterator::Get() const {
  if (!IsValid()) THROW_MY_EXCEPTION(E_HANDLE);
  return CBackgrounds::Iterator::Get();
}

CBackgroundValue& CGraphics::Lookup(const CObjectID& key) {
  if (!Exists(key)) THROW_MY_EXCEPTION(E_INVALIDARG);
  return CBackgrounds::Lookup(key);
}

void CGraphics::Remove(const CObjectID& key) {
  if (!Exists(key)) THROW_MY_EXCEPTION(E_INVALIDARG);
  CBackgrounds::Remove(key);
}

namespace {

[[noreturn]] void BadSchema(bool entry) {
  // The two throws differ only in __LINE__, which tells the failures apart.
  if (entry) throw Archive::BadSchema(__FILE__, __LINE__);
  throw Archive::BadSchema(__FILE__, __LINE__);
}

}  // namespace

Archive& ReadGraphics(Archive& ar, CGraphics& list) { return ReadBackgrounds(ar, list, BadSchema); }
