// The program's binary record format: little-endian primitives written one after the other,
// with no header or framing; each record's reader knows what comes next.
#pragma once

#include <cstring>
#include <ios>
#include <string>

#include "oleaut/oleauto.h"
#include "win32/cstring.h"
#include "win32/types.h"

struct IStream;

class Archive {
 public:
  // Catchers see only the type and the text; the HRESULT is not kept as a number.
  struct Exception : std::ios_base::failure {
    // "Archive Exception [<system text of hr>]\n<file>(<line>)".
    Exception(HRESULT hr, const char* file, int line);
    // "Archive Exception [<text>]\n<file>(<line>)".
    Exception(const char* text, const char* file, int line);
    explicit Exception(const std::string& text);
    // The message, ": " when it is not empty, and the stream error category's text.
    const char* what() const noexcept override;
    const std::string& Message() const { return message_; }

   private:
    std::string message_;
    std::string what_;
  };
  struct BadSchema : Exception {
    BadSchema(const char* file, int line) : Exception("Bad schema", file, line) {}
  };
  struct EndOfFile : Exception {
    EndOfFile() : Exception(std::string("End of file")) {}
    EndOfFile(const char* file, int line) : Exception("End of file", file, line) {}
  };

  // ReadCount's answer for the wide-text marker that opens a UTF-16 string.
  static constexpr int WideTextMarker = -1;

  virtual ~Archive() = default;
  // Copies up to count bytes from the position; fewer at the end of the data.
  virtual int Read(void* buffer, int count) = 0;
  // Writes all count bytes or throws: a save must never pass over a full disk.
  virtual int Write(const void* buffer, int count) = 0;
  // origin 0: from the start, 1: from the position, 2: from the end of the data.
  virtual int Seek(int offset, int origin) = 0;
  virtual unsigned SetSize(unsigned size) = 0;
  // The data ends at the position.
  virtual void Truncate();
  // Empties the archive.
  virtual void Reset();

  // Exactly 1, 2, 4 or 8 bytes; fewer throw EndOfFile.
  Archive& ReadByte(BYTE& value) { return ReadRaw(value); }
  Archive& ReadByte(bool& value);
  Archive& ReadWord(WORD& value) { return ReadRaw(value); }
  Archive& ReadWord(SHORT& value) { return ReadRaw(value); }
  Archive& ReadDword(DWORD& value) { return ReadRaw(value); }
  Archive& ReadDword(LONG& value) { return ReadRaw(value); }
  Archive& ReadDword(float& value) { return ReadRaw(value); }
  Archive& ReadQword(QWORD& value) { return ReadRaw(value); }
  Archive& ReadQword(LONGLONG& value) { return ReadRaw(value); }
  Archive& ReadQword(double& value) { return ReadRaw(value); }

  // Fixed-width writes of a value's own bytes.
  Archive& WriteByte(BYTE value) { return WriteRaw(value); }
  Archive& WriteBool(bool value) { return WriteRaw(BYTE(value ? 1 : 0)); }
  Archive& WriteWord(WORD value) { return WriteRaw(value); }
  Archive& WriteDword(DWORD value) { return WriteRaw(value); }
  Archive& WriteLong(LONG value) { return WriteRaw(value); }
  Archive& WriteFloat(float value) { return WriteRaw(value); }
  Archive& WriteQword(QWORD value) { return WriteRaw(value); }
  Archive& WriteDouble(double value) { return WriteRaw(value); }

  WORD ReadSchema();
  Archive& WriteSchema(WORD schema);

  // A count, or WideTextMarker.
  int ReadCount();
  Archive& WriteCount(unsigned count);

  Archive& ReadString(CString& text);
  Archive& WriteString(const CString& text);
  Archive& ReadNarrowString(CStringA& text);
  Archive& WriteNarrowString(const CStringA& text);

  Archive& ReadVariant(VARIANT& value);
  Archive& WriteVariant(const VARIANT& value);
  // The reader creates a new array and hands it to the caller.
  Archive& ReadSafeArray(SAFEARRAY** array);
  Archive& WriteSafeArray(SAFEARRAY* array);

 protected:
  // Room an archive may lend for the bytes written next: a write that fits is copied there at
  // once, without a call. An archive that lends it takes the bytes up (and ends the loan) before
  // any other use of its data, and lends it again as it sees fit.
  BYTE* m_put = nullptr;
  BYTE* m_putEnd = nullptr;

 private:
  // Array elements made so far that the data does not store (see ReadSafeArray).
  uint64_t m_unstoredElements = 0;

  template <class T>
  Archive& WriteRaw(const T& value) {
    WriteExact(&value, sizeof value);
    return *this;
  }
  template <class T>
  Archive& ReadRaw(T& value) {
    ReadExact(&value, sizeof value);
    return *this;
  }
  void ReadExact(void* buffer, int count);
  void WriteExact(const void* buffer, int count) {
    if (count > 0 && size_t(count) <= size_t(m_putEnd - m_put)) {
      std::memcpy(m_put, buffer, size_t(count));
      m_put += count;
      return;
    }
    WriteThrough(buffer, count);
  }
  // Checks the count as well, for an archive whose Write reports a short write instead of throwing.
  void WriteThrough(const void* buffer, int count);
};

// Over a COM stream; opening, committing and closing the stream stay with the caller.
class ArchiveStream : public Archive {
 public:
  explicit ArchiveStream(IStream* stream);
  ArchiveStream(const ArchiveStream&) = delete;
  ArchiveStream& operator=(const ArchiveStream&) = delete;
  ~ArchiveStream() override;

  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  int Seek(int offset, int origin) override;
  unsigned SetSize(unsigned size) override;

 protected:
  IStream* m_stream;
};

// Over a memory buffer: owned and growable, or borrowed from the caller and never grown.
class ArchiveMemory : public Archive {
 public:
  explicit ArchiveMemory(int granule);
  ArchiveMemory(const void* data, int length);
  ArchiveMemory(const ArchiveMemory& other);
  ArchiveMemory& operator=(const ArchiveMemory& other);
  ~ArchiveMemory() override;

  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  int Seek(int offset, int origin) override;
  unsigned SetSize(unsigned size) override;

  // The owner stores the finished blob from these.
  const BYTE* GetData() const { return m_data; }
  unsigned GetSize() const { return m_size; }
  unsigned GetCapacity() const { return m_capacity; }
  unsigned GetPosition() const { return m_position; }
  bool IsBorrowed() const { return m_borrowed; }

 private:
  bool m_borrowed;
  BYTE* m_data;
  unsigned m_capacity;
  unsigned m_size;
  unsigned m_position;
  int m_granule;
};
