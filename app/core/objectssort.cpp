/*
 * Resets, copies, compares and stores sort descriptions. Reader and writer must stay in step: a
 * schema word, flag, mode and a reserved number, then KeyCount keys, each with its own schema
 * word.
 */
#include "core/objectssort.h"

#include "core/archive.h"

CObjectsSort& CObjectsSort::operator=(const CObjectsSort& other) {
  flag = other.flag;
  mode = other.mode;
  for (int i = 0; i < KeyCount; ++i) keys[i] = other.keys[i];
  return *this;
}

void CObjectsSort::Reset() {
  flag = true;
  mode = 0;
  // A fresh key has Type 0, which marks it as not in use.
  for (auto& key : keys) key = CObjectsSortKey();
}

bool operator==(const CObjectsSort& a, const CObjectsSort& b) {
  if (a.flag != b.flag || a.mode != b.mode) return false;
  for (int i = 0; i < CObjectsSort::KeyCount; ++i)
    if (!(a.keys[i] == b.keys[i])) return false;
  return true;
}

Archive& ReadObjectsSort(Archive& ar, CObjectsSort& sort) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  // Read to move past its four bytes and then dropped; the writer puts 0 there.
  DWORD reserved;
  ar.ReadByte(sort.flag).ReadDword(sort.mode).ReadDword(reserved);
  for (auto& key : sort.keys) {
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    ar.ReadDword(key.Type);
    // This must be the writer's condition too, or the next key would be read from the wrong
    // position.
    if (key.Type > 0) {
      ar.ReadString(key.Field);
      ar.ReadByte(key.Ascending);
    }
  }
  return ar;
}

Archive& WriteObjectsSort(Archive& ar, const CObjectsSort& sort) {
  ar.WriteSchema(0x0100).WriteBool(sort.flag).WriteLong(sort.mode).WriteDword(0);
  for (const auto& key : sort.keys) {
    ar.WriteSchema(0x0100).WriteLong(key.Type);
    if (key.Type > 0) ar.WriteString(key.Field).WriteBool(key.Ascending);
  }
  return ar;
}
