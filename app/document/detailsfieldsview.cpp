/*
 * Sorts the indexes of the fields that take part into columns (scope 0) and rows (other scopes),
 * keeping the set's order.
 */
#include "document/detailsfieldsview.h"

CDetailFieldsView::CDetailFieldsView(const CDetailFields& fields, const CDetailValues& values,
                                     bool includeAll)
    : m_fields(fields), m_values(values) {
  for (int i = 0; i < fields.GetCount(); ++i) {
    const CDetailField& field = fields.GetAt(i);
    if (!includeAll && !values.Exists(field.ID)) continue;
    (field.Scope == 0 ? m_columns : m_rows).push_back(i);
  }
}
