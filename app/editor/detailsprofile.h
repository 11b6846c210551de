// Detail definitions and code tags kept as binary values of the user's profile.
#pragma once

#include "win32/types.h"

class CDetailFields;
struct CDetailTags;

// False when the value is missing or empty or does not read; a failed read leaves in the
// target what the reader had put there.
bool LoadDetailFieldsFromProfile(LPCWSTR section, LPCWSTR entry, CDetailFields& fields);
bool LoadDetailTagsFromProfile(LPCWSTR section, LPCWSTR entry, CDetailTags& tags);
