// Output helpers of the raster: TARGA files, which Qt reads but does not write, and rows in the
// order the JPEG writer takes as they are.
#pragma once

#include <QIODevice>
#include <QImage>

namespace yvoImage {

// Uncompressed 24-bit true colour (32-bit with alpha), rows from the top, version 2 footer.
bool WriteTarga(QIODevice& device, const QImage& image);

// Three-byte rows in red, green, blue order (Format_RGB888), which the JPEG writer hands to the
// encoder as they are; other formats are converted. Rows in blue, green, red order that only this
// image holds are turned in place, including rows over memory the image does not own (a taken
// page), where Qt's own conversion would make a page-sized copy in fresh memory.
QImage RowsInRgbOrder(QImage rows);

// Three-byte rows, in red, green, blue or in blue, green, red order, written as the JPEG file Qt's
// writer makes of the same pixels at the quality (below 0: its default), byte for byte: the same
// encoder settings and the same density from the image's resolution. Rows in blue, green, red
// order go to the encoder as they are, without being turned first, and no row is copied on the
// way. False when the device fails, and, with nothing written, for rows JpegRowsWritable refuses.
// With bottomUp the image holds the picture's rows from the bottom (a bottom-up section's memory):
// they are written from its last row, as the picture's top.
bool WriteJpegRows(QIODevice& device, const QImage& rows, int quality, bool bottomUp = false);
// True for three-byte rows that carry no texts and no colour space (Qt's writer adds those to the
// file): the rows WriteJpegRows writes.
bool JpegRowsWritable(const QImage& rows);

}  // namespace yvoImage
