// A run-time-library stream with Windows text mode: '\n' is written as CR LF and CR LF reads as '\n'.
#pragma once

#include <cstdio>
#include <string>

namespace qel {

struct TextStream {
  // mode: 'r', 'a' or 'w'; path as the operating system takes it.
  static TextStream* Open(const std::string& path, char mode, bool text);
  ~TextStream();

  bool Write(const char* data, std::size_t length);
  // The next character after translation, or EOF.
  int GetChar();
  // fgets over the translated characters.
  char* GetLine(char* buffer, int size);
  // A whole line of any length, without its line feed and cut at a NUL byte as a C string would
  // be; false at the end of the file.
  bool GetLine(std::string& line);
  bool Eof() const;
  bool Flush();

  std::FILE* file = nullptr;
  bool text = true;
};

}  // namespace qel
