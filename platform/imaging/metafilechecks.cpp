#include "imaging/metafilechecks.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cstring>

#include "imaging/picturelimits.h"

namespace yvoImage {

namespace {

uint16_t MetaU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t MetaU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
int32_t MetaI32(const uint8_t* p) { return int32_t(MetaU32(p)); }

// A JPEG or PNG inside a bitmap record: the SVG renderer decodes it at the size its own header
// gives.
bool MetaEmbeddedPictureFits(const uint8_t* bytes, uint64_t size) {
  if (size == 0 || size > 0x7FFFFFFF) return false;
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), int(size));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly) || !PngChunksFit(buffer)) return false;
  QImageReader reader(&buffer);
  const QSize pixels = reader.size();
  return pixels.isValid() && PictureSizeAllowed(pixels.width(), pixels.height());
}

// A device-independent bitmap's header and colour table: how long they are, and how many bytes
// of pixels must follow. Only the forms both libraries draw whole pass: uncompressed rows, bit
// fields, or an embedded JPEG or PNG (whose size its own header gives).
struct MetaDib {
  uint64_t infoLength = 0;
  uint64_t pixelBytes = 0;
  bool embedded = false;
};

bool MetaReadDib(const uint8_t* info, uint64_t infoSize, bool paletteIndices, MetaDib& dib) {
  if (infoSize < 40) return false;
  const uint32_t headerSize = MetaU32(info);
  if (headerSize < 40 || headerSize > infoSize) return false;
  const int32_t width = MetaI32(info + 4), height = MetaI32(info + 8);
  const uint16_t bitCount = MetaU16(info + 14);
  const uint32_t compression = MetaU32(info + 16), used = MetaU32(info + 32);
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  const int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
  if (!PictureSizeAllowed(width, rows)) return false;
  if (compression == 4 || compression == 5) {
    dib.infoLength = headerSize;
    dib.embedded = true;
    return true;
  }
  if (compression != 0 && compression != 3) return false;
  uint64_t entries = used;
  switch (bitCount) {
    case 1:
    case 4:
    case 8:
      if (used > (1u << bitCount)) return false;
      if (used == 0) entries = 1u << bitCount;
      break;
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  uint64_t table = entries * (paletteIndices ? 2 : 4);
  if (compression == 3) {
    if (bitCount != 16 && bitCount != 32) return false;
    if (headerSize == 40) table += 12;  // the three masks follow the short header
  }
  if (headerSize + table > infoSize) return false;
  dib.infoLength = headerSize + table;
  dib.pixelBytes = (uint64_t(width) * bitCount + 31) / 32 * 4 * uint64_t(rows);
  return true;
}

bool MetaPixelsFit(const MetaDib& dib, const uint8_t* bits, uint64_t bitsSize) {
  return dib.embedded ? MetaEmbeddedPictureFits(bits, bitsSize) : dib.pixelBytes <= bitsSize;
}

// A bitmap packed as its header, colour table and pixels, up to the end of its record.
bool MetaPackedDibFits(const uint8_t* dib, uint64_t size, bool paletteIndices) {
  MetaDib read;
  return MetaReadDib(dib, size, paletteIndices, read) &&
         MetaPixelsFit(read, dib + read.infoLength, size - read.infoLength);
}

// ---- WMF -------------------------------------------------------------------------------------

// Regions: a header of ten words, then scans of a count, top, bottom, the coordinates and the
// count again.
bool WmfRegionFits(const uint8_t* params, uint64_t size) {
  if (size < 20) return false;
  const uint16_t scans = MetaU16(params + 16);
  uint64_t at = 20;
  for (uint32_t i = 0; i < scans; ++i) {
    if (at + 6 > size) return false;
    const uint64_t coordinates = MetaU16(params + at);
    at += 6 + coordinates * 2 + 2;
    if (at > size) return false;
  }
  return true;
}

// The parameters of one record (after its size and function) against what it holds.
bool WmfRecordFits(uint16_t function, const uint8_t* params, uint64_t size, uint32_t words) {
  auto word = [&](uint64_t at) -> uint64_t { return at + 2 <= size ? MetaU16(params + at) : 0; };
  // Bitmap records without a bitmap are three words shorter and carry a reserved word instead.
  const bool noBitmap = words == uint32_t((function >> 8) + 3);
  switch (function) {
    case 0x0324:  // polygon
    case 0x0325:  // polyline
      return size >= 2 && 2 + word(0) * 4 <= size;
    case 0x0538: {  // polypolygon
      if (size < 2) return false;
      const uint64_t polygons = word(0);
      if (2 + polygons * 2 > size) return false;
      uint64_t points = 0;
      for (uint64_t i = 0; i < polygons; ++i) points += word(2 + i * 2);
      return 2 + polygons * 2 + points * 4 <= size;
    }
    case 0x0521:  // text out: count, the characters padded to a word, y and x
      return size >= 2 && 2 + (word(0) + 1) / 2 * 2 + 4 <= size;
    case 0x0A32: {  // extended text out: y, x, count, options, an optional rectangle, the text
      if (size < 8) return false;
      const bool rectangle = (word(6) & 0x0006) != 0;
      return 8 + (rectangle ? 8 : 0) + word(4) <= size;
    }
    case 0x00F7:  // create palette
    case 0x0037:  // set palette entries
      return size >= 4 && 4 + word(2) * 4 <= size;
    case 0x0626:  // escape
      return size >= 4 && 4 + word(2) <= size;
    case 0x06FF:  // create region
      return WmfRegionFits(params, size);
    case 0x02FB:  // create font: the fixed part of the logical font
      return size >= 18;
    case 0x0F43:  // stretch DIB: raster operation, colour use, eight words
      return size >= 22 && MetaPackedDibFits(params + 22, size - 22, word(4) == 1);
    case 0x0D33:  // DIB to device: colour use, eight words
      return size >= 18 && MetaPackedDibFits(params + 18, size - 18, word(0) == 1);
    case 0x0940:  // DIB block transfer: raster operation, six words
      return noBitmap || (size >= 16 && MetaPackedDibFits(params + 16, size - 16, false));
    case 0x0B41:  // stretched DIB block transfer: raster operation, eight words
      return noBitmap || (size >= 20 && MetaPackedDibFits(params + 20, size - 20, false));
    case 0x0142:  // DIB pattern brush: style, colour use; the pattern style holds an old bitmap
      if (size < 4) return false;
      if (word(0) == 3) return size >= 14 && 14 + word(10) * word(8) <= size;
      return MetaPackedDibFits(params + 4, size - 4, word(2) == 1);
    default:
      return true;
  }
}

}  // namespace

bool WmfFitsItsBytes(const uint8_t* data, size_t size) {
  size_t at = 0;
  if (size >= 4 && MetaU32(data) == 0x9AC6CDD7) at = 22;
  if (size < at + 18) return false;
  const uint8_t* head = data + at;
  const uint64_t available = size - at;
  const uint16_t type = MetaU16(head), headerWords = MetaU16(head + 2);
  if ((type != 1 && type != 2) || headerWords != 9) return false;
  const uint64_t fileWords = MetaU32(head + 6), objects = MetaU16(head + 10), largest = MetaU32(head + 12);
  // libwmf allocates the largest record and the object table from these before it reads a record.
  if (fileWords * 2 > available || largest * 2 > available - 18) return false;
  uint64_t pos = 18, records = 0;
  for (;;) {
    if (available - pos < 6) return false;
    const uint32_t words = MetaU32(head + pos);
    const uint16_t function = MetaU16(head + pos + 4);
    if (words < 3 || words > largest || uint64_t(words) * 2 > available - pos) return false;
    if (!WmfRecordFits(function, head + pos + 6, uint64_t(words) * 2 - 6, words)) return false;
    ++records;
    pos += uint64_t(words) * 2;
    if (function == 0) break;
  }
  // Every object is made by a record of its own.
  return objects <= records;
}

namespace {

// ---- EMF -------------------------------------------------------------------------------------

// The fixed part of each record kind, in bytes with the eight of type and size; 8 for kinds
// with none beyond those or none that the converter reads.
uint32_t EmfFixedSize(uint32_t type) {
  switch (type) {
    case 1:
      return 88;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 56:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
    case 92:
      return 28;
    case 7:
    case 8:
    case 90:
    case 91:
      return 32;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 26:
    case 27:
    case 51:
    case 54:
    case 109:
    case 120:
      return 16;
    case 14:
      return 20;
    case 15:
      return 20;
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 24:
    case 25:
    case 34:
    case 37:
    case 40:
    case 48:
    case 57:
    case 58:
    case 67:
    case 98:
    case 100:
    case 101:
    case 102:
    case 115:
      return 12;
    case 23:
    case 35:
    case 44:
    case 71:
    case 93:
    case 94:
      return 32;
    case 29:
    case 30:
    case 31:
    case 32:
    case 39:
    case 42:
    case 43:
    case 53:
    case 62:
    case 63:
    case 64:
    case 111:
      return 24;
    case 36:
      return 36;
    case 38:
    case 41:
    case 73:
    case 74:
    case 103:
      return 28;
    case 45:
    case 46:
    case 47:
    case 55:
    case 72:
      return 40;
    case 49:
    case 75:
    case 105:
    case 106:
      return 16;
    case 50:
    case 108:
    case 110:
    case 112:
    case 113:
      return 20;
    case 76:
      return 100;
    case 77:
    case 114:
    case 116:
      return 108;
    case 78:
      return 128;
    case 79:
      return 140;
    case 80:
      return 76;
    case 81:
      return 80;
    case 82:
      return 104;
    case 83:
    case 84:
      return 76;
    case 95:
      return 52;
    case 96:
    case 97:
    case 118:
      return 36;
    case 99:
      return 340;
    case 104:
      return 48;
    case 119:
      return 20;
    case 121:
      return 24;
    case 122:
      return 608;
    default:
      return 8;
  }
}

// Fields of a record at byte offsets, and whether [offset, offset + count * unit) lies inside it.
struct EmfRecord {
  const uint8_t* p;
  uint64_t size;
  uint32_t u32(uint64_t at) const { return MetaU32(p + at); }
  bool Holds(uint64_t offset, uint64_t count, uint64_t unit) const {
    return offset <= size && count * unit <= size - offset;
  }
  // A bitmap given by its colour use and the offsets and sizes of header and pixels.
  bool Bitmap(uint64_t usageAt, uint64_t fieldsAt) const {
    const uint32_t usage = usageAt ? u32(usageAt) : 0;
    const uint32_t offInfo = u32(fieldsAt), infoSize = u32(fieldsAt + 4);
    const uint32_t offBits = u32(fieldsAt + 8), bitsSize = u32(fieldsAt + 12);
    if (infoSize == 0) return bitsSize == 0 || Holds(offBits, bitsSize, 1);
    if (!Holds(offInfo, infoSize, 1) || !Holds(offBits, bitsSize, 1)) return false;
    MetaDib dib;
    return MetaReadDib(p + offInfo, infoSize, usage == 1, dib) && MetaPixelsFit(dib, p + offBits, bitsSize);
  }
  // A text of the text records: count at 8, offset at 12, options at 16, spacing offset at 36,
  // relative to where the text's fields start.
  bool Text(uint64_t at, uint64_t unit) const {
    const uint32_t count = u32(at + 8), offString = u32(at + 12), options = u32(at + 16),
                   offDx = u32(at + 36);
    if (count == 0) return true;
    if (!Holds(offString, count, unit)) return false;
    // With vertical spacing each character has two values.
    return offDx == 0 || Holds(offDx, count, (options & 0x2000) ? 8 : 4);
  }
  // Region data: a header of 32 bytes with the rectangle count at 8, then the rectangles.
  bool Region(uint64_t sizeAt, uint64_t dataAt) const {
    const uint32_t bytes = u32(sizeAt);
    if (!Holds(dataAt, bytes, 1)) return false;
    if (bytes == 0) return true;
    return bytes >= 32 && 32 + uint64_t(u32(dataAt + 8)) * 16 <= bytes;
  }
  // Counted lists of polygons: the lengths, then the points, which the lengths must not outrun.
  bool Polygons(uint64_t pointSize) const {
    const uint64_t polygons = u32(24), points = u32(28);
    if (!Holds(32, polygons, 4) || !Holds(32 + polygons * 4, points, pointSize)) return false;
    uint64_t total = 0;
    for (uint64_t i = 0; i < polygons; ++i) total += u32(32 + i * 4);
    return total <= points;
  }
};

// The records inside a comment that carries EMF+ records: each with its own size and data size.
bool EmfPlusFits(const uint8_t* data, uint64_t size) {
  uint64_t at = 4;
  while (at < size) {
    if (size - at < 12) return false;
    const uint32_t recordSize = MetaU32(data + at + 4), dataSize = MetaU32(data + at + 8);
    if (recordSize < 12 || recordSize > size - at || dataSize > recordSize - 12) return false;
    at += recordSize;
  }
  return true;
}

bool EmfRecordFits(const EmfRecord& r, uint32_t type, uint32_t handles) {
  if (r.size < EmfFixedSize(type)) return false;
  // Object indices: a made object goes into the table, a chosen one is in it or a stock object.
  auto made = [&](uint64_t at) { return r.u32(at) != 0 && r.u32(at) < handles; };
  auto chosen = [&](uint64_t at) { return (r.u32(at) & 0x80000000u) || r.u32(at) < handles; };
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return r.Holds(28, r.u32(24), 8);
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
      return r.Holds(28, r.u32(24), 4);
    case 56:
      return r.Holds(28, r.u32(24), 9);
    case 92:
      return r.Holds(28, r.u32(24), 5);
    case 7:
    case 8:
      return r.Polygons(8);
    case 90:
    case 91:
      return r.Polygons(4);
    case 14:  // end: palette entries before the closing size
      return r.u32(8) == 0 ||
             (r.Holds(r.u32(12), r.u32(8), 4) && r.u32(12) + uint64_t(r.u32(8)) * 4 <= r.size - 4);
    case 37:
    case 40:
    case 48:
      return chosen(8);
    case 38:
    case 39:
    case 82:
    case 99:
    case 122:
      return made(8) && (type != 122 || r.Holds(608, r.u32(604), 1));
    case 49:
      return made(8) && r.Holds(16, MetaU16(r.p + 14), 4);
    case 50:
      return chosen(8) && r.Holds(20, r.u32(16), 4);
    case 70: {  // comment
      const uint32_t bytes = r.u32(8);
      if (!r.Holds(12, bytes, 1)) return false;
      if (bytes >= 4 && r.u32(12) == 0x2B464D45) return EmfPlusFits(r.p + 12, bytes);
      return true;
    }
    case 71:
      return chosen(28) && r.Region(24, 32);
    case 72:
      return chosen(28) && r.Region(24, 40);
    case 73:
    case 74:
      return r.Region(24, 28);
    case 75:
      return r.Region(8, 16);
    case 76:
    case 77:
    case 114:
    case 116:
      return r.Bitmap(80, 84);
    case 78:
      return r.Bitmap(80, 84) && r.Bitmap(108, 112);
    case 79:
      return r.Bitmap(92, 96) && r.Bitmap(120, 124);
    case 80:
      return r.Bitmap(64, 48);
    case 81:
      return r.Bitmap(64, 48);
    case 93:
    case 94:
      return made(8) && r.Bitmap(12, 16);
    case 95:
      return made(8) && r.Holds(52, r.u32(48), 4) && r.Bitmap(0, 12);
    case 83:
      return r.Text(36, 1);
    case 84:
      return r.Text(36, 2);
    case 96:
    case 97: {
      const uint64_t strings = r.u32(36);
      if (!r.Holds(40, strings, 40)) return false;
      for (uint64_t i = 0; i < strings; ++i)
        if (!r.Text(40 + i * 40, type == 96 ? 1 : 2)) return false;
      return true;
    }
    case 108: {  // small text: the clip rectangle unless left out, then one or two bytes a character
      const uint32_t options = r.u32(20);
      return r.Holds((options & 0x100) ? 36 : 52, r.u32(16), (options & 0x200) ? 1 : 2);
    }
    case 105:
    case 106:
      return r.Holds(16, r.u32(12), 1);
    case 110:
      return r.Holds(20, uint64_t(r.u32(12)) + r.u32(16), 1);
    case 102:
      return r.Holds(12, r.u32(8), 1);
    case 103:
      return r.Holds(28, r.u32(24), 1);
    case 112:
    case 113:
      return r.Holds(20, uint64_t(r.u32(12)) + r.u32(16), 1);
    case 119:
      return r.Holds(12, uint64_t(r.u32(8)) + 1, 8);
    case 121:
      return r.Holds(24, uint64_t(r.u32(16)) + r.u32(20), 1);
    case 118: {  // gradient fill: vertices, then triangles or rectangles of vertex indices
      const uint64_t vertices = r.u32(24), shapes = r.u32(28);
      const uint32_t mode = r.u32(32);
      const uint64_t shapeSize = mode == 2 ? 12 : 8;
      if (!r.Holds(36, vertices, 16) || !r.Holds(36 + vertices * 16, shapes, shapeSize)) return false;
      for (uint64_t i = 0; i < shapes * (shapeSize / 4); ++i)
        if (r.u32(36 + vertices * 16 + i * 4) >= vertices) return false;
      return true;
    }
    default:
      return type >= 1 && type <= 122;
  }
}

}  // namespace

bool EmfFitsItsBytes(const uint8_t* data, size_t size) {
  if (size < 88 || MetaU32(data) != 1) return false;
  const uint32_t headerSize = MetaU32(data + 4);
  if (headerSize < 88 || headerSize % 4 || headerSize > size || MetaU32(data + 40) != 0x464D4520)
    return false;
  // The header's own counts and offsets: the file's length, the description and the pixel format.
  const EmfRecord header{data, headerSize};
  if (header.u32(48) > size) return false;
  if (header.u32(60) != 0 && !header.Holds(header.u32(64), header.u32(60), 2)) return false;
  if (headerSize >= 100 && header.u32(88) != 0 && !header.Holds(header.u32(92), header.u32(88), 1))
    return false;
  const uint32_t handles = MetaU16(data + 56);
  uint64_t at = 0, records = 0;
  for (;;) {
    if (size - at < 8) return false;
    const uint32_t type = MetaU32(data + at), recordSize = MetaU32(data + at + 4);
    if (recordSize < 8 || recordSize % 4 || recordSize > size - at) return false;
    if ((at == 0) != (type == 1)) return false;
    if (!EmfRecordFits(EmfRecord{data + at, recordSize}, type, handles)) return false;
    ++records;
    at += recordSize;
    if (type == 14) break;
  }
  // The converter allocates the object table from the header's count.
  return handles <= records + 1;
}

}  // namespace yvoImage
