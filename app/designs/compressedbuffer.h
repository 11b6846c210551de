// zlib-format compression of byte buffers for stored blobs and Flate streams.
#pragma once

#include <optional>
#include <vector>

#include "win32/types.h"

// Empty on a zlib failure, which callers must tell apart from compressed empty input.
std::optional<std::vector<BYTE>> DeflateToVector(const void* source, DWORD length, int level = -1);
// The complete expanded bytes however far they grow; empty on data that is not a whole zlib stream.
std::optional<std::vector<BYTE>> InflateToVector(const void* source, DWORD length);
