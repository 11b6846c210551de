// Pre-ordered packages with their options text, the tables that hold them, and the counters
// that number new pre-orders and order sets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/objectid.h"
#include "orders/objectidless.h"
#include "orders/sharedlist.h"
#include "win32/cstring.h"

class Archive;

// Product kinds of a content entry.
enum PreOrderKind {
  PREORDER_KIND_PORTRAIT = 1,
  PREORDER_KIND_COMPOSITE = 2,
  PREORDER_KIND_GROUP = 3,
};

// One product of an item in per-product form; its text holds "%"-separated fields.
struct CPreOrderContent {
  int32_t m_kind = 0;
  CString m_text;
  int32_t m_copies = 0;

  // Field n from 0; -1 gives the whole text; past the last field, the empty text.
  CString GetField(int n) const;
  friend bool operator==(const CPreOrderContent&, const CPreOrderContent&) = default;
};

// Tag, then key, then value; both levels in ordinal order.
using CPreOrderOptions = std::map<CString, std::map<CString, CString>>;

class CPreOrderItem {
 public:
  CPreOrderItem() = default;
  // The options are parsed from the text.
  CPreOrderItem(const CString& secondaryText, const CString& packageCode, const CString& optionsText,
                int32_t copies);

  CString GetOptionsText() const;
  // The named options of one kind joined by "%", each at its field position.
  CString GetKindText(int32_t kind) const;

  CSharedList<CPreOrderContent> m_contents;
  CString m_secondaryText;
  CString m_packageCode;
  CPreOrderOptions m_options;
  int32_t m_copies = 1;
};

using CPreOrderItems = std::vector<CPreOrderItem>;

// The options of a tagged text; parsing stops at the first segment without its closing tag.
CPreOrderOptions ParsePreOrderOptions(const CString& text);
CString FormatPreOrderOptions(const CPreOrderOptions& options);

// "item-key", "pose", "view" for portraits (1 to 3); "subtype", "version" for composites and
// groups (0 and 1); otherwise empty.
CString PreOrderKeyName(int32_t kind, int index);
// "portrait", "composite", "group"; empty for other kinds.
CString PreOrderKindTag(int32_t kind);
std::map<CString, CString> SplitPreOrderContentText(int32_t kind, CString text);
// Items whose contents are carried as options.
CPreOrderItems FoldPreOrderContents(const CPreOrderItems& items);
std::map<CString, int32_t> TotalPreOrderCopies(const CPreOrderItems& items, int32_t kind);
// Copies come from stored files: a sum that would pass the 32-bit range stays at its end.
int32_t AddCopies(int32_t a, int32_t b);
bool EqualPreOrderItems(const CPreOrderItems& a, const CPreOrderItems& b);

// Object or pre-order id to items; copies share the entries until one of them changes.
class CPreOrderTable {
 public:
  using Map = std::map<CObjectID, CPreOrderItems, CObjectIDLess>;

  bool IsEmpty() const { return !m_data || m_data->empty(); }
  size_t Count() const { return m_data ? m_data->size() : 0; }
  const Map& Entries() const { return m_data ? *m_data : Empty(); }
  Map::const_iterator begin() const { return Entries().begin(); }
  Map::const_iterator end() const { return Entries().end(); }
  // Null when the id has no entry.
  const CPreOrderItems* Find(const CObjectID& id) const;
  void Set(const CObjectID& id, const CPreOrderItems& items) { Edit()[id] = items; }
  void Set(const CObjectID& id, CPreOrderItems&& items);
  void Erase(const CObjectID& id);
  void Clear() { m_data.reset(); }
  bool SharesWith(const CPreOrderTable& other) const { return m_data && m_data == other.m_data; }
  friend bool operator==(const CPreOrderTable& a, const CPreOrderTable& b);

 private:
  Map& Edit();
  static const Map& Empty();
  std::shared_ptr<Map> m_data;
};

// Object id to (pre-order id to items).
class CPreOrderTableMap : public std::map<CObjectID, CPreOrderTable, CObjectIDLess> {
 public:
  bool Contains(const CObjectID& id) const { return contains(id); }
  void Set(const CObjectID& id, const CPreOrderTable& table) { (*this)[id] = table; }
  // Per object, the items of all its pre-orders in pre-order id order, as one list.
  CPreOrderTable Flatten() const;
  // Whether Flatten() equals the table, found without building it.
  bool FlattensTo(const CPreOrderTable& flat) const;
};

// Typed object id to (pre-order id to items).
class CPreOrderObjectTable : public std::map<CTypedObjectID, CPreOrderTable, CTypedObjectIDLess> {
 public:
  // The shared empty table when there is none.
  const CPreOrderTable& Find(const CTypedObjectID& id) const;
  void Set(const CTypedObjectID& id, const CPreOrderTable& table) { (*this)[id] = table; }
  void Erase(const CTypedObjectID& id) { erase(id); }
  std::vector<CTypedObjectID> Keys() const;
  void MergeKind(int32_t kind, const CPreOrderTableMap& map);
};

using CPreOrderSetNames = std::map<CObjectID, CString, CObjectIDLess>;

// Process-wide, for the user-interface thread only.
CString NextPreOrderId();
CString NextOrderSetId();
void SetPreOrderIdCounters(int32_t preOrderCounter, int32_t orderSetCounter);

// The job file's forms; each reader empties its target first and keeps the entries completed
// before a failure.
void ReadPreOrderItems(Archive& ar, CPreOrderItems& items);
void ReadPreOrderTable(Archive& ar, CPreOrderTable& table);
void ReadPreOrderTableMap(Archive& ar, CPreOrderTableMap& map);
void ReadPreOrderSetNames(Archive& ar, CPreOrderSetNames& names);
// Items in the second schema, with secondary texts, options and contents.
void WritePreOrderItems(Archive& ar, const CPreOrderItems& items);
void WritePreOrderTable(Archive& ar, const CPreOrderTable& table);
// The bytes WritePreOrderTable gives for map.Flatten(), without making that table.
void WriteFlattenedPreOrderTable(Archive& ar, const CPreOrderTableMap& map);
// Whether the stored bytes of a flat table are, byte for byte, the flat form of the stored bytes of
// a table map (both as their writers give them): then the flat table holds nothing more. False as
// well for bytes it cannot follow.
bool StoredFlatFormMatches(const BYTE* tables, size_t tablesSize, const BYTE* flat, size_t flatSize);
void WritePreOrderTableMap(Archive& ar, const CPreOrderTableMap& map);
void WritePreOrderSetNames(Archive& ar, const CPreOrderSetNames& names);
