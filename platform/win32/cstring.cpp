/*
 * Expands printf-style formats by MSVC's width rules and implements a string class, over one
 * std::basic_string, for 16-bit and 8-bit characters. Formatting runs through AppendPrintfT, which
 * copies literal text, parses an item, takes its star fields and then its value from a FormatArgs,
 * and appends the result. That order must match the order in which the arguments were passed, or
 * later items read the wrong ones. Numbers go to snprintf with a rebuilt format, while text goes
 * through the ANSI code page when argument and output widths differ. Text can also come from
 * string resources, looked up by the module that holds the calling code.
 */
#include "win32/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "win32/codepage.h"
#include "win32/message.h"
#include "win32/misc.h"
#include "win32/resources.h"

namespace {

// Reads through a pointer to the va_list, so the position advances in the list it was given. The
// list must outlive this object, and va_end stays with whoever started it.
class VaArgs : public win32::FormatArgs {
 public:
  explicit VaArgs(va_list* ap) : m_ap(ap) {}
  // A 4-byte value comes back sign-extended to 64 bits, so unsigned conversions have to cut it
  // down again.
  int64_t NextInt(int bytes) override { return bytes == 8 ? va_arg(*m_ap, long long) : va_arg(*m_ap, int); }
  double NextDouble() override { return va_arg(*m_ap, double); }
  const void* NextPointer() override { return va_arg(*m_ap, const void*); }

 private:
  va_list* m_ap;
};

// True for char16_t and false for char. The templates below use it to choose at compile time
// between copying text and converting it.
template <class CharT>
constexpr bool kWide = sizeof(CharT) == 2;

template <class CharT>
void AppendAscii(std::basic_string<CharT>& out, const char* text, size_t n) {
  // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended into a
  // 16-bit character.
  for (size_t i = 0; i < n; ++i) out.push_back((CharT)(unsigned char)text[i]);
}

// Copies UTF-16 text unchanged for a wide result and converts it through the ANSI code page for a
// narrow one, so the result's length may differ from n.
template <class CharT>
std::basic_string<CharT> FromWide(const char16_t* text, size_t n) {
  if constexpr (kWide<CharT>)
    return std::u16string(text, n);
  else
    return win32::Utf16ToMultiByte(std::u16string_view(text, n), CP_ACP);
}

template <class CharT>
std::basic_string<CharT> FromNarrow(const char* text, size_t n) {
  if constexpr (kWide<CharT>)
    return win32::MultiByteToUtf16(std::string_view(text, n), CP_ACP);
  else
    return std::string(text, n);
}

// Pads on the left with fill, or on the right with spaces whatever fill is. A width of -1 gives
// negative padding and so adds nothing: "ab" in width 5 gets three characters, in width 1 none,
// and text is never cut.
template <class CharT>
void Pad(std::basic_string<CharT>& out, const std::basic_string<CharT>& text, int width, bool left,
         CharT fill) {
  int padding = width - (int)text.size();
  if (padding > 0 && !left) out.append((size_t)padding, fill);
  out += text;
  if (padding > 0 && left) out.append((size_t)padding, (CharT)' ');
}

// Completes a format begun as '%' plus flags. Flag 0, width 8, precision 3 and "lld" give
// "%08.3lld"; -1 leaves a field out, while precision 0 is written as ".0".
void AppendNumber(std::string& printfFormat, int width, int precision, const char* conversion) {
  if (width >= 0) printfFormat += std::to_string(width);
  if (precision >= 0) printfFormat += "." + std::to_string(precision);
  printfFormat += conversion;
}

// Prints into a stack buffer first and uses the length snprintf reports to size a heap buffer if
// that was too small. The conversion in printfFormat must match the type of value exactly, which
// is why callers cast to long long or unsigned long long.
template <class CharT>
void AppendFormatted(std::basic_string<CharT>& out, const std::string& printfFormat, auto value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, printfFormat.c_str(), value);
  if (n < 0) return;
  // The count leaves out the terminator, so 127 characters fit and 128 take the second pass with a
  // 129-byte buffer.
  if ((size_t)n < sizeof small) {
    AppendAscii(out, small, (size_t)n);
    return;
  }
  std::string big((size_t)n + 1, '\0');
  std::snprintf(big.data(), big.size(), printfFormat.c_str(), value);
  AppendAscii(out, big.data(), (size_t)n);
}

// Widths and precisions beyond this are taken as this, so a hostile format cannot overflow them.
constexpr int kMaxField = 1 << 20;

// One conversion as written after its '%'. A '*' width or precision is only noted here: its
// value comes from the arguments, in the order the conversion names them.
struct FormatItem {
  std::string flags;
  int width = -1;  // -1: none
  bool widthFromArgs = false;
  int precision = -1;  // -1: none
  bool precisionFromArgs = false;
  // Size prefix, with MSVC widths: l is 32 bits, I is pointer-sized.
  int intBytes = 4;
  // The prefix changes only how the value is cut down after fetching; a short argument still
  // occupies a full int in the list.
  int shortBits = 0;  // 16 for h, 8 for hh
  // Override the text width that a character or string conversion would pick from its letter; with
  // neither set the letter and the format's own width decide.
  bool narrowArg = false, wideArg = false;
  char32_t conversion = 0;  // 0 when the format ends inside the item
};

// Reads the item after a '%'; returns where the format goes on (past the conversion, or at
// the terminating zero when the item is cut off).
template <class CharT>
const CharT* ParseFormatItem(const CharT* p, FormatItem& item) {
  while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') item.flags.push_back((char)*p++);
  if (*p == '*') {
    ++p;
    item.widthFromArgs = true;
  } else {
    // Capping after each digit keeps the sum in range: at worst 1048576 * 10 + 9 = 10485769, which
    // fits an int however many digits follow. The first digit turns the -1 for "none" into 0.
    for (; *p >= '0' && *p <= '9'; ++p)
      item.width = std::min((item.width < 0 ? 0 : item.width) * 10 + (*p - '0'), kMaxField);
  }
  if (*p == '.') {
    ++p;
    // A dot without digits means precision 0, which differs from the -1 of an item without a dot.
    item.precision = 0;
    if (*p == '*') {
      ++p;
      item.precisionFromArgs = true;
    } else {
      for (; *p >= '0' && *p <= '9'; ++p)
        item.precision = std::min(item.precision * 10 + (*p - '0'), kMaxField);
    }
  }
  // One prefix serves two families: h cuts integers to 16 bits and marks text as narrow. The
  // conversion letter, not yet read here, decides which of the two applies.
  if (*p == 'h') {
    ++p;
    item.narrowArg = true;
    item.shortBits = 16;
    if (*p == 'h') {
      ++p;
      item.shortBits = 8;
    }
  } else if (*p == 'l') {
    // A single l leaves intBytes at 4, since long has 32 bits under MSVC; only a second l makes it
    // 8.
    ++p;
    item.wideArg = true;
    if (*p == 'l') {
      ++p;
      item.intBytes = 8;
    }
  } else if (*p == 'w') {
    ++p;
    item.wideArg = true;
  } else if (*p == 'L') {
    ++p;
  } else if (*p == 'I') {
    if (p[1] == '6' && p[2] == '4') {
      p += 3;
      item.intBytes = 8;
    } else if (p[1] == '3' && p[2] == '2') {
      p += 3;
    } else {
      ++p;
      item.intBytes = sizeof(void*);
    }
  } else if (*p == 'z' || *p == 'j' || *p == 't') {
    ++p;
    item.intBytes = 8;
  }
  // A cut-off item leaves conversion at 0 and the pointer on the terminator, so the caller's loop
  // can't run past the end.
  item.conversion = (char32_t)*p;
  return *p ? p + 1 : p;
}

// Fetches the '*' width and precision. A negative width means left alignment; a negative
// precision, none.
void TakeStarFields(FormatItem& item, win32::FormatArgs& args) {
  // Width is taken before precision, and both before the value, as in "%*.*f" with arguments 8, 2,
  // 3.5.
  if (item.widthFromArgs) {
    // Held in 64 bits so that negating the smallest int is defined: -2147483648 becomes 2147483648
    // and is then capped to 1048576.
    int64_t w = (int32_t)args.NextInt(4);
    if (w < 0) {
      item.flags.push_back('-');
      w = -w;
    }
    item.width = (int)std::min<int64_t>(w, kMaxField);
  }
  if (item.precisionFromArgs) {
    int precision = (int)args.NextInt(4);
    if (precision < 0) precision = -1;
    item.precision = std::min(precision, kMaxField);
  }
}

// Appends one parsed item, taking its value from the arguments. False for a conversion this
// formatter does not know, which the caller copies out as written.
template <class CharT>
bool AppendFormatItem(std::basic_string<CharT>& out, const FormatItem& item, win32::FormatArgs& args) {
  const std::string& flags = item.flags;
  const int width = item.width, precision = item.precision, intBytes = item.intBytes;
  const bool left = flags.find('-') != std::string::npos;
  const char32_t conv = item.conversion;
  switch (conv) {
    case 'd':
    case 'i': {
      int64_t v = args.NextInt(intBytes);
      // Narrowing follows the size the format names, so 65535 under %hd prints -1. The value is
      // then widened again, so one "lld" conversion serves all sizes.
      if (intBytes == 4) v = (int32_t)v;
      if (item.shortBits == 16) v = (int16_t)v;
      if (item.shortBits == 8) v = (int8_t)v;
      std::string printfFormat = "%" + flags;
      AppendNumber(printfFormat, width, precision, "lld");
      AppendFormatted(out, printfFormat, (long long)v);
      return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
      uint64_t v = (uint64_t)args.NextInt(intBytes);
      // Drops the sign extension done by NextInt. Without it -1 under %x would print sixteen f
      // digits instead of eight. The shorter sizes work alike: 300 under %hhu prints 44.
      if (intBytes == 4) v = (uint32_t)v;
      if (item.shortBits == 16) v = (uint16_t)v;
      if (item.shortBits == 8) v = (uint8_t)v;
      std::string printfFormat = "%" + flags;
      const char conversion[4] = {'l', 'l', (char)conv, 0};
      AppendNumber(printfFormat, width, precision, conversion);
      AppendFormatted(out, printfFormat, (unsigned long long)v);
      return true;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      // Size prefixes have no effect here: a float is promoted to double when passed, and L is
      // parsed but changes nothing.
      double v = args.NextDouble();
      std::string printfFormat = "%" + flags;
      const char conversion[2] = {(char)conv, 0};
      AppendNumber(printfFormat, width, precision, conversion);
      AppendFormatted(out, printfFormat, v);
      return true;
    }
    case 'p': {
      // Prints upper-case hex padded with zeros to the full pointer size, 16 digits for 8-byte
      // pointers, with no 0x prefix. Precision and the 0 flag are ignored, and width pads with
      // spaces.
      const void* v = args.NextPointer();
      char buf[32];
      int n = std::snprintf(buf, sizeof buf, "%0*llX", (int)(2 * sizeof(void*)),
                            (unsigned long long)(uintptr_t)v);
      std::basic_string<CharT> text;
      AppendAscii(text, buf, (size_t)n);
      Pad(out, text, width, left, (CharT)' ');
      return true;
    }
    case 'c':
    case 'C': {
      // In a wide format %c is wide and %C narrow; in a narrow format the reverse.
      bool wide = (conv == 'c') == kWide<CharT>;
      // A size prefix beats the letter: %hc is narrow and %lc wide in either kind of format.
      if (item.narrowArg) wide = false;
      if (item.wideArg) wide = true;
      // A character argument is promoted to int when passed, so it is fetched as 4 bytes and then
      // cut to the width chosen above.
      int v = (int)args.NextInt(4);
      std::basic_string<CharT> text;
      if (wide) {
        char16_t c = (char16_t)v;
        text = FromWide<CharT>(&c, 1);
      } else {
        char c = (char)v;
        text = FromNarrow<CharT>(&c, 1);
      }
      Pad(out, text, width, left, (CharT)' ');
      return true;
    }
    case 's':
    case 'S':
    case 'Z': {
      // The two tests agree for %s in a wide format and for %S in a narrow one, and both give wide
      // text. Z is treated exactly like S.
      bool wide = (conv == 's') == kWide<CharT>;
      if (item.narrowArg) wide = false;
      if (item.wideArg) wide = true;
      const void* v = args.NextPointer();
      std::basic_string<CharT> text;
      // Precision isn't applied to this text, so a null under "%.2s" still prints all six
      // characters.
      if (!v) {
        AppendAscii(text, "(null)", 6);
      } else if (wide) {
        auto s = (const char16_t*)v;
        // The limit is tested before the character is read, so with a precision the text needs no
        // terminator. Precision counts source units before conversion, whereas width is measured
        // on the converted text.
        size_t n = 0;
        while ((precision < 0 || n < (size_t)precision) && s[n]) ++n;
        text = FromWide<CharT>(s, n);
      } else {
        auto s = (const char*)v;
        size_t n = 0;
        while ((precision < 0 || n < (size_t)precision) && s[n]) ++n;
        text = FromNarrow<CharT>(s, n);
      }
      // The 0 flag pads text with zeros as well, so "%05s" turns "ab" into "000ab"; left alignment
      // cancels it.
      bool zero = flags.find('0') != std::string::npos && !left;
      Pad(out, text, width, left, (CharT)(zero ? '0' : ' '));
      return true;
    }
    // The pointer is still consumed, so that the conversions after it get their own arguments.
    case 'n':
      // Writing through a format argument is refused, as the secure CRT does.
      args.NextPointer();
      return true;
    // No value has been fetched at this point, so an unknown conversion doesn't shift the
    // arguments of the items after it.
    default:
      return false;
  }
}

// Works for both widths and appends without clearing out first. A null format adds nothing.
template <class CharT>
void AppendPrintfT(std::basic_string<CharT>& out, const CharT* format, win32::FormatArgs& args) {
  if (!format) return;
  const CharT* p = format;
  while (*p) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    // Marks the '%' so that an item which can't be formatted is copied out as written, including
    // flags and width.
    const CharT* start = p++;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    FormatItem item;
    p = ParseFormatItem(p, item);
    TakeStarFields(item, args);
    // The format ended inside the item, so "abc%5" comes out unchanged. Any star fields have
    // already been consumed by then.
    if (!item.conversion) {
      out.append(start, p);
      break;
    }
    // "%5y" is output literally, because y is not a known conversion.
    if (!AppendFormatItem(out, item, args)) out.append(start, p);
  }
}

// Narrow text knows only the ASCII blanks. The other values are tested for UTF-16 alone, because a
// byte such as 0xA0 can mean something else in an ANSI code page.
template <class CharT>
bool IsSpace(CharT c) {
  if (c == ' ' || (c >= 9 && c <= 13)) return true;
  if constexpr (kWide<CharT>) {
    return c == 0xA0 || c == 0x85 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  }
  return false;
}

// A null set contains nothing, so trimming with one removes nothing and SpanExcluding with one
// returns the whole text.
template <class CharT>
bool Contains(const CharT* set, CharT c) {
  if (!set) return false;
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

template <class CharT>
size_t Len(const CharT* s) {
  return s ? std::char_traits<CharT>::length(s) : 0;
}

// Narrow text changes only a to z; bytes of 0x80 and above stay as they are, whatever the code
// page. Lower mirrors this.
template <class CharT>
CharT Upper(CharT c) {
  if constexpr (kWide<CharT>)
    return win32::ToUpper(c);
  else
    return (c >= 'a' && c <= 'z') ? (CharT)(c - 32) : c;
}

template <class CharT>
CharT Lower(CharT c) {
  if constexpr (kWide<CharT>)
    return win32::ToLower(c);
  else
    return (c >= 'A' && c <= 'Z') ? (CharT)(c + 32) : c;
}

int CStringSign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

namespace win32 {

void AppendPrintf(std::u16string& out, const char16_t* format, FormatArgs& args) {
  AppendPrintfT(out, format, args);
}
void AppendPrintf(std::string& out, const char* format, FormatArgs& args) {
  AppendPrintfT(out, format, args);
}

// Works on a copy, so the caller's list isn't advanced. The local copy also has the real va_list
// type, whereas a parameter may have decayed to a pointer on platforms where va_list is an array.
void AppendPrintfV(std::u16string& out, const char16_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  VaArgs a(&copy);
  AppendPrintfT(out, format, a);
  va_end(copy);
}

void AppendPrintfV(std::string& out, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  VaArgs a(&copy);
  AppendPrintfT(out, format, a);
  va_end(copy);
}

}  // namespace win32

// Formats the full text first and then copies what fits. With count 4, "hello" leaves "hel" plus a
// terminator and returns -1; a null buffer or zero count writes nothing and also returns -1.
int vswprintf16(char16_t* buffer, size_t count, const char16_t* format, va_list args) {
  std::u16string text;
  win32::AppendPrintfV(text, format, args);
  if (!buffer || count == 0) return -1;
  size_t n = std::min(text.size(), count - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n == text.size() ? (int)n : -1;
}

int swprintf16(char16_t* buffer, size_t count, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vswprintf16(buffer, count, format, args);
  va_end(args);
  return n;
}

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
  int n = vswprintf16(buffer, 1024, format, args);
  // Truncated output reports the 1023 characters that were stored, where vswprintf16 would report
  // -1.
  return n < 0 ? 1023 : n;
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(buffer, format, args);
  va_end(args);
  return n;
}

// A pointer whose value fits in 16 bits is taken as a string id. It must stay out of line:
// inlined, the return address would belong to an outer caller, perhaps in another module. A failed
// load leaves the text empty.
template <class CharT>
__attribute__((noinline)) CStringT<CharT>::CStringT(PCXSTR text) {
  if (text && IS_INTRESOURCE(text))
    LoadStringFor(LOWORD(text), __builtin_return_address(0));
  else if (text)
    m_s = text;
}

template <class CharT>
__attribute__((noinline)) CStringT<CharT>::CStringT(PCYSTR text) {
  if (text && IS_INTRESOURCE(text))
    LoadStringFor(LOWORD(text), __builtin_return_address(0));
  else if (text)
    *this = text;
}

// Copies exactly length characters, zeros included, so the source must hold that many. Null or a
// length of zero or less gives the empty text.
template <class CharT>
CStringT<CharT>::CStringT(PCXSTR text, int length) {
  if (text && length > 0) m_s.assign(text, (size_t)length);
}

template <class CharT>
CStringT<CharT>::CStringT(PCYSTR text, int length) {
  if (!text || length <= 0) return;
  if constexpr (kWide<CharT>)
    m_s = FromNarrow<CharT>(text, (size_t)length);
  else
    m_s = FromWide<CharT>(text, (size_t)length);
}

template <class CharT>
CStringT<CharT>::CStringT(CharT ch, int repeat) : m_s(repeat > 0 ? (size_t)repeat : 0, ch) {}

template <class CharT>
CStringT<CharT>::CStringT(const CStringT<YCHAR>& other) : CStringT(other.GetString(), other.GetLength()) {}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator=(PCXSTR text) {
  if (!text)
    m_s.clear();
  else
    m_s = text;
  return *this;
}

// Goes through the constructor with a length, so a small pointer value isn't taken as a string id
// here. Null has length 0 and clears the text.
template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator=(PCYSTR text) {
  *this = CStringT(text, (int)Len(text));
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator=(CharT ch) {
  m_s.assign(1, ch);
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator=(const CStringT<YCHAR>& other) {
  *this = CStringT(other.GetString(), other.GetLength());
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator=(const StringType& text) {
  m_s = text;
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator+=(const CStringT& text) {
  m_s += text.m_s;
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator+=(PCXSTR text) {
  Append(text);
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator+=(PCYSTR text) {
  m_s += CStringT(text, (int)Len(text)).m_s;
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator+=(CharT ch) {
  m_s.push_back(ch);
  return *this;
}

// An index outside the text, such as the length itself, yields a zero character instead of reading
// out of bounds.
template <class CharT>
CharT CStringT<CharT>::GetAt(int index) const {
  return index >= 0 && (size_t)index < m_s.size() ? m_s[(size_t)index] : CharT(0);
}

template <class CharT>
void CStringT<CharT>::SetAt(int index, CharT ch) {
  if (index >= 0 && (size_t)index < m_s.size()) m_s[(size_t)index] = ch;
}

template <class CharT>
typename CStringT<CharT>::PXSTR CStringT<CharT>::GetBuffer() {
  return m_s.data();
}

// Growing appends zeros and changes the length, so GetLength reports at least minLength until
// ReleaseBuffer sets it again. A smaller minLength never shortens the text.
template <class CharT>
typename CStringT<CharT>::PXSTR CStringT<CharT>::GetBuffer(int minLength) {
  if (minLength > 0 && (size_t)minLength > m_s.size()) m_s.resize((size_t)minLength);
  return m_s.data();
}

template <class CharT>
typename CStringT<CharT>::PXSTR CStringT<CharT>::GetBufferSetLength(int length) {
  m_s.resize(length > 0 ? (size_t)length : 0);
  return m_s.data();
}

template <class CharT>
void CStringT<CharT>::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    // The string's own terminator stops this scan even if the caller filled the whole buffer.
    size_t n = std::char_traits<CharT>::length(m_s.c_str());
    m_s.resize(n);
  } else {
    // Capped at the current size, so releasing can shorten the text but never extend it.
    m_s.resize(std::min((size_t)newLength, m_s.size()));
  }
}

template <class CharT>
void CStringT<CharT>::Truncate(int length) {
  if (length >= 0 && (size_t)length < m_s.size()) m_s.resize((size_t)length);
}

template <class CharT>
void CStringT<CharT>::Append(PCXSTR text) {
  if (text) m_s += text;
}

template <class CharT>
void CStringT<CharT>::Append(PCXSTR text, int length) {
  // Stops at the first zero even if length is larger, so text must be terminated, unlike in the
  // constructor that takes a length.
  if (text && length > 0) m_s.append(text, std::min((size_t)length, Len(text)));
}

template <class CharT>
void CStringT<CharT>::FormatV(PCXSTR format, va_list args) {
  m_s.clear();
  win32::AppendPrintfV(m_s, format, args);
}

template <class CharT>
void CStringT<CharT>::AppendFormatV(PCXSTR format, va_list args) {
  win32::AppendPrintfV(m_s, format, args);
}

template <class CharT>
void CStringT<CharT>::AppendFormatImpl(PCXSTR format, ...) {
  va_list args;
  va_start(args, format);
  // args is a true local va_list here, so its address can be used directly without the copy
  // AppendPrintfV makes.
  VaArgs a(&args);
  AppendPrintfT(m_s, format, a);
  va_end(args);
}

// With the allocate flag FormatMessage stores a new buffer's address through its buffer argument,
// hence the cast of a pointer to a pointer. The buffer must be released with LocalFree once its
// text is copied; on failure it stays null and the text is cleared.
template <class CharT>
void CStringT<CharT>::FormatMessageV(PCXSTR format, va_list* args) {
  CharT* buffer = nullptr;
  DWORD n;
  if constexpr (kWide<CharT>)
    n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, 0, 0,
                       (LPWSTR)&buffer, 0, args);
  else
    n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, 0, 0,
                       (LPSTR)&buffer, 0, args);
  if (buffer) {
    m_s.assign(buffer, n);
    LocalFree(buffer);
  } else {
    m_s.clear();
  }
}

template <class CharT>
void CStringT<CharT>::FormatMessageImpl(PCXSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatMessageV(format, &args);
  va_end(args);
}

template <class CharT>
CStringT<CharT> CStringT<CharT>::Mid(int first) const {
  return Mid(first, GetLength());
}

// A negative first becomes 0 without shortening count, so Mid(-2, 3) returns the first three
// characters. A count past the end is cut by substr.
template <class CharT>
CStringT<CharT> CStringT<CharT>::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if ((size_t)first >= m_s.size()) return CStringT();
  return CStringT(m_s.substr((size_t)first, (size_t)count));
}

// The early return matters because a negative count would turn into a huge size_t and select the
// whole text.
template <class CharT>
CStringT<CharT> CStringT<CharT>::Left(int count) const {
  if (count <= 0) return CStringT();
  return CStringT(m_s.substr(0, (size_t)count));
}

template <class CharT>
CStringT<CharT> CStringT<CharT>::Right(int count) const {
  if (count <= 0) return CStringT();
  if ((size_t)count >= m_s.size()) return *this;
  return CStringT(m_s.substr(m_s.size() - (size_t)count));
}

template <class CharT>
CStringT<CharT> CStringT<CharT>::SpanIncluding(PCXSTR chars) const {
  size_t n = 0;
  while (n < m_s.size() && Contains(chars, m_s[n])) ++n;
  return Left((int)n);
}

template <class CharT>
CStringT<CharT> CStringT<CharT>::SpanExcluding(PCXSTR chars) const {
  size_t n = 0;
  while (n < m_s.size() && !Contains(chars, m_s[n])) ++n;
  return Left((int)n);
}

// Runs of delimiters count as one, and start moves past the delimiter that ended the token. For
// "a,,b" split at commas from 0, the calls return "a" with start 2, then "b" with start 5, then
// empty text with start -1. An empty result with start -1 is the end signal.
template <class CharT>
CStringT<CharT> CStringT<CharT>::Tokenize(PCXSTR delimiters, int& start) const {
  int length = GetLength();
  if (start < 0 || start >= length) {
    start = -1;
    return CStringT();
  }
  if (!delimiters || !*delimiters) {
    // Nothing separates tokens: the rest is the last one.
    CStringT rest = Mid(start);
    start = length;
    return rest;
  }
  int from = start;
  while (from < length && Contains(delimiters, m_s[(size_t)from])) ++from;
  if (from >= length) {
    start = -1;
    return CStringT();
  }
  int to = from;
  while (to < length && !Contains(delimiters, m_s[(size_t)to])) ++to;
  start = to + 1;
  return Mid(from, to - from);
}

template <class CharT>
int CStringT<CharT>::Find(CharT ch, int start) const {
  if (start < 0 || (size_t)start >= m_s.size()) return -1;
  size_t pos = m_s.find(ch, (size_t)start);
  return pos == StringType::npos ? -1 : (int)pos;
}

template <class CharT>
int CStringT<CharT>::Find(PCXSTR sub, int start) const {
  // Unlike the character search, start may equal the length here, so an empty sub is found at the
  // very end.
  if (!sub || start < 0 || (size_t)start > m_s.size()) return -1;
  size_t pos = m_s.find(sub, (size_t)start);
  return pos == StringType::npos ? -1 : (int)pos;
}

template <class CharT>
int CStringT<CharT>::ReverseFind(CharT ch) const {
  size_t pos = m_s.rfind(ch);
  return pos == StringType::npos ? -1 : (int)pos;
}

template <class CharT>
int CStringT<CharT>::FindOneOf(PCXSTR chars) const {
  if (!chars || !*chars) return -1;
  size_t pos = m_s.find_first_of(chars);
  return pos == StringType::npos ? -1 : (int)pos;
}

template <class CharT>
int CStringT<CharT>::Replace(CharT oldCh, CharT newCh) {
  if (oldCh == newCh) return 0;
  int count = 0;
  for (auto& c : m_s) {
    if (c == oldCh) {
      c = newCh;
      ++count;
    }
  }
  return count;
}

// Searches on after each hit in the original text, so replacements are never searched again: "aaa"
// with "aa" replaced by "a" gives "aa" and count 1. A null newText deletes the hits. Building the
// result apart also lets both arguments point into this string, which changes only after the loop.
template <class CharT>
int CStringT<CharT>::Replace(PCXSTR oldText, PCXSTR newText) {
  size_t oldLen = Len(oldText);
  if (oldLen == 0) return 0;
  std::basic_string_view<CharT> replacement(newText ? newText : EmptyText());
  StringType result;
  int count = 0;
  size_t pos = 0;
  for (;;) {
    size_t hit = m_s.find(oldText, pos, oldLen);
    if (hit == StringType::npos) break;
    result.append(m_s, pos, hit - pos);
    result += replacement;
    pos = hit + oldLen;
    ++count;
  }
  if (count) {
    result.append(m_s, pos);
    m_s.swap(result);
  }
  return count;
}

template <class CharT>
int CStringT<CharT>::Remove(CharT ch) {
  size_t before = m_s.size();
  m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
  return (int)(before - m_s.size());
}

// An index out of range is moved to the nearer end, so text is inserted at the start or the end
// rather than refused. The new length is returned.
template <class CharT>
int CStringT<CharT>::Insert(int index, CharT ch) {
  index = std::clamp(index, 0, GetLength());
  m_s.insert((size_t)index, 1, ch);
  return GetLength();
}

template <class CharT>
int CStringT<CharT>::Insert(int index, PCXSTR text) {
  index = std::clamp(index, 0, GetLength());
  if (text) m_s.insert((size_t)index, text);
  return GetLength();
}

// A negative index counts as 0, and erase cuts a count that reaches past the end. The remaining
// length is returned, not the number removed.
template <class CharT>
int CStringT<CharT>::Delete(int index, int count) {
  if (index < 0) index = 0;
  if (count > 0 && index < GetLength()) m_s.erase((size_t)index, (size_t)count);
  return GetLength();
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::Trim() {
  // Cutting the right end first means the erase at the front shifts only characters that will
  // stay.
  return TrimRight().TrimLeft();
}
template <class CharT>
CStringT<CharT>& CStringT<CharT>::Trim(CharT ch) {
  return TrimRight(ch).TrimLeft(ch);
}
template <class CharT>
CStringT<CharT>& CStringT<CharT>::Trim(PCXSTR chars) {
  return TrimRight(chars).TrimLeft(chars);
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimLeft() {
  size_t n = 0;
  while (n < m_s.size() && IsSpace(m_s[n])) ++n;
  m_s.erase(0, n);
  return *this;
}
template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimLeft(CharT ch) {
  size_t n = 0;
  while (n < m_s.size() && m_s[n] == ch) ++n;
  m_s.erase(0, n);
  return *this;
}
template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimLeft(PCXSTR chars) {
  size_t n = 0;
  while (n < m_s.size() && Contains(chars, m_s[n])) ++n;
  m_s.erase(0, n);
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimRight() {
  size_t n = m_s.size();
  while (n > 0 && IsSpace(m_s[n - 1])) --n;
  m_s.resize(n);
  return *this;
}
template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimRight(CharT ch) {
  size_t n = m_s.size();
  while (n > 0 && m_s[n - 1] == ch) --n;
  m_s.resize(n);
  return *this;
}
template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimRight(PCXSTR chars) {
  size_t n = m_s.size();
  while (n > 0 && Contains(chars, m_s[n - 1])) --n;
  m_s.resize(n);
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::MakeUpper() {
  for (auto& c : m_s) c = Upper(c);
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::MakeLower() {
  for (auto& c : m_s) c = Lower(c);
  return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::MakeReverse() {
  std::reverse(m_s.begin(), m_s.end());
  return *this;
}

// Uses this string's full length, including embedded zeros, while other ends at its first zero.
// Null compares as empty text, and the result is reduced to -1, 0 or 1.
template <class CharT>
int CStringT<CharT>::Compare(PCXSTR other) const {
  std::basic_string_view<CharT> a(m_s), b(other ? other : EmptyText());
  return CStringSign(a.compare(b));
}

template <class CharT>
int CStringT<CharT>::CompareNoCase(PCXSTR other) const {
  if (!other) other = EmptyText();
  for (size_t i = 0;; ++i) {
    // Past the end a zero stands in, so "ab" against "abc" compares 0 with 'c' and returns -1. The
    // unsigned cast makes bytes of 0x80 and above sort after ASCII where char is signed.
    auto x = (std::make_unsigned_t<CharT>)Lower(i < m_s.size() ? m_s[i] : CharT(0));
    auto y = (std::make_unsigned_t<CharT>)Lower(other[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!y || i >= m_s.size()) return 0;
  }
}

// Narrow text is converted to UTF-16 first, so both string types share one collation routine.
// CollateNoCase differs only in the flag it passes.
template <class CharT>
int CStringT<CharT>::Collate(PCXSTR other) const {
  if constexpr (kWide<CharT>)
    return win32::CollateCompare(m_s, other ? other : u"", false);
  else
    return win32::CollateCompare(win32::MultiByteToUtf16(m_s), win32::MultiByteToUtf16(other ? other : ""),
                                 false);
}

template <class CharT>
int CStringT<CharT>::CollateNoCase(PCXSTR other) const {
  if constexpr (kWide<CharT>)
    return win32::CollateCompare(m_s, other ? other : u"", true);
  else
    return win32::CollateCompare(win32::MultiByteToUtf16(m_s), win32::MultiByteToUtf16(other ? other : ""),
                                 true);
}

template <class CharT>
BOOL CStringT<CharT>::LoadString(HINSTANCE instance, UINT id) {
  const char16_t* text = nullptr;
  // With a buffer size of 0 LoadStringW stores a pointer to the resource text itself instead of
  // copying. That text isn't necessarily terminated, so the returned length has to be used, and it
  // must not be freed.
  int n = LoadStringW(instance, id, (LPWSTR)&text, 0);
  if (n <= 0 || !text) return FALSE;
  m_s = FromWide<CharT>(text, (size_t)n);
  return TRUE;
}

// Replaces the text only when the resource is found; otherwise the old text stays and FALSE is
// returned.
template <class CharT>
BOOL CStringT<CharT>::LoadStringFor(UINT id, const void* caller) {
  int n = 0;
  const char16_t* text = win32::FindStringResource(id, caller, n);
  if (!text) return FALSE;
  m_s = FromWide<CharT>(text, (size_t)n);
  return TRUE;
}

// The return address tells which module's code asks, so a plug-in finds its own strings even
// when its calls are bound to another module's copy of this library.
template <class CharT>
__attribute__((noinline)) BOOL CStringT<CharT>::LoadString(UINT id) {
  // The address has to be taken in this function: one level deeper it would point into this
  // library instead of the code that asked.
  return LoadStringFor(id, __builtin_return_address(0));
}

// The header declares these two instantiations extern, so the members defined here are generated
// only at this point. Another character type would need its own line here.
template class CStringT<char16_t>;
template class CStringT<char>;

CString CStringFromUtf8(std::string_view text) { return CString(win32::Utf8ToUtf16(text)); }

std::string CStringToUtf8(const CString& text) { return win32::Utf16ToUtf8(text.View()); }

// Folded as it goes: a key looked up costs no copy.
size_t CStringNoCaseHash::operator()(const CString& s) const noexcept {
  uint64_t hash = 14695981039346656037ull;
  for (const char16_t c : s.View()) {
    // ASCII is folded inline to spare a call for the common case. The result must agree with the
    // folding in CompareNoCase, or keys that compare equal could land in different buckets.
    const char16_t folded = c < 0x80 ? ((c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c) : win32::ToLower(c);
    hash = (hash ^ folded) * 1099511628211ull;
  }
  // Mixes the upper bits into the lower ones, which matters to containers that pick a bucket from
  // the low bits.
  return size_t(hash ^ (hash >> 29));
}

// The converted copy lives inside the object, so a pointer taken from a temporary is valid only
// until the end of the full expression. Null gives empty text, not a null pointer; CA2W behaves
// the same.
CW2A::CW2A(LPCWSTR text, UINT codePage) {
  if (text) m_s = win32::Utf16ToMultiByte(text, codePage);
}

CA2W::CA2W(LPCSTR text, UINT codePage) {
  if (text) m_s = win32::MultiByteToUtf16(text, codePage);
}
