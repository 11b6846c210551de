// The graphics a document back end has loaded, by file path, with the files' write times.
#pragma once

#include <cstdint>
#include <map>

#include "pages/infosource/graphic.h"
#include "win32/cstring.h"

// A graphic with the two texts its loader keeps beside it.
struct CGraphicValue {
  CGraphic graphic;
  CString text1;
  CString text2;
};

struct CGraphicEntry {
  CGraphicValue value;
  FILETIME fileTime{};
  DWORD lastUseTick = 0;
  // Orders uses strictly, so that a full list always has one least recently used entry, also
  // within one millisecond and across the wrap of the tick count.
  uint64_t lastUse = 0;
};

class CGraphicList {
 public:
  using TickSource = DWORD (*)();

  explicit CGraphicList(int capacity, TickSource ticks = nullptr);
  ~CGraphicList();
  CGraphicList(const CGraphicList&) = delete;
  CGraphicList& operator=(const CGraphicList&) = delete;

  // A null name is the empty name throughout.
  bool Contains(LPCWSTR name) const;
  // Counts as a use; an unknown name gives a shared empty value.
  const CGraphicValue& Get(LPCWSTR name);
  // Not a use; an unknown name gives a shared zero time.
  const FILETIME& GetTime(LPCWSTR name) const;
  void Set(LPCWSTR name, const CGraphicValue& value, const FILETIME& fileTime);
  void Set(LPCWSTR name, const CGraphicValue& value);
  void Remove(LPCWSTR name);
  void Clear();

  size_t GetCount() const { return m_entries.size(); }

 private:
  void Touch(CGraphicEntry& entry);

  int m_capacity;
  TickSource m_ticks;
  uint64_t m_uses = 0;
  std::map<CString, CGraphicEntry> m_entries;
};
