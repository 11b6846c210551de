#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_SPOOL_WIDE 1
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "print/winspool.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/workerpool.h"

namespace print {

namespace {

DWORD SpoolDocLastError() {
  switch (cupsLastError()) {
    case IPP_STATUS_ERROR_NOT_FOUND:
      return ERROR_INVALID_PRINTER_NAME;
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_FORBIDDEN:
      return ERROR_ACCESS_DENIED;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return ERROR_NOT_READY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Whether the print server can be reached at all: a server that went away leaves the library's
// own error vague.
bool SpoolServerAnswers() {
  http_t* http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 2000, nullptr);
  if (!http) return false;
  httpClose(http);
  return true;
}

// Collects what a raster stream writes once it is open: its pages without the stream's mark.
struct SpoolCollector {
  std::vector<uint8_t>* bytes = nullptr;
  bool open = false;
};

ssize_t SpoolCollect(void* context, unsigned char* data, size_t length) {
  auto* collector = static_cast<SpoolCollector*>(context);
  if (collector->open) collector->bytes->insert(collector->bytes->end(), data, data + length);
  return ssize_t(length);
}

ssize_t SpoolCollectAll(void* context, unsigned char* data, size_t length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  bytes->insert(bytes->end(), data, data + length);
  return ssize_t(length);
}

// 24-bit pixels compared as the raster stream compares them: byte for byte.
inline bool SpoolSamePixel(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The same for the pixel at a and the next, read as two words: a + 7 must lie within the row.
inline bool SpoolSameAsNext(const uint8_t* a) {
  uint32_t first, second;
  std::memcpy(&first, a, 4);
  std::memcpy(&second, a + 3, 4);
  return ((first ^ second) & 0xFFFFFFu) == 0;
}

inline uint8_t* SpoolPutPixels(uint8_t* out, const uint8_t* pixels, size_t count, bool bgr) {
  if (!bgr) {
    std::memcpy(out, pixels, count * 3);
    return out + count * 3;
  }
  for (size_t i = 0; i < count * 3; i += 3) {
    out[i] = pixels[i + 2];
    out[i + 1] = pixels[i + 1];
    out[i + 2] = pixels[i];
  }
  return out + count * 3;
}

#if defined(VELMORA_SPOOL_WIDE)
// Wide registers and byte shuffles are on most processors in use, but not in the instructions
// the program is built for.
const bool kSpoolWide = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// Puts the pixels of a stretch of unequal ones ten at a time while none equals its next, as the
// narrower loops of SpoolCodeRow put them, and returns where it stopped. The loads reach two
// bytes past the ten pixels and the next one, which is within the row while ptr + 30 <= quick
// (quick lies two pixels before the row's end). Each put of ten pixels writes two bytes past
// them, which the code that always follows within the row writes again.
__attribute__((target("avx2"))) const uint8_t* SpoolPutUnequalWide(const uint8_t* ptr, const uint8_t* quick,
                                                                   bool bgr, uint8_t** out) {
  uint8_t* to = *out;
  const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  while (ptr + 30 <= quick) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ptr));
    const __m256i nexts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ptr + 3));
    const unsigned equalBytes = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(pixels, nexts)));
    // A pixel equals its next where its three bytes do: bit 3i of the three masks together.
    if ((equalBytes & (equalBytes >> 1) & (equalBytes >> 2) & 0x09249249u) != 0) break;
    if (bgr) {
      // Five pixels of each half turned red first; the first put's last byte is the sixth
      // pixel's, left unturned, which the second put writes again.
      const __m128i first = _mm_shuffle_epi8(_mm256_castsi256_si128(pixels), swap);
      const __m128i second =
          _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ptr + 15)), swap);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 15), second);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), pixels);
    }
    to += 30;
    ptr += 30;
  }
  *out = to;
  return ptr;
}

// Goes past pixels of a run ten at a time while each equals its next, counting them, as the
// run's loop in SpoolCodeRow counts them up to its 128; returns where it stopped. Within the
// row as above while ptr + 30 <= bound (two pixels before the row's end).
__attribute__((target("avx2"))) const uint8_t* SpoolSkipRunWide(const uint8_t* ptr, const uint8_t* bound,
                                                                unsigned* count) {
  unsigned counted = *count;
  while (counted + 10 <= 128 && ptr + 30 <= bound) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ptr));
    const __m256i nexts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ptr + 3));
    const unsigned equalBytes = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(pixels, nexts)));
    if ((equalBytes & (equalBytes >> 1) & (equalBytes >> 2) & 0x09249249u) != 0x09249249u) break;
    counted += 10;
    ptr += 30;
  }
  *count = counted;
  return ptr;
}
#endif

// One row of 24-bit pixels coded as the PWG raster stream codes it, red first: the count of
// equal rows less one, then runs of up to 128 equal pixels (count less one, the pixel) and
// stretches of up to 128 unequal ones (257 less the count, the pixels); a last pixel left on its
// own is a run of one. Returns the end of what was put at out, which has room for a row of
// width * 3 + width / 128 + 2 bytes.
uint8_t* SpoolCodeRow(const uint8_t* row, size_t width, bool bgr, unsigned repeats, uint8_t* out) {
  *out++ = uint8_t(repeats - 1);
  const uint8_t* ptr = row;
  const uint8_t* const end = row + width * 3;
  const uint8_t* const last = end - 3;
  const uint8_t* const byWords = width >= 3 ? end - 6 : row;
  const auto same = [byWords](const uint8_t* pixel) {
    return pixel < byWords ? SpoolSameAsNext(pixel) : SpoolSamePixel(pixel, pixel + 3);
  };
  while (ptr < end) {
    if (ptr == last) {
      *out++ = 0;
      out = SpoolPutPixels(out, ptr, 1, bgr);
      ptr += 3;
    } else if (same(ptr)) {
      ptr += 3;
      unsigned count = 2;
#if defined(VELMORA_SPOOL_WIDE)
      if (kSpoolWide && ptr + 30 <= byWords) ptr = SpoolSkipRunWide(ptr, byWords, &count);
#endif
      for (; count < 128 && ptr < last; ++count, ptr += 3)
        if (!same(ptr)) break;
      *out++ = uint8_t(count - 1);
      out = SpoolPutPixels(out, ptr, 1, bgr);
      ptr += 3;
    } else {
      const uint8_t* start = ptr;
      uint8_t* const mark = out++;
      out = SpoolPutPixels(out, ptr, 1, bgr);
      ptr += 3;
      // Where the pixel and the next can be read as words, each pixel unequal to its next is put
      // as it is found, as a word whose last byte the next put overwrites (a row's code always goes
      // on past a pixel that is not its last).
      const uint8_t* const quick = std::min({start + 128 * 3, byWords, last});
#if defined(VELMORA_SPOOL_WIDE)
      if (kSpoolWide) ptr = SpoolPutUnequalWide(ptr, quick, bgr, &out);
#endif
#if defined(__SSE2__)
      // Five pixels at a time while none equals its next, as the words below put them: a
      // photograph's rows are mostly such stretches. The loads reach three bytes past the five
      // pixels and the next one, which quick keeps within the row.
      while (ptr + 15 <= quick) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ptr));
        const __m128i nexts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ptr + 3));
        const unsigned equalBytes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(pixels, nexts)));
        // A pixel equals its next where its three bytes do: bit 3i of the three masks together.
        if ((equalBytes & (equalBytes >> 1) & (equalBytes >> 2) & 0x1249u) != 0) break;
        __m128i put = pixels;
        if (bgr) {
          const __m128i green = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
          const __m128i red = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
          const __m128i blue = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
          put = _mm_or_si128(_mm_and_si128(pixels, green),
                             _mm_or_si128(_mm_and_si128(_mm_srli_si128(pixels, 2), red),
                                          _mm_and_si128(_mm_slli_si128(pixels, 2), blue)));
        }
        // Sixteen bytes for fifteen: the next put overwrites the last, as below.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), put);
        out += 15;
        ptr += 15;
      }
#endif
      while (ptr < quick) {
        uint32_t pixel, next;
        std::memcpy(&pixel, ptr, 4);
        std::memcpy(&next, ptr + 3, 4);
        if (((pixel ^ next) & 0xFFFFFFu) == 0) break;
        if (bgr) pixel = __builtin_bswap32(pixel) >> 8;
        std::memcpy(out, &pixel, 4);
        out += 3;
        ptr += 3;
      }
      unsigned count = unsigned(ptr - start) / 3;
      for (; count < 128 && ptr < last; ++count, ptr += 3) {
        if (same(ptr)) break;
        out = SpoolPutPixels(out, ptr, 1, bgr);
      }
      if (ptr >= last && count < 128) {
        out = SpoolPutPixels(out, ptr, 1, bgr);
        ++count;
        ptr += 3;
      }
      *mark = uint8_t(257 - count);
    }
  }
  return out;
}

// The rows of a page coded as one thread codes them, appended to out, on up to `bands` threads of
// the pool: rows equal to the one before are found side by side, grouped as the sequential coding
// groups them (each group is a row and its equal followers, at most 256), and each thread takes a
// stretch of whole groups. The stretches are measured first and then coded straight into their
// places, so out grows by no more than the code (the memory a page's spool form takes stays as
// it is) for coding twice, on cores that would otherwise wait.
void SpoolCodeBands(const uint8_t* pixels, bool bgr, int width, int height, int stride, int bands,
                    std::vector<uint8_t>& out) {
  const size_t rowBytes = size_t(width) * 3;
  const size_t rowRoom = rowBytes + size_t(width) / 128 + 2;
  const auto rowAt = [&](int y) { return pixels + size_t(y) * size_t(stride); };
  const int bandRows = (height + bands - 1) / bands;
  std::vector<uint8_t> sameAsAbove(size_t(height), 0);
  win32::CWorkerPool::ForEach(size_t(bands), size_t(bands - 1), [&](size_t band) {
    const int first = std::max(1, int(band) * bandRows), end = std::min(height, int(band + 1) * bandRows);
    for (int y = first; y < end; ++y)
      sameAsAbove[size_t(y)] = std::memcmp(rowAt(y), rowAt(y - 1), rowBytes) == 0;
  });
  // A row equals the group's first when every row between them equals the one above it.
  struct Group {
    int row;
    unsigned repeats;
  };
  std::vector<Group> groups;
  for (int y = 0; y < height;) {
    unsigned repeats = 1;
    while (repeats < 256 && y + int(repeats) < height && sameAsAbove[size_t(y) + repeats]) ++repeats;
    groups.push_back({y, repeats});
    y += int(repeats);
  }
  // A band codes the groups that begin among its rows.
  std::vector<size_t> bandFirst(size_t(bands) + 1, groups.size());
  for (size_t band = 0, g = 0; band < size_t(bands); ++band) {
    while (g < groups.size() && groups[g].row < int(band) * bandRows) ++g;
    bandFirst[band] = g;
  }
  std::vector<size_t> place(size_t(bands) + 1, 0);
  win32::CWorkerPool::ForEach(size_t(bands), size_t(bands - 1), [&](size_t band) {
    std::vector<uint8_t> scratch(rowRoom);
    size_t length = 0;
    for (size_t g = bandFirst[band]; g < bandFirst[band + 1]; ++g)
      length += size_t(SpoolCodeRow(rowAt(groups[g].row), size_t(width), bgr, groups[g].repeats, scratch.data()) -
                       scratch.data());
    place[band + 1] = length;
  });
  place[0] = out.size();
  for (size_t band = 0; band < size_t(bands); ++band) place[band + 1] += place[band];
  out.resize(place[size_t(bands)]);
  win32::CWorkerPool::ForEach(size_t(bands), size_t(bands - 1), [&](size_t band) {
    uint8_t* end = out.data() + place[band];
    for (size_t g = bandFirst[band]; g < bandFirst[band + 1]; ++g)
      end = SpoolCodeRow(rowAt(groups[g].row), size_t(width), bgr, groups[g].repeats, end);
  });
}

bool SpoolWriteAll(int fd, const uint8_t* data, size_t length) {
  // In modest pieces: the system takes one write of a whole page several times slower, and
  // pieces of a megabyte up to four times; a quarter of one costs it least, a quarter less
  // than 64 KB.
  constexpr size_t kPiece = 256 << 10;
  while (length > 0) {
    const ssize_t written = write(fd, data, std::min(length, kPiece));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= size_t(written);
  }
  return true;
}

}  // namespace

SpoolDocument::~SpoolDocument() {
  if (IsOpen()) Abort();
}

bool SpoolDocument::Start(const QueueInfo& info, const std::u16string& title, const std::u16string& output,
                          const std::vector<uint8_t>& devMode) {
  if (IsOpen()) Abort();
  m_queue = info.name;
  m_title = ToUtf8(title);
  m_pages = 0;
  m_media.clear();
  m_options = info.options;
  if (devMode.size() >= sizeof(DEVMODEW)) {
    auto* mode = reinterpret_cast<const DEVMODEW*>(devMode.data());
    if (size_t(mode->dmSize) + mode->dmDriverExtra <= devMode.size()) m_options = DevModeOptions(mode);
  }
  m_toOutput = !output.empty();
  if (m_toOutput) {
    m_path = ToUtf8(output);
    m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
      SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
      return false;
    }
  } else {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/velmora-spool-XXXXXX";
    m_fd = mkstemp(pattern.data());
    if (m_fd < 0) {
      SetLastError(ERROR_CANNOT_MAKE);
      return false;
    }
    m_path = pattern;
  }
  // The stream's mark heads the file; the pages follow it as they are added.
  std::vector<uint8_t> mark;
  cups_raster_t* raster = cupsRasterOpenIO(SpoolCollectAll, &mark, CUPS_RASTER_WRITE_PWG);
  if (raster) cupsRasterClose(raster);
  if (!raster || !SpoolWriteAll(m_fd, mark.data(), mark.size())) {
    Abort();
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  return true;
}

bool SpoolDocument::AddPage(const uint8_t* rgb, int width, int height, int stride, int xdpi, int ydpi,
                            double paperWidth, double paperHeight, const std::string& paperName,
                            const DEVMODEW& mode) {
  if (!IsOpen()) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return false;
  }
  SpoolPage page;
  return MakePage(rgb, false, width, height, stride, xdpi, ydpi, paperWidth, paperHeight, paperName, mode,
                  page) &&
         AddPage(page);
}

namespace {

// A page's header as the raster stream writes it, in place of what page.bytes held (their room is
// kept), with its copies and paper; false (last error set) when it cannot be made.
bool SpoolMakeHeader(int width, int height, int xdpi, int ydpi, double paperWidth, double paperHeight,
                     const std::string& paperName, const DEVMODEW& mode, SpoolPage& page) {
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof header);
  pwg_media_t* media = pwgMediaForSize(int(std::lround(paperWidth * 2540.0 / 72.0)),
                                       int(std::lround(paperHeight * 2540.0 / 72.0)));
  if (!cupsRasterInitPWGHeader(&header, media, "srgb_8", xdpi, ydpi, "one-sided", nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  header.cupsWidth = unsigned(width);
  header.cupsHeight = unsigned(height);
  header.cupsBytesPerLine = unsigned(width) * 3;
  header.PageSize[0] = unsigned(std::lround(paperWidth));
  header.PageSize[1] = unsigned(std::lround(paperHeight));
  header.cupsPageSize[0] = float(paperWidth);
  header.cupsPageSize[1] = float(paperHeight);
  // The spooler makes the copies itself: a queue's filter or device may ignore a copy count in the
  // page header, and the job's own copy count cannot differ from page to page.
  page.copies = std::max<int>(1, (mode.dmFields & DM_COPIES) ? mode.dmCopies : 1);
  page.paperWidth = paperWidth;
  page.paperHeight = paperHeight;
  header.NumCopies = 1;
  header.Orientation = (mode.dmFields & DM_ORIENTATION) && mode.dmOrientation == DMORIENT_LANDSCAPE
                           ? CUPS_ORIENT_90
                           : CUPS_ORIENT_0;
  if (!paperName.empty())
    std::snprintf(header.cupsPageSizeName, sizeof header.cupsPageSizeName, "%s", paperName.c_str());
  page.bytes.clear();
  SpoolCollector collector{&page.bytes, false};
  cups_raster_t* raster = cupsRasterOpenIO(SpoolCollect, &collector, CUPS_RASTER_WRITE_PWG);
  if (!raster) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  collector.open = true;
  const bool headed = cupsRasterWriteHeader2(raster, &header) != 0;
  cupsRasterClose(raster);
  if (!headed) {
    page.bytes.clear();
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

// The room a row takes coded at most.
size_t SpoolRowRoom(int width) { return size_t(width) * 3 + size_t(width) / 128 + 2; }

// The rows in the groups the raster stream codes them in: a row and its equal followers, up to
// 256 rows; emit(row, repeats) for each in order, and false from it stops the rows and is returned.
template <class Emit>
bool SpoolEachRowGroup(const uint8_t* pixels, int width, int height, int stride, Emit emit) {
  const size_t rowBytes = size_t(width) * 3;
  for (int y = 0; y < height;) {
    const uint8_t* row = pixels + size_t(y) * size_t(stride);
    unsigned repeats = 1;
    while (repeats < 256 && y + int(repeats) < height &&
           std::memcmp(row, pixels + size_t(y + int(repeats)) * size_t(stride), rowBytes) == 0)
      ++repeats;
    if (!emit(row, repeats)) return false;
    y += int(repeats);
  }
  return true;
}

}  // namespace

bool SpoolDocument::MakePage(const uint8_t* pixels, bool bgr, int width, int height, int stride, int xdpi,
                             int ydpi, double paperWidth, double paperHeight, const std::string& paperName,
                             const DEVMODEW& mode, SpoolPage& page, int bands) {
  // The header as the raster stream writes it; the rows coded here in the stream's code, where
  // they cost no call per pixel nor a system call per row.
  if (!SpoolMakeHeader(width, height, xdpi, ydpi, paperWidth, paperHeight, paperName, mode, page))
    return false;
  if (bands > 1 && height > 1) {
    SpoolCodeBands(pixels, bgr, width, height, stride, std::min(bands, height), page.bytes);
    return true;
  }
  page.bytes.reserve(page.bytes.size() + size_t(height) * SpoolRowRoom(width));
  std::vector<uint8_t> coded(SpoolRowRoom(width));
  return SpoolEachRowGroup(pixels, width, height, stride, [&](const uint8_t* row, unsigned repeats) {
    uint8_t* end = SpoolCodeRow(row, size_t(width), bgr, repeats, coded.data());
    page.bytes.insert(page.bytes.end(), coded.data(), end);
    return true;
  });
}

bool SpoolDocument::WritePage(const uint8_t* pixels, bool bgr, int width, int height, int stride, int xdpi,
                              int ydpi, double paperWidth, double paperHeight, const std::string& paperName,
                              const DEVMODEW& mode, std::vector<uint8_t>& scratch) {
  if (!IsOpen()) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return false;
  }
  SpoolPage page;
  page.bytes = std::move(scratch);
  struct GiveBack {
    std::vector<uint8_t>& to;
    std::vector<uint8_t>& from;
    ~GiveBack() { to = std::move(from); }
  } giveBack{scratch, page.bytes};
  if (!SpoolMakeHeader(width, height, xdpi, ydpi, paperWidth, paperHeight, paperName, mode, page))
    return false;
  const size_t rowRoom = SpoolRowRoom(width);
  // A page written more than once is coded once, whole.
  if (page.copies > 1) {
    page.bytes.reserve(page.bytes.size() + size_t(height) * rowRoom);
    std::vector<uint8_t> coded(rowRoom);
    SpoolEachRowGroup(pixels, width, height, stride, [&](const uint8_t* row, unsigned repeats) {
      uint8_t* end = SpoolCodeRow(row, size_t(width), bgr, repeats, coded.data());
      page.bytes.insert(page.bytes.end(), coded.data(), end);
      return true;
    });
    return AddPage(page);
  }
  NoteMedia(page.paperWidth, page.paperHeight);
  // Coded straight into a stretch of about this many bytes, written whenever it is full: the
  // system takes one write of a whole page several times slower, and a stretch stays in the
  // caches between its coding and its write.
  constexpr size_t kStretch = 1 << 20;
  size_t used = page.bytes.size();
  if (page.bytes.size() < kStretch + rowRoom) page.bytes.resize(kStretch + rowRoom);
  const bool written =
      SpoolEachRowGroup(pixels, width, height, stride,
                        [&](const uint8_t* row, unsigned repeats) {
                          uint8_t* const start = page.bytes.data();
                          used = size_t(SpoolCodeRow(row, size_t(width), bgr, repeats, start + used) - start);
                          if (used < kStretch) return true;
                          const bool put = SpoolWriteAll(m_fd, start, used);
                          used = 0;
                          return put;
                        }) &&
      SpoolWriteAll(m_fd, page.bytes.data(), used);
  if (!written) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  ++m_pages;
  return true;
}

bool SpoolDocument::AddPage(const SpoolPage& page) {
  if (!IsOpen()) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return false;
  }
  NoteMedia(page.paperWidth, page.paperHeight);
  for (int copy = 0; copy < page.copies; ++copy) {
    if (!SpoolWriteAll(m_fd, page.bytes.data(), page.bytes.size())) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    ++m_pages;
  }
  return true;
}

void SpoolDocument::NoteMedia(double paperWidth, double paperHeight) {
  if (!m_media.empty()) return;
  // Media are named upright.
  pwg_media_t* upright = pwgMediaForSize(int(std::lround(std::min(paperWidth, paperHeight) * 2540.0 / 72.0)),
                                         int(std::lround(std::max(paperWidth, paperHeight) * 2540.0 / 72.0)));
  if (upright && upright->pwg) m_media = upright->pwg;
}

void SpoolDocument::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

bool SpoolDocument::End() {
  if (!IsOpen()) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return false;
  }
  Close();
  if (m_toOutput) return true;
  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [name, value] : m_options)
    count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  if (!m_media.empty() && !cupsGetOption("media", count, options))
    count = cupsAddOption("media", m_media.c_str(), count, &options);
  const int job =
      cupsPrintFile2(CUPS_HTTP_DEFAULT, m_queue.c_str(), m_path.c_str(), m_title.c_str(), count, options);
  cupsFreeOptions(count, options);
  const DWORD error = job > 0 ? 0 : SpoolServerAnswers() ? SpoolDocLastError() : DWORD(ERROR_BAD_NETPATH);
  unlink(m_path.c_str());
  m_path.clear();
  if (job <= 0) {
    SetLastError(error);
    return false;
  }
  return true;
}

std::string SpoolServer() {
  const std::string server = cupsServer() ? cupsServer() : "";
  // A local scheduler's socket has no port; a server on another port than the usual says which.
  if (server.empty() || server[0] == '/' || ippPort() == 631) return server;
  return server + ":" + std::to_string(ippPort());
}

void SpoolDocument::Abort() {
  Close();
  if (!m_path.empty()) unlink(m_path.c_str());
  m_path.clear();
}

}  // namespace print
