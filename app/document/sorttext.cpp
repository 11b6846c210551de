/*
 * Builds a text whose leading number is right-aligned in ten places, so that plain text comparison
 * puts "2 Cats" before "12 Cats".
 */
#include "document/sorttext.h"

#include <cstdint>
#include <limits>

CString MakeSortText(const CString& text, const CString& label, const CString& key) {
  CString prefix;
  int digits = 0;
  while (digits < text.GetLength() && text[digits] >= u'0' && text[digits] <= u'9') ++digits;
  if (digits > 0) {
    // A number beyond 32 bits counts as 0, so very long numbers sort first.
    int64_t value = 0;
    // Stops once the value passes the 32-bit maximum, long before 64 bits could overflow.
    for (int i = 0; i < digits && value <= std::numeric_limits<int32_t>::max(); ++i)
      value = value * 10 + (text[i] - u'0');
    if (value > std::numeric_limits<int32_t>::max()) value = 0;
    prefix.Format(u"%10d", int32_t(value));
  } else {
    prefix = text.IsEmpty() ? u"_" : u"?";
  }
  return prefix + u"/" + text + u"/" + label + u"/" + key;
}
