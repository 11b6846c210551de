// Base64 text of binary values, and the 22-character text form of 16-byte identifiers.
#pragma once

#include <cstddef>
#include <vector>

#include "win32/cstring.h"
#include "win32/types.h"

// Always padded with "="; urlSafe selects "-" and "_" for the last two characters.
void Base64Encode(CStringA& output, const void* data, size_t length, bool urlSafe);
CStringA Base64Encode(const void* data, size_t length, bool urlSafe);

// Accepts both alphabets, also mixed; false for anything else, including white space.
// On false the output is to be ignored.
bool Base64Decode(const char* text, size_t length, std::vector<BYTE>& output);

// URL-safe, unpadded: exactly 22 characters.
void Base64UrlEncode16(CStringA& output, const BYTE bytes[16]);
CStringA Base64UrlEncode16(const BYTE bytes[16]);
