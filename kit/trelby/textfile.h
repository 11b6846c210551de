// Line-oriented text files in 8-bit text (text mode, CR LF on disk) or UTF-16 little-endian.
#pragma once

#include <string>

#include "trelby/trelby.h"

namespace qel {

class TRELBY_API CTextFile {
 public:
  // The values index the mode table in Open; a new mode needs an entry there and a wider range
  // check.
  enum openmode_e { OM_Read = 0, OM_Append = 1, OM_Write = 2 };
  enum textmode_e { TM_Ansi = 0, TM_Unicode = 1 };

  CTextFile();
  ~CTextFile();
  CTextFile(const CTextFile&) = delete;
  CTextFile& operator=(const CTextFile&) = delete;

  bool Open(const char16_t* filename, openmode_e openMode, textmode_e textMode);
  void Close();
  void Flush();
  bool IsOpen() const;
  // Turns true only once a read has run into the end, not when the last line was just read with
  // its line feed. Loop on the result of ReadLine instead.
  bool IsEOF() const;

  bool ReadLine(char* buffer, unsigned int size);
  bool ReadLine(char16_t* buffer, unsigned int size);
  bool ReadLine(int& value);
  bool ReadLine(unsigned int& value);
  bool ReadLine(bool& value);
  bool ReadLine(std::string& value);
  bool ReadLine(std::u16string& value);

  bool WriteLine(const char* text);
  bool WriteLine(const char16_t* text);
  bool WriteLine(unsigned int value);
  bool WriteLine(int value);
  bool WriteLine(bool value);
  bool WriteLine(const std::string& text);
  bool WriteLine(const std::u16string& text);

 protected:
  char* _RemoveTrailingStuff(char* text) const;
  char16_t* _RemoveTrailingStuff(char16_t* text) const;

 private:
  textmode_e GetTextmode() const;
  bool _ReadLine(char* buffer, unsigned int size);
  bool _ReadLine(char16_t* buffer, unsigned int size);
  bool _WriteLine(const char* text);
  bool _WriteLine(const char16_t* text);

  // Owned: created by Open, deleted by Close, null in between. A copied object would delete the
  // same stream twice.
  struct TextStream* m_file;
  // Set by Open even when opening fails, and kept after Close.
  textmode_e m_textMode;
};

}  // namespace qel
