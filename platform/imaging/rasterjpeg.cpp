// JPEG pictures wait compressed until their pixels are needed. Drawn at under half their size
// they are decoded DCT-scaled, which costs a fraction of a full decode; any other use decodes
// them whole through the same reader as every other picture, so their pixels are the ones an
// immediate decode gives.
#include <turbojpeg.h>
// After the C library's headers: the reader's header needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "afx/gditake.h"
#include "imaging/picturelimits.h"
#include "imaging/raster.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace yvoImage {

namespace {

std::atomic<uint64_t> g_jpegDecodes{0};
std::atomic<uint64_t> g_jpegDecodedPixels{0};

struct RasterJpegHandle {
  tjhandle handle = tjInitDecompress();
  ~RasterJpegHandle() {
    if (handle) tjDestroy(handle);
  }
};

// One decompressor per thread: workers decode side by side.
tjhandle RasterJpegDecoder() {
  thread_local RasterJpegHandle decoder;
  return decoder.handle;
}

QImage RasterJpegDecodeWhole(const QByteArray& bytes) {
  ++g_jpegDecodes;
  QBuffer buffer(const_cast<QByteArray*>(&bytes));
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoTransform(false);
  QImage image = reader.read();
  g_jpegDecodedPixels += uint64_t(image.width()) * uint64_t(image.height());
  if (!image.isNull() && image.format() != QImage::Format_RGB32)
    image = image.convertToFormat(QImage::Format_RGB32);
  return image;
}

// Decoded at eighths/8 of its size, or null.
QImage RasterJpegDecodeScaled(const QByteArray& bytes, int width, int height, int eighths) {
  ++g_jpegDecodes;
  const tjscalingfactor factor{eighths, 8};
  QImage image(TJSCALED(width, factor), TJSCALED(height, factor), QImage::Format_RGB32);
  if (image.isNull()) return image;
  // BGRX in memory is what Format_RGB32 holds on little-endian machines; X comes out 0xFF.
  const int format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;
  if (tjDecompress2(RasterJpegDecoder(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                    (unsigned long)bytes.size(), image.bits(), image.width(), image.bytesPerLine(),
                    image.height(), format, 0) != 0 &&
      tjGetErrorCode(RasterJpegDecoder()) == TJERR_FATAL)
    return QImage();
  g_jpegDecodedPixels += uint64_t(image.width()) * uint64_t(image.height());
  return image;
}

// A reader's failure ends the decode through a jump back to it; its warnings (corrupt data that
// it decodes on from) are noted, so that the caller can fall back to the decode it would
// otherwise have made.
struct RasterJpegReaderErrors {
  jpeg_error_mgr manager;
  std::jmp_buf failed;
  bool warned = false;
};

// The buffers of column decodes, kept once no image holds them for the next column decode of the
// same size. Outside the columns a decode wrote a buffer holds zeroes, so the next decode of about
// the same columns zeroes only those written before and not now, instead of the third or more of
// every row that lies outside a holder's crop.
class RasterColumnBuffers {
 public:
  struct Buffer {
    uchar* bits = nullptr;
    int width = 0;
    int height = 0;
    // Columns [first, last) may hold pixels; all others are zero.
    int first = 0;
    int last = 0;
  };

  static RasterColumnBuffers& Instance() {
    // Never destroyed: images may still let go of their buffers while the program ends.
    static RasterColumnBuffers* buffers = new RasterColumnBuffers;
    return *buffers;
  }

  // A buffer of width x height pixels, a kept one where there is one of that size; a new one is
  // taken as holding pixels in every column.
  Buffer* Take(int width, int height) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
        if ((*it)->width == width && (*it)->height == height) {
          Buffer* buffer = *it;
          m_kept.erase(it);
          m_keptBytes -= size_t(width) * 4 * size_t(height);
          return buffer;
        }
    }
    auto* bits = static_cast<uchar*>(std::malloc(size_t(width) * 4 * size_t(height)));
    if (!bits) return nullptr;
    return new Buffer{bits, width, height, 0, width};
  }

  // Keeps the buffer for a later decode, or lets it go.
  void Keep(Buffer* buffer) {
    const size_t bytes = size_t(buffer->width) * 4 * size_t(buffer->height);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_keptBytes + bytes <= kKeptBytes) {
        m_kept.push_back(buffer);
        m_keptBytes += bytes;
        return;
      }
    }
    Drop(buffer);
  }

  static void Drop(Buffer* buffer) {
    std::free(buffer->bits);
    delete buffer;
  }

 private:
  // About the drafts let go while a page of large pictures is made (four of a camera picture's
  // at 3/8), and no more than the drafts themselves may keep.
  static constexpr size_t kKeptBytes = size_t(64) << 20;

  std::mutex m_lock;
  std::vector<Buffer*> m_kept;
  size_t m_keptBytes = 0;
};

// Columns [first, last) of the decode at eighths/8 of its size, width x height, in an image of
// that size whose other columns are zero, through the reader's column crop: the blocks of the
// columns outside are still read from the stream but neither transformed nor converted, which is
// most of a scaled decode's work. The columns within a few pixels of the crop's edges are made
// from the crop's own samples and may differ from a whole decode; the caller asks for a margin
// around what it reads. Null when the reader failed or warned. The image's pixels are read-only:
// its buffer goes back to RasterColumnBuffers with them as they were decoded.
QImage RasterJpegDecodeColumns(const QByteArray& bytes, int eighths, int first, int last, int width, int height) {
  RasterColumnBuffers::Buffer* const buffer = RasterColumnBuffers::Instance().Take(width, height);
  if (!buffer) return QImage();
  jpeg_decompress_struct reader;
  RasterJpegReaderErrors errors;
  reader.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = [](j_common_ptr common) {
    std::longjmp(reinterpret_cast<RasterJpegReaderErrors*>(common->err)->failed, 1);
  };
  errors.manager.emit_message = [](j_common_ptr common, int level) {
    if (level < 0) reinterpret_cast<RasterJpegReaderErrors*>(common->err)->warned = true;
  };
  jpeg_create_decompress(&reader);
  if (setjmp(errors.failed)) {
    jpeg_destroy_decompress(&reader);
    RasterColumnBuffers::Drop(buffer);
    return QImage();
  }
  jpeg_mem_src(&reader, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
  jpeg_read_header(&reader, TRUE);
  // As the compressor's scaled decode sets it up, so that the pixels are the same.
  reader.scale_num = unsigned(eighths);
  reader.scale_denom = 8;
  reader.out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  jpeg_start_decompress(&reader);
  if (int(reader.output_width) != width || int(reader.output_height) != height || reader.output_components != 4) {
    jpeg_destroy_decompress(&reader);
    RasterColumnBuffers::Instance().Keep(buffer);
    return QImage();
  }
  JDIMENSION offset = JDIMENSION(first), columns = JDIMENSION(last - first);
  jpeg_crop_scanline(&reader, &offset, &columns);
  const int cropFirst = int(offset), cropLast = int(offset + columns);
  // Zeroed: what the buffer's last decode wrote outside this one's columns.
  const int leftFirst = buffer->first, leftLast = std::min(buffer->last, cropFirst);
  const int rightFirst = std::max(buffer->first, cropLast), rightLast = buffer->last;
  const qsizetype stride = qsizetype(width) * 4;
  while (reader.output_scanline < reader.output_height) {
    uchar* row = buffer->bits + stride * qsizetype(reader.output_scanline);
    if (leftLast > leftFirst) std::memset(row + qsizetype(leftFirst) * 4, 0, size_t(leftLast - leftFirst) * 4);
    if (rightLast > rightFirst) std::memset(row + qsizetype(rightFirst) * 4, 0, size_t(rightLast - rightFirst) * 4);
    JSAMPROW at = row + qsizetype(cropFirst) * 4;
    jpeg_read_scanlines(&reader, &at, 1);
  }
  jpeg_finish_decompress(&reader);
  jpeg_destroy_decompress(&reader);
  buffer->first = cropFirst;
  buffer->last = cropLast;
  g_jpegDecodedPixels += uint64_t(cropLast - cropFirst) * uint64_t(height);
  if (errors.warned) {
    RasterColumnBuffers::Instance().Keep(buffer);
    return QImage();
  }
  QImage pixels(
      static_cast<const uchar*>(buffer->bits), width, height, int(stride), QImage::Format_RGB32,
      [](void* kept) { RasterColumnBuffers::Instance().Keep(static_cast<RasterColumnBuffers::Buffer*>(kept)); },
      buffer);
  if (pixels.isNull()) RasterColumnBuffers::Instance().Keep(buffer);
  return pixels;
}

}  // namespace

struct RasterDraftEntry {
  CRaster::JpegSource* source;
  std::weak_ptr<CRaster::JpegSource> owner;
  int eighths;
  uint64_t stamp;
  size_t bytes;
};

// The scaled decodes that sources keep, the least recently drawn first, within a bound of bytes.
// A page's pictures are made from them and then landed and encoded while later pages are made:
// kept until their page is let go, the decodes of every page in flight stayed in memory, and the
// first print of a process paid for that memory's first touch. A decode let go is made again,
// to the same pixels, by the next page that draws its picture.
class RasterDraftBudget {
 public:
  static constexpr size_t kKeptBytes = size_t(64) << 20;

  static RasterDraftBudget& Instance() {
    // Never destroyed: sources may still be let go while the program ends.
    static RasterDraftBudget* budget = new RasterDraftBudget;
    return *budget;
  }

  std::mutex lock;
  std::list<RasterDraftEntry> entries;  // the least recently drawn first
  size_t bytes = 0;

  // Lets go of the least recently drawn decodes until the rest are within the bound. Called
  // holding no source's lock: each decode is let go under its own source's lock.
  void Trim();
};

// The compressed picture and what was decoded from it. The bytes never change; the decodes are
// made once each, under the source's lock, so rasters sharing the source on several threads
// wait for one decode instead of making their own.
struct CRaster::JpegSource : std::enable_shared_from_this<CRaster::JpegSource> {
  QByteArray bytes;
  int width = 0;
  int height = 0;
  size_t hash = 0;

  ~JpegSource() {
    RasterDraftBudget& budget = RasterDraftBudget::Instance();
    std::lock_guard<std::mutex> guard(budget.lock);
    for (size_t e = 0; e < budgeted.size(); ++e)
      if (budgeted[e]) {
        budget.bytes -= budgetEntry[e]->bytes;
        budget.entries.erase(budgetEntry[e]);
      }
  }

  QImage Whole() {
    std::lock_guard<std::mutex> guard(lock);
    if (whole.isNull()) whole = RasterJpegDecodeWhole(bytes);
    return whole;
  }
  // The key of the compressed bytes, worked out once: pages that share the picture ask for it
  // at every page digest. Every picture of a print is keyed, megabytes each: an MD5 of them took
  // a fifteenth of a print's processor time, this 128-bit hash runs at memory speed. The key
  // never leaves the process.
  void Digest(BYTE out[16]) {
    std::call_once(digested, [this] {
      static const char kJpegTag[] = "raster-jpeg";
      XXH3_state_t state;
      XXH3_128bits_reset(&state);
      XXH3_128bits_update(&state, kJpegTag, sizeof kJpegTag);
      XXH3_128bits_update(&state, bytes.constData(), size_t(bytes.size()));
      XXH128_canonical_t canonical;
      XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state));
      static_assert(sizeof canonical.digest == sizeof digest);
      std::memcpy(digest.data(), canonical.digest, digest.size());
    });
    std::memcpy(out, digest.data(), digest.size());
  }
  // Null when the scaled decode failed. Only columns [first, last) of it are sure to be there:
  // a draft made for part of the picture is made again, with the columns asked for before, when
  // others are asked for. The source keeps it while the draft budget allows.
  QImage Draft(int eighths, int first, int last) {
    std::lock_guard<std::mutex> guard(lock);
    QImage& draft = drafts[size_t(eighths)];
    std::pair<int, int>& made = draftColumns[size_t(eighths)];
    if (!draft.isNull() && made.first <= first && last <= made.second) {
      Budget(eighths, false);
      return draft;
    }
    const int wide = TJSCALED(width, (tjscalingfactor{eighths, 8}));
    if (!draft.isNull()) {
      first = std::min(first, made.first);
      last = std::max(last, made.second);
    }
    draft = QImage();
    // Cropping saves little on a picture used nearly whole.
    if (first > 0 || last < wide) {
      if (5 * (last - first) <= 4 * wide) {
        QImage part =
            RasterJpegDecodeColumns(bytes, eighths, first, last, wide, TJSCALED(height, (tjscalingfactor{eighths, 8})));
        if (!part.isNull()) {
          ++g_jpegDecodes;
          draft = std::move(part);
          made = {first, last};
          Budget(eighths, true);
          return draft;
        }
      }
    }
    draft = RasterJpegDecodeScaled(bytes, width, height, eighths);
    made = {0, wide};
    Budget(eighths, true);
    return draft;
  }
  // Lets go of the draft at the scale, unless it was made again since stamp.
  void DropDraft(int eighths, uint64_t stamp) {
    QImage dropped;
    std::lock_guard<std::mutex> guard(lock);
    const size_t e = size_t(eighths);
    if (draftStamps[e] != stamp) return;
    dropped = std::move(drafts[e]);
    drafts[e] = QImage();
    draftColumns[e] = {};
    // Drawn again since the budget let it go, it was counted again: it goes from the count too.
    RasterDraftBudget& budget = RasterDraftBudget::Instance();
    std::lock_guard<std::mutex> counted(budget.lock);
    if (budgeted[e]) {
      budget.bytes -= budgetEntry[e]->bytes;
      budget.entries.erase(budgetEntry[e]);
      budgeted[e] = false;
    }
  }
  // Bytes that only the source keeps: its compressed picture and the decodes no raster shares.
  // A source being decoded is not waited for: the page that decodes it is drawing with it.
  size_t Cost() {
    std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
    size_t total = size_t(bytes.size());
    if (!guard.owns_lock()) return total;
    if (whole.isDetached()) total += size_t(whole.sizeInBytes());
    for (const QImage& draft : drafts)
      if (draft.isDetached()) total += size_t(draft.sizeInBytes());
    return total;
  }

 private:
  // Under the source's lock: the draft at the scale was drawn (made anew when fresh), so it is
  // the last the budget lets go.
  void Budget(int eighths, bool fresh) {
    const size_t e = size_t(eighths);
    RasterDraftBudget& budget = RasterDraftBudget::Instance();
    std::lock_guard<std::mutex> guard(budget.lock);
    if (!fresh && budgeted[e]) {
      budget.entries.splice(budget.entries.end(), budget.entries, budgetEntry[e]);
      return;
    }
    if (budgeted[e]) {
      budget.bytes -= budgetEntry[e]->bytes;
      budget.entries.erase(budgetEntry[e]);
      budgeted[e] = false;
    }
    if (fresh) ++draftStamps[e];
    if (drafts[e].isNull()) return;
    const size_t size = size_t(drafts[e].sizeInBytes());
    budgetEntry[e] =
        budget.entries.insert(budget.entries.end(), {this, weak_from_this(), eighths, draftStamps[e], size});
    budgeted[e] = true;
    budget.bytes += size;
  }

  friend class RasterDraftBudget;

  std::mutex lock;
  std::once_flag digested;
  std::array<BYTE, 16> digest{};
  QImage whole;
  // By scale in eighths (1 to 4), with the columns each holds.
  std::array<QImage, 5> drafts;
  std::array<std::pair<int, int>, 5> draftColumns{};
  std::array<uint64_t, 5> draftStamps{};
  // Under the budget's lock: the drafts it counts, and where.
  std::array<bool, 5> budgeted{};
  std::array<std::list<RasterDraftEntry>::iterator, 5> budgetEntry{};
};

void RasterDraftBudget::Trim() {
  for (;;) {
    std::shared_ptr<CRaster::JpegSource> source;
    int eighths = 0;
    uint64_t stamp = 0;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (bytes <= kKeptBytes || entries.empty()) return;
      RasterDraftEntry& oldest = entries.front();
      // A source being let go is not locked: it takes this lock to leave the budget, and finds
      // its entry gone.
      source = oldest.owner.lock();
      eighths = oldest.eighths;
      stamp = oldest.stamp;
      oldest.source->budgeted[size_t(eighths)] = false;
      bytes -= oldest.bytes;
      entries.pop_front();
    }
    if (source) source->DropDraft(eighths, stamp);
  }
}

namespace {

// The sources shared while a print job holds the sharing. Every source a raster still holds can
// be found; beside them the few most recent are kept for pages that come back to a picture
// after the pages before them were let go, bounded in count and in the bytes only they keep.
struct RasterSharedJpegs {
  static constexpr size_t kKeptSources = 4;
  static constexpr size_t kKeptBytes = size_t(64) << 20;

  std::mutex lock;
  int holds = 0;
  std::vector<std::weak_ptr<CRaster::JpegSource>> known;
  std::list<std::shared_ptr<CRaster::JpegSource>> kept;  // the most recent first

  // The source of these bytes, kept as the most recent; null when there is none.
  std::shared_ptr<CRaster::JpegSource> Find(const QByteArray& bytes, size_t hash) {
    std::vector<std::shared_ptr<CRaster::JpegSource>> dropped;
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& entry : known) {
      std::shared_ptr<CRaster::JpegSource> source = entry.lock();
      if (!source || source->hash != hash || source->bytes.size() != bytes.size() ||
          std::memcmp(source->bytes.constData(), bytes.constData(), size_t(bytes.size())) != 0)
        continue;
      kept.remove(source);
      kept.push_front(source);
      Trim(dropped);
      return source;
    }
    return nullptr;
  }
  void Add(const std::shared_ptr<CRaster::JpegSource>& source) {
    std::vector<std::shared_ptr<CRaster::JpegSource>> dropped;
    std::lock_guard<std::mutex> guard(lock);
    if (holds == 0) return;
    known.erase(std::remove_if(known.begin(), known.end(), [](const auto& entry) { return entry.expired(); }),
                known.end());
    known.push_back(source);
    kept.push_front(source);
    Trim(dropped);
  }
  // The dropped sources are freed by the caller once the lock is let go.
  void Trim(std::vector<std::shared_ptr<CRaster::JpegSource>>& dropped) {
    std::vector<size_t> costs;
    size_t bytes = 0;
    for (const auto& source : kept) bytes += costs.emplace_back(source->Cost());
    while (!kept.empty() && (kept.size() > kKeptSources || bytes > kKeptBytes)) {
      bytes -= costs.back();
      costs.pop_back();
      dropped.push_back(std::move(kept.back()));
      kept.pop_back();
    }
  }
  void TrimAfterDecode() {
    std::vector<std::shared_ptr<CRaster::JpegSource>> dropped;
    std::lock_guard<std::mutex> guard(lock);
    if (holds != 0) Trim(dropped);
  }
};

RasterSharedJpegs& SharedJpegs() {
  static RasterSharedJpegs shared;
  return shared;
}

// A key of the bytes from their length and slices spread over them: equal keys are compared
// byte for byte, so it only needs to tell most pictures apart, and reading every byte of every
// picture would cost more than the pictures shared save in a job that shares none.
size_t RasterJpegHash(const QByteArray& bytes) {
  constexpr qsizetype kSlice = 4096;
  constexpr int kSlices = 16;
  size_t hash = std::hash<qsizetype>()(bytes.size());
  const auto mix = [&hash](qsizetype at, qsizetype length, const QByteArray& all) {
    const size_t slice = std::hash<std::string_view>()(std::string_view(all.constData() + at, size_t(length)));
    hash ^= slice + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  };
  if (bytes.size() <= kSlice * kSlices) {
    mix(0, bytes.size(), bytes);
    return hash;
  }
  const qsizetype step = (bytes.size() - kSlice) / (kSlices - 1);
  for (int i = 0; i < kSlices; ++i) mix(step * i, kSlice, bytes);
  return hash;
}

}  // namespace

std::shared_ptr<void> CRaster::HoldSharedDecodes() {
  RasterSharedJpegs& shared = SharedJpegs();
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    ++shared.holds;
  }
  return std::shared_ptr<void>(&shared, [](void* registry) {
    auto& shared = *static_cast<RasterSharedJpegs*>(registry);
    std::list<std::shared_ptr<JpegSource>> dropped;
    std::lock_guard<std::mutex> guard(shared.lock);
    if (--shared.holds != 0) return;
    dropped.swap(shared.kept);
    shared.known.clear();
  });
}

uint64_t CRaster::GetJpegDecodeCount() { return g_jpegDecodes.load(); }

uint64_t CRaster::GetJpegDecodedPixels() { return g_jpegDecodedPixels.load(); }

bool CRaster::AdoptJpeg(const QByteArray& bytes) {
  if (bytes.size() < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8 || uchar(bytes[2]) != 0xFF)
    return false;
  RasterSharedJpegs& shared = SharedJpegs();
  bool sharing = false;
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    sharing = shared.holds != 0;
  }
  const size_t hash = sharing ? RasterJpegHash(bytes) : 0;
  std::shared_ptr<JpegSource> source = sharing ? shared.Find(bytes, hash) : nullptr;
  if (!source) {
    int width = 0, height = 0, subsampling = 0, space = 0;
    if (tjDecompressHeader3(RasterJpegDecoder(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                            (unsigned long)bytes.size(), &width, &height, &subsampling, &space) != 0)
      return false;
    // CMYK pictures take the reader's own conversion.
    // Too large a picture is left to the general reader, which refuses it with its size.
    if (!PictureSizeAllowed(width, height) || space == TJCS_CMYK || space == TJCS_YCCK) return false;
    source = std::make_shared<JpegSource>();
    source->bytes = bytes;
    source->width = width;
    source->height = height;
    source->hash = hash;
    if (sharing) shared.Add(source);
  }
  std::lock_guard<std::mutex> lock(m_decodeLock);
  m_jpeg = std::move(source);
  m_pixels = QImage();
  return true;
}

QImage& CRaster::Image() const {
  std::lock_guard<std::mutex> lock(m_decodeLock);
  if (m_jpeg) {
    m_pixels = m_jpeg->Whole();
    m_jpeg.reset();
    SharedJpegs().TrimAfterDecode();
  } else if (!m_rows.isNull()) {
    QImage rows = std::move(m_rows);
    m_rows = QImage();
    if (m_rowsBottomUp) afx::FlipImageRows(rows);
    m_rowsBottomUp = false;
    m_pixels = std::move(rows).convertToFormat(QImage::Format_RGB32);
  }
  return m_pixels;
}

void CRaster::ResetPixels(QImage image) {
  std::lock_guard<std::mutex> lock(m_decodeLock);
  m_jpeg.reset();
  m_rows = QImage();
  m_rowsBottomUp = false;
  m_pixels = std::move(image);
}

QSize CRaster::PixelSize() const {
  // Decoding or turning rows upright keeps the size, so it is read under one hold of the lock
  // from whichever form the pixels are in.
  std::lock_guard<std::mutex> lock(m_decodeLock);
  if (m_jpeg) return QSize(m_jpeg->width, m_jpeg->height);
  if (!m_rows.isNull()) return m_rows.size();
  return m_pixels.size();
}

QImage CRaster::PixelsForDrawing(int width, int height, const QRectF* used) const {
  std::shared_ptr<JpegSource> jpeg;
  {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    jpeg = m_jpeg;
  }
  if (jpeg && width > 0 && height > 0 && 2 * width < jpeg->width && 2 * height < jpeg->height) {
    // The smallest eighth that still gives at least the drawn size.
    int eighths = 1;
    while (eighths < 4 && (TJSCALED(jpeg->width, (tjscalingfactor{eighths, 8})) < width ||
                           TJSCALED(jpeg->height, (tjscalingfactor{eighths, 8})) < height))
      ++eighths;
    const int wide = TJSCALED(jpeg->width, (tjscalingfactor{eighths, 8}));
    int first = 0, last = wide;
    if (used && !used->isEmpty()) {
      // The columns read, widened by more than the few that a crop's edges change (at most an
      // iMCU, 16 pixels at these scales) and by the rounding of a drawing's sampling.
      constexpr int kMargin = 32;
      const double scale = double(wide) / jpeg->width;
      first = std::clamp(int(std::floor(used->left() * scale)) - kMargin, 0, wide);
      last = std::clamp(int(std::ceil(used->right() * scale)) + kMargin, first, wide);
    }
    QImage draft = jpeg->Draft(eighths, first, last);
    RasterDraftBudget::Instance().Trim();
    SharedJpegs().TrimAfterDecode();
    if (!draft.isNull()) return draft;
  }
  return Image();
}

// Digesting the persisted form would decode a waiting JPEG whole and encode it as PNG: seconds
// for a camera picture on every page digest, and the draw after it would lose the DCT-scaled
// decode. The compressed bytes, or the rows without their padding, key the same content.
HRESULT CRaster::ContentDigest(BYTE digest[16]) const {
  if (!digest) return E_POINTER;
  std::shared_ptr<JpegSource> jpeg;
  {
    std::lock_guard<std::mutex> lock(m_decodeLock);
    jpeg = m_jpeg;
  }
  if (jpeg) {
    jpeg->Digest(digest);
    return S_OK;
  }
  QCryptographicHash md5(QCryptographicHash::Md5);
  const QImage& pixels = Image();
  static const char kPixelsTag[] = "raster-pixels";
  md5.addData(kPixelsTag, int(sizeof kPixelsTag));
  const int32_t header[4] = {pixels.width(), pixels.height(), int32_t(pixels.format()), m_greyMask ? 1 : 0};
  md5.addData(reinterpret_cast<const char*>(header), int(sizeof header));
  const QVector<QRgb> colours = pixels.colorTable();
  md5.addData(reinterpret_cast<const char*>(colours.constData()), int(colours.size() * sizeof(QRgb)));
  const int rowBytes = int((qsizetype(pixels.width()) * pixels.depth() + 7) / 8);
  for (int y = 0; y < pixels.height(); ++y)
    md5.addData(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes);
  const QByteArray result = md5.result();
  std::memcpy(digest, result.constData(), 16);
  return S_OK;
}

}  // namespace yvoImage
