// The named fields of one processed order, and a walk over its items for repeating elements.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "com/comdef.h"
#include "pages/infosource/infosource.h"
#include "pages/infosource/infosourcedocument.h"

// The attribute table of one design element, which the renderer hands to GetValue as the
// element context; names compare exactly.
using CElementAttributes = std::map<CString, _variant_t>;

class COrderItemInfoSource;

class COrderInfoSource : public CInfoSource {
 public:
  COrderInfoSource(CInfoSourceDocument* document, const CObjectID& order);
  ~COrderInfoSource() override;
  COrderInfoSource(const COrderInfoSource&) = delete;
  COrderInfoSource& operator=(const COrderInfoSource&) = delete;

  // context, when set, is the element's CElementAttributes: its "index" entry picks the item
  // whose picture an object request with no name answers.
  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  bool IsMultiple() override;
  void MoveFirst() override;
  bool MoveNext() override;
  void ReleaseCurrent() override;

 private:
  bool LookupItems(LPCWSTR name, VARIANT* value);
  bool LookupOrderField(LPCWSTR name, VARIANT* value);

  CInfoSourceDocument* m_document;
  CObjectID m_order;
  CString m_orderKey;
  COrder m_copy;
  std::vector<CObjectID> m_items;
  size_t m_cursor;  // m_items.size(): before the first item
  std::unique_ptr<COrderItemInfoSource> m_current;
};

// "2026-03-04T05:06:07Z" from the date's own fields; "Invalid DateTime" when it has none.
CString FormatOrderDateTimeZ(DATE date);
