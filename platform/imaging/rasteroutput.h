// Output helpers of the raster: TARGA files, which Qt reads but does not write.
#pragma once

#include <QIODevice>
#include <QImage>

namespace yvoImage {

// Uncompressed 24-bit true colour (32-bit with alpha), rows from the top, version 2 footer.
bool WriteTarga(QIODevice& device, const QImage& image);

}  // namespace yvoImage
