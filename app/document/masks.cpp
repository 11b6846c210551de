#include "document/masks.h"

#include "core/archive.h"
#include "core/myexception.h"

CBackgroundEntry CMasks::Iterator::Get() const {
  if (!IsValid()) THROW_MY_EXCEPTION(E_HANDLE);
  return CBackgrounds::Iterator::Get();
}

CBackgroundValue& CMasks::Lookup(const CObjectID& key) {
  if (!Exists(key)) THROW_MY_EXCEPTION(E_INVALIDARG);
  return CBackgrounds::Lookup(key);
}

void CMasks::Remove(const CObjectID& key) {
  if (!Exists(key)) THROW_MY_EXCEPTION(E_INVALIDARG);
  CBackgrounds::Remove(key);
}

namespace {

[[noreturn]] void BadSchema(bool entry) {
  if (entry) throw Archive::BadSchema(__FILE__, __LINE__);
  throw Archive::BadSchema(__FILE__, __LINE__);
}

}  // namespace

Archive& ReadMasks(Archive& ar, CMasks& list) { return ReadBackgrounds(ar, list, BadSchema); }
