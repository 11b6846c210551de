/*
 * Turns the cells that the queue statements read into wide text, OLE dates and name and value
 * pairs, and sends empty text back as NULL. The type of a cell decides how it is read; for byte
 * cells the UTF-8 check picks the code page. Nothing is kept between calls, so their order does
 * not matter.
 */
#include "document/queues/queuetextsql.h"

#include <cstdio>

#include "win32/codepage.h"

sql::Value MakeTextValue(const char16_t* text) {
  if (!text || !*text) return sql::Value();
  return sql::Value(CString(text));
}

// Decodes each sequence in full. The bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9, which is
// valid. Empty input is valid too.
bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length;
    uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past the last plane are not UTF-8.
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The least value depends on the length: C0 80 decodes to 0, below the 0x80 that two bytes
    // must reach, and is refused.
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

CString QueueCellText(const sql::Value& value) {
  switch (value.GetType()) {
    case sql::TypeNull:
      return CString();
    case sql::TypeBinary: {
      const std::string bytes = value.ToStdString();
      return CString(win32::MultiByteToUtf16(bytes, IsValidUtf8(bytes) ? CP_UTF8 : 1252));
    }
    default:
      return value.ToString();
  }
}

// A date-time cell must yield all six fields, while a text cell may stop after the day.
bool QueueCellDate(const sql::Value& value, double& date) {
  date = 0.0;
  sql::DateTime fields;
  if (value.GetType() == sql::TypeDateTime) {
    if (std::sscanf(value.Format().GetString(), "%d.%d.%d.%d:%d:%d", &fields.year, &fields.month, &fields.day,
                    &fields.hour, &fields.minute, &fields.second) != 6)
      return false;
  } else if (value.GetType() == sql::TypeText) {
    if (std::sscanf(value.ToStdString().c_str(), "%d-%d-%d %d:%d:%d", &fields.year, &fields.month,
                    &fields.day, &fields.hour, &fields.minute, &fields.second) < 3)
      return false;
  } else {
    return false;
  }
  DATE converted = 0;
  if (!fields.ToOleDate(converted)) return false;
  date = converted;
  return true;
}

namespace {

CString QueueTextReplaceAll(CString text, const char16_t* from, const char16_t* to) {
  text.Replace(from, to);
  return text;
}

}  // namespace

// Splits before it decodes, so restored separators cannot split again. In "a&colon;b:x:y|c" the
// first part splits at its first colon into the name "a:b" and the value "x:y"; "c" has no colon
// and is skipped.
void AddQueuePackedTexts(const CString& packed, CQueueTexts& texts) {
  const std::u16string& all = packed.GetStdString();
  if (all.empty()) return;
  size_t start = 0;
  for (;;) {
    const size_t bar = all.find(u'|', start);
    const std::u16string part =
        all.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start);
    const size_t colon = part.find(u':');
    if (colon != std::u16string::npos) {
      const CString name = QueueTextReplaceAll(CString(part.substr(0, colon)), u"&colon;", u":");
      const CString text = QueueTextReplaceAll(CString(part.substr(colon + 1)), u"&upright;", u"|");
      texts.emplace(name, text);
    }
    if (bar == std::u16string::npos) break;
    start = bar + 1;
  }
}
