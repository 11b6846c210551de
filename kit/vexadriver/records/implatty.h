// One typed protocol value of a record: id, type, size, value, protocol bits and flag bytes.
#pragma once

#include <cstdint>
#include <string>

#include "vexadriver/vexaapi.h"

namespace qel {

class CBinaryBuffer;
class CVariant;

enum VexaAttyType_t : unsigned int {
  VAT_Cardinal = 1,
  VAT_Integer = 2,
  VAT_DigitalString = 3,
  VAT_String = 4,
  VAT_Boolean = 5,
  VAT_DateTime = 6,
  VAT_Pointer = 7,
  VAT_Binary = 8,
  VAT_Array = 9,
  VAT_StringPlus = 10,
  VAT_Unicode = 11,
};

// How a value type holds text.
enum StringType_t : int {
  ST_NoString = 0,
  ST_Narrow = 1,
  ST_Wide = 2,
};

// Codes of the attribute values.
enum VexaAttyCode : int {
  VEXA_E_NULLTEXT = 1011,        // a null text was given to Set
  VEXA_E_TRUNCATED = 1107,       // the binary form ends inside a header or value
  VEXA_E_NOMEMORY = 1200,        // a buffer could not be allocated, or an append failed
  VEXA_E_BADINLINESIZE = 10006,  // a value kept in the attribute itself has an unreadable size
  VEXA_E_BADSIZE = 10024,        // size does not suit the type, or the value does not fit the size
  VEXA_E_BADTYPE = 10025,        // the value cannot be converted to or from this type
};

// The batch number: held as decimal text without leading zeros.
constexpr int VEXA_ATTY_BATCHNUMBER = 11;

class VEXADRIVER_API ImplAtty {
 public:
  ImplAtty() = default;
  ImplAtty(unsigned int id, unsigned int type, unsigned int size);
  // A copy starts with flag bytes 0; assignment keeps the target's own flag bytes.
  ImplAtty(const ImplAtty& other);
  ImplAtty& operator=(const ImplAtty& other);
  // Moving relocates the same attribute, flag bytes included, so a record's list can grow.
  ImplAtty(ImplAtty&& other) noexcept;
  ImplAtty& operator=(ImplAtty&& other) noexcept;
  ~ImplAtty();

  // Attributes are identified by their id alone.
  bool operator==(const ImplAtty& other) const { return m_id == other.m_id; }
  bool operator!=(const ImplAtty& other) const { return m_id != other.m_id; }

  unsigned int GetAttyID() const { return m_id; }
  unsigned int GetAttyType() const { return m_typeBits & 0x0F; }
  unsigned int GetAttySize() const { return m_size; }

  bool GetModBit() const { return (m_typeBits & kModBit) != 0; }
  bool GetManBit() const { return (m_typeBits & kManBit) != 0; }
  bool GetOvrBit() const { return (m_typeBits & kOvrBit) != 0; }
  void SetModBit(bool on) { _SetBit(kModBit, on); }
  void SetManBit(bool on) { _SetBit(kManBit, on); }
  void SetOvrBit(bool on) { _SetBit(kOvrBit, on); }

  // State: 0 unchanged, 1 created, 2 modified; only 0->1, 0->2 and back to 0 are taken.
  unsigned char GetStateFlags() const { return m_stateFlags; }
  void SetStateFlags(unsigned char state);
  unsigned char GetCheckFlags() const { return m_checkFlags; }
  void SetCheckFlags(unsigned char flags) { m_checkFlags = flags; }
  unsigned char GetUserFlags() const { return m_userFlags; }
  void SetUserFlags(unsigned char flags) { m_userFlags = flags; }

  int Set(int value);
  int Set(unsigned int value);
  int Set(bool value);
  int Set(const char* value);
  int Set(const char16_t* value);

  int Get(int& value) const;
  int Get(unsigned int& value) const;
  int Get(bool& value) const;
  int Get(std::string& value) const;
  int Get(std::u16string& value) const;
  CVariant Get() const;

  unsigned int GetBinarySize() const { return m_size + 5u; }
  int RawCreate(const CBinaryBuffer& buffer, unsigned int& position);
  int RawStore(CBinaryBuffer& buffer) const;

  std::string ToString(unsigned int indent, unsigned int flags) const;
  // Exchanges the value and its description; the flag bytes stay with each attribute.
  void Swap(ImplAtty& other);
  bool IsEqual(const ImplAtty& other) const;

 private:
  static constexpr unsigned char kModBit = 0x20;
  static constexpr unsigned char kManBit = 0x40;
  static constexpr unsigned char kOvrBit = 0x80;

  int _Set(unsigned int sourceType, int i, unsigned int u, bool b, const char* s, const char16_t* w);
  int _Resize(unsigned int size);
  // Whether a value of the type and size is held as bytes.
  static bool _IsPointer(unsigned char typeBits, unsigned int size) {
    switch (typeBits & 0x0F) {
      case VAT_DigitalString:
      case VAT_String:
      case VAT_DateTime:
      case VAT_Binary:
      case VAT_Array:
      case VAT_StringPlus:
      case VAT_Unicode:
        return true;
      case VAT_Cardinal:
      case VAT_Integer:
      case VAT_Boolean:
      case VAT_Pointer:
        return size > 4;
      default:
        return false;
    }
  }
  // Whether the value is held as bytes (texts, binaries, dates, wide numbers) rather than in m_value.
  bool _HasBuffer() const { return m_size != 0 && _IsPointer(m_typeBits, m_size); }
  bool _InPlace() const { return m_size <= kInPlace; }
  // The value's bytes with two zero bytes after them; null without such a value.
  unsigned char* _Buffer() { return _HasBuffer() ? (_InPlace() ? m_inPlace : m_heap) : nullptr; }
  const unsigned char* _Buffer() const { return const_cast<ImplAtty*>(this)->_Buffer(); }
  std::uint32_t _Value() const { return _HasBuffer() ? 0 : m_value; }
  // With no value held: takes the size and, when the value is bytes, zeroed room for them; false
  // (and size 0) when there is no memory.
  bool _MakeBuffer(unsigned int size);
  // Gives the size to a value held as bytes, keeping its first bytes; the rest is zeroed.
  bool _MoveBuffer(unsigned int size);
  // Lets go of the value: size 0, nothing held.
  void _FreeBuffer();
  void _Reset();
  void _SetBit(unsigned char bit, bool on);
  // The integer value of a Cardinal or Integer of width 1, 2 or 4; false for another width.
  bool _GetInteger(std::uint32_t& zeroExtended, std::int32_t& signExtended) const;
  void _StoreNarrow(const std::string& text);
  void _StoreWide(const std::u16string& text);
  std::string _Narrow() const;
  std::u16string _Wide() const;
  // A value of a text type read as a number or truth value.
  template <typename T>
  int _GetFromText(unsigned int type, T& value) const;
  // Bytes of a text up to its first terminator; the size itself for other types.
  unsigned int _TextSize() const;

  // Values of up to this many bytes (and their two zero bytes) are held in the attribute itself.
  static constexpr unsigned int kInPlace = 6;

  std::uint16_t m_id = 0;
  std::uint16_t m_size = 0;
  unsigned char m_typeBits = 0;
  unsigned char m_stateFlags = 0;
  unsigned char m_checkFlags = 0;
  unsigned char m_userFlags = 0;
  // Which one holds the value follows from the type and size (_HasBuffer, _InPlace): small integers,
  // Booleans and Pointers of up to 4 bytes in m_value; other values in place, or on the record heap
  // in a block of exactly size + 2 bytes. A batch reload keeps thousands of attributes, so every
  // byte here counts.
  union {
    std::uint32_t m_value;
    unsigned char* m_heap = nullptr;
    unsigned char m_inPlace[kInPlace + 2];
  };
};

static_assert(sizeof(ImplAtty) == 16);

VEXADRIVER_API std::string tsAttyType2DigitString(unsigned int type);
VEXADRIVER_API std::string tsAttyType2AlphaString(unsigned int type);
VEXADRIVER_API unsigned int tsString2AttyType(const char* name);
VEXADRIVER_API bool gSupportOldUCS();
// Process-wide; changing it makes existing StringPlus values read in the other width.
VEXADRIVER_API void gSetSupportOldUCS(bool on);
VEXADRIVER_API StringType_t gGetStringType(unsigned int type);

}  // namespace qel
