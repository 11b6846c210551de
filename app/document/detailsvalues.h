// The detail values of one record by field identifier, shared copy-on-write.
#pragma once

#include <memory>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "com/comdef.h"
#include "core/objectid.h"

class Archive;

// The entries of one record in identifier order, held in one block: a record's few dozen values
// are read and walked far more often than changed, and a job holds thousands of records.
class CDetailValueMap {
 public:
  using value_type = std::pair<CObjectID, _variant_t>;
  using Entries = std::vector<value_type>;
  using iterator = Entries::iterator;
  using const_iterator = Entries::const_iterator;

  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }
  iterator begin() { return m_entries.begin(); }
  iterator end() { return m_entries.end(); }
  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  bool operator==(const CDetailValueMap& other) const { return m_entries == other.m_entries; }
  const_iterator find(const CObjectID& id) const;
  iterator find(const CObjectID& id);
  size_t count(const CObjectID& id) const { return find(id) != end() ? 1 : 0; }
  // The entry of the identifier; std::out_of_range when none.
  const _variant_t& at(const CObjectID& id) const;
  // Keeps a stored entry as it is, as std::map does.
  std::pair<iterator, bool> emplace(CObjectID&& id, _variant_t&& value);
  iterator erase(const_iterator it) { return m_entries.erase(it); }
  size_t erase(const CObjectID& id);
  void clear() { m_entries.clear(); }
  void reserve(size_t n) { m_entries.reserve(n); }
  // An identifier past the last stored one goes at the end without a search.
  bool AppendInOrder(CObjectID&& id, _variant_t&& value);
  // For a reader that has made sure the identifier comes after the last stored one.
  void AppendOrdered(std::u16string_view id, _variant_t&& value) {
    m_entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(id),
                           std::forward_as_tuple(std::move(value)));
  }

 private:
  iterator LowerBound(const CObjectID& id) const;
  Entries m_entries;
};

class CDetailValues {
 public:
  using Map = CDetailValueMap;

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
  friend Archive& ReadDetailValues(Archive& ar, CDetailValues& values);
  void Detach();
  std::shared_ptr<Map> m_data;
};

Archive& ReadDetailValues(Archive& ar, CDetailValues& values);
// Entries that disagree with the count are reported as an internal error and the save goes on;
// the stream written always holds as many entries as its count says.
Archive& WriteDetailValues(Archive& ar, const CDetailValues& values);
Archive& WriteDetailValueEntries(Archive& ar, ULONG count, const CDetailValues::Map& entries);
