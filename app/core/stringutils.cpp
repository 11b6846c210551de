/*
 * Converts and takes apart text: XML escapes, key=value lists, delimited lines, tagged spans,
 * numbers, and the step from UTF-16 to a byte code page. Both number parsers end in one shared
 * routine that asks the C locale for its decimal point at each call, so a locale change elsewhere
 * in the process alters what they accept. Text that is no number yields 0 and a failed code page
 * conversion yields an empty string, which callers cannot tell from a real 0 or empty text.
 */
#include "core/stringutils.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "win32/codepage.h"

namespace {

// UnescapeXml searches this table only at an ampersand, so each entity must begin with one.
// Matching is exact: "&#xa;" in lower case stays as it is.
const struct {
  const char16_t* entity;
  char16_t ch;
} kEntities[] = {
    {u"&lt;", u'<'},
    {u"&gt;", u'>'},
    {u"&amp;", u'&'},
    {u"&apos;", u'\''},
    {u"&quot;", u'"'},
    // The numeric references that EscapeXml writes for line ends.
    {u"&#xA;", u'\n'},
    {u"&#xD;", u'\r'},
};

// The search resumes after the inserted text, so a replacement is not scanned again: four quotes
// become two, not one. An empty "from" would match forever.
void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
  for (size_t at = s.find(from); at != std::u16string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

char LocaleDecimalPoint() {
  const lconv* lc = std::localeconv();
  return (lc && lc->decimal_point && lc->decimal_point[0]) ? lc->decimal_point[0] : '.';
}

// Letters other than d and e are left out, which stops "inf", "nan" and "0x10" before strtod,
// which would accept them.
bool InNumberSet(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'd' || c == 'D' || c == 'e' || c == 'E';
}

// Converts as the C run time of the original did: "d" and "D" also mark an exponent.
bool Convert(std::string text, double& value, size_t& stop) {
  // The swap keeps the length, so "stop" is also a valid index into the caller's own text.
  for (char& c : text)
    if (c == 'd' || c == 'D') c = 'e';
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // reject a good number. An overflow such as "1e999" returns false.
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  stop = size_t(end - text.c_str());
  return errno != ERANGE;
}

// Shared by the wide and byte forms once the text is narrowed; non-ASCII characters never
// belong to a number and are mapped to a character outside the number set.
double ParseNumberText(std::string text, char decimalPoint) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(char16_t(uint8_t(text[b])))) ++b;
  while (e > b && IsBlank(char16_t(uint8_t(text[e - 1])))) --e;
  text = text.substr(b, e - b);
  if (text.empty()) return 0;

  // At most one decimal point passes, either '.' or the locale's. Under a comma locale "1.5" and
  // "1,5" both get through, while "1.2.3" leaves characters unread and gives 0.
  size_t i = 0;
  while (i < text.size() && InNumberSet(text[i])) ++i;
  size_t point = std::string::npos;
  if (i < text.size() && (text[i] == '.' || text[i] == decimalPoint)) {
    point = i++;
    while (i < text.size() && InNumberSet(text[i])) ++i;
  }
  if (i != text.size()) return 0;
  const char localePoint = LocaleDecimalPoint();
  // strtod knows only the locale's point, so under a comma locale "1.5" is handed over as "1,5".
  if (point != std::string::npos) text[point] = localePoint;

  double value = 0;
  size_t stop = 0;
  if (!Convert(text, value, stop)) return 0;
  if (stop == text.size()) return value;
  // The second attempt only mends a decimal point that the conversion did not take; any other
  // character where it stopped ("1-2") means the text is no number.
  if (text[stop] != '.' && text[stop] != decimalPoint) return 0;
  text[stop] = localePoint;
  if (!Convert(text, value, stop) || stop != text.size()) return 0;
  return value;
}

}  // namespace

// Both build a new text in one pass: replacing in place costs time with the square of the length.
CString EscapeXml(CString text) {
  const std::u16string& s = text.GetStdString();
  std::u16string out;
  out.reserve(s.size());
  for (const char16_t c : s) {
    switch (c) {
      case u'\t':
        out += c;
        break;
      // Line ends go out as references because an XML parser turns raw ones in attribute values
      // into spaces.
      case u'\n':
        out += u"&#xA;";
        break;
      case u'\r':
        out += u"&#xD;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'&':
        out += u"&amp;";
        break;
      case u'\'':
        out += u"&apos;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      default:
        // Other control characters have no place in XML text.
        if (c >= 1 && c <= 31) break;
        out += c;
        break;
    }
  }
  return CString(std::move(out));
}

CString EscapeXmlRef(const CString& text) { return EscapeXml(text); }

CString UnescapeXml(CString text) {
  const std::u16string& s = text.GetStdString();
  std::u16string out;
  out.reserve(s.size());
  // A single pass decodes one level only: "&amp;lt;" becomes "&lt;" and not "<", since decoded
  // output is never looked at again.
  for (size_t at = 0; at < s.size();) {
    bool replaced = false;
    if (s[at] == u'&') {
      for (const auto& e : kEntities) {
        const std::u16string_view entity(e.entity);
        if (s.compare(at, entity.size(), entity) == 0) {
          out += e.ch;
          at += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[at++];
  }
  return CString(std::move(out));
}

CString UnescapeXmlRef(const CString& text) { return UnescapeXml(text); }

// Splits at commas first and decodes afterwards, so an escaped comma cannot end a piece:
// "a=1&comma;2,b=x=y" gives a as "1,2" and b as "x=y". Pieces without '=' are skipped, and a
// repeated key keeps its last value.
std::map<CString, CString> ParseKeyValueList(const CString& text) {
  std::map<CString, CString> result;
  const std::u16string& s = text.GetStdString();
  size_t start = 0;
  for (;;) {
    const size_t comma = s.find(u',', start);
    const std::u16string piece =
        s.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
    const size_t equals = piece.find(u'=');
    if (equals != std::u16string::npos) {
      std::u16string key = piece.substr(0, equals);
      std::u16string value = piece.substr(equals + 1);
      ReplaceAll(key, u"&equals;", u"=");
      ReplaceAll(value, u"&comma;", u",");
      ReplaceAll(value, u"&equals;", u"=");
      result[CString(std::move(key))] = UnescapeXml(CString(std::move(value)));
    }
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
  return result;
}

// Returns the first field and shortens the line to what follows the separator, so repeated calls
// walk through it. With ';' as separator, a line of "a;b";c in which a;b is quoted gives a;b and
// leaves c.
CString TakeDelimitedField(CString& line, char16_t separator) {
  std::u16string s = line.GetStdString();
  if (s.empty()) return CString();
  if (s[0] != u'"') {
    const size_t sep = s.find(separator);
    if (sep == std::u16string::npos) {
      line.Empty();
      return CString(std::move(s));
    }
    line = CString(s.substr(sep + 1));
    return CString(s.substr(0, sep));
  }
  const char16_t closing[3] = {u'"', separator, 0};
  const size_t close = s.find(closing, 1);
  std::u16string field;
  if (close != std::u16string::npos) {
    field = s.substr(1, close - 1);
    // Skips both the closing quote and the separator.
    line = CString(s.substr(close + 2));
  } else {
    // No quote is followed by a separator, so this is the last field and ends at its final quote.
    // When that is the opening one, the rest of the line is taken.
    const size_t last = s.rfind(u'"');
    field = last == 0 ? s.substr(1) : s.substr(1, last - 1);
    line.Empty();
  }
  ReplaceAll(field, u"\"\"", u"\"");
  return CString(std::move(field));
}

// Takes the text between the first opening and the first closing tag. The match is literal, so a
// tag with attributes is not found; a closing tag that comes first gives an empty result.
CString GetTaggedText(const CString& text, const CString& tag) {
  const std::u16string& s = text.GetStdString();
  const std::u16string open = u"<" + tag.GetStdString() + u">";
  const std::u16string close = u"</" + tag.GetStdString() + u">";
  const size_t b = s.find(open);
  const size_t e = s.find(close);
  if (b == std::u16string::npos || e == std::u16string::npos) return CString();
  const size_t from = b + open.size();
  if (e < from) return CString();
  return CString(s.substr(from, e - from));
}

double ParseDouble(const CString& text) {
  std::string narrow;
  for (char16_t c : text.GetStdString()) narrow.push_back(c < 0x80 ? char(c) : '\x01');
  return ParseNumberText(std::move(narrow), LocaleDecimalPoint());
}

double ParseDoubleA(const CStringA& text) {
  return ParseNumberText(text.GetStdString(), LocaleDecimalPoint());
}

CString FormatNumber(double value) {
  // The run time's _gcvt at 7 digits: "%g" with the decimal point always kept in the mantissa.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.7g", value);
  std::string text = buffer;
  // The point has to go before the exponent: "1e+10" becomes "1.e+10".
  const size_t exponent = text.find('e');
  std::string mantissa = text.substr(0, exponent);
  if (mantissa.find('.') == std::string::npos) mantissa += '.';
  text = mantissa + (exponent == std::string::npos ? std::string() : text.substr(exponent));
  if (text.empty() || text.back() < '0' || text.back() > '9') text += '0';
  size_t zeros = text.size();
  while (zeros > 0 && text[zeros - 1] == '0') --zeros;
  // Zeros after a digit from 1 to 9 stay, or the exponent of "1.e+100" would shrink to "1.e+10".
  // After a point one zero is kept, as in "100.0".
  if (zeros < text.size() && (zeros == 0 || text[zeros - 1] < '1' || text[zeros - 1] > '9'))
    text.resize(zeros + 1);
  return CString(text.c_str());
}

// Strips only the space character; tabs and line ends stay, unlike in number parsing.
CString TrimSpaces(const CString& text) {
  std::u16string_view s(text.GetString());
  size_t b = 0, e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  return CString(std::u16string(s.substr(b, e - b)));
}

CString ToCString(const QString& text) {
  return CString(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

QString ToQString(const CString& text) { return QString::fromUtf16(text.GetString(), text.GetLength()); }

CStringA ToMultiByte(const CString& text, UINT codePage) {
  if (text.IsEmpty()) return CStringA();
  // The first call only measures and the second writes. Passing the length explicitly keeps a
  // terminating null out of the count.
  const int needed =
      WideCharToMultiByte(codePage, 0, text.GetString(), text.GetLength(), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return CStringA();
  std::string out(size_t(needed), '\0');
  const int written = WideCharToMultiByte(codePage, 0, text.GetString(), text.GetLength(), out.data(), needed,
                                          nullptr, nullptr);
  out.resize(written > 0 ? size_t(written) : 0);
  return CStringA(std::move(out));
}

CStringA ToUtf8(const CString& text) { return ToMultiByte(text, CP_UTF8); }
