#include "document/masks.h"

#include "core/archive.h"
#include "core/myexception.h"

CBackgroundValue& CMasks::Lookup(const CObjectID& key) {
  if (!Exists(key)) THROW_MY_EXCEPTION(E_INVALIDARG);
  return CBackgrounds::Lookup(key);
}

void CMasks::Remove(const CObjectID& key) {
  if (!Exists(key)) THROW_MY_EXCEPTION(E_INVALIDARG);
  CBackgrounds::Remove(key);
}

Archive& ReadMasks(Archive& ar, CMasks& list) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  const bool wasModified = list.modified;
  list.RemoveAll();
  list.modified = wasModified;
  LONG count;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CObjectID key;
    ReadObjectID(ar, key);
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    CBackgroundValue value;
    DWORD reserved;
    ar.ReadString(value.name);
    ar.ReadString(value.text);
    ar.ReadDword(value.number).ReadDword(reserved);
    list.Set(key, value);
  }
  return ar;
}
