// The ordered packages of an object or an order as one line of text, in the job database.
#include <map>
#include <string>
#include <utility>

#include "document/offers/sqlordercaches.h"

namespace {

// Merges items by package code and options summary, adding up their copies: two items of code A
// without options, with 1 and 2 copies, become "[A] x 3". The order keys in the pairs are not read
// here.
CString OrderTextSummary(CTheDocumentSQL& backEnd, const std::vector<std::pair<COrderItem, CString>>& items) {
  // Ordinal order of code, then options summary.
  std::map<std::pair<std::u16string, std::u16string>, int32_t> counts;
  for (const auto& [item, orderKey] : items) {
    const CString code = backEnd.GetPackageCode(item.PackageKey);
    const CString summary = OptionsSummary(item.PackageOptions);
    counts[{std::u16string(code.GetString()), std::u16string(summary.GetString())}] += item.Copies;
  }
  std::u16string text;
  for (const auto& [key, count] : counts) {
    if (!text.empty()) text += u" / ";
    text += u"[" + key.first + u"]";
    if (!key.second.empty()) text += u" (" + key.second + u")";
    // A total of 1 goes unmarked; any other total, zero included, is written out.
    if (count != 1) {
      const std::string digits = std::to_string(count);
      text += u" x " + std::u16string(digits.begin(), digits.end());
    }
  }
  return CString(text.c_str());
}

}  // namespace

CString CTheDocumentSQL::GetObjectOrdersText(const CTypedObjectID& object, const CString& setFilter) {
  std::vector<std::pair<COrderItem, CString>> items = GetObjectOrderItems(object, {0, 1}, {});
  // "*" keeps the items of every set. Any other filter costs an order look-up per item and keeps
  // those whose order has that pre-order set.
  if (setFilter != u"*")
    std::erase_if(items, [&](const std::pair<COrderItem, CString>& entry) {
      return GetOrder(entry.second).PreOrderSetID != CObjectID(setFilter);
    });
  return OrderTextSummary(*this, items);
}

CString CTheDocumentSQL::GetOrderText(const CString& orderKey) {
  const COrder order = GetCachedOrder(orderKey);
  std::vector<std::pair<COrderItem, CString>> items;
  // The key is added only to give the pairs the shape OrderTextSummary takes.
  for (const COrderItem& item : order.m_items) items.emplace_back(item, orderKey);
  return OrderTextSummary(*this, items);
}
