// The job file's list of backgrounds: name and two carried values per background identifier.
#pragma once

#include <cstdint>
#include <map>

#include "core/objectid.h"
#include "win32/cstring.h"

class Archive;

struct CBackgroundValue {
  CString name;
  CString text;  // carried as read and written
  int32_t number = 0;
};

struct CBackgroundEntry {
  CObjectID key;
  CString name;
  CString text;
  int32_t number = 0;
};

class CBackgrounds {
 public:
  using Map = std::map<CObjectID, CBackgroundValue>;

  class Iterator {
   public:
    Iterator() = default;
    Iterator(bool valid, Map::const_iterator at) : m_valid(valid), m_at(at) {}
    bool IsValid() const { return m_valid; }
    // Throws E_HANDLE for a position that is not valid.
    CBackgroundEntry Get() const;

   private:
    friend class CBackgrounds;
    bool m_valid = false;
    Map::const_iterator m_at;
  };

  bool Exists(const CObjectID& key) const { return m_entries.count(key) != 0; }
  // Throws E_INVALIDARG for a missing key.
  CBackgroundValue& Lookup(const CObjectID& key);
  void Set(const CObjectID& key, const CBackgroundValue& value);
  // Throws E_INVALIDARG for a missing key.
  void Remove(const CObjectID& key);
  void RemoveAll();

  Iterator GetFirst() const;
  Iterator GetNext(const Iterator& position) const;
  Iterator GetEnd() const { return Iterator(false, m_entries.end()); }
  size_t GetCount() const { return m_entries.size(); }

  // Set by every change and every entry read; only the owner clears it.
  bool modified = false;

 private:
  friend Archive& ReadBackgrounds(Archive& ar, CBackgrounds& list, void (*badSchema)(bool entry));
  friend Archive& WriteBackgrounds(Archive& ar, const CBackgrounds& list);
  Map m_entries;
};

Archive& ReadBackgrounds(Archive& ar, CBackgrounds& list);
// The lists that share the stored form read it here; badSchema throws the caller's own error for
// a list word (entry false) or an entry word (entry true) whose major version is not 1.
Archive& ReadBackgrounds(Archive& ar, CBackgrounds& list, void (*badSchema)(bool entry));
Archive& WriteBackgrounds(Archive& ar, const CBackgrounds& list);
