/*
 * Stores and loads print-copy settings behind a schema word: a dword, two words, then a dword, in
 * the same order both ways. Schemas 0x0100 to 0x01FF are read, others throw.
 */
#include "document/composites/groupcopies.h"

#include "core/archive.h"

Archive& ReadGroupCopies(Archive& ar, CGroupCopies& copies) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ar.ReadDword(copies.CopiesFrom);
  ar.ReadWord(copies.ExplicitCopies);
  ar.ReadWord(copies.ExtraCopies);
  return ar.ReadDword(copies.Reserved);
}

Archive& WriteGroupCopies(Archive& ar, const CGroupCopies& copies) {
  ar.WriteSchema(0x0100);
  ar.WriteLong(copies.CopiesFrom);
  ar.WriteWord(WORD(copies.ExplicitCopies));
  ar.WriteWord(WORD(copies.ExtraCopies));
  return ar.WriteLong(copies.Reserved);
}
