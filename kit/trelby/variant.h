// The kit's tagged value and its conversions between scalar and text types.
#pragma once

#include <string>

#include "trelby/trelby.h"

namespace qel {

// Holds one value at a time: m_type says which kind it is and so which member of m_value may be
// read. The constructors are not explicit, so a plain int or a text literal turns into a CVariant
// where one is expected, as on the right side of a comparison. A pointer to another type than char
// or char16_t has no overload of its own and converts to bool.
class TRELBY_API CVariant {
 public:
  // Tags 1 to 3 are the signed integers and 4 to 6 the unsigned ones in the same order of width; 7
  // and 8 stand for text held through a pointer. No tag exists for long.
  enum type_e {
    VT_Empty = 0,
    VT_Int8 = 1,
    VT_Int16 = 2,
    VT_Int32 = 3,
    VT_UInt8 = 4,
    VT_UInt16 = 5,
    VT_UInt32 = 6,
    VT_String = 7,
    VT_WString = 8,
    VT_Bool = 9,
  };

  CVariant();
  CVariant(const CVariant& other);
  CVariant(char v);
  CVariant(signed char v);
  CVariant(short v);
  CVariant(int v);
  CVariant(long v);
  CVariant(unsigned char v);
  CVariant(unsigned short v);
  CVariant(unsigned int v);
  CVariant(unsigned long v);
  CVariant(const char* v);
  CVariant(const char16_t* v);
  CVariant(bool v);
  ~CVariant();

  type_e GetType() const;

  // Unlike the constructors, these overloads have none for long: a long argument fits several of
  // them equally well and does not compile, so cast it first.
  void Set(char v);
  void Set(signed char v);
  void Set(short v);
  void Set(int v);
  void Set(unsigned char v);
  void Set(unsigned short v);
  void Set(unsigned int v);
  void Set(const char* v);
  void Set(const char16_t* v);
  void Set(bool v);

  // True when the held value converts to the target's type; a narrower target takes the low bits.
  bool Get(char& v) const;
  // The target must have exactly one of the listed types, because a non-const reference binds to
  // no other. The result, not the content of v, tells whether the conversion worked.
  bool Get(signed char& v) const;
  bool Get(short& v) const;
  bool Get(int& v) const;
  bool Get(unsigned char& v) const;
  bool Get(unsigned short& v) const;
  bool Get(unsigned int& v) const;
  bool Get(std::string& v) const;
  bool Get(std::u16string& v) const;
  bool Get(bool& v) const;

  bool ChangeType(type_e type);
  void Swap(CVariant& other);
  CVariant& operator=(const CVariant& other);

  bool operator==(const CVariant& other) const;
  bool operator!=(const CVariant& other) const;
  bool operator<(const CVariant& other) const;
  bool operator>(const CVariant& other) const;
  bool operator<=(const CVariant& other) const;
  bool operator>=(const CVariant& other) const;

  std::string ToString() const;

 private:
  void _Reset();
  // The held value converted into v, as a code.
  template <typename T>
  int _Convert(T& v) const;

  // One slot: a small integer, or a pointer to owned text.
  union {
    // Slot and tag have to change together, or integer bits would be read as a pointer. A bitwise
    // copy of a text pointer would leave two objects with the same owned buffer.
    std::int32_t i;
    std::uint32_t u;
    char* s;
    char16_t* w;
  } m_value;
  type_e m_type;
};

// Conversions; each answers 0 or a code of error.h and never throws.
TRELBY_API int GenConvert(int src, int& dst);
// Because dst is a non-const reference, a narrower target such as a short needs an int in between.
TRELBY_API int GenConvert(int src, unsigned int& dst);
TRELBY_API int GenConvert(int src, bool& dst);
TRELBY_API int GenConvert(int src, std::string& dst);
TRELBY_API int GenConvert(int src, std::u16string& dst);
TRELBY_API int GenConvert(unsigned int src, int& dst);
TRELBY_API int GenConvert(unsigned int src, unsigned int& dst);
TRELBY_API int GenConvert(unsigned int src, bool& dst);
TRELBY_API int GenConvert(unsigned int src, std::string& dst);
TRELBY_API int GenConvert(unsigned int src, std::u16string& dst);
TRELBY_API int GenConvert(bool src, int& dst);
TRELBY_API int GenConvert(bool src, unsigned int& dst);
TRELBY_API int GenConvert(bool src, bool& dst);
TRELBY_API int GenConvert(bool src, std::string& dst);
TRELBY_API int GenConvert(bool src, std::u16string& dst);
TRELBY_API int GenConvert(const char* src, int& dst);
TRELBY_API int GenConvert(const char* src, unsigned int& dst);
TRELBY_API int GenConvert(const char* src, bool& dst);
TRELBY_API int GenConvert(const char* src, std::string& dst);
TRELBY_API int GenConvert(const char* src, std::u16string& dst);
TRELBY_API int GenConvert(const char16_t* src, int& dst);
TRELBY_API int GenConvert(const char16_t* src, unsigned int& dst);
TRELBY_API int GenConvert(const char16_t* src, bool& dst);
TRELBY_API int GenConvert(const char16_t* src, std::string& dst);
TRELBY_API int GenConvert(const char16_t* src, std::u16string& dst);

// 7-byte binary date-time: year (16 bits, little-endian), month, day, hour, minute, second.
// Text form "dd.mm.yyyy hh:mm:ss"; calendar time in seconds since 1970 (UTC).
TRELBY_API int GenConvertDateTime_b2s(const unsigned char* src, std::string& dst);
// dst carries no length, so the caller provides room for all seven bytes. The year is stored low
// byte first: 2000 is 0x07D0 and becomes D0 07.
TRELBY_API int GenConvertDateTime_s2b(const std::string& src, unsigned char* dst);
TRELBY_API int GenConvertDateTime_t2s(long src, std::string& dst);
TRELBY_API int GenConvertDateTime_s2t(const std::string& src, long& dst);
TRELBY_API int GenConvertDateTime_b2t(const unsigned char* src, long& dst);
// Takes src by non-const reference, unlike its siblings, so a literal or a temporary cannot be
// passed.
TRELBY_API int GenConvertDateTime_t2b(long& src, unsigned char* dst);

TRELBY_API std::string gcToString(bool v);
TRELBY_API std::string gcToString(int v);
TRELBY_API std::string gcToString(unsigned int v);
TRELBY_API std::string gcToString(long v);
TRELBY_API std::string gcToString(unsigned long v);
TRELBY_API std::string gcToString(const char16_t* v);
TRELBY_API std::string gcToString(const char* v);
TRELBY_API std::string gcToString(const std::string& v);
TRELBY_API std::string gcToString(const std::u16string& v);
// Receives pointers to other types; the language ranks the conversion to const void* above the one
// to bool.
TRELBY_API std::string gcToString(const void* v);

TRELBY_API std::u16string gcToWString(bool v);
TRELBY_API std::u16string gcToWString(int v);
TRELBY_API std::u16string gcToWString(unsigned int v);
TRELBY_API std::u16string gcToWString(long v);
TRELBY_API std::u16string gcToWString(unsigned long v);
TRELBY_API std::u16string gcToWString(const char16_t* v);
TRELBY_API std::u16string gcToWString(const char* v);
TRELBY_API std::u16string gcToWString(const std::string& v);
TRELBY_API std::u16string gcToWString(const std::u16string& v);
TRELBY_API std::u16string gcToWString(const void* v);

// An unsigned long is ambiguous between these two, so a caller casts it and keeps the low 32 bits,
// as CThread::ToString does with its handle.
TRELBY_API std::string gcToHexString(int v);
TRELBY_API std::string gcToHexString(unsigned int v);

TRELBY_API std::string& gcToLower(std::string& v);
TRELBY_API std::u16string& gcToLower(std::u16string& v);
TRELBY_API std::string& gcToUpper(std::string& v);
TRELBY_API std::u16string& gcToUpper(std::u16string& v);

}  // namespace qel
