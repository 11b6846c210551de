// The global-identifier text that a record derives from its identifier.
#pragma once

#include "core/objectid.h"
#include "win32/cstring.h"

// When gid is empty and id is not, fills gid: the identifier itself (as 8-bit text) when it is
// 22 characters long, else the unpadded URL-safe base64 of the MD5 of its 8-bit text.
// Answers gid.
const CStringA& GetDigestKey(const CObjectID& id, CStringA& gid);
