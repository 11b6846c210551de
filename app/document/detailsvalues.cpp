#include "document/detailsvalues.h"

#include <cstdio>
#include <string>

#include "core/archive.h"
#include "core/errorreport.h"
#include "win32/errors.h"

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
  if (!m_data->empty() && !(m_data->rbegin()->first < id)) {
    SetValue(id, value);
    return;
  }
  m_data->emplace_hint(m_data->end(), std::move(id), std::move(value));
}

void CDetailValues::Remove(const CString& id) {
  if (!Exists(id)) return;
  Detach();
  m_data->erase(CObjectID(id));
}

void CDetailValues::Clear() { m_data = std::make_shared<Map>(); }

void CDetailValues::Merge(const CDetailValues& other) {
  const std::shared_ptr<Map> source = other.m_data;
  for (const auto& [id, value] : *source) SetValue(id, value);
}

CDetailValues CDetailValues::WithValue(const CString& id, const VARIANT& value) const {
  CDetailValues copy(*this);
  copy.SetValue(id, value);
  return copy;
}

Archive& ReadDetailValues(Archive& ar, CDetailValues& values) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  values.Clear();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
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
