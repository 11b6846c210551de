// Log to standard output, and an output stream that colours terminal text.
#pragma once

#include <ostream>

#include "trelby/logif.h"

namespace qel {

class TRELBY_API CLog_Console : public CLogIF {
 public:
  CLog_Console();
  CLog_Console(const CLog_Console& other);
  CLog_Console& operator=(const CLog_Console& other);
  ~CLog_Console() override;

  void Add(const std::u16string& text) const override;
  void Add(const char16_t* text) const override;
  void Add(const std::string& text) const override;
  void Add(const char* text) const override;
  const char* GetDescription() const override;
  CLogIF* Clone() const override;

  bool operator==(const CLog_Console& other) const;
  bool operator!=(const CLog_Console& other) const;
};

// Writes through standard output's buffer. Attributes are console text attributes:
// foreground 1 blue, 2 green, 4 red, 8 intense; background 0x10, 0x20, 0x40, 0x80.
// They become terminal colours when standard output is a terminal, else nothing.
class TRELBY_API Color_ostream : public virtual std::ostream {
 public:
  Color_ostream();
  ~Color_ostream() override;
  void set(int attributes);
  void reset();

 private:
  Color_ostream(const Color_ostream&);
  Color_ostream& operator=(const Color_ostream&);

  bool m_terminal;
  int m_defaultAttributes;
  int m_restoreAttributes;
};

}  // namespace qel
