// Detail definitions and code tags kept as binary values of the user's profile.
#pragma once

#include "win32/types.h"

class CDetailFields;
struct CDetailTags;

// False, with the target left as it was, when the value is missing or empty or does not read.
bool LoadDetailFieldsFromProfile(LPCWSTR section, LPCWSTR entry, CDetailFields& fields);
bool LoadDetailTagsFromProfile(LPCWSTR section, LPCWSTR entry, CDetailTags& tags);
