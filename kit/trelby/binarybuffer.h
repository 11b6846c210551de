// The kit's growable little-endian byte buffer.
#pragma once

#include <string>

#include "trelby/trelby.h"

namespace qel {

// Owns one block of memory whose first GetSize() bytes are content, with the size never above the
// capacity. Append and SetSize obtain room through SetCapacity, which may move the block, so a
// pointer from GetData must be fetched again after either. Get reads at a position the caller
// holds, so several readers can walk one buffer independently.
class TRELBY_API CBinaryBuffer {
 public:
  CBinaryBuffer();
  CBinaryBuffer(const CBinaryBuffer& other);
  ~CBinaryBuffer();
  CBinaryBuffer& operator=(const CBinaryBuffer& other);

  bool operator==(const CBinaryBuffer& other) const;
  bool operator!=(const CBinaryBuffer& other) const;

  // Rounds n up to a step that grows with it, so 100 becomes 128. With keepContent an n below the
  // size is refused and nothing changes; a failed allocation drops the content and leaves the
  // buffer empty.
  bool SetCapacity(unsigned int n, bool keepContent);
  // Bytes gained by a larger size are not initialized; a smaller size keeps the capacity.
  bool SetSize(unsigned int n);
  // Inline: record readers ask for these at every field.
  unsigned char* GetData() const { return m_data; }
  unsigned int GetCapacity() const { return m_capacity; }
  unsigned int GetSize() const { return m_size; }

  bool Append(char v);
  bool Append(unsigned char v);
  bool Append(short v);
  bool Append(unsigned short v);
  bool Append(int v);
  bool Append(unsigned int v);
  bool Append(const void* bytes, unsigned int length);
  // Leaves out the terminating zero; null or empty text returns false.
  bool Append(const char* text);
  bool Append(const CBinaryBuffer& other);

  // Copies count elements from the position, which advances; nothing moves on failure.
  bool Get(unsigned int& position, char* target, unsigned int count) const;
  bool Get(unsigned int& position, unsigned char* target, unsigned int count) const;
  bool Get(unsigned int& position, short* target, unsigned int count) const;
  bool Get(unsigned int& position, unsigned short* target, unsigned int count) const;
  bool Get(unsigned int& position, int* target, unsigned int count) const;
  bool Get(unsigned int& position, unsigned int* target, unsigned int count) const;

  // A length of 0xFFFFFFFF stands for the buffer's size.
  bool GetAsString(std::string& text, unsigned int position, unsigned int length) const;
  // Writes a zero byte behind the content without counting it in the size, so the next Append
  // overwrites it.
  bool TreatAsString();

  bool Replace(unsigned int position, char v);
  bool Replace(unsigned int position, unsigned char v);
  bool Replace(unsigned int position, short v);
  bool Replace(unsigned int position, unsigned short v);
  bool Replace(unsigned int position, int v);
  bool Replace(unsigned int position, unsigned int v);
  // Overwrites within the current size and never grows the buffer.
  bool Replace(unsigned int position, const void* bytes, unsigned int length);

  void Swap(CBinaryBuffer& other);

 private:
  bool _Get(unsigned int& position, void* target, unsigned int bytes) const;
  bool _Replace(unsigned int position, const void* bytes, unsigned int length);

  unsigned char* m_data;
  unsigned int m_capacity;
  unsigned int m_size;
};

// Values are kept little-endian, the platform's own order: these return their argument.
TRELBY_API char os_swapByteOrder(char v);
TRELBY_API signed char os_swapByteOrder(signed char v);
TRELBY_API unsigned char os_swapByteOrder(unsigned char v);
TRELBY_API short os_swapByteOrder(short v);
TRELBY_API unsigned short os_swapByteOrder(unsigned short v);
TRELBY_API int os_swapByteOrder(int v);
TRELBY_API unsigned int os_swapByteOrder(unsigned int v);
TRELBY_API long os_swapByteOrder(long v);
TRELBY_API unsigned long os_swapByteOrder(unsigned long v);

}  // namespace qel
