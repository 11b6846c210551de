// The words of date text, as VarDateFromStr reads them before it makes a date of them. Not part
// of the public interface.
#pragma once

#include <string>
#include <vector>

namespace oleaut {

struct DateToken {
  enum Kind { Number, Word, Separator };
  explicit DateToken(Kind k) : kind(k) {}
  Kind kind;
  long value = 0;       // a Number's first nine digits
  int digits = 0;       // all of a Number's digits: "0099" is a year, "99" may be a day
  std::u16string text;  // a Word in lower case, or the Separator
};

// Numbers, words of ASCII letters and the separators : / - . , (and the locale's own date
// separator); blanks only divide them. False at any other character.
bool TokenizeDate(const char16_t* text, char16_t dateSeparator, std::vector<DateToken>& tokens);

}  // namespace oleaut
