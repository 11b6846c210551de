#include "document/offers/ordercachetypes.h"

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
