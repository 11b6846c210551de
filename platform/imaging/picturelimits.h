// Limits that every reader of picture files and picture bytes keeps. The pictures come from job
// files, job-database cells and caches: a header of a few bytes can claim any size, and the
// readers would allocate it before finding out that the pixels are not there.
#pragma once

#include <QImage>
#include <QString>

class QIODevice;
class QImageReader;

namespace yvoImage {

// 268 megapixels: 1 GB decoded, beyond any camera or scanner a lab feeds the program.
constexpr long long kMaxPicturePixels = 1LL << 28;

bool PictureSizeAllowed(long long width, long long height);
// False when the device holds a PNG with a chunk that claims more bytes than follow it: libpng
// allocates what a chunk claims before it reads it. Other data passes; the position is kept.
bool PngChunksFit(QIODevice& device);
// The reader's picture, unless its header claims a size past the limit or its chunks do not fit;
// then a null image and, in why, what the operator is told (empty when the reader failed).
QImage ReadPictureWithin(QImageReader& reader, QString* why = nullptr);

}  // namespace yvoImage
