// Collation keys of wide texts for sorts that compare each text many times.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// A key whose ordinal order is that of CollateCompare (codepage.h) over the texts: a sort makes
// each text's key once and compares the keys.
std::u32string CollateKey(std::u16string_view text, bool ignoreCase);
// The same order as bytes (plain byte order, as std::string compares), a little shorter.
std::string CollateKeyBytes(std::u16string_view text, bool ignoreCase);

}  // namespace win32
