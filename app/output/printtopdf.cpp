#include "output/printtopdf.h"

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "afx/gditake.h"
#include "com/comdef.h"
#include "com/comptr.h"
#include "controls/memdc.h"
#include "core/bytesstream.h"
#include "core/cutmarks.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/utilities.h"
#include "document/colorprofilestreams.h"
#include "document/thedocument.h"
#include "imaging/deferreddrawing.h"
#include "imaging/raster.h"
#include "imaging/rasteroutput.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printtobitmap.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "output/renderdigest.h"
#include "output/renderindexline.h"
#include "output/wholefile.h"
#include "pages/page.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

constexpr const char* kPdfSinkSource = "printtopdf";

[[noreturn]] void PdfSinkFail(HRESULT hr, int line) { throw CMyException(hr, "", kPdfSinkSource, line); }

// The sink's temporaries: "~vm" files in the user's temporary folder (the PDF being built and
// the page pictures on their way into it), and the whole copy beside the PDF's name that stands
// in for a rename across file systems.
constexpr char kPdfSinkTemporary[] = "~vmpdf";
constexpr char kPdfSinkPlacing[] = ".~vmpdf";

std::unique_ptr<CWholeFile> PdfSinkTempFile(int line) {
  auto file = std::make_unique<CWholeFile>(kPdfSinkTemporary);
  if (!file->IsOpen()) PdfSinkFail(HRESULT_FROM_WIN32(file->Error()), line);
  return file;
}

std::string PdfSinkOsPath(const CString& path) { return win32::ToOsPath(path.GetStdString()); }

// The raster as JPEG data in a new temporary file; 0 bits keeps a mask's one channel.
std::unique_ptr<CWholeFile> PdfSinkSaveTemp(yvoImage::IRaster* raster, LONG bits) {
  std::unique_ptr<CWholeFile> file = PdfSinkTempFile(__LINE__);
  BSTR name = SysAllocStringLen(file->Path().GetString(), UINT(file->Path().GetLength()));
  const HRESULT hr = raster->SaveFile(name, yvoImage::kFormatJpeg, bits, 2);
  SysFreeString(name);
  if (FAILED(hr)) PdfSinkFail(hr, __LINE__);
  return file;
}

class PdfSinkProfileBytes : public ColorProfileStreamOut {
 public:
  bool Write(const void* data, ULONG size) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    return true;
  }
  std::vector<uint8_t> m_bytes;
};

// The drawn page's pixels taken over from the bitmap without a copy, in the order its memory
// holds the rows (*bottomUp: from the bottom). Handed to an engine raster they would be converted
// to four bytes a pixel, and turned top row first: page-sized work that nothing here needs, as
// the digest and the encoder read each row once in whichever order.
QImage PdfSinkPagePixels(CBitmapDC& bitmap, bool* bottomUp) {
  CBitmap handle;
  bitmap.Release(&handle);
  QImage pixels = afx::TakeBitmapRows(static_cast<HBITMAP>(handle.Detach()), bottomUp);
  if (pixels.isNull()) PdfSinkFail(E_INVALIDARG, __LINE__);
  return pixels;
}

// The page as the engine's rasters save a JPEG at the page quality (the same writer, quality and
// resolution, so the same bytes), kept in memory: the PDF takes the bytes as they are, and a
// file between would be written on a worker only to be read back on the printing thread.
QByteArray PdfSinkEncodeJpeg(QImage pixels, int xDpi, int yDpi, bool bottomUp) {
  // Only this image holds the pixels: setting the resolution copies nothing.
  if (xDpi > 0 && yDpi > 0) {
    pixels.setDotsPerMeterX(int(std::lround(xDpi * 10000.0 / 254.0)));
    pixels.setDotsPerMeterY(int(std::lround(yDpi * 10000.0 / 254.0)));
  }
  QByteArray bytes;
  // Room for a camera-like page at this quality, so the buffer seldom grows and copies.
  bytes.reserve(int(std::min<qsizetype>(pixels.sizeInBytes() / 4, std::numeric_limits<int>::max() / 2)));
  {
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    const int quality = yvoImage::JpegQualityFromLevel(2);
    // A drawn page's three-byte rows go to the encoder in the order they stand; any other page
    // goes through Qt's writer, which takes red, green, blue rows as they are.
    if (yvoImage::JpegRowsWritable(pixels)) {
      if (!yvoImage::WriteJpegRows(out, pixels, quality, bottomUp))
        PdfSinkFail(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), __LINE__);
    } else {
      if (bottomUp) afx::FlipImageRows(pixels);
      QImageWriter writer(&out, "jpeg");
      writer.setQuality(quality);
      if (!writer.write(yvoImage::RowsInRgbOrder(std::move(pixels))))
        PdfSinkFail(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), __LINE__);
    }
  }
  return bytes;
}

// The key of a picture's pixels: equal pixels give equal keys. An MD5 of a page's pixels took a
// tenth of a page's processor time; this 128-bit hash runs at memory speed, and the key never
// leaves the run. Rows held from the bottom (bottomUp) are taken from the top all the same.
std::array<uint8_t, 16> PdfSinkPixelDigest(const QImage& pixels, bool bottomUp = false) {
  std::array<uint8_t, 16> digest{};
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  static const char kPixelsTag[] = "pdf-page-pixels";
  XXH3_128bits_update(&state, kPixelsTag, sizeof kPixelsTag);
  const int32_t header[3] = {pixels.width(), pixels.height(), int32_t(pixels.format())};
  XXH3_128bits_update(&state, header, sizeof header);
  const QVector<QRgb> colours = pixels.colorTable();
  XXH3_128bits_update(&state, colours.constData(), size_t(colours.size()) * sizeof(QRgb));
  const size_t rowBytes = (size_t(pixels.width()) * size_t(pixels.depth()) + 7) / 8;
  const int last = pixels.height() - 1;
  if (bottomUp)
    for (int y = last; y >= 0; --y) XXH3_128bits_update(&state, pixels.constScanLine(y), rowBytes);
  else if (size_t(pixels.bytesPerLine()) == rowBytes)
    XXH3_128bits_update(&state, pixels.constBits(), rowBytes * size_t(pixels.height()));
  else
    for (int y = 0; y <= last; ++y) XXH3_128bits_update(&state, pixels.constScanLine(y), rowBytes);
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state));
  std::copy(std::begin(canonical.digest), std::end(canonical.digest), digest.begin());
  return digest;
}

// Opaque pictures are keyed in the drawn pages' three bytes a pixel, so that a page and an equal
// picture share one image.
std::array<uint8_t, 16> PdfSinkPixelDigest(yvoImage::IRaster* raster) {
  if (const yvoImage::CRaster* own = yvoImage::CRaster::FromInterface(raster)) {
    const QImage& pixels = own->Pixels();
    return PdfSinkPixelDigest(
        pixels.format() == QImage::Format_RGB32 ? pixels.convertToFormat(QImage::Format_BGR888) : pixels);
  }
  std::array<uint8_t, 16> digest{};
  if (const HRESULT hr = yvoImage::detail::DigestObject(raster, digest.data()); FAILED(hr))
    PdfSinkFail(hr, __LINE__);
  return digest;
}

// The picture's mask, when it has transparency; null otherwise.
CComPtr<yvoImage::IRaster> PdfSinkMaskOf(yvoImage::IRaster* raster) {
  CComPtr<yvoImage::IRaster> mask;
  if (CComQIPtr<yvoImage::IRasterMask> masked{raster}) {
    const HRESULT hr = masked->GetMask(&mask);
    if (FAILED(hr)) PdfSinkFail(hr, __LINE__);
  }
  return mask;
}

bool PdfSinkHasKey(const std::vector<CTypedObjectID>& keys, const CTypedObjectID& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool PdfSinkFileExists(const CString& path) {
  return GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// One page drawn, its pixels digested and encoded on a worker; embedded and added to the PDF
// by the sink's thread in page order.
class CPrintToPdf::PageWrite : public CRenderPipeline::Step {
 public:
  explicit PageWrite(CPrintToPdf& sink) : m_sink(sink) {}
  ~PageWrite() override {
    if (page) page->ReleaseOwner();
  }
  // Held while the step lives: the page is drawn after the caller may have let it go.
  void Hold(CPage* drawn) {
    drawn->AddOwner();
    page = drawn;
  }

  void Run() override {
    if (const HRESULT hr = drawing->Run(); FAILED(hr)) _com_issue_error(hr);
    const int xDpi = canvas->m_xResolution, yDpi = canvas->m_yResolution;
    bool bottomUp = false;
    QImage pixels = PdfSinkPagePixels(*canvas, &bottomUp);
    canvas.reset();
    // A drawn page is opaque: it has no mask.
    digest = PdfSinkPixelDigest(pixels, bottomUp);
    // Encoded before it is known whether an equal picture is in the PDF already: that is only
    // known in page order, and pages of equal pixels but different content are rare. The pixels
    // go now: a drawn page may wait for the pages before it to be written.
    pixelsWide = pixels.width();
    pixelsHigh = pixels.height();
    jpeg = PdfSinkEncodeJpeg(std::move(pixels), xDpi, yDpi, bottomUp);
  }
  // Started once the page's pictures are made, so that it lands them without waiting.
  void WhenReady(std::function<void()> start) override { drawing->WhenMade(std::move(start)); }
  bool Finish(std::exception_ptr failure) override { return m_sink.FinishPage(*this, failure); }

 private:
  CPrintToPdf& m_sink;

 public:
  // Planned on the sink's thread, drawn by Run.
  std::unique_ptr<CBitmapDC> canvas;
  std::unique_ptr<yvoImage::CDeferredDrawing> drawing;
  // The page's JPEG and its size in pixels, once Run is done.
  QByteArray jpeg;
  int pixelsWide = 0;
  int pixelsHigh = 0;
  Digest digest{};
  Digest pageDigest{};
  bool keyed = false;
  double width = 0;
  double height = 0;
  int copies = 0;
  CPage* page = nullptr;
};

CPrintToPdf::CPrintToPdf(CTheDocument* document) : CPrintTo(document) {}

CPrintToPdf::CPrintToPdf(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job)
    : CPrintTo(document, std::move(job)) {}

CPrintToPdf::~CPrintToPdf() {
  m_writes.DropAll();
  if (m_writer) {
    m_writer->Abort();
    m_writer.reset();
  }
  m_tempPdf.reset();
  if (!m_bitsFolder.IsEmpty()) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(PdfSinkOsPath(m_bitsFolder)), ignored);
  }
}

int CPrintToPdf::GetColorProfile(int kind) { return m_document ? m_document->GetColorProfile(kind) : 0; }

bool CPrintToPdf::GetColorProfileData(ColorProfileStreamOut& out, int kind) {
  return m_document && m_document->GetColorProfileData(out, kind);
}

bool CPrintToPdf::Begin(const CString&) {
  const CString folder = CPrint::Settings().GetOutputFolder();
  if (!CreateFolderPath(folder)) {
    const DWORD error = GetLastError();
    CString text(u"Unable to create directory %1!s!");
    text.Replace(u"%1!s!", folder);
    RecordError(HRESULT_FROM_WIN32(error), text);
    return false;
  }
  // What killed prints left; those of prints still running are marked and stay.
  CWholeFile::RemoveStale(CWholeFile::TempFolder(), kPdfSinkTemporary);
  CWholeFile::RemoveStale(folder, kPdfSinkPlacing);
  return true;
}

bool CPrintToPdf::ChooseOutput(CPrintProgress*) {
  try {
    Open();
    return true;
  } catch (const CMyException& e) {
    RecordError(e.GetHResult(), CString(e.what()));
  } catch (const _com_error& e) {
    RecordError(e.Error());
  }
  return false;
}

void CPrintToPdf::Open() {
  m_tempPdf = PdfSinkTempFile(__LINE__);
  m_tempFile = m_tempPdf->Path();
  m_writer = std::make_unique<pdf::Writer>(PdfSinkOsPath(m_tempFile), 1.5);
  m_bitsFolder = m_tempFile + u".bits";
  if (FAILED(m_writer->GetError())) PdfSinkFail(m_writer->GetError(), __LINE__);
  for (const int kind : {-2, -1}) AddIccProfile(kind);
}

void CPrintToPdf::AddIccProfile(int kind) {
  const int choice = GetColorProfile(kind);
  if (choice >= 1 && choice <= 9) {
    m_profilesByKind[kind] = GetBuiltinProfile(choice);
  } else if (choice == -2) {
    PdfSinkProfileBytes bytes;
    if (!GetColorProfileData(bytes, kind) || bytes.m_bytes.empty()) return;
    Digest digest;
    MD5Digest(digest.data(), bytes.m_bytes.data(), bytes.m_bytes.size());
    auto found = m_profilesByData.find(digest);
    if (found == m_profilesByData.end())
      found = m_profilesByData
                  .emplace(digest, m_writer->AddIccColorSpace(bytes.m_bytes.data(), bytes.m_bytes.size()))
                  .first;
    m_profilesByKind[kind] = found->second;
  }
}

// The program carries no built-in profiles of its own: a number names none.
pdf::ObjectRef CPrintToPdf::GetBuiltinProfile(int number) {
  const auto found = m_builtinProfiles.find(number);
  return found != m_builtinProfiles.end() ? found->second : pdf::ObjectRef();
}

bool CPrintToPdf::PrintPage(CPrintProgress* progress, CPage* page, int, int, int copies, int) {
  if (!page) return false;
  const CPrint& settings = CPrint::Settings();
  const CPageDesignInfo info = page->GetDesignInfo();
  const yvoImage::TYvoFrame<> whole{info.units, info.width / 2, info.height / 2,
                                    info.width, info.height,    info.angle};
  const CCutMarks marks = PrintToBitmapCutMarks(*page);
  if (!settings.m_cutMarksOn || (marks.IsEmpty() && !settings.m_printCutter))
    return SendPage(progress, page, whole, copies);
  const std::vector<CCutPiece> pieces =
      marks.GetCutPositions(yvoImage::Inch, PrintToBitmapInches(info.units, info.width),
                            PrintToBitmapInches(info.units, info.height));
  for (const CCutPiece& piece : pieces) {
    const yvoImage::TYvoFrame<> frame{piece.unit, piece.centreX, piece.centreY, piece.width, piece.height, 0};
    if (!SendPage(progress, page, frame, copies)) return false;
  }
  return true;
}

bool CPrintToPdf::SendPage(CPrintProgress*, CPage* page, const yvoImage::TYvoFrame<>& frame, int copies) {
  if (IsPrintAborted()) return false;
  // No copies wanted: no page, and nothing rendered or named after it.
  if (copies < 1) return true;
  try {
    if (!AddPage(*page, frame, copies)) return false;
  } catch (const CMyException& e) {
    RecordError(e.GetHResult(), CString(e.what()));
    return false;
  } catch (const _com_error& e) {
    RecordError(e.Error());
    return false;
  } catch (const std::exception& e) {
    RecordError(E_FAIL, CString(e.what()));
    return false;
  }
  if (IsPrintAborted()) return false;
  PumpWaitingMessages();
  return true;
}

bool CPrintToPdf::AddPage(CPage& page, const yvoImage::TYvoFrame<>& frame, int copies) {
  const yvoImage::TYvoFrame<> inches =
      frame.units == yvoImage::Inch ? frame : frame.ConvertTo(yvoImage::Inch);
  const double width = double(int(inches.width * 72));
  const double height = double(int(inches.height * 72));
  const CTypedObjectID key = page.GetTypedKey();
  if (key.kind != 0 && !key.id.IsEmpty() && !PdfSinkHasKey(m_pageKeys, key)) m_pageKeys.push_back(key);
  const CTypedObjectID source = page.GetSourceKey();
  if (source.kind != 0 && !source.id.IsEmpty() && !PdfSinkHasKey(m_sourceKeys, source))
    m_sourceKeys.push_back(source);

  // A page still being drawn may change for its next version: it is drawn to the end first.
  if (m_writes.Any([&page](const CRenderPipeline::Step& step) {
        return static_cast<const PageWrite&>(step).page == &page;
      }) &&
      !m_writes.FinishAll())
    return false;
  const CPrint& settings = CPrint::Settings();
  Digest digest{};
  if (!settings.m_toFileRerender) {
    const CPageDigest pageDigest = RenderPageDigest(page, frame);
    std::copy(pageDigest.begin(), pageDigest.end(), digest.begin());
  }
  const bool keyed = digest != Digest{};
  // A page drawn before, or still being drawn, is shown again once the PDF has its picture.
  if (keyed &&
      (m_renderedPages.count(digest) != 0 || m_writes.Any([&digest](const CRenderPipeline::Step& step) {
        const auto& write = static_cast<const PageWrite&>(step);
        return write.keyed && write.pageDigest == digest;
      }))) {
    if (!m_writes.FinishAll()) return false;
    AddPdfPage(m_renderedPages.at(digest), width, height, copies);
    return true;
  }

  const float dpi = float(settings.m_pdfDpi);
  const int pixelsWide = int(dpi * float(inches.width));
  const int pixelsHigh = int(dpi * float(inches.height));
  auto write = std::make_unique<PageWrite>(*this);
  write->canvas = std::make_unique<CBitmapDC>();
  write->canvas->m_background = 0xFFFFFF;
  if (!write->canvas->CreateForDisplay(settings.m_pdfDpi, settings.m_pdfDpi, pixelsWide, pixelsHigh))
    PdfSinkFail(HRESULT_FROM_WIN32(GetLastError()), __LINE__);
  // Planned here, where the page may ask the job for its pictures; drawn beside the next pages.
  write->drawing = std::make_unique<yvoImage::CDeferredDrawing>();
  {
    ThePrinterDevice device(write->canvas->GetSafeHdc(), settings.m_align);
    const RECT target{0, 0, pixelsWide, pixelsHigh};
    const yvoImage::TYvoSize paper{yvoImage::Inch, double(pixelsWide) / dpi, double(pixelsHigh) / dpi, 0};
    RenderPageToDevice(device, target, page, paper, frame, 0);
    // A whole page carries the index line; a piece of one does not.
    const CPageDesignInfo info = page.GetDesignInfo();
    const bool whole =
        std::fabs(yvoImage::ConvertFrameUnits(info.width, info.units, yvoImage::Inch) - inches.width) <
            1e-3 &&
        std::fabs(yvoImage::ConvertFrameUnits(info.height, info.units, yvoImage::Inch) - inches.height) <
            1e-3;
    if (settings.m_indexLineOn && whole)
      RenderIndexLine(device, target, page, paper, GetIndexLineText(&page), GetRunTexts());
  }
  write->drawing->Close();
  ++m_renderCount;
  write->pageDigest = digest;
  write->keyed = keyed;
  write->width = width;
  write->height = height;
  write->copies = copies;
  write->Hold(&page);
  return m_writes.Add(std::move(write));
}

void CPrintToPdf::AddPdfPage(const pdf::ImageRef& picture, double width, double height, int copies) {
  pdf::Page pdfPage(width, height);
  pdfPage.DrawXObject(picture.number, 0, 0, width, height, 0);
  m_writer->AddPage(pdfPage, copies);
}

bool CPrintToPdf::FinishPage(PageWrite& write, std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
    pdf::ImageRef picture;
    if (const auto found = m_images.find(write.digest); found != m_images.end())
      picture = found->second;
    else
      picture = EmbedPage(write);
    if (write.keyed) m_renderedPages[write.pageDigest] = picture;
    AddPdfPage(picture, write.width, write.height, write.copies);
    // Made durable as it grows: the disk's flush at the end costs as much as there is left to
    // flush, a tenth of a second and more for a whole job, with every page already written.
    if (m_tempPdf) m_tempPdf->SyncAhead();
    return true;
  } catch (const CMyException& e) {
    RecordError(e.GetHResult(), CString(e.what()));
  } catch (const _com_error& e) {
    RecordError(e.Error());
  } catch (const std::exception& e) {
    RecordError(E_FAIL, CString(e.what()));
  }
  return false;
}

pdf::ImageRef CPrintToPdf::AddImage(yvoImage::IRaster* raster, pdf::ObjectRef profile) {
  if (!raster) PdfSinkFail(E_NOINTERFACE, __LINE__);
  // Equal pixels give equal digests. The raster's serialisation would give the same, but encodes
  // the whole page as PNG first: most of a page's time.
  const Digest digest = PdfSinkPixelDigest(raster);
  if (const auto found = m_images.find(digest); found != m_images.end()) return found->second;

  const CComPtr<yvoImage::IRaster> maskRaster = PdfSinkMaskOf(raster);
  return EmbedImage(maskRaster, digest, *PdfSinkSaveTemp(raster, 24), profile);
}

pdf::ImageRef CPrintToPdf::EmbedImage(yvoImage::IRaster* maskRaster, const Digest& digest,
                                      CWholeFile& encoded, pdf::ObjectRef profile) {
  pdf::ImageRef mask;
  if (maskRaster) mask = AddMask(maskRaster);
  const pdf::ImageRef image =
      m_writer->AddImageXObject(PdfSinkOsPath(encoded.Path()), false, profile, mask.number);
  if (!image.number) PdfSinkFail(FAILED(m_writer->GetError()) ? m_writer->GetError() : E_FAIL, __LINE__);
  m_images[digest] = image;
  return image;
}

pdf::ImageRef CPrintToPdf::EmbedPage(const PageWrite& write) {
  const pdf::ImageRef image = m_writer->AddJpegXObject(write.jpeg.constData(), size_t(write.jpeg.size()),
                                                       write.pixelsWide, write.pixelsHigh);
  if (!image.number) PdfSinkFail(FAILED(m_writer->GetError()) ? m_writer->GetError() : E_FAIL, __LINE__);
  m_images[write.digest] = image;
  return image;
}

pdf::ImageRef CPrintToPdf::AddMask(yvoImage::IRaster* maskRaster) {
  if (!maskRaster) PdfSinkFail(E_NOINTERFACE, __LINE__);
  // Keyed as pictures are: equal pixels, equal digest, without encoding the mask first.
  Digest digest;
  if (const HRESULT hr = yvoImage::detail::DigestObject(maskRaster, digest.data()); FAILED(hr))
    PdfSinkFail(hr, __LINE__);
  if (const auto found = m_masks.find(digest); found != m_masks.end()) return found->second;

  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
  if (SUCCEEDED(hr)) hr = OleRun(object);
  CComPtr<yvoImage::IRaster> built;
  if (SUCCEEDED(hr))
    hr = object->QueryInterface(uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&built));
  if (FAILED(hr)) _com_issue_error(hr);
  if (hr = built->SetMaskSource(maskRaster); FAILED(hr)) PdfSinkFail(hr, __LINE__);
  if (hr = built->BuildMask(); FAILED(hr)) PdfSinkFail(hr, __LINE__);
  const pdf::ImageRef mask = m_writer->AddMaskImage(PdfSinkOsPath(PdfSinkSaveTemp(built, 0)->Path()));
  if (!mask.number) PdfSinkFail(FAILED(m_writer->GetError()) ? m_writer->GetError() : E_FAIL, __LINE__);
  m_masks[digest] = mask;
  return mask;
}

bool CPrintToPdf::EndDoc(CPrintProgress* progress, bool ok) {
  // Pages still being drawn are added before the file is named; an abort keeps none of them.
  if (!ok || IsPrintAborted())
    m_writes.DropAll();
  else
    ok = m_writes.FinishAll();
  try {
    const CString name = Commit(ok);
    if (ok && progress && !name.IsEmpty()) progress->SetFileText(name);
    return ok;
  } catch (const CMyException& e) {
    RecordError(e.GetHResult(), CString(e.what()));
  } catch (const _com_error& e) {
    RecordError(e.Error());
  }
  return false;
}

CString CPrintToPdf::Commit(bool success) {
  if (!m_writer) return CString();
  if (!success) {
    m_writer->Abort();
    m_writer.reset();
    m_tempPdf.reset();
    Clear();
    return CString();
  }
  // A PDF without pages is no PDF: a job that printed nothing leaves no file.
  if (m_writer->GetPageCount() == 0) {
    m_resultPath = CString();
    return Commit(false);
  }
  const HRESULT finished = m_writer->Finish();
  m_writer.reset();
  if (FAILED(finished)) {
    m_tempPdf.reset();
    Clear();
    PdfSinkFail(finished, __LINE__);
  }
  const CString name = MakeFileName(AddTrailingBackslash(CPrint::Settings().GetOutputFolder()));
  // The PDF appears under its name whole, or not at all.
  const bool placed = m_tempPdf->Commit(name, false);
  const DWORD error = m_tempPdf->Error();
  m_tempPdf.reset();
  if (!placed) {
    Clear();
    PdfSinkFail(HRESULT_FROM_WIN32(error), __LINE__);
  }
  m_resultPath = name;
  Clear();
  return name;
}

CString CPrintToPdf::MakeFileName(const CString& folder) {
  CPrint& settings = CPrint::Settings();
  CString name;
  if (settings.m_filenameUse == 2) {
    do {
      name.Format(u"%s%d.pdf", folder.GetString(), settings.m_filenameNextNo++);
    } while (PdfSinkFileExists(name));
    return name;
  }
  CString suffix;
  if (m_pageKeys.size() == 1) {
    const CString object = m_job ? m_job->GetObjectString(m_pageKeys[0]) : CString();
    if (settings.m_batchPrint == 3 && m_sourceKeys.size() == 1 && !(m_sourceKeys[0] == m_pageKeys[0])) {
      const CString source = m_job ? m_job->GetObjectString(m_sourceKeys[0]) : CString();
      suffix.Format(u" (%s - %s)", object.GetString(), source.GetString());
    } else {
      suffix.Format(u" (%s)", object.GetString());
    }
  } else {
    suffix.Format(u"_%04d", GetRandomNumber(9999, true));
  }
  const CString base = folder + MakeValidFileName(PathGetFileTitle(m_jobName)) + suffix;
  name = base + u".pdf";
  for (int n = 2; n <= 10000 && PdfSinkFileExists(name); ++n) name.Format(u"%s%d.pdf", base.GetString(), n);
  return name;
}

void CPrintToPdf::Clear() {
  m_pageKeys.clear();
  m_sourceKeys.clear();
  m_renderedPages.clear();
  m_images.clear();
  m_masks.clear();
  m_profilesByKind.clear();
  m_builtinProfiles.clear();
  m_profilesByData.clear();
}

std::unique_ptr<CPrintTo> CreatePrintToPdf(CTheDocument* document) {
  return std::make_unique<CPrintToPdf>(document);
}
