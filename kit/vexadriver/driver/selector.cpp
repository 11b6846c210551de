/*
 * Decides whether a record meets a set of attribute conditions. Matching runs from the selector to
 * its entries, stopping at the first that fails, and each entry reduces its operation to tests for
 * existence, equality and larger. The last two share Compare, where the type of the stored value
 * decides how the record's attribute is read.
 */
#include "vexadriver/driver/selector.h"

#include <algorithm>
#include <string>

#include "vexadriver/records/implrecord.h"

namespace qel {

int Selector::Add(int attyId, VexaSelectorOperation_t operation, const CVariant& value) {
  // The caller's value is const, so any type change is made on a copy.
  CVariant copy(value);
  // Batch numbers are held as text but compared as numbers, so '007' finds batch 7.
  if (attyId == VEXA_ATTY_BATCHNUMBER) copy.ChangeType(CVariant::VT_UInt32);
  m_entries.emplace_back(attyId, operation, copy);
  return 0;
}

bool Selector::Matches(const ImplRecord* record) const {
  if (!record) return false;
  // With no entries all_of is true, so an empty selector lets every non-null record through.
  return std::all_of(m_entries.begin(), m_entries.end(),
                     [record](const SelectorEntry& entry) { return entry.Matches(record); });
}

bool SelectorEntry::Matches(const ImplRecord* record) const {
  if (!record) return false;
  switch (m_operation) {
    case SELOP_Equal:
      return _IsEqualIn(record);
    case SELOP_NotEqual:
      // The existence test keeps a record that lacks the attribute from passing as different.
      return _ExistsIn(record) && !_IsEqualIn(record);
    case SELOP_Smaller:
      return _ExistsIn(record) && !_IsLargerIn(record) && !_IsEqualIn(record);
    case SELOP_Larger:
      return _IsLargerIn(record);
    case SELOP_Exists:
      return _ExistsIn(record);
    case SELOP_NotExists:
      return !_ExistsIn(record);
  }
  // Reached for an operation outside the enum, such as the 0 of a default-constructed entry, which
  // therefore matches nothing.
  return false;
}

bool SelectorEntry::_ExistsIn(const ImplRecord* record) const {
  const std::vector<int> ids = record->GetAttyList();
  return std::find(ids.begin(), ids.end(), GetCompareAttyID()) != ids.end();
}

namespace {

// Reads the record's attribute in the compare value's type; -1 when that cannot be done,
// otherwise the sign of record value minus compare value.
int Compare(const ImplRecord* record, int id, const CVariant& value, bool& ok) {
  // A failed read returns 0 just as equality does, so callers must test ok before they use the
  // sign.
  ok = false;
  switch (value.GetType()) {
    case CVariant::VT_Int8:
    case CVariant::VT_Int16:
    case CVariant::VT_Int32: {
      int mine = 0, theirs = 0;
      if (record->GetAtty(id, mine) != 0 || !value.Get(theirs)) return 0;
      ok = true;
      // For 7 against 5 the first test fails and 7 > 5 gives 1; for 5 against 5 it gives 0.
      return mine < theirs ? -1 : mine > theirs;
    }
    case CVariant::VT_UInt8:
    case CVariant::VT_UInt16:
    case CVariant::VT_UInt32: {
      unsigned int mine = 0, theirs = 0;
      if (record->GetAtty(id, mine) != 0 || !value.Get(theirs)) return 0;
      ok = true;
      return mine < theirs ? -1 : mine > theirs;
    }
    case CVariant::VT_String: {
      std::string mine, theirs;
      if (record->GetAtty(id, mine) != 0 || !value.Get(theirs)) return 0;
      ok = true;
      // Text is ordered character by character, so "10" comes before "9".
      const int c = mine.compare(theirs);
      return c < 0 ? -1 : c > 0;
    }
    case CVariant::VT_WString: {
      std::u16string mine, theirs;
      if (record->GetAtty(id, mine) != 0 || !value.Get(theirs)) return 0;
      ok = true;
      const int c = mine.compare(theirs);
      return c < 0 ? -1 : c > 0;
    }
    case CVariant::VT_Bool: {
      bool mine = false, theirs = false;
      if (record->GetAtty(id, mine) != 0 || !value.Get(theirs)) return 0;
      ok = true;
      return mine == theirs ? 0 : (mine ? 1 : -1);
    }
    default:
      return 0;
  }
}

}  // namespace

bool SelectorEntry::_IsEqualIn(const ImplRecord* record) const {
  bool ok = false;
  const int c = Compare(record, GetCompareAttyID(), m_value, ok);
  // Without ok, an attribute that could not be read would count as equal to any value.
  return ok && c == 0;
}

bool SelectorEntry::_IsLargerIn(const ImplRecord* record) const {
  bool ok = false;
  const int c = Compare(record, GetCompareAttyID(), m_value, ok);
  return ok && c > 0;
}

}  // namespace qel
