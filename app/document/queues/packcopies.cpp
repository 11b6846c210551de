/*
 * Reads and writes a queue entry's layout, item, copies and flags as one versioned block, whose
 * two functions must keep the same order of fields.
 */
#include "document/detailsvalues.h"
#include "document/queues/queuelist.h"

void ReadPackCopies(Archive& ar, CQueueEntry& entry) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  CObjectID layout, item;
  ReadObjectID(ar, layout);
  ReadObjectID(ar, item);
  entry.Layout = layout;
  entry.Item = item;
  // Stored with the copies but no longer used.
  CDetailValues values;
  ReadDetailValues(ar, values);
  LONG copies, flags;
  ar.ReadDword(copies).ReadDword(flags);
  entry.Copies = copies;
  entry.Flags = flags;
}

void WritePackCopies(Archive& ar, const CQueueEntry& entry) {
  ar.WriteSchema(0x0100);
  WriteObjectID(ar, CObjectID(entry.Layout));
  WriteObjectID(ar, CObjectID(entry.Item));
  // An empty set fills the place of the values that the reader steps over.
  WriteDetailValues(ar, CDetailValues());
  ar.WriteLong(entry.Copies).WriteLong(entry.Flags);
}
