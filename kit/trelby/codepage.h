// Text conversions shared inside the library (not installed as public API).
#pragma once

#include <string>

namespace qel::detail {

// Narrow text is Windows-1252. Widening never fails; narrowing fails for a character
// the code page lacks.
std::u16string AnsiToWide(const char* text, std::size_t length);
bool WideToAnsi(const char16_t* text, std::size_t length, std::string& out);

std::string WideToUtf8(const char16_t* text, std::size_t length);
std::u16string Utf8ToWide(const std::string& text);

// The path as the operating system takes it: '\' becomes '/', UTF-8.
std::string OsPath(const char16_t* path);
std::string OsPath(const std::u16string& path);

std::size_t WideLength(const char16_t* text);

}  // namespace qel::detail
