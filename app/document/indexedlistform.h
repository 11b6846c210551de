// The stored form that the indexed lists share: a list word of major version 1, the count, then
// each record as its own word, its identifier, a text, its detail values, its own details and
// whatever fields its major version adds.
#pragma once

#include "core/archive.h"
#include "document/details.h"
#include "document/indexedlist.h"

// Empties the list first. A list word of another major version than 1 is refused at the caller's
// site; readRecord reads one record from its word on and refuses a word it does not know itself.
template <class List, class ReadRecord>
Archive& ReadIndexedList(Archive& ar, List& list, const ListSite& site, ReadRecord readRecord) {
  // Emptied first: a refused stream leaves no earlier job's records behind.
  list.Clear();
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(site.file, site.line);
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    typename List::Sequence::value_type record;
    readRecord(ar, record);
    list.Insert(std::move(record));
  }
  return ar;
}

// writeRecord writes one record from its word on.
template <class List, class WriteRecord>
Archive& WriteIndexedList(Archive& ar, const List& list, WriteRecord writeRecord) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(list.GetCount()));
  for (const auto& record : list.GetRecords()) writeRecord(ar, record);
  return ar;
}

// The fields every record has between its word and what its major version adds.
inline void ReadRecordHead(Archive& ar, CObjectID& id, CString& text, CDetailValues& values, CDetails& own) {
  ReadObjectID(ar, id);
  ar.ReadString(text);
  ReadDetailValues(ar, values);
  ReadDetails(ar, own);
}

inline void WriteRecordHead(Archive& ar, const CObjectID& id, const CString& text,
                            const CDetailValues& values, const CDetails& own) {
  WriteObjectID(ar, id);
  ar.WriteString(text);
  WriteDetailValues(ar, values);
  WriteDetails(ar, own);
}
