/*
 * Compares code tags and moves their first four entries to and from an archive, each under its own
 * schema mark.
 */
#include "document/detailstags.h"

#include "core/archive.h"

bool CDetailTags::operator==(const CDetailTags& other) const {
  for (int i = 0; i < 5; ++i) {
    if (entries[i].IsNull != other.entries[i].IsNull) return false;
    // Two null entries are equal whatever their texts hold.
    if (entries[i].IsNull == 0 && entries[i].Text != other.entries[i].Text) return false;
  }
  return true;
}

Archive& ReadDetailTags(Archive& ar, CDetailTags& tags) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  for (int i = 0; i < 4; ++i) {
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    ar.ReadByte(tags.entries[i].IsNull);
    ar.ReadString(tags.entries[i].Text);
  }
  // The stream has four entries, so the fifth is reset instead of keeping the target's old one.
  tags.entries[4] = CDetailTag();
  return ar;
}

Archive& WriteDetailTags(Archive& ar, const CDetailTags& tags) {
  ar.WriteSchema(0x0100);
  for (int i = 0; i < 4; ++i) {
    ar.WriteSchema(0x0100);
    ar.WriteByte(tags.entries[i].IsNull);
    ar.WriteString(tags.entries[i].Text);
  }
  return ar;
}
