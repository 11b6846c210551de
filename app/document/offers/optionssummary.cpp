/*
 * Turns the package options of order items into short readable text. The first function reduces
 * one options string to its element contents; the second uses it to group items by package code
 * and options, adds up their copies and joins the groups into one line.
 */
#include <string>

#include "document/offers/ordercachetypes.h"
#include "document/thedocumentimpl.h"
#include "orders/order.h"

// Takes the content of each element in turn: "<a>Matt</a><b>Red&comma; large</b>" gives "Matt;
// Red, large". Text between elements is skipped, and the first malformed or unclosed element ends
// the scan, keeping what was collected so far.
CString OptionsSummary(const CString& options) {
  const std::u16string_view text = options.GetString();
  std::u16string summary;
  size_t at = 0;
  for (;;) {
    const size_t open = text.find(u'<', at);
    if (open == std::u16string_view::npos) break;
    const size_t close = text.find(u'>', open + 1);
    if (close == std::u16string_view::npos) break;
    const std::u16string_view name = text.substr(open + 1, close - open - 1);
    if (name.empty()) break;
    const std::u16string tag = u"</" + std::u16string(name) + u">";
    const size_t end = text.find(tag, close + 1);
    if (end == std::u16string_view::npos) break;
    std::u16string content(text.substr(close + 1, end - close - 1));
    for (size_t comma; (comma = content.find(u"&comma;")) != std::u16string::npos;)
      content.replace(comma, 7, u",");
    if (!summary.empty()) summary += u"; ";
    summary += content;
    at = end + tag.size();
  }
  return CString(summary.c_str());
}

CString OrderedPackagesText(CTheDocumentImpl& document,
                            const std::vector<std::pair<COrderItem, CString>>& items) {
  // The map both merges equal packages and fixes the output order, by code and then summary,
  // whatever the order of the items.
  std::map<std::pair<std::u16string, std::u16string>, int32_t> counts;
  for (const auto& [item, orderKey] : items) {
    const CString code = document.GetPackageCode(item.PackageKey);
    const CString summary = OptionsSummary(item.PackageOptions);
    counts[{std::u16string(code.GetString()), std::u16string(summary.GetString())}] += item.Copies;
  }
  std::u16string text;
  for (const auto& [key, count] : counts) {
    if (!text.empty()) text += u" / ";
    text += u"[" + key.first + u"]";
    if (!key.second.empty()) text += u" (" + key.second + u")";
    // A count of one is left unsaid: two items of code P with summary Matt and copies 2 and 1 give
    // "[P] (Matt) x 3", a single copy just "[P] (Matt)".
    if (count != 1) {
      const std::string digits = std::to_string(count);
      text += u" x " + std::u16string(digits.begin(), digits.end());
    }
  }
  return CString(text.c_str());
}
