#include "document/detailsvalues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/archive.h"
#include "core/errorreport.h"
#include "document/archivesharedbytes.h"
#include "win32/errors.h"

namespace {

// One entry in its usual stored form: an identifier of 1 to 254 ASCII characters and a value that is
// empty, a number or a text.
struct UsualEntry {
  const BYTE* id;
  int length;
  VARTYPE vt;
  const BYTE* data;
  size_t size;
};

// The bytes a value of a fixed-size type takes in the usual form; -1 for the others.
// Asked for every value of a record list written or read: kept out of a call.
[[gnu::always_inline]] inline int UsualFixedSize(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return 0;
    case VT_I2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_ERROR:
    case VT_R4:
      return 4;
    case VT_R8:
    case VT_DATE:
      return 8;
    default:
      return -1;
  }
}

// Answers the end of the entry at p when it takes the usual form, else null: another form, damaged
// or cut short, is for the general readers.
const BYTE* ParseUsualEntry(const BYTE* p, const BYTE* end, UsualEntry& entry) {
  if (end - p < 4 || p[1] != 1 || p[2] == 0 || p[2] == 0xFF) return nullptr;
  const int length = p[2];
  const BYTE* q = p + 3;
  if (end - q < length + 2) return nullptr;
  for (int i = 0; i < length; ++i)
    if (q[i] == 0 || q[i] >= 0x80) return nullptr;
  entry.id = q;
  entry.length = length;
  q += length;
  VARTYPE vt;
  std::memcpy(&vt, q, 2);
  q += 2;
  size_t size = 0;
  if (const int fixed = UsualFixedSize(vt); fixed >= 0) {
    size = size_t(fixed);
  } else if (vt == VT_BSTR) {
    DWORD bytes;
    if (end - q < 4) return nullptr;
    std::memcpy(&bytes, q, 4);
    q += 4;
    size = bytes;
  } else {
    return nullptr;
  }
  if (size_t(end - q) < size) return nullptr;
  entry.vt = vt;
  entry.data = q;
  entry.size = size;
  return q + size;
}

_variant_t UsualValue(const UsualEntry& entry) {
  _variant_t value;
  if (entry.vt == VT_BSTR) {
    // An empty text is a null string, as the archive reads it.
    value.bstrVal = nullptr;
    if (entry.size) {
      value.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(entry.data), UINT(entry.size));
      if (!value.bstrVal) throw std::bad_alloc();
    }
  } else if (entry.size) {
    std::memcpy(&value.iVal, entry.data, entry.size);
  }
  value.vt = entry.vt;
  return value;
}

// The identifier order over identifiers read in their usual form, as CObjectID orders them.
class UsualOrder {
 public:
  // Whether the identifier of 1 to 254 ASCII characters comes after the last one taken; takes it.
  // The characters must stay in place until the next one is taken.
  bool Take(const BYTE* id, int length) {
    uint32_t number = 0;
    const bool numeric = Numeric(id, length, number);
    bool after = m_first;
    if (!after) {
      if (numeric && m_numeric)
        after = m_number < number;
      else if (numeric != m_numeric)
        after = m_numeric;
      else
        after = TextBefore(m_last, m_length, id, length);
    }
    m_first = false;
    m_numeric = numeric;
    m_number = number;
    m_last = id;
    m_length = length;
    return after;
  }
  // Goes on after the identifier, of the usual form, as if it was the last one taken.
  void Restart(const CObjectID& id) {
    if (id.GetLength() > 254) return Restart();
    for (int i = 0; i < id.GetLength(); ++i) m_own[i] = BYTE(id[i]);
    m_first = true;
    Take(m_own, id.GetLength());
  }
  // Forgets the identifiers taken.
  void Restart() { m_first = true; }
  // The identifier last taken.
  CObjectID Last() const {
    char16_t text[256];
    for (int i = 0; i < m_length; ++i) text[i] = char16_t(m_last[i]);
    return CObjectID(std::u16string_view(text, size_t(m_length)));
  }

 private:
  // Identifiers are short: a call to the library's comparison would cost more than the loop.
  static bool TextBefore(const BYTE* a, int aLength, const BYTE* b, int bLength) {
    const int n = std::min(aLength, bLength);
    for (int i = 0; i < n; ++i)
      if (a[i] != b[i]) return a[i] < b[i];
    return aLength < bLength;
  }
  static bool Numeric(const BYTE* id, int length, uint32_t& number) {
    // A conversion can only start at white space, a sign or a digit.
    const BYTE first = id[0];
    const bool canStart = (first >= '0' && first <= '9') || first == ' ' ||
                          (first >= '\t' && first <= '\r') || first == '+' || first == '-';
    if (length > 10 || !canStart) return false;
    char16_t text[10];
    for (int i = 0; i < length; ++i) text[i] = char16_t(id[i]);
    return IsNumericObjectID(text, length, number);
  }

  BYTE m_own[256];
  const BYTE* m_last = nullptr;
  int m_length = 0;
  bool m_first = true;
  bool m_numeric = false;
  uint32_t m_number = 0;
};

// Maps decode on first use under one of these, chosen by address: a lock each would double the
// size of a small map.
std::mutex& DecodeLock(const void* map) {
  static std::mutex locks[64];
  return locks[(reinterpret_cast<uintptr_t>(map) >> 6) % 64];
}

}  // namespace

CDetailValueMap::CDetailValueMap(const CDetailValueMap& other) : m_entries(other.Decoded()) {}

CDetailValueMap::CDetailValueMap(CDetailValueMap&& other) noexcept
    : m_entries(std::move(other.m_entries)),
      m_stored(other.m_stored.load(std::memory_order_relaxed)),
      m_block(std::move(other.m_block)),
      m_data(other.m_data),
      m_size(other.m_size),
      m_count(other.m_count),
      m_asWritten(other.m_asWritten) {
  other.DropStored();
}

CDetailValueMap& CDetailValueMap::operator=(const CDetailValueMap& other) {
  if (this != &other) {
    const Entries& entries = other.Decoded();
    DropStored();
    m_entries = entries;
  }
  return *this;
}

CDetailValueMap& CDetailValueMap::operator=(CDetailValueMap&& other) noexcept {
  if (this != &other) {
    m_entries = std::move(other.m_entries);
    m_stored.store(other.m_stored.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_block = std::move(other.m_block);
    m_data = other.m_data;
    m_size = other.m_size;
    m_count = other.m_count;
    m_asWritten = other.m_asWritten;
    other.DropStored();
  }
  return *this;
}

void CDetailValueMap::KeepStored(std::shared_ptr<const void> block, const unsigned char* data, size_t size,
                                 size_t count, bool asWritten) {
  m_entries.clear();
  m_asWritten = asWritten;
  m_block = std::move(block);
  m_data = data;
  m_size = size;
  m_count = count;
  m_stored.store(count != 0, std::memory_order_release);
  if (!count) m_block.reset();
}

bool CDetailValueMap::GetBytesAsWritten(std::shared_ptr<const void>& block, const unsigned char*& data,
                                        size_t& size) const {
  if (!m_stored.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(DecodeLock(this));
  if (!m_stored.load(std::memory_order_relaxed) || !m_asWritten) return false;
  block = m_block;
  data = m_data;
  size = m_size;
  return true;
}

bool CDetailValueMap::GetStored(std::shared_ptr<const void>& block, const unsigned char*& data, size_t& size,
                                size_t& count) const {
  if (!m_stored.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(DecodeLock(this));
  if (!m_stored.load(std::memory_order_relaxed)) return false;
  block = m_block;
  data = m_data;
  size = m_size;
  count = m_count;
  return true;
}

const unsigned char* CDetailValueMap::NextStored(const unsigned char* p, const unsigned char* end,
                                                 StoredEntry& stored) {
  UsualEntry entry;
  p = ParseUsualEntry(p, end, entry);
  stored = {entry.id, entry.length, entry.vt, entry.data, entry.size};
  return p;
}

_variant_t CDetailValueMap::StoredValue(const StoredEntry& stored) {
  return UsualValue({stored.id, stored.length, stored.vt, stored.data, stored.size});
}

void CDetailValueMap::DropStored() {
  m_stored.store(false, std::memory_order_relaxed);
  m_block.reset();
  m_data = nullptr;
  m_size = m_count = 0;
}

void CDetailValueMap::Decode() const {
  std::lock_guard<std::mutex> lock(DecodeLock(this));
  if (!m_stored.load(std::memory_order_relaxed)) return;
  // Built aside, so that a failed allocation leaves the bytes to decode next time.
  Entries entries;
  entries.reserve(m_count);
  const BYTE* p = m_data;
  const BYTE* const end = m_data + m_size;
  char16_t id[256];
  for (size_t i = 0; i < m_count; ++i) {
    UsualEntry entry;
    p = ParseUsualEntry(p, end, entry);
    for (int c = 0; c < entry.length; ++c) id[c] = char16_t(entry.id[c]);
    entries.emplace_back(std::piecewise_construct,
                         std::forward_as_tuple(std::u16string_view(id, size_t(entry.length))),
                         std::forward_as_tuple(UsualValue(entry)));
  }
  m_entries = std::move(entries);
  m_block.reset();
  m_stored.store(false, std::memory_order_release);
}

CDetailValueMap::iterator CDetailValueMap::LowerBound(const CObjectID& id) const {
  Entries& entries = Decoded();
  return std::lower_bound(entries.begin(), entries.end(), id,
                          [](const value_type& entry, const CObjectID& key) { return entry.first < key; });
}

CDetailValueMap::iterator CDetailValueMap::find(const CObjectID& id) {
  iterator it = LowerBound(id);
  return it != m_entries.end() && !(id < it->first) ? it : m_entries.end();
}

CDetailValueMap::const_iterator CDetailValueMap::find(const CObjectID& id) const {
  return const_cast<CDetailValueMap*>(this)->find(id);
}

const _variant_t& CDetailValueMap::at(const CObjectID& id) const {
  const_iterator it = find(id);
  if (it == end()) throw std::out_of_range("CDetailValueMap::at");
  return it->second;
}

std::pair<CDetailValueMap::iterator, bool> CDetailValueMap::emplace(CObjectID&& id, _variant_t&& value) {
  iterator it = LowerBound(id);
  if (it != m_entries.end() && !(id < it->first)) return {it, false};
  return {m_entries.emplace(it, std::move(id), std::move(value)), true};
}

void CDetailValueMap::clear() {
  DropStored();
  m_entries.clear();
}

size_t CDetailValueMap::erase(const CObjectID& id) {
  iterator it = find(id);
  if (it == m_entries.end()) return 0;
  m_entries.erase(it);
  return 1;
}

bool CDetailValueMap::AppendInOrder(CObjectID&& id, _variant_t&& value) {
  Decoded();
  if (!m_entries.empty() && !(m_entries.back().first < id)) return false;
  m_entries.emplace_back(std::move(id), std::move(value));
  return true;
}

CDetailValues::CDetailValues() : m_data(std::make_shared<Map>()) {}

void CDetailValues::Detach() {
  if (m_data.use_count() > 1) m_data = std::make_shared<Map>(*m_data);
}

const VARIANT& CDetailValues::GetValue(const CString& id) const {
  static const _variant_t empty;
  auto it = m_data->find(CObjectID(id));
  return it == m_data->end() ? empty : it->second;
}

bool CDetailValues::Exists(const CString& id) const { return m_data->count(CObjectID(id)) != 0; }

void CDetailValues::SetValue(const CString& id, const VARIANT& value) {
  Detach();
  auto it = m_data->find(CObjectID(id));
  if (it == m_data->end()) {
    m_data->emplace(CObjectID(id), _variant_t(value));
  } else if (value.vt == VT_EMPTY) {
    m_data->erase(it);
  } else {
    it->second = _variant_t(value);
  }
}

void CDetailValues::AddValue(CObjectID&& id, _variant_t&& value) {
  Detach();
  // Both are left as they were when the identifier does not go at the end.
  if (!m_data->AppendInOrder(std::move(id), std::move(value))) SetValue(id, value);
}

void CDetailValues::Remove(const CString& id) {
  if (!Exists(id)) return;
  Detach();
  m_data->erase(CObjectID(id));
}

void CDetailValues::Clear() {
  // Data no other handle holds is emptied where it is: nobody can tell, and a reader saves a block.
  if (m_data.use_count() == 1)
    m_data->clear();
  else
    m_data = std::make_shared<Map>();
}

void CDetailValues::Merge(const CDetailValues& other) {
  const std::shared_ptr<Map> source = other.m_data;
  for (const auto& [id, value] : *source) SetValue(id, value);
}

CDetailValues CDetailValues::WithValue(const CString& id, const VARIANT& value) const {
  CDetailValues copy(*this);
  copy.SetValue(id, value);
  return copy;
}

namespace {

// Reads entries straight from the bytes of an archive in memory while they take the usual form.
// Answers the number of entries read and leaves the archive after them. The values' data is the
// map, held by no other handle.
LONG ReadUsualEntries(ArchiveMemory& ar, LONG count, CDetailValueMap& map, CDetailValues& values) {
  const BYTE* const data = ar.GetData();
  if (!data || ar.GetPosition() >= ar.GetSize()) return 0;
  const BYTE* p = data + ar.GetPosition();
  const BYTE* const end = data + ar.GetSize();
  UsualOrder order;
  LONG done = 0;
  for (; done < count; ++done) {
    UsualEntry entry;
    const BYTE* next = ParseUsualEntry(p, end, entry);
    if (!next) break;
    _variant_t value = UsualValue(entry);
    p = next;
    if (order.Take(entry.id, entry.length)) {
      char16_t id[256];
      for (int i = 0; i < entry.length; ++i) id[i] = char16_t(entry.id[i]);
      map.AppendOrdered(std::u16string_view(id, size_t(entry.length)), std::move(value));
    } else {
      // A repeated identifier; an empty value then removes the entry, perhaps the only one.
      values.AddValue(order.Last(), std::move(value));
      if (map.empty())
        order.Restart();
      else
        order.Restart(map.end()[-1].first);
    }
  }
  ar.Seek(int(p - data), 0);
  return done;
}

// Keeps the entries as their stored bytes in the archive's block when all of them take the usual
// form in increasing identifier order, as nearly all records written do; leaves the archive after
// them. Otherwise answers false with the archive where it was.
bool KeepUsualEntries(ArchiveSharedBytes& ar, LONG count, CDetailValueMap& map) {
  const BYTE* const data = ar.GetData();
  if (!data || count <= 0 || ar.GetPosition() >= ar.GetSize()) return false;
  const BYTE* const begin = data + ar.GetPosition();
  const BYTE* const end = data + ar.GetSize();
  const BYTE* p = begin;
  UsualOrder order;
  // The writers give each identifier the minor version 0.
  bool asWritten = true;
  for (LONG i = 0; i < count; ++i) {
    UsualEntry entry;
    asWritten = asWritten && p < end && p[0] == 0;
    p = ParseUsualEntry(p, end, entry);
    if (!p || !order.Take(entry.id, entry.length)) return false;
  }
  map.KeepStored(ar.GetBlock(), begin, size_t(p - begin), size_t(count), asWritten);
  ar.Seek(int(p - data), 0);
  return true;
}

// As the archive's own writers: an archive that reports a short write instead of throwing fails the save.
void WriteAll(Archive& ar, const void* data, size_t size) {
  if (ar.Write(data, int(size)) != int(size)) throw Archive::Exception(STG_E_MEDIUMFULL, __FILE__, __LINE__);
}

// Bytes gathered for one write, grown without being filled first.
class GatherBuffer {
 public:
  const BYTE* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  // n more bytes at the end, for the caller to fill.
  BYTE* Extend(size_t n) {
    if (size_ + n > capacity_) Grow(size_ + n);
    BYTE* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  void CutTo(size_t size) { size_ = size; }

 private:
  void Grow(size_t need) {
    const size_t capacity = std::max({need, capacity_ * 2, size_t(4096)});
    std::unique_ptr<BYTE[]> grown(new BYTE[capacity]);
    if (size_) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  std::unique_ptr<BYTE[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Appends the entry as the general writers store it, when it takes the usual form.
bool GatherUsualEntry(GatherBuffer& out, const CObjectID& id, const VARIANT& value) {
  const int length = id.GetLength();
  if (length < 1 || length > 254) return false;
  const VARTYPE vt = value.vt;
  const void* data = &value.iVal;
  size_t size = 0;
  DWORD bytes = 0;
  if (const int fixed = UsualFixedSize(vt); fixed >= 0) {
    size = size_t(fixed);
  } else if (vt == VT_BSTR) {
    bytes = value.bstrVal ? SysStringByteLen(value.bstrVal) : 0;
    data = value.bstrVal;
    size = bytes;
  } else {
    return false;
  }
  const size_t at = out.size();
  BYTE* p = out.Extend(3 + size_t(length) + 2 + (vt == VT_BSTR ? 4 : 0) + size);
  *p++ = 0x00;
  *p++ = 0x01;
  *p++ = BYTE(length);
  const char16_t* text = id.GetString();
  for (int i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (c == 0 || c >= 0x80) {
      out.CutTo(at);
      return false;
    }
    *p++ = BYTE(c);
  }
  std::memcpy(p, &vt, 2);
  p += 2;
  if (vt == VT_BSTR) {
    std::memcpy(p, &bytes, 4);
    p += 4;
  }
  if (size) std::memcpy(p, data, size);
  return true;
}

}  // namespace

Archive& ReadDetailValues(Archive& ar, CDetailValues& values) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  values.Clear();
  LONG count = 0;
  ar.ReadDword(count);
  auto* memory = dynamic_cast<ArchiveMemory*>(&ar);
  if (memory && count > 0) {
    auto* shared = dynamic_cast<ArchiveSharedBytes*>(memory);
    if (shared && KeepUsualEntries(*shared, count, *values.m_data)) return ar;
  }
  // A damaged count must not reserve much: past this, the block grows as entries arrive.
  if (count > 0) values.m_data->reserve(size_t(std::min<LONG>(count, 1024)));
  LONG i = 0;
  if (memory) i = ReadUsualEntries(*memory, count, *values.m_data, values);
  for (; i < count; ++i) {
    CObjectID id;
    ReadObjectID(ar, id);
    _variant_t value;
    ar.ReadVariant(value);
    values.AddValue(std::move(id), std::move(value));
  }
  return ar;
}

Archive& WriteDetailValueEntries(Archive& ar, ULONG count, const CDetailValues::Map& entries) {
  // An inconsistency is reported and the save goes on; the count written is always the number
  // of entries that follow it, so the stream stays readable.
  char text[64];
  const ULONG present = ULONG(entries.size());
  if (present < count) {
    std::snprintf(text, sizeof text, "count[%lu] != size[%lu]", (unsigned long)present, (unsigned long)count);
    ReportInternalError(__FILE__, __LINE__, CString(text));
    count = present;
  }
  // Entries in the usual form are gathered and handed to the archive in one write; any other goes
  // through the general writers in its turn.
  thread_local GatherBuffer gathered;
  gathered.clear();
  const auto flush = [&] {
    if (!gathered.empty()) WriteAll(ar, gathered.data(), gathered.size());
    gathered.clear();
  };
  const BYTE head[] = {0x00, 0x01, BYTE(count), BYTE(count >> 8), BYTE(count >> 16), BYTE(count >> 24)};
  std::memcpy(gathered.Extend(sizeof head), head, sizeof head);
  // Entries read and not looked at since are written as they were read.
  std::shared_ptr<const void> block;
  const unsigned char* stored = nullptr;
  size_t size = 0;
  if (count == present && entries.GetBytesAsWritten(block, stored, size)) {
    flush();
    if (size) WriteAll(ar, stored, size);
    return ar;
  }
  ULONG written = 0;
  // Each text value lies apart on the heap: the one a few entries on is fetched while this one is
  // written, instead of waiting for each in turn.
  constexpr ptrdiff_t kAhead = 4;
  const auto last = entries.end();
  for (auto it = entries.begin(); it != last; ++it) {
    if (last - it > kAhead) {
      const VARIANT& ahead = it[kAhead].second;
      if (ahead.vt == VT_BSTR && ahead.bstrVal) __builtin_prefetch(reinterpret_cast<const char*>(ahead.bstrVal) - 4);
    }
    const auto& [id, value] = *it;
    if (written >= count) {
      std::snprintf(text, sizeof text, "count[%lu] >= size[%lu]", (unsigned long)written,
                    (unsigned long)present);
      ReportInternalError(__FILE__, __LINE__, CString(text));
      break;
    }
    if (!GatherUsualEntry(gathered, id, value)) {
      flush();
      WriteObjectID(ar, id);
      ar.WriteVariant(value);
    }
    ++written;
  }
  flush();
  return ar;
}

Archive& WriteDetailValues(Archive& ar, const CDetailValues& values) {
  return WriteDetailValueEntries(ar, ULONG(values.GetMap().size()), values.GetMap());
}
