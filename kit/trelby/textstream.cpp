/*
 * Wraps a C stream and does the CR LF translation itself, since the file is always opened in
 * binary mode. Open creates the object, which owns the FILE until the destructor closes it. Both
 * GetLine forms read through GetChar, where CR LF becomes one line feed.
 */
#include "trelby/textstream.h"

namespace qel {

TextStream* TextStream::Open(const std::string& path, char mode, bool text) {
  const char m[3] = {mode, 'b', 0};
  std::FILE* f = std::fopen(path.c_str(), m);
  if (!f) return nullptr;
  auto* s = new TextStream;
  s->file = f;
  s->text = text;
  return s;
}

TextStream::~TextStream() {
  if (file) std::fclose(file);
}

bool TextStream::Write(const char* data, std::size_t length) {
  if (!text) return std::fwrite(data, 1, length, file) == length;
  std::size_t start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (data[i] != '\n') continue;
    // Writes the run before the line feed, then CR LF: "a\nb" goes out as "a", CR LF, "b".
    if (std::fwrite(data + start, 1, i - start, file) != i - start) return false;
    if (std::fwrite("\r\n", 1, 2, file) != 2) return false;
    start = i + 1;
  }
  return std::fwrite(data + start, 1, length - start, file) == length - start;
}

int TextStream::GetChar() {
  int c = std::getc(file);
  if (!text || c != '\r') return c;
  int next = std::getc(file);
  if (next == '\n') return '\n';
  // Only one character is pushed back, which is all that ungetc guarantees.
  if (next != EOF) std::ungetc(next, file);
  return '\r';
}

char* TextStream::GetLine(char* buffer, int size) {
  if (!buffer || size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = GetChar();
    if (c == EOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  return n == 0 ? nullptr : buffer;
}

bool TextStream::GetLine(std::string& line) {
  line.clear();
  bool any = false;
  bool cut = false;
  for (int c = GetChar(); c != EOF; c = GetChar()) {
    any = true;
    if (c == '\n') break;
    // After a NUL the rest of the line is still consumed, so the next call starts on a new line.
    if (c == 0) cut = true;
    if (!cut) line.push_back(static_cast<char>(c));
  }
  return any;
}

bool TextStream::Eof() const { return std::feof(file) != 0; }

bool TextStream::Flush() { return std::fflush(file) == 0; }

}  // namespace qel
