/*
 * Adds to the shared list a set of the identifiers whose records have RetouchPending set, so that
 * they are found without walking the records. Insertion, removal, clearing and SetRetouchPending
 * keep the flag and the set in step. The setters look the record up, fail on an unknown identifier
 * and mark the list modified. The writer gives an item the lowest version that holds its fields.
 */
#include "document/itemslist.h"

#include "core/archive.h"
#include "document/indexedlistform.h"

// The shared list code reports this list's failures from these lines.
const ListSites CItemsList::sites = {LIST_SITE,   // no subject has the identifier
                                     LIST_SITE};  // the position is not valid, or its kind is not walked

void CItemsList::Insert(CItemRecord& record) {
  CIndexedList::Insert(record);
  if (record.RetouchPending) m_retouch.insert(record.ID);
}

void CItemsList::Insert(CItemRecord&& record) {
  CIndexedList::Insert(std::move(record));
  // The caller's record has been moved from, so its identifier can no longer be relied on; the
  // stored one is last because insertion appends.
  const CItemRecord& stored = GetRecords().back();
  if (stored.RetouchPending) m_retouch.insert(stored.ID);
}

void CItemsList::Remove(const CString& id) {
  const Place place = Find(id, LIST_SITE);
  // Comes before Erase, which destroys the record that place refers to.
  if (place->RetouchPending) m_retouch.erase(place->ID);
  Erase(place);
}

void CItemsList::Clear() {
  CIndexedList::Clear();
  m_retouch.clear();
  // Has to follow the shared Clear, which sets it to 1. Reading a list with records sets it again,
  // as insertion does.
  m_modified = 0;
}

void CItemsList::SetFlag(const CString& id, bool value) {
  // Flag is in no index, so it can be changed in place; Key and Label cannot.
  Find(id, LIST_SITE)->Flag = value;
  m_modified = 1;
}

void CItemsList::SetRetouchPending(const CString& id, bool pending) {
  const Place place = Find(id, LIST_SITE);
  place->RetouchPending = pending;
  if (pending)
    m_retouch.insert(place->ID);
  else
    m_retouch.erase(place->ID);
  m_modified = 1;
}

void CItemsList::SetValue(const CString& id, const CString& field, const VARIANT& value) {
  const Place place = Find(id, LIST_SITE);
  if (value.vt == VT_EMPTY)
    place->Values.Remove(field);
  else
    place->Values.SetValue(field, value);
  m_modified = 1;
}

void CItemsList::SetValues(const CString& id, const CDetailValues& values) {
  Find(id, LIST_SITE)->Values = values;
  m_modified = 1;
}

std::vector<CString> CItemsList::GetRetouchPending() const { return {m_retouch.begin(), m_retouch.end()}; }

Archive& ReadItemsList(Archive& ar, CItemsList& list) {
  return ReadIndexedList(ar, list, LIST_SITE, [](Archive& ar, CItemRecord& item) {
    // The high byte is the version and bit 0 the pending retouch: 0x0201 is a version 2 item
    // awaiting retouch.
    const WORD word = ar.ReadSchema();
    const int major = HIBYTE(word);
    if (major < 1 || major > 3) throw Archive::BadSchema(__FILE__, __LINE__);
    item.RetouchPending = (word & 1) != 0;
    ReadRecordHead(ar, item.ID, item.Label, item.Values, item.OwnDetails);
    if (major >= 2) {
      ar.ReadString(item.Key);
      DWORD flag = 0;
      ar.ReadDword(flag);
      item.Flag = (flag & 1) != 0;
    }
    if (major == 3) {
      CString discarded;
      // Read to bring the archive to the next item; the text is not kept, and the writer produces
      // no version 3.
      ar.ReadString(discarded);
    }
  });
}

Archive& WriteItemsList(Archive& ar, const CItemsList& list) {
  return WriteIndexedList(ar, list, [](Archive& ar, const CItemRecord& item) {
    // An item without key and flag goes out as version 1, which the reader turns back into an
    // empty key and a false flag. Awaiting retouch, it gets 0x0101; with a key as well, 0x0201.
    const bool v2 = !item.Key.IsEmpty() || item.Flag;
    ar.WriteSchema(WORD((v2 ? 0x0200 : 0x0100) | (item.RetouchPending ? 1 : 0)));
    WriteRecordHead(ar, item.ID, item.Label, item.Values, item.OwnDetails);
    if (v2) {
      ar.WriteString(item.Key);
      ar.WriteDword(item.Flag ? 1 : 0);
    }
  });
}
