/*
 * Reads and writes a text file line by line, in 8-bit text or UTF-16, whichever text type the
 * caller holds. Open fixes the file's text mode; the text forms of ReadLine and WriteLine compare
 * it with the caller's character type and either go straight to _ReadLine or _WriteLine or convert
 * on the way. Typed values are read as a wide line and handed to GenConvert. While the file is
 * closed m_file is null, and reads and writes return false.
 */
#include "trelby/textfile.h"

#include <memory>
#include <vector>

#include "trelby/codepage.h"
#include "trelby/os.h"
#include "trelby/textstream.h"
#include "trelby/variant.h"

namespace qel {

namespace {

bool IsControl(unsigned int c) { return c < 32 || c == 127; }
// Units 128 to 159 are control codes in UTF-16, but in Windows-1252 most of those byte values are
// printable (0x80 is the euro sign), so the byte test above must not include them.
bool IsWideControl(unsigned int c) { return c < 32 || (c >= 127 && c < 160); }

}  // namespace

CTextFile::CTextFile() : m_file(nullptr), m_textMode(TM_Ansi) {}
CTextFile::~CTextFile() { Close(); }

CTextFile::textmode_e CTextFile::GetTextmode() const { return m_textMode; }

bool CTextFile::Open(const char16_t* filename, openmode_e openMode, textmode_e textMode) {
  // Closing first lets one object be reused; after a failed Open it is simply closed.
  Close();
  m_textMode = textMode;
  if (!filename) return false;
  // Indexed by openMode, so the order must follow openmode_e; the range check below guards the
  // index.
  static const char kModes[3] = {'r', 'a', 'w'};
  if (openMode < OM_Read || openMode > OM_Write) return false;
  // Translation is on for TM_Ansi only. In UTF-16 a 0x0A byte can be half of another character, as
  // in U+010A, and an inserted CR would shift all bytes after it.
  m_file = TextStream::Open(detail::OsPath(filename), kModes[openMode], textMode == TM_Ansi);
  return m_file != nullptr;
}

void CTextFile::Close() {
  delete m_file;
  m_file = nullptr;
}

void CTextFile::Flush() {
  if (m_file) m_file->Flush();
}

bool CTextFile::IsOpen() const { return m_file != nullptr; }
bool CTextFile::IsEOF() const { return m_file && m_file->Eof(); }

// Strips the line end and any other control characters before it, such as tabs; trailing spaces
// stay.
char* CTextFile::_RemoveTrailingStuff(char* text) const {
  if (!text) return text;
  std::size_t n = std::char_traits<char>::length(text);
  while (n > 0 && IsControl(static_cast<unsigned char>(text[n - 1]))) text[--n] = 0;
  return text;
}

char16_t* CTextFile::_RemoveTrailingStuff(char16_t* text) const {
  if (!text) return text;
  std::size_t n = detail::WideLength(text);
  while (n > 0 && IsWideControl(text[n - 1])) text[--n] = 0;
  return text;
}

bool CTextFile::_ReadLine(char* buffer, unsigned int size) {
  if (!m_file || !buffer || size == 0) return false;
  if (!m_file->GetLine(buffer, static_cast<int>(size))) return false;
  _RemoveTrailingStuff(buffer);
  return true;
}

bool CTextFile::_ReadLine(char16_t* buffer, unsigned int size) {
  if (!m_file || !buffer || size == 0) return false;
  unsigned int n = 0;
  while (n + 1 < size) {
    unsigned char b[2];
    if (std::fread(b, 1, 2, m_file->file) != 2) break;
    // The low byte comes first: 41 00 gives 0x0041.
    char16_t unit = static_cast<char16_t>(b[0] | (b[1] << 8));
    buffer[n++] = unit;
    if (unit == 10) break;
  }
  buffer[n] = 0;
  // n is tested before trimming, so a blank line returns true with an empty text and only the end
  // of the file returns false.
  if (n == 0) return false;
  _RemoveTrailingStuff(buffer);
  return true;
}

bool CTextFile::_WriteLine(const char* text) {
  if (!m_file || !text) return false;
  return m_file->Write(text, std::char_traits<char>::length(text)) && m_file->Write("\n", 1);
}

bool CTextFile::_WriteLine(const char16_t* text) {
  if (!m_file || !text) return false;
  std::string bytes;
  for (const char16_t* p = text; *p; ++p) {
    bytes.push_back(static_cast<char>(*p & 0xFF));
    bytes.push_back(static_cast<char>(*p >> 8));
  }
  // The stream is untranslated in this mode, so CR and LF are written out here as two UTF-16
  // units.
  static const char kEnd[4] = {'\r', 0, '\n', 0};
  return m_file->Write(bytes.data(), bytes.size()) && m_file->Write(kEnd, 4);
}

bool CTextFile::ReadLine(char* buffer, unsigned int size) {
  if (GetTextmode() == TM_Ansi) return _ReadLine(buffer, size);
  if (GetTextmode() != TM_Unicode || !buffer || size == 0) return false;
  // At most size - 1 units are read; the rest of a longer line comes with the next call.
  std::vector<char16_t> wide(size);
  if (!_ReadLine(wide.data(), size)) return false;
  return os_w2a(wide.data(), buffer, size) != nullptr;
}

bool CTextFile::ReadLine(char16_t* buffer, unsigned int size) {
  if (GetTextmode() == TM_Unicode) return _ReadLine(buffer, size);
  if (GetTextmode() != TM_Ansi || !buffer || size == 0) return false;
  std::vector<char> narrow(size);
  if (!_ReadLine(narrow.data(), size)) return false;
  return os_a2w(narrow.data(), buffer, size) != nullptr;
}

namespace {

// A typed read takes up to 10239 units plus the terminator; a longer line continues in the next
// read.
constexpr unsigned int kLineUnits = 10240;

}  // namespace

// False means either the end of the file or a text that is no int; in the second case the line is
// already consumed.
bool CTextFile::ReadLine(int& value) {
  std::vector<char16_t> line(kLineUnits);
  return ReadLine(line.data(), kLineUnits) &&
         GenConvert(const_cast<const char16_t*>(line.data()), value) == 0;
}

bool CTextFile::ReadLine(unsigned int& value) {
  std::vector<char16_t> line(kLineUnits);
  return ReadLine(line.data(), kLineUnits) &&
         GenConvert(const_cast<const char16_t*>(line.data()), value) == 0;
}

bool CTextFile::ReadLine(bool& value) {
  std::vector<char16_t> line(kLineUnits);
  return ReadLine(line.data(), kLineUnits) &&
         GenConvert(const_cast<const char16_t*>(line.data()), value) == 0;
}

bool CTextFile::ReadLine(std::string& value) {
  std::vector<char16_t> line(kLineUnits);
  return ReadLine(line.data(), kLineUnits) &&
         GenConvert(const_cast<const char16_t*>(line.data()), value) == 0;
}

bool CTextFile::ReadLine(std::u16string& value) {
  std::vector<char16_t> line(kLineUnits);
  return ReadLine(line.data(), kLineUnits) &&
         GenConvert(const_cast<const char16_t*>(line.data()), value) == 0;
}

bool CTextFile::WriteLine(const char* text) {
  if (!text) return false;
  if (GetTextmode() == TM_Ansi) return _WriteLine(text);
  if (GetTextmode() != TM_Unicode) return false;
  std::u16string wide = gcToWString(text);
  return _WriteLine(wide.c_str());
}

bool CTextFile::WriteLine(const char16_t* text) {
  if (!text) return false;
  if (GetTextmode() == TM_Unicode) return _WriteLine(text);
  if (GetTextmode() != TM_Ansi) return false;
  std::string narrow;
  // A text that cannot be converted writes nothing, not even a line end.
  if (GenConvert(text, narrow) != 0) return false;
  return _WriteLine(narrow.c_str());
}

bool CTextFile::WriteLine(unsigned int value) {
  std::u16string s;
  GenConvert(value, s);
  return WriteLine(s.c_str());
}

bool CTextFile::WriteLine(int value) {
  std::u16string s;
  GenConvert(value, s);
  return WriteLine(s.c_str());
}

bool CTextFile::WriteLine(bool value) { return WriteLine(value ? u"1" : u"0"); }

bool CTextFile::WriteLine(const std::string& text) { return WriteLine(text.c_str()); }
bool CTextFile::WriteLine(const std::u16string& text) { return WriteLine(text.c_str()); }

}  // namespace qel
