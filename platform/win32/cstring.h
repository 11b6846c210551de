// CString (UTF-16) and CStringA (8-bit, ANSI code page) with the members MFC code uses.
#pragma once

#include <compare>
#include <concepts>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "win32/types.h"

template <class CharT>
class CStringT;
using CString = CStringT<char16_t>;
using CStringW = CStringT<char16_t>;
using CStringA = CStringT<char>;

namespace win32 {

// Arguments of the printf-style formatter, fetched in the order the conversions ask for them.
// Integers come as 4 or 8 bytes (MSVC widths: %d and %ld take 4, %lld/%I64d/%p 8).
class FormatArgs {
 public:
  virtual ~FormatArgs() = default;
  virtual int64_t NextInt(int bytes) = 0;
  virtual double NextDouble() = 0;
  virtual const void* NextPointer() = 0;
};

// printf-style expansion with MSVC's rules: in a wide format %s/%ls/%ws is wide text and %S/%hs
// narrow text (converted from the ANSI code page), the reverse in a narrow format; %c/%C likewise.
// A null string prints "(null)"; %n is refused (nothing written for it).
void AppendPrintf(std::u16string& out, const char16_t* format, FormatArgs& args);
void AppendPrintf(std::string& out, const char* format, FormatArgs& args);
void AppendPrintfV(std::u16string& out, const char16_t* format, va_list args);
void AppendPrintfV(std::string& out, const char* format, va_list args);

namespace detail {
template <class T>
decltype(auto) VarArg(T&& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, CStringT<char16_t>> || std::is_same_v<U, CStringT<char>>)
    return value.GetString();
  else if constexpr (std::is_same_v<U, std::u16string> || std::is_same_v<U, std::string>)
    return value.c_str();
  else
    return std::forward<T>(value);
}
}  // namespace detail

}  // namespace win32

// Fixed-buffer formatting into wide text; answers the length written, or -1 when it did not
// fit (the buffer then holds the truncated, terminated text).
int vswprintf16(char16_t* buffer, size_t count, const char16_t* format, va_list args);
int swprintf16(char16_t* buffer, size_t count, const char16_t* format, ...);
// The user32 form: at most 1024 characters with the terminator, as Windows limits it.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);

template <class CharT>
class CStringT {
 public:
  using XCHAR = CharT;
  using YCHAR = std::conditional_t<std::is_same_v<CharT, char16_t>, char, char16_t>;
  using PXSTR = CharT*;
  using PCXSTR = const CharT*;
  using PCYSTR = const YCHAR*;
  using StringType = std::basic_string<CharT>;

  CStringT() = default;
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  // Null gives the empty text; an integer resource (MAKEINTRESOURCE) loads that string.
  CStringT(PCXSTR text);
  CStringT(PCYSTR text);
  CStringT(PCXSTR text, int length);
  CStringT(PCYSTR text, int length);
  explicit CStringT(CharT ch, int repeat = 1);
  CStringT(const StringType& text) : m_s(text) {}
  CStringT(StringType&& text) noexcept : m_s(std::move(text)) {}
  CStringT(std::basic_string_view<CharT> text) : m_s(text) {}
  CStringT(const CStringT<YCHAR>& other);

  CStringT& operator=(const CStringT&) = default;
  CStringT& operator=(CStringT&&) noexcept = default;
  CStringT& operator=(PCXSTR text);
  CStringT& operator=(PCYSTR text);
  CStringT& operator=(CharT ch);
  CStringT& operator=(const CStringT<YCHAR>& other);
  CStringT& operator=(const StringType& text);

  CStringT& operator+=(const CStringT& text);
  CStringT& operator+=(PCXSTR text);
  CStringT& operator+=(PCYSTR text);
  CStringT& operator+=(CharT ch);

  int GetLength() const { return (int)m_s.size(); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  CharT GetAt(int index) const;
  void SetAt(int index, CharT ch);
  template <std::integral I>
  CharT operator[](I index) const {
    return GetAt((int)index);
  }
  PCXSTR GetString() const { return m_s.c_str(); }
  operator PCXSTR() const { return m_s.c_str(); }
  const StringType& GetStdString() const { return m_s; }
  std::basic_string_view<CharT> View() const { return m_s; }

  // The buffer holds at least minLength characters plus a terminator; ReleaseBuffer(-1)
  // takes the length from the first zero character.
  PXSTR GetBuffer();
  PXSTR GetBuffer(int minLength);
  PXSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);
  void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
  void Preallocate(int length) { m_s.reserve(length > 0 ? (size_t)length : 0); }
  void FreeExtra() { m_s.shrink_to_fit(); }
  void Truncate(int length);
  PXSTR LockBuffer() { return m_s.data(); }
  void UnlockBuffer() {}

  void Append(PCXSTR text);
  void Append(PCXSTR text, int length);
  void Append(const CStringT& text) { m_s += text.m_s; }
  void AppendChar(CharT ch) { m_s.push_back(ch); }

  template <class... Args>
  void Format(PCXSTR format, Args&&... args) {
    m_s.clear();
    AppendFormatImpl(format, win32::detail::VarArg(std::forward<Args>(args))...);
  }
  template <class... Args>
  void Format(UINT formatId, Args&&... args) {
    CStringT format;
    if (format.LoadString(formatId)) Format(format.GetString(), std::forward<Args>(args)...);
  }
  template <class... Args>
  void AppendFormat(PCXSTR format, Args&&... args) {
    AppendFormatImpl(format, win32::detail::VarArg(std::forward<Args>(args))...);
  }
  void FormatV(PCXSTR format, va_list args);
  void AppendFormatV(PCXSTR format, va_list args);

  // %1, %2!d! ... inserts, as FormatMessage with a string source.
  template <class... Args>
  void FormatMessage(PCXSTR format, Args&&... args) {
    FormatMessageImpl(format, win32::detail::VarArg(std::forward<Args>(args))...);
  }
  template <class... Args>
  void FormatMessage(UINT formatId, Args&&... args) {
    CStringT format;
    if (format.LoadString(formatId)) FormatMessage(format.GetString(), std::forward<Args>(args)...);
  }
  void FormatMessageV(PCXSTR format, va_list* args);

  CStringT Mid(int first) const;
  CStringT Mid(int first, int count) const;
  CStringT Left(int count) const;
  CStringT Right(int count) const;
  CStringT SpanIncluding(PCXSTR chars) const;
  CStringT SpanExcluding(PCXSTR chars) const;
  // Next token from start on; start becomes -1 (and the result empty) when none is left.
  CStringT Tokenize(PCXSTR delimiters, int& start) const;

  int Find(CharT ch, int start = 0) const;
  int Find(PCXSTR sub, int start = 0) const;
  int ReverseFind(CharT ch) const;
  int FindOneOf(PCXSTR chars) const;

  int Replace(CharT oldCh, CharT newCh);
  int Replace(PCXSTR oldText, PCXSTR newText);
  int Remove(CharT ch);
  int Insert(int index, CharT ch);
  int Insert(int index, PCXSTR text);
  int Delete(int index, int count = 1);

  CStringT& Trim();
  CStringT& Trim(CharT ch);
  CStringT& Trim(PCXSTR chars);
  CStringT& TrimLeft();
  CStringT& TrimLeft(CharT ch);
  CStringT& TrimLeft(PCXSTR chars);
  CStringT& TrimRight();
  CStringT& TrimRight(CharT ch);
  CStringT& TrimRight(PCXSTR chars);

  CStringT& MakeUpper();
  CStringT& MakeLower();
  CStringT& MakeReverse();

  // Ordinal; CompareNoCase folds to lower case first (_wcsicmp); Collate in dictionary order.
  int Compare(PCXSTR other) const;
  int CompareNoCase(PCXSTR other) const;
  int Collate(PCXSTR other) const;
  int CollateNoCase(PCXSTR other) const;

  // From the module set with SetResourceModule, else the calling code's own module, then from
  // the main program.
  BOOL LoadString(UINT id);
  BOOL LoadString(HINSTANCE instance, UINT id);

  friend CStringT operator+(const CStringT& a, const CStringT& b) {
    CStringT r(a);
    r.m_s += b.m_s;
    return r;
  }
  friend CStringT operator+(const CStringT& a, PCXSTR b) {
    CStringT r(a);
    r.Append(b);
    return r;
  }
  friend CStringT operator+(PCXSTR a, const CStringT& b) {
    CStringT r(a);
    r.m_s += b.m_s;
    return r;
  }
  friend CStringT operator+(const CStringT& a, CharT b) {
    CStringT r(a);
    r.m_s.push_back(b);
    return r;
  }
  friend CStringT operator+(CharT a, const CStringT& b) {
    CStringT r(a);
    r.m_s += b.m_s;
    return r;
  }
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_s == b.m_s; }
  friend bool operator==(const CStringT& a, PCXSTR b) { return a.m_s == (b ? b : EmptyText()); }
  friend std::strong_ordering operator<=>(const CStringT& a, const CStringT& b) {
    return a.View() <=> b.View();
  }
  friend std::strong_ordering operator<=>(const CStringT& a, PCXSTR b) {
    return a.View() <=> std::basic_string_view<CharT>(b ? b : EmptyText());
  }

 private:
  static PCXSTR EmptyText() {
    static const CharT empty[1] = {0};
    return empty;
  }
  BOOL LoadStringFor(UINT id, const void* caller);
  void AppendFormatImpl(PCXSTR format, ...);
  void FormatMessageImpl(PCXSTR format, ...);

  StringType m_s;
};

extern template class CStringT<char16_t>;
extern template class CStringT<char>;

// UTF-8 <-> CString; invalid UTF-8 becomes U+FFFD.
CString CStringFromUtf8(std::string_view text);
std::string CStringToUtf8(const CString& text);

template <class CharT>
struct std::hash<CStringT<CharT>> {
  size_t operator()(const CStringT<CharT>& s) const noexcept {
    return std::hash<std::basic_string_view<CharT>>()(s.View());
  }
};

// Hash and equality for unordered containers keyed without regard to case.
struct CStringNoCaseHash {
  size_t operator()(const CString& s) const noexcept;
};
struct CStringNoCaseEqual {
  bool operator()(const CString& a, const CString& b) const noexcept { return a.CompareNoCase(b) == 0; }
};

// The conversion classes of the ATL headers: a temporary converted copy, by default through
// the ANSI code page.
class CW2A {
 public:
  explicit CW2A(LPCWSTR text, UINT codePage = 0);
  operator LPSTR() const { return const_cast<LPSTR>(m_s.c_str()); }
  LPCSTR c_str() const { return m_s.c_str(); }

 private:
  std::string m_s;
};
class CA2W {
 public:
  explicit CA2W(LPCSTR text, UINT codePage = 0);
  operator LPWSTR() const { return const_cast<LPWSTR>(m_s.c_str()); }
  LPCWSTR c_str() const { return m_s.c_str(); }

 private:
  std::u16string m_s;
};
using CT2A = CW2A;
using CT2CA = CW2A;
using CA2T = CA2W;
using CA2CT = CA2W;
