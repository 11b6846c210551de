// Keys for records whose stored form names none.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/cstring.h"
#include "win32/types.h"

// The same place and bytes give the same key at every read, so that what refers to the record
// by its key finds it again after a restart. Base64 of an MD5, with "=" dropped and "/" as "-":
// 22 characters.
CString DeriveStoredKey(int32_t place, const std::vector<BYTE>& bytes);
