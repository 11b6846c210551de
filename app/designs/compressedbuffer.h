// zlib-format compression of byte buffers for stored blobs and Flate streams.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "win32/types.h"

// Empty on a zlib failure, which callers must tell apart from compressed empty input.
std::optional<std::vector<BYTE>> DeflateToVector(const void* source, DWORD length, int level = -1);
// The complete expanded bytes; empty on data that is not a whole zlib stream and on data that
// expands beyond the limit, which a caller sets from the size its stored form allows: a few bytes
// of input can claim gigabytes.
std::optional<std::vector<BYTE>> InflateToVector(const void* source, DWORD length, size_t limit);
