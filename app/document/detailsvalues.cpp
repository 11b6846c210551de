#include "document/detailsvalues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/archive.h"
#include "core/errorreport.h"
#include "win32/errors.h"

CDetailValueMap::iterator CDetailValueMap::LowerBound(const CObjectID& id) const {
  Entries& entries = const_cast<Entries&>(m_entries);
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

size_t CDetailValueMap::erase(const CObjectID& id) {
  iterator it = find(id);
  if (it == m_entries.end()) return 0;
  m_entries.erase(it);
  return 1;
}

bool CDetailValueMap::AppendInOrder(CObjectID&& id, _variant_t&& value) {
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

// Reads entries straight from the bytes of an archive in memory while they take the usual form: an
// identifier of 1 to 254 ASCII characters and a value that is empty, a number or a text. Answers the
// number of entries read and leaves the archive after them. An entry in any other form, damaged or
// cut short, is left to the general readers, which read it or raise its error. The values' data is
// the map, held by no other handle.
LONG ReadUsualEntries(ArchiveMemory& ar, LONG count, CDetailValueMap& map, CDetailValues& values) {
  const BYTE* const data = ar.GetData();
  if (!data || ar.GetPosition() >= ar.GetSize()) return 0;
  const BYTE* p = data + ar.GetPosition();
  const BYTE* const end = data + ar.GetSize();
  // The last identifier stored, as the identifier order sees it.
  bool lastNumeric = false;
  uint32_t lastNumber = 0;
  char16_t id[256];
  LONG done = 0;
  for (; done < count; ++done) {
    const BYTE* q = p;
    if (end - q < 4 || q[1] != 1 || q[2] == 0 || q[2] == 0xFF) break;
    const int length = q[2];
    q += 3;
    if (end - q < length + 2) break;
    bool ascii = true;
    for (int i = 0; i < length && ascii; ++i) {
      ascii = q[i] != 0 && q[i] < 0x80;
      id[i] = char16_t(q[i]);
    }
    if (!ascii) break;
    q += length;
    VARTYPE vt;
    std::memcpy(&vt, q, 2);
    q += 2;
    _variant_t value;
    size_t size = 0;
    switch (vt) {
      case VT_EMPTY:
      case VT_NULL:
        break;
      case VT_I2:
      case VT_BOOL:
        size = 2;
        break;
      case VT_I4:
      case VT_ERROR:
      case VT_R4:
        size = 4;
        break;
      case VT_R8:
      case VT_DATE:
        size = 8;
        break;
      case VT_BSTR: {
        DWORD bytes;
        if (end - q < 4) break;
        std::memcpy(&bytes, q, 4);
        if (size_t(end - q - 4) < bytes) break;
        q += 4;
        // An empty text is a null string, as the archive reads it.
        value.bstrVal = nullptr;
        if (bytes) {
          value.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(q), bytes);
          if (!value.bstrVal) throw std::bad_alloc();
          q += bytes;
        }
        value.vt = VT_BSTR;
        break;
      }
      default:
        vt = VT_ILLEGAL;
    }
    if (vt == VT_ILLEGAL || (vt == VT_BSTR && value.vt != VT_BSTR)) break;
    if (size) {
      if (size_t(end - q) < size) break;
      std::memcpy(&value.iVal, q, size);
      q += size;
    }
    value.vt = vt;
    p = q;
    const std::u16string_view text(id, size_t(length));
    uint32_t number = 0;
    const bool numeric = IsNumericObjectID(id, length, number);
    bool after = map.empty();
    if (!after) {
      if (numeric && lastNumeric)
        after = lastNumber < number;
      else if (numeric != lastNumeric)
        after = lastNumeric;
      else
        after = map.end()[-1].first.View() < text;
    }
    if (after) {
      map.AppendOrdered(text, std::move(value));
      lastNumeric = numeric;
      lastNumber = number;
    } else {
      // A repeated identifier; an empty value then removes the entry, perhaps the only one.
      values.AddValue(CObjectID(text), std::move(value));
      if (!map.empty()) lastNumeric = map.end()[-1].first.GetNumericValue(lastNumber);
    }
  }
  ar.Seek(int(p - data), 0);
  return done;
}

}  // namespace

Archive& ReadDetailValues(Archive& ar, CDetailValues& values) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  values.Clear();
  LONG count = 0;
  ar.ReadDword(count);
  // A damaged count must not reserve much: past this, the block grows as entries arrive.
  if (count > 0) values.m_data->reserve(size_t(std::min<LONG>(count, 1024)));
  LONG i = 0;
  if (auto* memory = dynamic_cast<ArchiveMemory*>(&ar))
    i = ReadUsualEntries(*memory, count, *values.m_data, values);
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
  ar.WriteSchema(0x0100);
  ar.WriteDword(count);
  ULONG written = 0;
  for (const auto& [id, value] : entries) {
    if (written >= count) {
      std::snprintf(text, sizeof text, "count[%lu] >= size[%lu]", (unsigned long)written,
                    (unsigned long)present);
      ReportInternalError(__FILE__, __LINE__, CString(text));
      break;
    }
    WriteObjectID(ar, id);
    ar.WriteVariant(value);
    ++written;
  }
  return ar;
}

Archive& WriteDetailValues(Archive& ar, const CDetailValues& values) {
  return WriteDetailValueEntries(ar, ULONG(values.GetMap().size()), values.GetMap());
}
