// The detail values of one record by field identifier, shared copy-on-write.
#pragma once

#include <map>
#include <memory>

#include "com/comdef.h"
#include "core/objectid.h"

class Archive;

class CDetailValues {
 public:
  using Map = std::map<CObjectID, _variant_t>;

  CDetailValues();

  // A shared empty VARIANT when the identifier is not stored.
  const VARIANT& GetValue(const CString& id) const;
  bool Exists(const CString& id) const;
  // An empty value removes a stored entry, but is stored for an identifier not present.
  void SetValue(const CString& id, const VARIANT& value);
  void Remove(const CString& id);
  // As SetValue; an identifier past the last stored one goes in without a search, as a
  // stored record's values arrive in order.
  void AddValue(CObjectID&& id, _variant_t&& value);
  void Clear();
  void Merge(const CDetailValues& other);
  // A handle sharing this data on which the value is then set; this handle does not see it.
  CDetailValues WithValue(const CString& id, const VARIANT& value) const;

  const Map& GetMap() const { return *m_data; }
  int GetCount() const { return int(m_data->size()); }
  bool SharesDataWith(const CDetailValues& other) const { return m_data == other.m_data; }

 private:
  void Detach();
  std::shared_ptr<Map> m_data;
};

Archive& ReadDetailValues(Archive& ar, CDetailValues& values);
// Entries that disagree with the count are reported as an internal error and the save goes on;
// the stream written always holds as many entries as its count says.
Archive& WriteDetailValues(Archive& ar, const CDetailValues& values);
Archive& WriteDetailValueEntries(Archive& ar, ULONG count, const CDetailValues::Map& entries);
