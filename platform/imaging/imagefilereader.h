// The image reader over picture files: the stored size of a file and its pixels read at a
// smaller size, handed back as PNG bytes so that any raster can load them.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace yvoImage {

// Whether the reader has a decoder for the file; false for a missing file.
bool CanReadImageFile(const std::u16string& path);
// The picture's stored width and height; false when the file cannot be opened or read.
bool GetImageFileSize(const std::u16string& path, LONG& width, LONG& height);
// The picture read at width by height (each at least 1) and written as PNG; false when reading
// or writing fails.
bool ReadImageFileScaled(const std::u16string& path, LONG width, LONG height, std::vector<BYTE>& png);

}  // namespace yvoImage
