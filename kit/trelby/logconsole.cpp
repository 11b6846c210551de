/*
 * Prints time-stamped lines to standard output and, separately, offers a stream that turns console
 * colour attributes into terminal escape sequences. The wide and string overloads of Add narrow
 * down to the const char* one, which does the writing. Color_ostream decides once, at
 * construction, whether standard output is a terminal; if not, set and reset write nothing and
 * plain text passes unchanged.
 */
#include "trelby/logconsole.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "trelby/variant.h"

namespace qel {

CLog_Console::CLog_Console() = default;
CLog_Console::CLog_Console(const CLog_Console& other) = default;
CLog_Console& CLog_Console::operator=(const CLog_Console& other) = default;
CLog_Console::~CLog_Console() = default;

void CLog_Console::Add(const std::u16string& text) const { Add(text.c_str()); }
void CLog_Console::Add(const char16_t* text) const { Add(gcToString(text)); }
void CLog_Console::Add(const std::string& text) const { Add(text.c_str()); }

// The console log writes whether active or not.
void CLog_Console::Add(const char* text) const {
  if (!text || !*text) return;
  char stamp[64];
  std::string line = _GetTimeString(stamp, sizeof stamp);
  line += text;
  line += '\n';
  // The line is assembled first and handed over in one call, so that stamp, text and line end stay
  // together.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

const char* CLog_Console::GetDescription() const { return "Console"; }
CLogIF* CLog_Console::Clone() const { return new CLog_Console(*this); }

// Equality is identity, so a clone never equals its original.
bool CLog_Console::operator==(const CLog_Console& other) const { return this == &other; }
bool CLog_Console::operator!=(const CLog_Console& other) const { return this != &other; }

namespace {

// The console's default: light grey on black.
constexpr int kDefaultAttributes = 0x07;

std::string Escape(int attributes) {
  // Blue and red swap places, because attributes hold blue in bit 1 and red in bit 4 while
  // terminals count the other way round. For 0x1E the foreground is 14, giving 90 + 3, and the
  // background is 1, giving 40 + 4: "93;44".
  auto colour = [](int bits) { return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0); };
  int fg = attributes & 0x0F;
  int bg = (attributes >> 4) & 0x0F;
  return "\033[" + std::to_string(((fg & 8) ? 90 : 30) + colour(fg)) + ";" +
         std::to_string(((bg & 8) ? 100 : 40) + colour(bg)) + "m";
}

}  // namespace

Color_ostream::Color_ostream()
    : std::ostream(std::cout.rdbuf()),
      m_terminal(isatty(STDOUT_FILENO) != 0),
      m_defaultAttributes(kDefaultAttributes),
      m_restoreAttributes(kDefaultAttributes) {}

Color_ostream::~Color_ostream() {
  if (m_terminal) {
    *this << "\033[0m";
    flush();
  }
}

void Color_ostream::set(int attributes) {
  if (!m_terminal) return;
  *this << Escape(attributes);
}

// The terminal's own colours are what was in force before; the plain reset gives them back.
void Color_ostream::reset() {
  if (!m_terminal) return;
  *this << "\033[0m";
}

}  // namespace qel
