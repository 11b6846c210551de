#include "core/archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/message.h"

namespace {

std::string FileNameOf(const char* path) {
  std::string p = path ? path : "";
  const size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Located(const std::string& text, const char* file, int line) {
  return "Archive Exception [" + text + "]\n" + FileNameOf(file) + "(" + std::to_string(line) + ")";
}

// The system has no texts for interface-specific codes from 0x200 up.
std::string SystemTextOf(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_ITF && HRESULT_CODE(hr) >= 0x200) return "Unknown error";
  char buffer[512];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 DWORD(hr), 0, buffer, sizeof buffer, nullptr);
  if (n == 0) return "Unknown error";
  std::string text(buffer, n);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Bytes per element of the types whose elements are stored; 0 for the others.
unsigned RawElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
      return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
    case VT_UI4:
      return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    default:
      return 0;
  }
}

bool HasRawElements(VARTYPE vt) { return RawElementSize(vt) != 0; }

// Elements of the other types are not stored, so nothing in the data limits their number; an
// array of more of them than this comes from damaged data, not from a record of the program. All
// the arrays of one archive together make no more of them than this or the data's size in bytes,
// so many small headers cannot add up to more memory than a bounded multiple of the data.
constexpr uint64_t kMaxUnstoredElements = 1u << 16;

// The bytes between the position and the end of the data, with the position left as it was.
uint64_t RemainingBytes(Archive& ar) {
  const unsigned position = unsigned(ar.Seek(0, 1));
  const unsigned end = unsigned(ar.Seek(0, 2));
  ar.Seek(int(position), 0);
  return end > position ? end - position : 0;
}

// All the bytes of the data, with the position left as it was.
uint64_t DataBytes(Archive& ar) {
  const int position = ar.Seek(0, 1);
  const unsigned end = unsigned(ar.Seek(0, 2));
  ar.Seek(position, 0);
  return end;
}

// Unlocks an array on every way out of a scope.
class ArrayLock {
 public:
  explicit ArrayLock(SAFEARRAY* array) : array_(array) {}
  ~ArrayLock() { SafeArrayUnlock(array_); }
  ArrayLock(const ArrayLock&) = delete;
  ArrayLock& operator=(const ArrayLock&) = delete;

 private:
  SAFEARRAY* array_;
};

// Visits the runs of dimension 1 for every combination of the other indices (dimension 2 fastest).
template <class Fn>
void ForEachRun(std::vector<LONG>& index, const std::vector<LONG>& lower, const std::vector<ULONG>& count,
                Fn&& fn) {
  index = lower;
  for (;;) {
    fn(index.data());
    size_t dim = 1;
    for (; dim < index.size(); ++dim) {
      if (ULONG(index[dim] - lower[dim] + 1) < count[dim]) {
        ++index[dim];
        break;
      }
      index[dim] = lower[dim];
    }
    if (dim >= index.size()) return;
  }
}

// Visits the contiguous element runs of an array of raw elements, with the array locked.
template <class Fn>
void ForEachRawRun(SAFEARRAY* array, const std::vector<LONG>& lower, const std::vector<ULONG>& count,
                   Fn&& fn) {
  const HRESULT hr = SafeArrayLock(array);
  if (FAILED(hr)) throw Archive::Exception(hr, __FILE__, __LINE__);
  ArrayLock lock(array);
  const uint64_t wholeRun = uint64_t(SafeArrayGetElemsize(array)) * count[0];
  // No archive holds a run past 2 GiB; a count claiming one comes from damaged data.
  if (wholeRun > 0x7FFFFFFF) throw Archive::EndOfFile();
  const int runBytes = int(wholeRun);
  std::vector<LONG> index;
  ForEachRun(index, lower, count, [&](LONG* at) {
    void* run = nullptr;
    const HRESULT lookup = SafeArrayPtrOfIndex(array, at, &run);
    if (FAILED(lookup)) throw Archive::Exception(lookup, __FILE__, __LINE__);
    fn(run, runBytes);
  });
}

// Reads bytes in pieces, so that a damaged count cannot make one huge allocation before the data
// turns out to be missing. False when the data ends first.
bool ReadPieces(Archive& ar, std::string& out, uint64_t bytes) {
  constexpr uint64_t kPiece = 64 * 1024;
  out.clear();
  while (out.size() < bytes) {
    const size_t have = out.size();
    const size_t piece = size_t(std::min<uint64_t>(kPiece, bytes - have));
    out.resize(have + piece);
    if (ar.Read(out.data() + have, int(piece)) != int(piece)) return false;
  }
  return true;
}

std::u16string WideFrom(const std::string& bytes) {
  std::u16string wide(bytes.size() / 2, u'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  return wide;
}

// The UTF-16 text after a wide-text marker: its own count, then two bytes a character.
std::u16string ReadWideText(Archive& ar) {
  const int count = ar.ReadCount();
  if (count < 0) throw Archive::BadSchema(__FILE__, __LINE__);
  std::string bytes;
  if (!ReadPieces(ar, bytes, uint64_t(count) * 2)) throw Archive::EndOfFile(__FILE__, __LINE__);
  return WideFrom(bytes);
}

// The owned block for `bytes`, rounded up to whole granules; a block a 32-bit size cannot
// address is an allocation failure.
uint64_t GranuleCapacity(uint64_t bytes, int granule) {
  const uint64_t step = granule > 0 ? unsigned(granule) : 1;
  const uint64_t capacity = (bytes + step - 1) / step * step;
  if (capacity > 0x7FFFFFFF) throw std::bad_alloc();
  return capacity;
}

}  // namespace

// ---- exceptions ---------------------------------------------------------------------------------

Archive::Exception::Exception(HRESULT hr, const char* file, int line)
    : Exception(Located(SystemTextOf(hr), file, line)) {}

Archive::Exception::Exception(const char* text, const char* file, int line)
    : Exception(Located(text ? text : "", file, line)) {}

Archive::Exception::Exception(const std::string& text)
    : std::ios_base::failure(text, std::io_errc::stream), message_(text) {
  what_ = message_.empty() ? "iostream stream error" : message_ + ": iostream stream error";
}

const char* Archive::Exception::what() const noexcept { return what_.c_str(); }

// ---- base ---------------------------------------------------------------------------------------

void Archive::Truncate() { SetSize(unsigned(Seek(0, 1))); }

void Archive::Reset() { SetSize(unsigned(Seek(0, 0))); }

void Archive::ReadExact(void* buffer, int count) {
  if (Read(buffer, count) != count) throw EndOfFile();
}

void Archive::WriteThrough(const void* buffer, int count) {
  if (Write(buffer, count) != count) throw Exception(STG_E_MEDIUMFULL, __FILE__, __LINE__);
}

Archive& Archive::ReadByte(bool& value) {
  BYTE b;
  ReadByte(b);
  value = b != 0;
  return *this;
}

WORD Archive::ReadSchema() {
  WORD schema;
  ReadWord(schema);
  return schema;
}

Archive& Archive::WriteSchema(WORD schema) { return WriteWord(schema); }

int Archive::ReadCount() {
  BYTE first;
  ReadByte(first);
  if (first != 0xFF) return first;
  WORD word;
  ReadWord(word);
  if (word == 0xFFFE) return WideTextMarker;
  if (word != 0xFFFF) return word;
  DWORD dword;
  ReadDword(dword);
  return int(dword);
}

Archive& Archive::WriteCount(unsigned count) {
  if (count < 0xFF) return WriteByte(BYTE(count));
  WriteByte(0xFF);
  if (count < 0xFFFE) return WriteWord(WORD(count));
  WriteWord(0xFFFF);
  return WriteDword(count);
}

Archive& Archive::ReadString(CString& text) {
  const int count = ReadCount();
  if (count == WideTextMarker) {
    text = CString(ReadWideText(*this));
    return *this;
  }
  if (count == 0) {
    text.Empty();
    return *this;
  }
  // Identifiers and labels are short: they skip the heap copy on the way to the text.
  char small[256];
  if (unsigned(count) <= sizeof small) {
    if (Read(small, count) != count) throw EndOfFile(__FILE__, __LINE__);
    const size_t length = strnlen(small, size_t(count));
    // The ANSI code page keeps ASCII as it is: such a text, the usual one, needs no conversion.
    bool ascii = true;
    for (size_t i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(small[i]) < 0x80;
    if (ascii)
      text = CString(std::u16string(small, small + length));
    else
      text = CString(win32::MultiByteToUtf16(std::string_view(small, length), CP_ACP));
    return *this;
  }
  std::string narrow;
  if (!ReadPieces(*this, narrow, uint64_t(count))) throw EndOfFile(__FILE__, __LINE__);
  narrow.resize(std::strlen(narrow.c_str()));
  text = CString(win32::MultiByteToUtf16(narrow, CP_ACP));
  return *this;
}

Archive& Archive::WriteString(const CString& text) {
  const int n = text.GetLength();
  if (n == 0) return WriteByte(0);
  const char16_t* s = text.GetString();
  bool narrow = true;
  // The 8-bit form ends at a zero byte; only the wide form keeps a text that holds one.
  for (int i = 0; i < n && narrow; ++i) narrow = s[i] != 0 && s[i] < 0x80;
  if (narrow) {
    // Identifiers and labels are short: their count and bytes go out in one write.
    char small[256];
    if (n < 0xFF) {
      small[0] = char(n);
      for (int i = 0; i < n; ++i) small[i + 1] = char(s[i]);
      WriteExact(small, n + 1);
      return *this;
    }
    WriteCount(unsigned(n));
    std::string bytes(size_t(n), '\0');
    for (int i = 0; i < n; ++i) bytes[size_t(i)] = char(s[i]);
    WriteExact(bytes.data(), n);
    return *this;
  }
  WriteByte(0xFF);
  WriteWord(0xFFFE);
  WriteCount(unsigned(n));
  WriteExact(s, n * 2);
  return *this;
}

Archive& Archive::ReadNarrowString(CStringA& text) {
  const int count = ReadCount();
  if (count == WideTextMarker) {
    text = CStringA(win32::Utf16ToMultiByte(ReadWideText(*this), CP_ACP));
    return *this;
  }
  std::string narrow;
  if (!ReadPieces(*this, narrow, uint64_t(count))) throw EndOfFile(__FILE__, __LINE__);
  text = CStringA(std::move(narrow));
  return *this;
}

Archive& Archive::WriteNarrowString(const CStringA& text) {
  WriteCount(unsigned(text.GetLength()));
  if (text.GetLength() > 0) WriteExact(text.GetString(), text.GetLength());
  return *this;
}

// ---- VARIANT and SAFEARRAY ----------------------------------------------------------------------

Archive& Archive::WriteVariant(const VARIANT& value) {
  const VARTYPE vt = value.vt;
  if (vt & VT_ARRAY) {
    SAFEARRAY* array = (vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
    WriteWord(vt);
    return WriteSafeArray(array);
  }
  if (vt & VT_BYREF) throw BadSchema(__FILE__, __LINE__);
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return WriteWord(vt);
    case VT_I2:
      WriteWord(vt);
      return WriteRaw(value.iVal);
    case VT_BOOL:
      WriteWord(vt);
      return WriteRaw(value.boolVal);
    case VT_I4:
      WriteWord(vt);
      return WriteRaw(value.lVal);
    case VT_ERROR:
      WriteWord(vt);
      return WriteRaw(value.scode);
    case VT_R4:
      WriteWord(vt);
      return WriteRaw(value.fltVal);
    case VT_R8:
      WriteWord(vt);
      return WriteRaw(value.dblVal);
    case VT_DATE:
      WriteWord(vt);
      return WriteRaw(value.date);
    case VT_CY:
      WriteWord(vt);
      WriteDword(value.cyVal.Lo);
      return WriteRaw(value.cyVal.Hi);
    case VT_BSTR: {
      WriteWord(vt);
      const DWORD bytes = value.bstrVal ? SysStringByteLen(value.bstrVal) : 0;
      WriteDword(bytes);
      if (bytes) WriteExact(value.bstrVal, int(bytes));
      return *this;
    }
    case VT_UI1:
      WriteWord(vt);
      return WriteRaw(value.bVal);
    case VT_DISPATCH:
    case VT_UNKNOWN:
      throw BadSchema(__FILE__, __LINE__);
    default:
      throw BadSchema(__FILE__, __LINE__);
  }
}

Archive& Archive::ReadVariant(VARIANT& value) {
  if (value.vt != VT_EMPTY) VariantClear(&value);
  // The type goes in only once the value is complete, so a failed read leaves a VARIANT
  // that is safe to clear.
  value.vt = VT_EMPTY;
  VARTYPE vt;
  ReadWord(vt);
  if (vt & VT_ARRAY) {
    // A type the VARIANT layer cannot clear would leak the array, and copying it would fail.
    VARIANT probe;
    VariantInit(&probe);
    probe.vt = VARTYPE(vt & ~VT_BYREF);
    probe.parray = nullptr;
    if (FAILED(VariantClear(&probe))) throw BadSchema(__FILE__, __LINE__);
    SAFEARRAY* array = nullptr;
    ReadSafeArray(&array);
    // An array stored from a by-reference value comes back held directly.
    value.parray = array;
    value.vt = VARTYPE(vt & ~VT_BYREF);
    return *this;
  }
  if (vt & VT_BYREF) throw BadSchema(__FILE__, __LINE__);
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_I2:
    case VT_BOOL:
      ReadExact(&value.iVal, 2);
      break;
    case VT_I4:
    case VT_ERROR:
    case VT_R4:
      ReadExact(&value.lVal, 4);
      break;
    case VT_R8:
    case VT_DATE:
      ReadExact(&value.dblVal, 8);
      break;
    case VT_CY: {
      DWORD lo;
      LONG hi;
      ReadDword(lo);
      ReadDword(hi);
      value.cyVal.Lo = lo;
      value.cyVal.Hi = hi;
      break;
    }
    case VT_BSTR: {
      DWORD bytes;
      ReadDword(bytes);
      BSTR text = nullptr;
      if (bytes) {
        // Short texts, the usual detail value, skip the heap copy on the way to the BSTR.
        char small[256];
        std::string data;
        const char* source = small;
        if (bytes <= sizeof small) {
          if (Read(small, int(bytes)) != int(bytes)) throw EndOfFile();
        } else {
          if (!ReadPieces(*this, data, bytes)) throw EndOfFile();
          source = data.data();
        }
        text = SysAllocStringByteLen(source, bytes);
        if (!text) throw std::bad_alloc();
      }
      value.bstrVal = text;
      break;
    }
    case VT_UI1:
      ReadExact(&value.bVal, 1);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      throw BadSchema(__FILE__, __LINE__);
    default:
      throw BadSchema(__FILE__, __LINE__);
  }
  value.vt = vt;
  return *this;
}

Archive& Archive::WriteSafeArray(SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  HRESULT hr = SafeArrayGetVartype(array, &vt);
  if (FAILED(hr)) throw Exception(hr, __FILE__, __LINE__);
  const UINT dims = SafeArrayGetDim(array);
  WriteWord(vt);
  WriteDword(dims);
  std::vector<LONG> lower(dims);
  std::vector<ULONG> count(dims);
  for (UINT d = 0; d < dims; ++d) {
    LONG lb, ub;
    hr = SafeArrayGetLBound(array, d + 1, &lb);
    if (FAILED(hr)) throw Exception(hr, __FILE__, __LINE__);
    hr = SafeArrayGetUBound(array, d + 1, &ub);
    if (FAILED(hr)) throw Exception(hr, __FILE__, __LINE__);
    lower[d] = lb;
    count[d] = ULONG(ub) - ULONG(lb) + 1;
    WriteLong(lb);
    WriteDword(count[d]);
  }
  if (!HasRawElements(vt) || dims == 0) return *this;

  ForEachRawRun(array, lower, count, [&](void* run, int runBytes) { WriteExact(run, runBytes); });
  return *this;
}

Archive& Archive::ReadSafeArray(SAFEARRAY** result) {
  *result = nullptr;
  WORD vt;
  DWORD dims;
  ReadWord(vt);
  ReadDword(dims);
  // A SAFEARRAY has at most 65535 dimensions; more cannot come from a valid writer.
  if (dims == 0 || dims > 0xFFFF) throw BadSchema(__FILE__, __LINE__);
  std::vector<SAFEARRAYBOUND> bounds;
  std::vector<LONG> lower;
  std::vector<ULONG> count;
  for (DWORD d = 0; d < dims; ++d) {
    LONG lb;
    DWORD n;
    ReadDword(lb);
    ReadDword(n);
    bounds.push_back({n, lb});
    lower.push_back(lb);
    count.push_back(n);
  }
  // Element data that the rest of the data cannot hold is damaged data, found before the array
  // is allocated for it.
  uint64_t elements = 1;
  for (ULONG n : count) elements = std::min<uint64_t>(elements * n, uint64_t(1) << 32);
  if (const unsigned size = RawElementSize(vt)) {
    if (elements * size > RemainingBytes(*this)) throw EndOfFile();
  } else {
    const uint64_t total = m_unstoredElements + elements;
    if (elements > kMaxUnstoredElements || total > std::max(kMaxUnstoredElements, DataBytes(*this)))
      throw EndOfFile();
    m_unstoredElements = total;
  }
  // No index reaches elements past the largest LONG; such bounds come from damaged data.
  for (const SAFEARRAYBOUND& bound : bounds)
    if (int64_t(bound.lLbound) + int64_t(bound.cElements) - 1 > int64_t(0x7FFFFFFF))
      throw BadSchema(__FILE__, __LINE__);
  SAFEARRAY* array = SafeArrayCreate(vt, dims, bounds.data());
  if (!array) throw BadSchema(__FILE__, __LINE__);
  try {
    if (HasRawElements(vt)) {
      ForEachRawRun(array, lower, count, [&](void* run, int runBytes) {
        if (Read(run, runBytes) != runBytes) throw EndOfFile();
      });
    }
  } catch (...) {
    SafeArrayDestroy(array);
    throw;
  }
  *result = array;
  return *this;
}

// ---- ArchiveMemory ------------------------------------------------------------------------------

ArchiveMemory::ArchiveMemory(int granule)
    : m_borrowed(false), m_data(nullptr), m_capacity(0), m_size(0), m_position(0), m_granule(granule) {}

ArchiveMemory::ArchiveMemory(const void* data, int length)
    : m_borrowed(true),
      m_data(static_cast<BYTE*>(const_cast<void*>(data))),
      m_capacity(unsigned(length)),
      m_size(unsigned(length)),
      m_position(0),
      m_granule(-1) {}

ArchiveMemory::ArchiveMemory(const ArchiveMemory& other)
    : m_borrowed(other.m_borrowed),
      m_data(other.m_data),
      m_capacity(other.m_capacity),
      m_size(other.m_size),
      m_position(other.m_position),
      m_granule(other.m_granule) {
  if (!m_borrowed && other.m_data) {
    m_data = static_cast<BYTE*>(std::malloc(m_capacity ? m_capacity : 1));
    if (!m_data) throw std::bad_alloc();
    std::memcpy(m_data, other.m_data, m_capacity);
  }
}

ArchiveMemory& ArchiveMemory::operator=(const ArchiveMemory& other) {
  if (this == &other) return *this;
  ArchiveMemory copy(other);
  std::swap(m_borrowed, copy.m_borrowed);
  std::swap(m_data, copy.m_data);
  std::swap(m_capacity, copy.m_capacity);
  std::swap(m_size, copy.m_size);
  std::swap(m_position, copy.m_position);
  std::swap(m_granule, copy.m_granule);
  return *this;
}

ArchiveMemory::~ArchiveMemory() {
  if (!m_borrowed) std::free(m_data);
}

int ArchiveMemory::Read(void* buffer, int count) {
  if (!m_data) throw Exception(HRESULT_FROM_WIN32(ERROR_INVALID_USER_BUFFER), __FILE__, __LINE__);
  if (count <= 0 || m_position >= m_size) return 0;
  const unsigned n = std::min(m_size - m_position, unsigned(count));
  std::memcpy(buffer, m_data + m_position, n);
  m_position += n;
  return int(n);
}

int ArchiveMemory::Write(const void* buffer, int count) {
  if (count <= 0) return 0;
  const uint64_t end = uint64_t(m_position) + unsigned(count);
  if (end > m_capacity) {
    if (m_borrowed) throw Exception(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), __FILE__, __LINE__);
    const uint64_t capacity = GranuleCapacity(end, m_granule);
    BYTE* grown = static_cast<BYTE*>(std::realloc(m_data, size_t(capacity)));
    if (!grown) throw std::bad_alloc();
    m_data = grown;
    m_capacity = unsigned(capacity);
  }
  // Bytes skipped over by a Seek past the end must not carry stale heap contents into a blob.
  if (m_position > m_size) std::memset(m_data + m_size, 0, m_position - m_size);
  std::memcpy(m_data + m_position, buffer, size_t(count));
  m_position = unsigned(end);
  if (m_position > m_size) m_size = m_position;
  return count;
}

int ArchiveMemory::Seek(int offset, int origin) {
  switch (origin) {
    case 0:
      m_position = unsigned(offset);
      break;
    case 1:
      m_position += unsigned(offset);
      break;
    case 2:
      m_position = m_size + unsigned(offset);
      break;
    default:
      throw std::invalid_argument("Archive Origin");
  }
  return int(m_position);
}

unsigned ArchiveMemory::SetSize(unsigned size) {
  if (m_borrowed) throw Exception(E_UNEXPECTED, __FILE__, __LINE__);
  const uint64_t capacity = GranuleCapacity(size, m_granule);
  if (!m_data || capacity != m_capacity) {
    // A zero capacity keeps a one-byte block so that the archive stays readable.
    BYTE* block = static_cast<BYTE*>(std::realloc(m_data, capacity ? size_t(capacity) : 1));
    if (!block) throw std::bad_alloc();
    m_data = block;
    m_capacity = unsigned(capacity);
  }
  // Growing exposes bytes that were never written.
  if (size > m_size) std::memset(m_data + m_size, 0, size - m_size);
  m_size = size;
  return size;
}
