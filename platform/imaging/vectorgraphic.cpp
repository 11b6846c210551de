/*
 * Turns WMF and EMF bytes into SVG and draws that SVG with Qt. LoadFile and Load both gather the
 * bytes and pass them to LoadBytes, which recognises the kind, checks it, converts it and only
 * then replaces the object's bytes, SVG and size. Save writes the metafile's bytes rather than the
 * SVG, so a later Load converts them again. VectorPixels parses the kept SVG for each drawing, and
 * CVectorHolder keeps, copies and streams the object a design shows.
 */
#include "imaging/vectorgraphic.h"

// Qt first: the metafile libraries' headers define macros that Qt's own headers cannot take.
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/metafilechecks.h"
// Then the metafile libraries.
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace yvoImage {

namespace {

// Returns a failure from the enclosing function at once. The do-while makes the macro a single
// statement, so it can follow the unbraced if in CopyOwn.
#define VECTOR_CHECKED(expr)     \
  do {                           \
    const HRESULT hr_ = (expr);  \
    if (FAILED(hr_)) return hr_; \
  } while (0)

constexpr char kVectorTag[4] = {'V', 'M', 'F', '1'};
// Metafiles beyond this are taken for damaged streams.
constexpr uint32_t kVectorMaxBytes = 256u << 20;

// Copies through memcpy, so the offset needs no alignment. An offset too near the end gives 0
// instead of reading past the buffer.
uint32_t VectorWord(const std::vector<BYTE>& bytes, size_t at) {
  uint32_t value = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
uint16_t VectorHalf(const std::vector<BYTE>& bytes, size_t at) {
  uint16_t value = 0;
  if (at + 2 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 2);
  return value;
}

bool VectorIsEmf(const std::vector<BYTE>& bytes) {
  return bytes.size() >= 88 && VectorWord(bytes, 0) == 1 && VectorWord(bytes, 40) == 0x464D4520;
}

bool VectorIsWmf(const std::vector<BYTE>& bytes) {
  if (bytes.size() < 18) return false;
  // A placeable file has 22 bytes ahead of the 18-byte header, which makes 40 the least length.
  if (VectorWord(bytes, 0) == 0x9AC6CDD7) return bytes.size() >= 40;
  const uint16_t type = VectorHalf(bytes, 0), header = VectorHalf(bytes, 2), version = VectorHalf(bytes, 4);
  return (type == 1 || type == 2) && header == 9 && (version == 0x0100 || version == 0x0300);
}

QByteArray VectorEmfToSvg(std::vector<BYTE>& bytes) {
  generatorOptions options{};
  options.nameSpace = nullptr;
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = true;
  char* out = nullptr;
  size_t length = 0;
  const int ok = emf2svg(reinterpret_cast<char*>(bytes.data()), bytes.size(), &out, &length, &options);
  QByteArray svg;
  if (ok && out) svg = QByteArray(out, int(length));
  // The converter's buffer comes from malloc, so it is freed here once QByteArray holds its own
  // copy; freeing null does nothing.
  std::free(out);
  return svg;
}

QByteArray VectorWmfToSvg(std::vector<BYTE>& bytes) {
  wmfAPI* api = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None) {
    // A failed create can still leave an API object behind, which has to be destroyed.
    if (api) wmf_api_destroy(api);
    return QByteArray();
  }
  QByteArray svg;
  wmfD_Rect box{};
  // The library reads the bytes in place, so they must outlive the API object. The scan comes
  // before the play because it supplies the box used for both the device and the playing.
  if (wmf_mem_open(api, bytes.data(), long(bytes.size())) == wmf_E_None &&
      wmf_scan(api, 0, &box) == wmf_E_None) {
    wmf_svg_t* device = WMF_SVG_GetData(api);
    device->out = wmf_stream_create(api, nullptr);
    device->Description = const_cast<char*>("metafile");
    device->bbox = box;
    unsigned int width = 0, height = 0;
    wmf_display_size(api, &width, &height, 72, 72);
    device->width = width;
    device->height = height;
    const bool played = wmf_play(api, 0, &box) == wmf_E_None;
    char* out = nullptr;
    unsigned long length = 0;
    wmf_stream_destroy(api, device->out, &out, &length);
    // The library keeps its allocations and frees them with the API.
    if (played && out) svg = QByteArray(out, int(length));
  }
  wmf_api_destroy(api);
  return svg;
}

HRESULT VectorWrite(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  VECTOR_CHECKED(stream->Write(data, size, &written));
  // A stream may take fewer bytes and still answer success, so a short count becomes an error.
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace

// ---- the metafile reader ---------------------------------------------------------------
HRESULT CVectorGraphic::LoadBytes(std::vector<BYTE> bytes) {
  QByteArray svg;
  if (VectorIsEmf(bytes)) {
    if (!EmfFitsItsBytes(bytes.data(), bytes.size())) return E_FAIL;
    svg = VectorEmfToSvg(bytes);
  } else if (VectorIsWmf(bytes)) {
    if (!WmfFitsItsBytes(bytes.data(), bytes.size())) return E_FAIL;
    svg = VectorWmfToSvg(bytes);
  }
  if (svg.isEmpty()) return E_FAIL;
  QSvgRenderer renderer(svg);
  if (!renderer.isValid() || renderer.defaultSize().isEmpty()) return E_FAIL;
  m_size = renderer.viewBoxF().isEmpty() ? QSizeF(renderer.defaultSize()) : renderer.viewBoxF().size();
  // Members change only after every check has passed, so a failed load keeps the previous picture.
  m_svg = std::move(svg);
  m_bytes = std::move(bytes);
  return S_OK;
}

STDMETHODIMP CVectorGraphic::LoadFile(BSTR path) {
  if (!path) return E_POINTER;
  QFile file(QString::fromUtf16(reinterpret_cast<const char16_t*>(path)));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kVectorMaxBytes) return E_FAIL;
  const QByteArray data = file.readAll();
  return LoadBytes(std::vector<BYTE>(data.begin(), data.end()));
}

STDMETHODIMP CVectorGraphic::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_VectorGraphic;
  return S_OK;
}

// Either the reader's own form or a metafile's bytes up to the stream's end.
STDMETHODIMP CVectorGraphic::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  char tag[4] = {};
  ULONG got = 0;
  VECTOR_CHECKED(stream->Read(tag, 4, &got));
  std::vector<BYTE> bytes;
  if (got == 4 && std::memcmp(tag, kVectorTag, 4) == 0) {
    uint32_t size = 0;
    VECTOR_CHECKED(stream->Read(&size, 4, &got));
    if (got != 4 || size > kVectorMaxBytes) return STG_E_DOCFILECORRUPT;
    // The count is only a claim: the bytes grow as they arrive.
    BYTE chunk[65536];
    // A read may return less than asked, so the loop counts what arrived: 100000 bytes are asked
    // for as 65536 and, after a full read, 34464.
    while (bytes.size() < size) {
      const ULONG want = ULONG(std::min<size_t>(sizeof chunk, size - bytes.size()));
      VECTOR_CHECKED(stream->Read(chunk, want, &got));
      if (got == 0) return STG_E_READFAULT;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
  } else {
    // The bytes read in search of the tag belong to the metafile here, so they go in front of the
    // rest; a very short stream may have given fewer than four.
    bytes.assign(tag, tag + got);
    BYTE chunk[65536];
    do {
      VECTOR_CHECKED(stream->Read(chunk, sizeof chunk, &got));
      bytes.insert(bytes.end(), chunk, chunk + got);
      if (bytes.size() > kVectorMaxBytes) return E_FAIL;
    } while (got == sizeof chunk);
  }
  return LoadBytes(std::move(bytes));
}

STDMETHODIMP CVectorGraphic::Save(IStream* stream, BOOL) {
  if (!stream) return E_POINTER;
  const uint32_t size = uint32_t(m_bytes.size());
  VECTOR_CHECKED(VectorWrite(stream, kVectorTag, 4));
  VECTOR_CHECKED(VectorWrite(stream, &size, 4));
  return VectorWrite(stream, m_bytes.data(), size);
}

STDMETHODIMP CVectorGraphic::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = 8 + m_bytes.size();
  return S_OK;
}

// The result carries no reference of its own: the one from QueryInterface is released before
// returning, so the caller must keep the object alive. Another implementation of IVectorGraphic
// gives null through the dynamic_cast.
CVectorGraphic* CVectorGraphic::FromInterface(IUnknown* unknown) {
  if (!unknown) return nullptr;
  IVectorGraphic* graphic = nullptr;
  if (FAILED(unknown->QueryInterface(uuidof<IVectorGraphic>(), reinterpret_cast<void**>(&graphic))) ||
      !graphic)
    return nullptr;
  CVectorGraphic* self = dynamic_cast<CVectorGraphic*>(graphic);
  graphic->Release();
  return self;
}

QImage VectorPixels(const CVectorGraphic& graphic, int width, int height, LONG fillMode) {
  QImage pixels(width, height, QImage::Format_ARGB32_Premultiplied);
  pixels.fill(Qt::transparent);
  const QSizeF size = graphic.Size();
  if (size.isEmpty()) return pixels;
  QSvgRenderer renderer(graphic.Svg());
  QRectF target(0, 0, width, height);
  if (fillMode != FillStretch) {
    // A 100 by 50 picture in 200 by 200 pixels has ratios 2 and 4: fit draws 200 by 100 starting
    // at y 50, cover draws 400 by 200 starting at x -100 and the image's edges cut it.
    const double byWidth = width / size.width(), byHeight = height / size.height();
    const double scale = fillMode == FillFit ? std::min(byWidth, byHeight) : std::max(byWidth, byHeight);
    const double w = size.width() * scale, h = size.height() * scale;
    target = QRectF((width - w) / 2, (height - h) / 2, w, h);
  }
  QPainter painter(&pixels);
  painter.setRenderHint(QPainter::Antialiasing, true);
  renderer.render(&painter, target);
  return pixels;
}

// ---- the vector holder -----------------------------------------------------------------
STDMETHODIMP CVectorHolder::GetSource(IUnknown** source) {
  if (!source) return E_POINTER;
  return m_source.CopyTo(source);
}
STDMETHODIMP CVectorHolder::SetSource(IUnknown* source) {
  m_source = source;
  return S_OK;
}
HRESULT CVectorHolder::SaveOwn(IStream* stream) const { return detail::WriteObject(stream, m_source); }
HRESULT CVectorHolder::CopyOwn(const CDesignItem& from) {
  IUnknown* source = static_cast<const CVectorHolder&>(from).m_source;
  CComPtr<IUnknown> copy;
  // The held object is copied, so the two holders do not share it, and m_source is replaced only
  // if that succeeds; an empty source gives an empty holder.
  if (source) VECTOR_CHECKED(detail::CopyObject(source, &copy));
  m_source = copy;
  return S_OK;
}
HRESULT CVectorHolder::LoadOwn(IStream* stream) {
  CComPtr<IUnknown> source;
  VECTOR_CHECKED(detail::ReadObject(stream, &source));
  m_source = source;
  return S_OK;
}

}  // namespace yvoImage
