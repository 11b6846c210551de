// The detail values of one record by field identifier, shared copy-on-write.
#pragma once

#include <atomic>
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
//
// A map read from a stream may instead hold the entries' stored bytes, checked by the reader, and
// decode them when first asked for anything but its size. Decoding is guarded, so that readers on
// several threads may share a map as before; changes need the map to themselves, as before.
class CDetailValueMap {
 public:
  using value_type = std::pair<CObjectID, _variant_t>;
  using Entries = std::vector<value_type>;
  using iterator = Entries::iterator;
  using const_iterator = Entries::const_iterator;

  CDetailValueMap() = default;
  CDetailValueMap(const CDetailValueMap& other);
  CDetailValueMap(CDetailValueMap&& other) noexcept;
  CDetailValueMap& operator=(const CDetailValueMap& other);
  CDetailValueMap& operator=(CDetailValueMap&& other) noexcept;

  const_iterator begin() const { return Decoded().begin(); }
  const_iterator end() const { return Decoded().end(); }
  iterator begin() { return Decoded().begin(); }
  iterator end() { return Decoded().end(); }
  size_t size() const { return m_stored.load(std::memory_order_acquire) ? m_count : m_entries.size(); }
  bool empty() const { return size() == 0; }
  bool operator==(const CDetailValueMap& other) const { return Decoded() == other.Decoded(); }
  const_iterator find(const CObjectID& id) const;
  iterator find(const CObjectID& id);
  size_t count(const CObjectID& id) const { return find(id) != end() ? 1 : 0; }
  // The entry of the identifier; std::out_of_range when none.
  const _variant_t& at(const CObjectID& id) const;
  // Keeps a stored entry as it is, as std::map does.
  std::pair<iterator, bool> emplace(CObjectID&& id, _variant_t&& value);
  iterator erase(const_iterator it) { return Decoded().erase(it); }
  size_t erase(const CObjectID& id);
  void clear();
  void reserve(size_t n) { Decoded().reserve(n); }
  // An identifier past the last stored one goes at the end without a search.
  bool AppendInOrder(CObjectID&& id, _variant_t&& value);
  // For a reader that has made sure the identifier comes after the last stored one.
  void AppendOrdered(std::u16string_view id, _variant_t&& value) {
    Decoded().emplace_back(std::piecewise_construct, std::forward_as_tuple(id),
                           std::forward_as_tuple(std::move(value)));
  }
  // For a reader of an empty map that has checked that the size bytes at data hold count entries in
  // their usual stored form, in increasing identifier order; block keeps the bytes.
  // asWritten: the bytes are those the writers give for the entries.
  void KeepStored(std::shared_ptr<const void> block, const unsigned char* data, size_t size, size_t count,
                  bool asWritten = false);
  // Whether the entries are still held as their stored bytes.
  bool IsStored() const { return m_stored.load(std::memory_order_acquire); }
  // The entries' stored bytes while they are held so and are those the writers give; block keeps them.
  bool GetBytesAsWritten(std::shared_ptr<const void>& block, const unsigned char*& data, size_t& size) const;

  // One entry in its stored form: an identifier of ASCII characters and the value's bytes.
  struct StoredEntry {
    const unsigned char* id;
    int length;
    VARTYPE vt;
    const unsigned char* data;
    size_t size;
  };
  // For a reader that wants a few values once and would rather not decode the map: while the
  // entries are still held as their stored bytes, count entries at data in identifier order (block
  // keeps them), read one by one with NextStored.
  bool GetStored(std::shared_ptr<const void>& block, const unsigned char*& data, size_t& size,
                 size_t& count) const;
  // The entry at p, of bytes GetStored gave; answers the next one's start.
  static const unsigned char* NextStored(const unsigned char* p, const unsigned char* end, StoredEntry& entry);
  // The value the map holds for the entry once decoded.
  static _variant_t StoredValue(const StoredEntry& entry);

 private:
  Entries& Decoded() const {
    if (m_stored.load(std::memory_order_acquire)) Decode();
    return m_entries;
  }
  void Decode() const;
  void DropStored();
  iterator LowerBound(const CObjectID& id) const;

  mutable Entries m_entries;
  mutable std::atomic<bool> m_stored{false};
  mutable std::shared_ptr<const void> m_block;
  const unsigned char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_count = 0;
  bool m_asWritten = false;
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
