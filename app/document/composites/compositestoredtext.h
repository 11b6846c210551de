// The text forms of composite tweaks and arrangements: the tweak text of a layout's moved items,
// and the compressed base64 form in which the job database keeps long texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "document/composites/compositetypes.h"
#include "win32/cstring.h"

// Narrow text of the job database's text columns: UTF-8; bytes that are not valid UTF-8 (rows
// written by older programs) read as Windows-1252.
CString WidenCompositeText(std::string_view bytes);
std::string NarrowCompositeText(const CString& text);

// zlib (default level), then URL-safe base64 with "=" padding; an empty text stays empty.
std::string EncodeStoredText(std::string_view text);
// The longest text a packed value may expand to; one that claims more is taken as damaged.
constexpr size_t kStoredTextLimit = size_t(16) << 20;
// Base64 of either alphabet is uncompressed (empty when the bytes are no zlib data or expand past
// kStoredTextLimit); anything else is taken as the text itself.
std::string DecodeStoredText(std::string_view value);

// Per item, in name order: "name: units x y width height angle " with the numbers in the classic
// locale's default six-significant-digit form.
std::string FormatTweakText(const CTweakMap& map);
// Adds the entries to the map, a name met twice keeping its first frame. Units outside 2 to 4
// throw CMyException(E_FAIL); a malformed entry throws as well. Entries before the failure stay.
void ReadTweakText(std::string_view text, CTweakMap& map);
