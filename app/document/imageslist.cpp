/*
 * Holds image records by kind, sorted by number, with indexes for looking them up by number, ID,
 * name, title, key and GID, and reads and writes them as versioned streams. Copies of a list share
 * one data block: reads go straight to it, while a change first gives the list a block of its own.
 * Insertion enters a record in the sorted array and in the indexes that apply to it, and removal
 * has to take out the same entries. Reading a stream collects its records first and then inserts
 * them, so the indexes are rebuilt and never stored.
 */
#include "document/imageslist.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "core/archive.h"
#include "core/pathutils.h"

// ---- record pieces ----

void CViewCropScales::Detach() {
  // Has to run before each change, or the change would show in other records that share the map.
  if (m_data.use_count() > 1) m_data = std::make_shared<Map>(*m_data);
}

void CViewCropScales::Set(const CString& view, const CCropScale& cs) {
  Detach();
  (*m_data)[CObjectID(view)] = cs;
}

void CViewCropScales::Remove(const CString& view) {
  Detach();
  m_data->erase(CObjectID(view));
}

// The key follows from Flags and Path alone, so removal can compute it again and find the entry
// made on insertion. A stored record's Flags and Path must therefore not change in place.
CString CImageRecord::GetNameKey() const { return (Flags & IndexByFileName) ? PathGetFileName(Path) : Path; }

CString CImageRecord::GetTitleKey() const {
  return (Flags & IndexByFileName) ? PathGetFileTitle(Path) : Path;
}

const CDefaultImageSettings& GetDefaultImageSettings() {
  static const CDefaultImageSettings defaults;
  return defaults;
}

// ---- shared data ----

std::shared_ptr<CImagesList::DATA> CImagesList::DATA::Clone() const {
  auto copy = std::make_shared<DATA>();
  // Maps each old record to its copy, so that the indexes of the new block point to its own
  // records and not to those of the block it came from.
  std::unordered_map<const CImageRecord*, CImageRecord*> moved;
  for (const auto& [kind, array] : records) {
    Array& target = copy->records[kind];
    target.reserve(array.size());
    for (const auto& record : array) {
      target.push_back(std::make_unique<CImageRecord>(*record));
      moved[record.get()] = target.back().get();
    }
  }
  for (const auto& [kind, numbers] : byNumber)
    for (const auto& [number, record] : numbers) copy->byNumber[kind].emplace(number, moved[record]);
  for (const auto& [id, entry] : byId)
    copy->byId.emplace(id, std::make_pair(entry.first, moved[entry.second]));
  // The name and title indexes hold IDs instead of pointers and can be copied as they are.
  copy->byName = byName;
  copy->byTitle = byTitle;
  for (const auto& [key, record] : byKey) copy->byKey.emplace(key, moved[record]);
  for (const auto& [gid, record] : byGID) copy->byGID.emplace(gid, moved[record]);
  return copy;
}

CImagesList::CImagesList() : m_thread(std::this_thread::get_id()) {}

// The data is shared at once and split at the first change to either list. The thread noted is the
// one making the copy.
CImagesList::CImagesList(const CImagesList& other)
    : m_modified(0), m_thread(std::this_thread::get_id()), m_data(other.m_data) {}

CImagesList& CImagesList::operator=(const CImagesList& other) {
  // The modified mark and the thread of this list stay as they were.
  m_data = other.m_data;
  return *this;
}

const CImagesList::DATA& CImagesList::Data() const {
  // One empty block serves the lists without data, so reading such a list allocates nothing.
  static const DATA empty;
  return m_data ? *m_data : empty;
}

// Every change to the data goes through here. When the block is shared, this list moves to a
// clone, and pointers or iterators taken from Data() before the call still refer to the old block.
CImagesList::DATA& CImagesList::Mutable() {
  if (!m_data)
    m_data = std::make_shared<DATA>();
  else if (m_data.use_count() > 1)
    m_data = m_data->Clone();
  return *m_data;
}

// ---- operations ----

void CImagesList::Insert(CImageRecord& record, int32_t kind) {
  DATA& data = Mutable();
  std::unique_ptr<CImageRecord> copy;
  try {
    copy = std::make_unique<CImageRecord>(record);
  } catch (const std::bad_alloc&) {
    throw LIST_ERROR(E_OUTOFMEMORY);
  }
  // The address stays good after the move into the array, because the array holds pointers and a
  // later insertion shifts those, not the records.
  CImageRecord* stored = copy.get();
  // The caller's record gets the derived identifier; the stored copy keeps the one it was given.
  const CStringA& gid = GetDigestKey(record.ID, record.GID);
  DATA::Array& array = data.records[kind];
  // The first place whose number is not lower is taken, so a record goes before others of equal
  // number: inserting 3 into 1, 3, 5 puts it at index 1.
  auto place =
      std::lower_bound(array.begin(), array.end(), record.Number,
                       [](const std::unique_ptr<CImageRecord>& r, int32_t n) { return r->Number < n; });
  array.insert(place, std::move(copy));
  // Emplace leaves an existing entry alone, so with a repeated number, ID, key or GID the index
  // keeps the record that was there first. The name and title indexes take duplicates.
  data.byNumber[kind].emplace(stored->Number, stored);
  data.byId.emplace(stored->ID, std::make_pair(kind, stored));
  data.byName[kind].emplace(stored->GetNameKey(), stored->ID);
  data.byTitle[kind].emplace(stored->GetTitleKey(), stored->ID);
  // Empty keys are left out, so records without a key do not compete for one entry.
  if (!stored->Key.IsEmpty()) data.byKey.emplace(stored->Key, stored);
  if (!gid.IsEmpty()) data.byGID.emplace(gid, stored);
  m_modified = 1;
}

// The reference points into the data block and is good only as long as the record stays in it.
const CImageRecord& CImagesList::GetAt(int index, int32_t kind) const {
  const DATA& data = Data();
  auto it = data.records.find(kind);
  if (it == data.records.end() || index < 0 || size_t(index) >= it->second.size())
    throw std::out_of_range("invalid image index");
  return *it->second[size_t(index)];
}

int CImagesList::GetCount(int32_t kind) const {
  auto it = Data().records.find(kind);
  return it == Data().records.end() ? 0 : int(it->second.size());
}

bool CImagesList::Exists(const CString& id) const { return Data().byId.count(CObjectID(id)) != 0; }

bool CImagesList::ExistsNumber(int32_t number, int32_t kind) const {
  auto it = Data().byNumber.find(kind);
  return it != Data().byNumber.end() && it->second.count(number) != 0;
}

bool CImagesList::ExistsKey(const CString& key) const { return Data().byKey.count(key) != 0; }

bool CImagesList::ExistsGID(const CStringA& gid) const { return Data().byGID.count(gid) != 0; }

// An unknown ID throws; callers that are not sure of it can ask Exists first. GetByNumber,
// GetByKey and FindByGID fail in the same way.
const CImageRecord& CImagesList::Get(const CString& id) const {
  auto it = Data().byId.find(CObjectID(id));
  if (it == Data().byId.end()) throw LIST_ERROR(E_INVALIDARG);
  return *it->second.second;
}

const CImageRecord& CImagesList::GetByNumber(int32_t number, int32_t kind) const {
  auto numbers = Data().byNumber.find(kind);
  if (numbers != Data().byNumber.end()) {
    auto it = numbers->second.find(number);
    if (it != numbers->second.end()) return *it->second;
  }
  throw LIST_ERROR(E_INVALIDARG);
}

const CImageRecord& CImagesList::GetByKey(const CString& key) const {
  auto it = Data().byKey.find(key);
  if (it == Data().byKey.end()) throw LIST_ERROR(E_INVALIDARG);
  return *it->second;
}

CString CImagesList::FindByGID(const CStringA& gid) const {
  auto it = Data().byGID.find(gid);
  if (it == Data().byGID.end()) throw LIST_ERROR(E_INVALIDARG);
  return it->second->ID;
}

std::vector<CString> CImagesList::FindByName(const CString& text, int32_t kind) const {
  std::vector<CString> ids;
  // Titles are searched only when no name matched, so the result never mixes the two.
  for (const auto* indexes : {&Data().byName, &Data().byTitle}) {
    auto index = indexes->find(kind);
    if (index == indexes->end()) continue;
    auto [first, last] = index->second.equal_range(text);
    for (; first != last; ++first) ids.push_back(first->second);
    if (!ids.empty()) break;
  }
  return ids;
}

void CImagesList::RemoveAt(int index, int32_t kind) {
  GetAt(index, kind);  // out of range throws before anything is copied
  DATA& data = Mutable();
  DATA::Array& array = data.records[kind];
  // The keys below are read from this record, so the array entry that owns it is erased last.
  CImageRecord* record = array[size_t(index)].get();
  EraseEntryOf(data.byNumber[kind], record->Number, record);
  auto id = data.byId.find(record->ID);
  // A record whose ID was already taken on insertion has no entry here, so the entry is erased
  // only when it points to this very record.
  if (id != data.byId.end() && id->second.second == record) data.byId.erase(id);
  EraseEntryOf(data.byName[kind], record->GetNameKey(), record->ID);
  EraseEntryOf(data.byTitle[kind], record->GetTitleKey(), record->ID);
  if (!record->Key.IsEmpty()) EraseEntryOf(data.byKey, record->Key, record);
  // The stored copy may have an empty GID although it was indexed under a derived one, so the
  // value is derived again to find the entry.
  const CStringA gid = DerivedGID(record->ID, record->GID);
  if (!gid.IsEmpty()) EraseEntryOf(data.byGID, gid, record);
  array.erase(array.begin() + index);
  m_modified = 1;
}

void CImagesList::Remove(const CString& id) {
  auto it = Data().byId.find(CObjectID(id));
  if (it == Data().byId.end()) throw LIST_ERROR(E_INVALIDARG);
  const int32_t kind = it->second.first;
  const CImageRecord* record = it->second.second;
  const DATA::Array& array = Data().records.at(kind);
  // For numbers 4, 7, 7, 9 and the second 7, the search stops at index 1 and the loop below steps
  // on to index 2.
  auto place =
      std::lower_bound(array.begin(), array.end(), record->Number,
                       [](const std::unique_ptr<CImageRecord>& r, int32_t n) { return r->Number < n; });
  // Records sharing the number stand together; take the one named.
  while (place != array.end() && place->get() != record) ++place;
  // An index is passed because RemoveAt may clone the block: the pointer would still mean the old
  // record, while the position is the same in the clone.
  RemoveAt(int(place - array.begin()), kind);
}

void CImagesList::Replace(int index, CImageRecord& record, int32_t kind) {
  // The old record is gone before the new one is inserted, so a failing insertion leaves the list
  // without either. A record with a different number lands at a different index.
  RemoveAt(index, kind);
  Insert(record, kind);
  m_modified = 1;
}

void CImagesList::Clear() {
  // Only this list's hold on the block is given up; the block goes with its last owner.
  m_data.reset();
  m_modified = 1;
}

// ---- streams ----

namespace {

void ReadBytes(Archive& ar, std::vector<BYTE>& bytes) {
  DWORD length = 0;
  ar.ReadDword(length);
  bytes.clear();
  // In pieces, so a damaged length cannot force a huge allocation.
  const DWORD piece = 0x10000;
  // A length of 0x18000 is read as 0x10000 and then 0x8000 bytes. A short read throws, so a
  // damaged length costs at most one piece more than the data present.
  while (bytes.size() < length) {
    const size_t n = std::min<size_t>(piece, length - bytes.size());
    const size_t at = bytes.size();
    bytes.resize(at + n);
    if (ar.Read(bytes.data() + at, int(n)) != int(n)) throw Archive::EndOfFile();
  }
}

void WriteBytes(Archive& ar, const std::vector<BYTE>& bytes) {
  ar.WriteDword(DWORD(bytes.size()));
  if (!bytes.empty()) ar.Write(bytes.data(), int(bytes.size()));
}

void ReadMark(Archive& ar, CImageMark& mark) {
  BYTE present = 0;
  ar.ReadByte(present);
  mark = CImageMark();
  // The value follows only a nonzero presence byte; an absent mark takes one byte and reads back
  // as the default.
  if (present) {
    mark.Present = true;
    ar.ReadQword(mark.Value);
  }
}

void WriteMark(Archive& ar, const CImageMark& mark) {
  ar.WriteByte(mark.Present ? 1 : 0);
  if (mark.Present) ar.WriteDouble(mark.Value);
}

}  // namespace

// The tests run from the newest fields to the oldest, and the first group in use decides, since a
// higher version also holds all the lower groups. A record with both Rotate and Key set gets
// 0x0400. The other mask values do not count: without a mask file name they are not stored.
WORD ImageRecordSchema(const CImageRecord& r) {
  if (!r.MaskFile.IsEmpty()) return 0x0700;
  if (r.Head.Present || r.Feet.Present || r.Navel.Present) return 0x0600;
  if (!r.ViewCropScale.IsEmpty()) return 0x0500;
  if (!r.Key.IsEmpty()) return 0x0400;
  if (r.Rotate != 0) return 0x0300;
  if (!r.ChromaKey.IsDefault()) return 0x0200;
  return 0x0100;
}

// Expects a fresh record, as ReadImagesList passes: views are added to those already there, and
// the mask fields are left alone below version 0x0700. The group argument must match the one used
// in writing, because nothing in the stream tells whether the group text is there.
Archive& ReadImageRecord(Archive& ar, CImageRecord& r, bool group) {
  const WORD word = ar.ReadSchema();
  // Version 1 is accepted with any low byte, versions 2 to 7 only with a zero one: 0x0123 passes
  // and 0x0201 does not.
  const bool known = HIBYTE(word) == 1 || (LOBYTE(word) == 0 && HIBYTE(word) >= 2 && HIBYTE(word) <= 7);
  if (!known) throw Archive::BadSchema(__FILE__, __LINE__);
  CObjectID id;
  ReadObjectID(ar, id);
  DWORD ignored = 0;
  ar.ReadDword(ignored);
  ar.ReadDword(r.Number);
  ar.ReadString(r.Path);
  ReadCropScale(ar, r.CropScale);
  ReadColorCorrect(ar, r.ColorCorrect);
  ar.ReadDword(r.Flags);
  ar.ReadDword(ignored);
  if (group) ar.ReadString(r.GroupText);
  ReadDetailValues(ar, r.Values);
  ReadDetails(ar, r.OwnDetails);
  // The flags just read decide whether the block follows; taking this bit wrongly would shift
  // everything after it.
  if (r.Flags & CImageRecord::HasStoredBlock) {
    ar.ReadDword(r.StoredBlock.Value);
    ar.ReadByte(r.StoredBlock.Byte1);
    ar.ReadByte(r.StoredBlock.Byte2);
    ReadBytes(ar, r.StoredBlock.Lut);
    ReadBytes(ar, r.StoredBlock.Sharpening);
  }
  if (word >= 0x0200)
    ReadChromaKey(ar, r.ChromaKey);
  else
    r.ChromaKey = CChromaKey();
  // Fields newer than the stream's version get their defaults, so nothing held before shows
  // through.
  r.Rotate = 0;
  if (word >= 0x0300) ar.ReadDword(r.Rotate);
  r.Key.Empty();
  if (word >= 0x0400) ar.ReadString(r.Key);
  if (word >= 0x0500) {
    LONG views = 0;
    ar.ReadDword(views);
    for (LONG i = 0; i < views; ++i) {
      CObjectID view;
      ReadObjectID(ar, view);
      CCropScale cs;
      ReadCropScale(ar, cs);
      r.ViewCropScale.Set(view, cs);
    }
  }
  r.Head = r.Feet = r.Navel = CImageMark();
  if (word >= 0x0600) {
    ReadMark(ar, r.Head);
    ReadMark(ar, r.Feet);
    ReadMark(ar, r.Navel);
  }
  if (word >= 0x0700) {
    ar.ReadString(r.MaskFile);
    ar.ReadWord(r.Auto);
    ar.ReadWord(r.Black);
    ar.ReadWord(r.White);
    ar.ReadQword(r.MaskCropX);
    ar.ReadQword(r.MaskCropY);
    ar.ReadQword(r.MaskScale);
    ar.ReadQword(r.MaskRotate);
    ar.ReadQword(r.MaskBlur);
  }
  // Bars in the ID become slashes, so "A|B" is held as "A/B". Writing does not turn them back.
  id.Replace(u'|', u'/');
  r.ID = id;
  return ar;
}

Archive& WriteImageRecord(Archive& ar, const CImageRecord& r, bool group) {
  // This one value steers the optional parts below, which must keep the order and the version
  // limits of ReadImageRecord.
  const WORD word = ImageRecordSchema(r);
  ar.WriteSchema(word);
  WriteObjectID(ar, r.ID);
  ar.WriteDword(0);
  ar.WriteLong(r.Number);
  ar.WriteString(r.Path);
  WriteCropScale(ar, r.CropScale);
  WriteColorCorrect(ar, r.ColorCorrect);
  ar.WriteLong(r.Flags);
  ar.WriteDword(0);
  if (group) ar.WriteString(r.GroupText);
  WriteDetailValues(ar, r.Values);
  WriteDetails(ar, r.OwnDetails);
  if (r.Flags & CImageRecord::HasStoredBlock) {
    ar.WriteDword(r.StoredBlock.Value);
    ar.WriteByte(r.StoredBlock.Byte1);
    ar.WriteByte(r.StoredBlock.Byte2);
    WriteBytes(ar, r.StoredBlock.Lut);
    WriteBytes(ar, r.StoredBlock.Sharpening);
  }
  if (word >= 0x0200) WriteChromaKey(ar, r.ChromaKey);
  if (word >= 0x0300) ar.WriteLong(r.Rotate);
  if (word >= 0x0400) ar.WriteString(r.Key);
  if (word >= 0x0500) {
    // The count is written even when there are no views, as in a 0x0600 record with marks only,
    // because the reader expects it from 0x0500 on.
    ar.WriteDword(DWORD(r.ViewCropScale.Get().size()));
    for (const auto& [view, cs] : r.ViewCropScale.Get()) {
      WriteObjectID(ar, view);
      WriteCropScale(ar, cs);
    }
  }
  if (word >= 0x0600) {
    WriteMark(ar, r.Head);
    WriteMark(ar, r.Feet);
    WriteMark(ar, r.Navel);
  }
  if (word >= 0x0700) {
    ar.WriteString(r.MaskFile);
    ar.WriteWord(WORD(r.Auto));
    ar.WriteWord(WORD(r.Black));
    ar.WriteWord(WORD(r.White));
    ar.WriteDouble(r.MaskCropX);
    ar.WriteDouble(r.MaskCropY);
    ar.WriteDouble(r.MaskScale);
    ar.WriteDouble(r.MaskRotate);
    ar.WriteDouble(r.MaskBlur);
  }
  return ar;
}

Archive& ReadImagesList(Archive& ar, CImagesList& list, bool group, int32_t kind) {
  // Cleared before the schema test, and filled only after all records are read, so a failure on
  // the way leaves an empty list rather than part of one.
  list.Clear();
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  DWORD ignored = 0;
  ar.ReadDword(ignored);
  ar.ReadDword(ignored);
  LONG count = 0;
  ar.ReadDword(count);
  // Insert puts a record before others of its number, so records that share a number (a damaged
  // or hand-made file) are inserted last first: they keep their stored order, and a list read
  // and written again gives the same bytes.
  std::vector<CImageRecord> records;
  for (LONG i = 0; i < count; ++i) {
    CImageRecord record;
    // The kind is not in the stream; it comes from the caller.
    record.Type = kind;
    ReadImageRecord(ar, record, group);
    records.push_back(std::move(record));
  }
  for (auto it = records.rbegin(); it != records.rend(); ++it) list.Insert(*it, kind);
  return ar;
}

Archive& WriteImagesList(Archive& ar, const CImagesList& list, bool group, int32_t kind) {
  ar.WriteSchema(0x0100);
  // These two values fill the places that ReadImagesList reads and ignores.
  ar.WriteDword(0);
  ar.WriteDword(0);
  // Only records of the given kind are written; the other kinds in the list need calls of their
  // own.
  const int count = list.GetCount(kind);
  ar.WriteDword(DWORD(count));
  for (int i = 0; i < count; ++i) WriteImageRecord(ar, list.GetAt(i, kind), group);
  return ar;
}
