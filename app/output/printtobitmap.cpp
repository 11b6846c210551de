/*
 * Turns pages, or the pieces that cut marks divide them into, into image files. SendOne names the
 * file and first tries to copy an equal page found by its digest; failing that, it plans the
 * drawing on the calling thread and queues a PageWrite in m_writes. The step's Run draws and
 * encodes into a temporary file, and FinishWrite then commits it under its name, makes numbered
 * copies and remembers the path for later equal pages. Begin has to come first, since it creates
 * the folder and sets the cache prefix. EndDoc has to come last, since files may still be
 * unwritten until it finishes or drops the queue.
 */
#include "output/printtobitmap.h"

#include <cstring>
#include <exception>

#include "com/comdef.h"
#include "core/pathutils.h"
#include "imaging/deferreddrawing.h"
#include "output/printingdlg.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "output/renderdigest.h"
#include "output/renderindexline.h"
#include "output/wholefile.h"
#include "pages/page.h"
#include "win32/files.h"
#include "win32/lasterror.h"

namespace {

// The sink's temporaries, beside its files and beside the page cache's.
constexpr char kBitmapSinkTemporary[] = ".~vmbmp";

// The bytes are copied unchanged, so equal digests give equal keys. The assert stops the build if
// the two types ever differ in size.
GUID BitmapSinkDigestKey(const CPageDigest& digest) {
  GUID key;
  static_assert(sizeof(key) == sizeof(digest));
  std::memcpy(&key, digest.data(), sizeof(key));
  return key;
}

bool BitmapSinkCopy(const CString& from, const CString& to) {
  return CWholeFile::Copy(from, to, kBitmapSinkTemporary);
}

}  // namespace

// One file on its way to disk. SendOne fills it completely before queueing it, so Run works from
// these fields and never reads the live settings.
class CPrintToBitmap::PageWrite : public CRenderPipeline::Step {
 public:
  // Here file is built from the constructor's parameter, not from the member of the same name,
  // which is declared later and so is initialised after it.
  PageWrite(CPrintToBitmap& sink, const CString& path)
      : m_sink(sink), file(path, kBitmapSinkTemporary), path(path) {}
  ~PageWrite() override {
    // A step given up before Hold has no page, so there is no ownership to return.
    if (page) page->ReleaseOwner();
  }
  // Held while the step lives: the page is drawn after the caller may have let it go, and no
  // other page takes its place in memory meanwhile.
  void Hold(CPage* drawn) {
    // Call this once per step: a second call would overwrite page, and the first page's added
    // owner would never be released.
    drawn->AddOwner();
    page = drawn;
  }

  void Run() override {
    // The pixels must be complete before the bitmap leaves the canvas below. The failure code is
    // raised as a COM error because FinishWrite sorts failures by exception type.
    if (const HRESULT hr = drawing->Run(); FAILED(hr)) _com_issue_error(hr);
    VARIANT tables;
    VariantInit(&tables);
    // A VARIANT has no destructor, so the tables are cleared by hand on both ways out, after a
    // failed save and after a good one.
    lut.GetData(tables);
    try {
      // The drawn section goes to the engine as it is: a page's worth of pixels is not copied.
      CBitmap drawn;
      // SaveBitmapToFile consumes the handle it gets. Detach therefore takes it away from the
      // local CBitmap, which would otherwise delete it a second time.
      canvas->Release(&drawn);
      CBitmapDC::SaveBitmapToFile(HBITMAP(drawn.Detach()), dpi, dpi, false, file.Path(), tables, sharpen,
                                  format, quality, mirror, quarterTurns);
    } catch (...) {
      VariantClear(&tables);
      throw;
    }
    VariantClear(&tables);
    // Durable by the time the file is named, without this worker waiting for the disk; a failed
    // sync is reported then.
    file.SyncBehind();
  }
  // Started once the page's pictures are made, so that it lands them without waiting.
  void WhenReady(std::function<void()> start) override { drawing->WhenMade(std::move(start)); }
  bool Finish(std::exception_ptr failure) override { return m_sink.FinishWrite(*this, failure); }

 private:
  CPrintToBitmap& m_sink;

 public:
  CWholeFile file;
  CString path;
  // The page drawn when the step runs: planned on the sink's thread, made and landed by Run.
  std::unique_ptr<CBitmapDC> canvas;
  // Declared after canvas and so destroyed before it: the planned drawing does not outlive the
  // context it was planned on.
  std::unique_ptr<yvoImage::CDeferredDrawing> drawing;
  int dpi = 0;
  CLutRecord lut;
  SharpenValues sharpen;
  int format = 0;
  int quality = 0;
  bool mirror = false;
  int quarterTurns = 0;
  int copies = 0;
  CPage* page = nullptr;
  GUID key{};
  // False when the key is null; the file is then neither compared with later pages nor remembered.
  bool keyed = false;
  // Lets the file go into the shared page cache as well as the job's own list.
  bool cacheable = false;
};

// Units other than millimetres and twips are taken to be inches already. For example, 2880 twips
// give 2 inches and 254 mm give 10.
float PrintToBitmapInches(int32_t unit, double length) {
  switch (unit) {
    case yvoImage::Millimetre:
      return float(length) / 25.4f;
    case yvoImage::Twip:
      return float(length) / 1440.0f;
    default:
      return float(length);
  }
}

// An explicit format wins whatever the file is called. Otherwise the target's extension decides
// without regard to case, so "Page.JPEG" gives the JPEG format; an unknown extension returns the
// by-extension value unchanged.
int PrintToBitmapFileFormat(int format, const CString& target) {
  if (format != yvoImage::kFormatByExtension) return format;
  CString ext = PathGetExtension(target);
  ext.MakeLower();
  if (ext == u"jpg" || ext == u"jpeg") return yvoImage::kFormatJpegFile;
  if (ext == u"png") return yvoImage::kFormatPng;
  if (ext == u"bmp") return yvoImage::kFormatBmp;
  if (ext == u"tif" || ext == u"tiff") return yvoImage::kFormatTiff;
  if (ext == u"tga") return yvoImage::kFormatTarga;
  return format;
}

// Takes the cuts from the page's design. The list is emptied first, so a page without cuts gives
// an empty one and PrintPage writes it whole.
CCutMarks PrintToBitmapCutMarks(CPage& page) {
  const CDesignOptions options = page.GetDesignOptions();
  const CPageDesignInfo info = page.GetDesignInfo();
  CCutMarks marks;
  marks.alongWidth = options.second != 0;
  marks.unit =
      (info.units == yvoImage::Millimetre || info.units == yvoImage::Twip) ? info.units : yvoImage::Inch;
  marks.marks.clear();
  if (options.cuts)
    for (const double cut : *options.cuts) marks.marks.push_back(CCutMark{cut, true, false});
  return marks;
}

CPrintToBitmap::CPrintToBitmap(CTheDocument* document) : CPrintTo(document) { LoadJobSettings(); }

CPrintToBitmap::CPrintToBitmap(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job)
    : CPrintTo(document, std::move(job)) {
  LoadJobSettings();
}

CPrintToBitmap::~CPrintToBitmap() {
  m_jobPageFiles.clear();
  m_lut = CLutRecord();
}

// Runs once, from either constructor, so the look-up table and sharpening stay the same for the
// whole job. Begin builds the cache prefix from these same members.
void CPrintToBitmap::LoadJobSettings() {
  const CPrint& settings = CPrint::Settings();
  if (!settings.m_lutKey.IsEmpty()) m_lut = settings.m_luts.FindById(settings.m_lutKey);
  m_sharpen = settings.m_sharpen;
}

bool CPrintToBitmap::Begin(const CString&) {
  const CPrint& settings = CPrint::Settings();
  const CString folder = settings.GetOutputFolder();
  if (!CreateFolderPath(folder)) {
    // Read at once, before the string work below can change the thread's last error.
    const DWORD error = GetLastError();
    CString text(u"Unable to create directory %1!s!");
    text.Replace(u"%1!s!", folder);
    RecordError(HRESULT_FROM_WIN32(error), text);
    return false;
  }
  // What a killed print left; those of a print still running are marked and stay.
  CWholeFile::RemoveStale(folder, kBitmapSinkTemporary);
  CWholeFile::RemoveStale(CWholeFile::TempFolder(), kBitmapSinkTemporary);
  CPageCache::RemoveStale();
  // Every setting that changes the written bytes keys the shared cache, so a file written
  // under other settings is never served.
  CPageCache::Instance().m_prefix = BitmapPageCachePrefix(
      settings.m_bitmapDpi, settings.m_bitmapFormat, settings.m_bitmapQuality, settings.m_mirror,
      settings.m_bitmapRotate, m_lut, m_sharpen, settings.GetColorProfile());
  return true;
}

// The offsets are ignored. Without cuts the page becomes one file; with them it becomes one file
// per piece, and the first piece that fails ends the page.
bool CPrintToBitmap::PrintPage(CPrintProgress* progress, CPage* page, int, int, int copies, int sequence) {
  if (!page) return false;
  const CCutMarks marks = PrintToBitmapCutMarks(*page);
  if (!CPrint::Settings().m_cutMarksOn || marks.IsEmpty()) return SendPage(progress, page, copies, sequence);
  const CPageDesignInfo info = page->GetDesignInfo();
  const std::vector<CCutPiece> pieces =
      marks.GetCutPositions(yvoImage::Inch, PrintToBitmapInches(info.units, info.width),
                            PrintToBitmapInches(info.units, info.height));
  for (size_t i = 0; i < pieces.size(); ++i)
    if (!SendPiece(progress, page, copies, sequence, int(i), pieces[i])) return false;
  return true;
}

bool CPrintToBitmap::EndDoc(CPrintProgress*, bool) {
  // Pages drawn before a failure are written as they were before it; an abort keeps none.
  if (IsPrintAborted()) {
    m_writes.DropAll();
    return true;
  }
  // PrintPage may already have returned true for pages that are only queued, so this result is
  // where their late failures can still show.
  return m_writes.FinishAll();
}

bool CPrintToBitmap::EndPage(CPrintProgress*, bool printed) {
  CPrint& settings = CPrint::Settings();
  // A page that failed does not use up its number. The counter lives in the settings, not in the
  // sink.
  if (settings.m_filenameUse == 2 && printed) ++settings.m_filenameNextNo;
  return true;
}

bool CPrintToBitmap::SendPage(CPrintProgress* progress, CPage* page, int copies, int sequence) {
  // The section number -1 together with a null piece stands for the whole page; pieces count from
  // 0.
  return SendOne(progress, page, copies, sequence, -1, nullptr);
}

bool CPrintToBitmap::SendPiece(CPrintProgress* progress, CPage* page, int copies, int sequence,
                               int pieceNumber, const CCutPiece& piece) {
  return SendOne(progress, page, copies, sequence, pieceNumber, &piece);
}

// Looks in the job's own files first, then in the shared cache. An entry whose file can't be
// copied is dropped, so the search goes on and the page is drawn anew if nothing else serves it.
bool CPrintToBitmap::CopyKnownFile(const GUID& digest, const CString& path) {
  if (const auto known = m_jobPageFiles.find(digest); known != m_jobPageFiles.end()) {
    if (BitmapSinkCopy(known->second, path)) return true;
    m_jobPageFiles.erase(known);
  }
  CPageCache& cache = CPageCache::Instance();
  if (cache.Contains(digest)) {
    if (BitmapSinkCopy(cache.Lookup(digest), path)) return true;
    cache.Remove(digest);
  }
  return false;
}

void CPrintToBitmap::RememberFile(bool cacheable, const GUID& digest, const CString& path) {
  // emplace keeps the path already stored for a digest. A new path gets in only after
  // CopyKnownFile has erased a useless one.
  m_jobPageFiles.emplace(digest, path);
  CPageCache& cache = CPageCache::Instance();
  if (!cacheable || cache.Contains(digest)) return;
  cache.Store(digest, path);
}

// True means that the file was copied or its write was queued, not that it is on disk. False means
// that the page failed or the print was aborted.
bool CPrintToBitmap::SendOne(CPrintProgress* progress, CPage* page, int copies, int sequence, int pieceNumber,
                             const CCutPiece* piece) {
  const CPrint& settings = CPrint::Settings();
  CString path = MakeFilePath(page, copies, sequence, pieceNumber);
  if (progress) progress->SetFileText(path);

  const CPageDesignInfo info = page->GetDesignInfo();
  // A piece is cut in inches; the page draws and digests in its own unit.
  yvoImage::TYvoFrame<> pieceFrame;
  if (piece) {
    pieceFrame = {piece->unit, piece->centreX, piece->centreY, piece->width, piece->height, 0};
    if (info.units == yvoImage::Millimetre || info.units == yvoImage::Twip)
      pieceFrame = pieceFrame.ConvertTo(info.units);
  }
  // A page still being drawn may change for its next version: it is drawn to the end first.
  if (m_writes.Any([page](const CRenderPipeline::Step& step) {
        return static_cast<const PageWrite&>(step).page == page;
      }) &&
      !m_writes.FinishAll())
    return false;
  try {
    CPageDigest digest{};
    if (!settings.m_toFileRerender)
      digest = RenderPageDigest(
          *page, piece ? pieceFrame : yvoImage::TYvoFrame<>{yvoImage::Relative, 0, 0, 1, 1, 0});
    const GUID key = BitmapSinkDigestKey(digest);
    // A null key turns off reuse for this page: no lookup, no waiting for an equal page, no
    // remembering afterwards.
    const bool keyed = !IsNullPageKey(key);
    // A page equal to one still being written is copied from its file once that is whole.
    if (keyed && m_writes.Any([&](const CRenderPipeline::Step& step) {
          const auto& write = static_cast<const PageWrite&>(step);
          return write.keyed && !GuidLess(write.key, key) && !GuidLess(key, write.key);
        }) &&
        !m_writes.FinishAll())
      return false;
    if (keyed && CopyKnownFile(key, path)) {
      // A copied page is a written page: its copies are numbered files as well.
      if (settings.m_toFileCopies && copies > 1) {
        // MakeCopies renames the file just written, so its new path must replace the old one
        // before it is remembered.
        path = MakeCopies(path, copies);
        if (path.IsEmpty()) return false;
      }
      RememberFile(page->NeedsVersionChoice(), key, path);
      PumpWaitingMessages();
      return !IsPrintAborted();
    }

    const float dpi = float(settings.m_bitmapDpi);
    const float inchesWide =
        piece ? PrintToBitmapInches(piece->unit, piece->width) : PrintToBitmapInches(info.units, info.width);
    const float inchesHigh = piece ? PrintToBitmapInches(piece->unit, piece->height)
                                   : PrintToBitmapInches(info.units, info.height);
    // Fractions of a pixel are cut off: 210 mm at 300 dpi is about 2480.3 and gives 2480.
    const int width = int(inchesWide * dpi);
    const int height = int(inchesHigh * dpi);
    auto write = std::make_unique<PageWrite>(*this, path);
    write->canvas = std::make_unique<CBitmapDC>();
    if (!write->canvas->CreateForDisplay(settings.m_bitmapDpi, settings.m_bitmapDpi, width, height)) {
      RecordError(HRESULT_FROM_WIN32(GetLastError()));
      return false;
    }
    // The page is planned here, where it may ask the job for its pictures, and drawn with its
    // encoding beside the next pages.
    write->drawing = std::make_unique<yvoImage::CDeferredDrawing>();
    {
      ThePrinterDevice device(write->canvas->GetSafeHdc(), settings.m_align);
      const RECT target{0, 0, width, height};
      // The paper size is worked back from whole pixels, so it fits the bitmap exactly: 2480
      // pixels at 300 dpi are 8.267 inches, slightly less than the design's 210 mm.
      const yvoImage::TYvoSize paper{yvoImage::Inch, double(width) / dpi, double(height) / dpi, 0};
      if (piece)
        RenderPageToDevice(device, target, *page, {yvoImage::Inch, piece->width, piece->height, 0},
                           pieceFrame, 0);
      else
        RenderPageOnPaper(device, target, *page, paper, 0);
      // Cut pieces carry no index line.
      if (!piece && settings.m_indexLineOn)
        RenderIndexLine(device, target, *page, paper, GetIndexLineText(page), GetRunTexts());
    }
    write->drawing->Close();
    // Counts drawn pages and pieces; those served by a copy returned earlier.
    ++m_renderCount;
    if (IsPrintAborted()) return false;
    if (!write->file.IsOpen()) {
      RecordError(HRESULT_FROM_WIN32(write->file.Error()));
      return false;
    }
    write->dpi = settings.m_bitmapDpi;
    write->lut = m_lut;
    write->sharpen = m_sharpen;
    write->format = PrintToBitmapFileFormat(settings.m_bitmapFormat, path);
    write->quality = settings.m_bitmapQuality;
    write->mirror = settings.m_mirror;
    write->quarterTurns = settings.m_bitmapRotate;
    write->copies = copies;
    write->Hold(page);
    write->key = key;
    write->keyed = keyed;
    write->cacheable = page->NeedsVersionChoice();
    if (!m_writes.Add(std::move(write))) return false;
  } catch (const _com_error& e) {
    // Kept in a local because text points into it. The pointer can be null, in which case the
    // error is recorded without text.
    const _bstr_t description = e.Description();
    const WCHAR* text = description;
    RecordError(e.Error(), text ? CString(text) : CString());
    return false;
  } catch (const std::exception& e) {
    RecordError(E_FAIL, CString(e.what()));
    return false;
  }
  // Messages are handled before the abort check, so a cancel that arrives during this page takes
  // effect here rather than a page later.
  PumpWaitingMessages();
  return !IsPrintAborted();
}

// Rethrows the step's failure to record it by type. On failure it returns before Commit, so
// unfinished output is not given the final name.
bool CPrintToBitmap::FinishWrite(PageWrite& write, std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const _com_error& e) {
    const _bstr_t description = e.Description();
    const WCHAR* text = description;
    RecordError(e.Error(), text ? CString(text) : CString());
    return false;
  } catch (const std::exception& e) {
    RecordError(E_FAIL, CString(e.what()));
    return false;
  }
  if (!write.file.Commit(write.path, true)) {
    RecordError(HRESULT_FROM_WIN32(write.file.Error()));
    return false;
  }
  CString path = write.path;
  const CPrint& settings = CPrint::Settings();
  if (!settings.m_toFileRerender && settings.m_toFileCopies && write.copies > 1) {
    path = MakeCopies(path, write.copies);
    if (path.IsEmpty()) return false;
  }
  // Comes after the commit and the renaming, so that the remembered path names a file that exists.
  if (write.keyed) RememberFile(write.cacheable, write.key, path);
  return true;
}

// For "page.jpg" and a count of 3 the base is the first 8 - 3 - 1 = 4 characters, and the files
// are page[1].jpg, page[2].jpg and page[3].jpg. The original becomes the first of them, whose path
// is returned; an empty path means failure, with the error recorded.
CString CPrintToBitmap::MakeCopies(const CString& path, int count) {
  const CString ext = PathGetExtension(path);
  const CString base = ext.IsEmpty() ? path : path.Left(path.GetLength() - ext.GetLength() - 1);
  CString first;
  first.Format(u"%s[%d].%s", base.GetString(), 1, ext.GetString());
  // MoveFileW fails when the target exists, so a file left by an earlier print goes first. Its
  // absence is no error, hence the ignored result.
  DeleteFileW(first.GetString());
  if (!MoveFileW(path.GetString(), first.GetString())) {
    RecordError(HRESULT_FROM_WIN32(GetLastError()));
    return CString();
  }
  for (int i = 2; i <= count; ++i) {
    CString next;
    next.Format(u"%s[%d].%s", base.GetString(), i, ext.GetString());
    if (!BitmapSinkCopy(first, next)) {
      RecordError(HRESULT_FROM_WIN32(GetLastError()));
      return CString();
    }
  }
  return first;
}

std::unique_ptr<CPrintTo> CreatePrintToBitmap(CTheDocument* document) {
  return std::make_unique<CPrintToBitmap>(document);
}
