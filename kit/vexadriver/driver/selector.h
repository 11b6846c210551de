// Attribute conditions that filter records in a child listing.
#pragma once

#include <vector>

#include "trelby/variant.h"
#include "vexadriver/vexaapi.h"

namespace qel {

class ImplRecord;

// No operation has the value 0, which leaves it free to mark an entry that has none set.
enum VexaSelectorOperation_t : int {
  SELOP_Equal = 1,
  SELOP_NotEqual = 2,
  SELOP_Smaller = 3,
  SELOP_Larger = 4,
  SELOP_Exists = 5,
  SELOP_NotExists = 6,
};

// Opaque handle of a selector that a driver made.
struct _HSELECTOR;

class VEXADRIVER_API SelectorEntry {
 public:
  SelectorEntry() = default;
  SelectorEntry(const SelectorEntry&) = default;
  SelectorEntry(int attyId, VexaSelectorOperation_t operation, const CVariant& value)
      : m_operation(operation), m_attyId(attyId), m_value(value) {}
  SelectorEntry& operator=(const SelectorEntry&) = default;

  // Compares the conditions themselves, not what they match: the same attribute and operation with
  // a different value is a different entry.
  bool operator==(const SelectorEntry& other) const {
    return m_attyId == other.m_attyId && m_operation == other.m_operation && m_value == other.m_value;
  }
  bool operator!=(const SelectorEntry& other) const { return !(*this == other); }

  const VexaSelectorOperation_t& GetCompareOperation() const { return m_operation; }
  // For a batch number added through Selector::Add this is the converted value, not the text the
  // caller passed.
  const CVariant& GetCompareValue() const { return m_value; }
  bool Matches(const ImplRecord* record) const;

 private:
  int GetCompareAttyID() const { return m_attyId; }
  bool _ExistsIn(const ImplRecord* record) const;
  bool _IsEqualIn(const ImplRecord* record) const;
  bool _IsLargerIn(const ImplRecord* record) const;

  VexaSelectorOperation_t m_operation = static_cast<VexaSelectorOperation_t>(0);
  int m_attyId = 0;
  CVariant m_value;
};

// A conjunction of entries, tested in the order they were added.
class VEXADRIVER_API Selector {
 public:
  Selector() = default;
  ~Selector() = default;

  // Conditions can be added but not taken out, so a selector only gets narrower. A caller may list
  // with it, add one more condition and list again, as _CarryUpward does to count the siblings
  // that share a value.
  int Add(int attyId, VexaSelectorOperation_t operation, const CVariant& value);
  bool Matches(const ImplRecord* record) const;

 private:
  // The same attribute may appear more than once: Larger 3 with Smaller 9 on an integer attribute
  // keeps 4 to 8, while Equal 3 with Equal 4 keeps nothing.
  std::vector<SelectorEntry> m_entries;
};

}  // namespace qel
