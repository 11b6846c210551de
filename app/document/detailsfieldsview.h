// One field set seen with one record's values: the global fields, whose values are columns of
// the owner's details table, apart from the others, whose values are typed rows.
#pragma once

#include <vector>

#include "document/detailsfields.h"
#include "document/detailsvalues.h"

class CDetailFieldsView {
 public:
  CDetailFieldsView() = default;
  // A field takes part when the values hold an entry under its key, or always with `includeAll`.
  CDetailFieldsView(const CDetailFields& fields, const CDetailValues& values, bool includeAll);

  int GetCount() const { return int(m_columns.size()); }
  int GetCount2() const { return int(m_rows.size()); }
  const CDetailField& GetAt(int i) const { return m_fields.GetAt(m_columns.at(size_t(i))); }
  const CDetailField& GetAt2(int i) const { return m_fields.GetAt(m_rows.at(size_t(i))); }
  const VARIANT& GetValueAt(int i) const { return m_values.GetValue(GetAt(i).ID); }
  const VARIANT& GetValueAt2(int i) const { return m_values.GetValue(GetAt2(i).ID); }

 private:
  CDetailFields m_fields;
  CDetailValues m_values;
  std::vector<int> m_columns;
  std::vector<int> m_rows;
};
