#include "afx/printcontext.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "afx/dcicm.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

// The thread that writes a printer context's pages to the spool, one page at a time, beside the
// drawing of the next: one thread for the context's life rather than one started per page.
class SpoolWriter {
 public:
  ~SpoolWriter() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  // Starts writing; the page before must have been waited for. Without a thread of its own the
  // page is written here.
  void Submit(std::function<DWORD()> write) {
    if (!m_thread.joinable()) {
      try {
        m_thread = std::thread([this] { Work(); });
      } catch (const std::system_error&) {
        const DWORD error = write();
        std::lock_guard<std::mutex> guard(m_lock);
        m_error = error;
        m_busy = true;
        m_done = true;
        return;
      }
    }
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_task = std::move(write);
      m_busy = true;
      m_done = false;
    }
    m_changed.notify_all();
  }
  bool IsBusy() const { return m_busy; }
  // Waits for the page being written: 0 when it was written, else the error it ended with.
  DWORD Wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_done; });
    m_busy = false;
    return m_error;
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
      m_changed.wait(guard, [this] { return m_quit || m_task; });
      if (!m_task) return;
      std::function<DWORD()> task = std::move(m_task);
      m_task = nullptr;
      guard.unlock();
      const DWORD error = task();
      task = nullptr;
      guard.lock();
      m_error = error;
      m_done = true;
      m_changed.notify_all();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::thread m_thread;
  std::function<DWORD()> m_task;
  DWORD m_error = 0;
  // Set from Submit until Wait; m_done once the page is written.
  bool m_busy = false;
  bool m_done = false;
  bool m_quit = false;
};

struct PrinterContext {
  print::QueueInfo queue;
  std::vector<uint8_t> devMode;
  bool info = false;
  int dpiX = 300, dpiY = 300;
  int paperWidth = 0, paperHeight = 0;  // dots
  int offsetX = 0, offsetY = 0;
  int printableWidth = 0, printableHeight = 0;
  double paperPointsWidth = 0, paperPointsHeight = 0;
  std::string paperName;
  HBITMAP bitmap = nullptr;
  void* bits = nullptr;
  HGDIOBJ previous = nullptr;
  // The page being written to the spool while the next one is drawn, and its bitmap while the
  // writer codes from it. The bitmaps of written and replaced pages are kept for the next pages,
  // whose memory is then already in use instead of fresh: a page is taken by the reset before it
  // (its paper and orientation) and by its start, and one more is with the writer.
  HBITMAP writingBitmap = nullptr;
  // The stretch of spool rows the writer codes a page into, kept for the next page.
  std::vector<uint8_t> spoolStretch;
  // The first failed page write of the document: the spool may hold part of that page, so the
  // document cannot end as printed, even where the caller goes on after the failed page.
  DWORD writeFailure = 0;
  std::vector<std::pair<HBITMAP, void*>> spares;
  // The page as the spool takes it, made ahead beside it (EncodePrinterPage) and handed over
  // with its pixels; none once a new page is made.
  std::shared_ptr<print::SpoolPage> spoolPage;
  print::SpoolDocument document;
  bool inDoc = false;
  bool inPage = false;
  std::u16string output;
  bool imageOutput = false;
  ABORTPROC abortProc = nullptr;
  // Last: it finishes the page it writes before the document and the bitmaps go.
  SpoolWriter writer;

  const DEVMODEW& Mode() const { return *reinterpret_cast<const DEVMODEW*>(devMode.data()); }
};

// The bytes of pages written to the spool, kept for the next pages' spool forms (each as large
// as a page's bitmap) so that their memory is in use already instead of fresh; let go with the
// last printer context that draws pages.
std::mutex g_spoolBufferLock;
std::vector<std::vector<uint8_t>>& SpoolBuffers() {
  static std::vector<std::vector<uint8_t>> buffers;
  return buffers;
}

std::vector<uint8_t> PrintContextTakeSpoolBuffer() {
  std::lock_guard<std::mutex> lock(g_spoolBufferLock);
  if (SpoolBuffers().empty()) return {};
  std::vector<uint8_t> bytes = std::move(SpoolBuffers().back());
  SpoolBuffers().pop_back();
  return bytes;
}

void PrintContextKeepSpoolBuffer(std::vector<uint8_t>&& bytes) {
  constexpr size_t kKept = 4;
  std::lock_guard<std::mutex> lock(g_spoolBufferLock);
  if (SpoolBuffers().size() < kKept) SpoolBuffers().push_back(std::move(bytes));
}

void PrintContextDropSpoolPage(std::shared_ptr<print::SpoolPage>& page) {
  if (page && page.use_count() == 1) PrintContextKeepSpoolBuffer(std::move(page->bytes));
  page.reset();
}

std::mutex g_printContextLock;
std::map<HDC, std::shared_ptr<PrinterContext>>& PrintContexts() {
  static std::map<HDC, std::shared_ptr<PrinterContext>> contexts;
  return contexts;
}

std::shared_ptr<PrinterContext> PrintContextOf(HDC dc) {
  std::lock_guard<std::mutex> lock(g_printContextLock);
  auto found = PrintContexts().find(dc);
  return found == PrintContexts().end() ? nullptr : found->second;
}

// Whether a context that draws pages is left (information contexts draw none).
bool PrintContextDrawing() {
  std::lock_guard<std::mutex> lock(g_printContextLock);
  return std::any_of(PrintContexts().begin(), PrintContexts().end(),
                     [](const auto& entry) { return !entry.second->info; });
}

bool PrintContextTakeMode(PrinterContext& context, const void* data) {
  if (!data) {
    context.devMode = print::DefaultDevMode(context.queue);
    return true;
  }
  const auto* mode = static_cast<const DEVMODEW*>(data);
  if (mode->dmSize < sizeof(DEVMODEW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  context.devMode.assign(bytes, bytes + mode->dmSize + mode->dmDriverExtra);
  return true;
}

void PrintContextLayout(PrinterContext& context) {
  print::Paper margins;
  print::DevModePaper(context.queue, context.Mode(), context.paperPointsWidth, context.paperPointsHeight,
                      margins, context.paperName);
  context.dpiX = context.dpiY = print::DevModeResolution(context.queue, context.Mode());
  const auto dots = [&](double points) { return int(std::lround(points * context.dpiX / 72.0)); };
  context.paperWidth = std::max(1, dots(context.paperPointsWidth));
  context.paperHeight = std::max(1, dots(context.paperPointsHeight));
  context.offsetX = dots(margins.left);
  context.offsetY = dots(margins.top);
  context.printableWidth = std::max(1, context.paperWidth - context.offsetX - dots(margins.right));
  context.printableHeight = std::max(1, context.paperHeight - context.offsetY - dots(margins.bottom));
}

// Keeps a page's bitmap no longer drawn on for a later page; at most two are kept.
void PrintContextKeepSpare(PrinterContext& context, HBITMAP bitmap) {
  constexpr size_t kSpares = 2;
  BITMAP kept{};
  if (context.spares.size() < kSpares && GetObject(bitmap, sizeof kept, &kept) && kept.bmBits)
    context.spares.emplace_back(bitmap, kept.bmBits);
  else
    DeleteObject(bitmap);
}

// A fresh white page of the paper's size; the device origin sits on the printable corner. Not
// made white where a drawn page takes its place at once.
bool PrintContextMakePage(HDC dc, PrinterContext& context, bool white = true) {
  if (context.info) return true;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = context.paperWidth;
  info.bmiHeader.biHeight = -context.paperHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  PrintContextDropSpoolPage(context.spoolPage);
  const size_t stride = (size_t(context.paperWidth) * 3 + 3) & ~size_t(3);
  // The page's own bitmap is whitened for the next page unless its writer still has it.
  if (context.bitmap && context.bitmap != context.writingBitmap) {
    BITMAP kept{};
    if (GetObject(context.bitmap, sizeof kept, &kept) && kept.bmWidth == context.paperWidth &&
        kept.bmHeight == context.paperHeight && kept.bmBits == context.bits) {
      // Selected again, it is drawn on afresh, as a new one would be.
      SelectObject(dc, context.bitmap);
      if (white) std::memset(context.bits, 0xFF, stride * size_t(context.paperHeight));
      SetViewportOrgEx(dc, context.offsetX, context.offsetY, nullptr);
      return true;
    }
  }
  void* bits = nullptr;
  HBITMAP bitmap = nullptr;
  while (!bitmap && !context.spares.empty()) {
    const auto [spare, spareBits] = context.spares.back();
    context.spares.pop_back();
    BITMAP kept{};
    if (GetObject(spare, sizeof kept, &kept) && kept.bmWidth == context.paperWidth &&
        kept.bmHeight == context.paperHeight) {
      bitmap = spare;
      bits = spareBits;
    } else {
      DeleteObject(spare);
    }
  }
  if (bitmap) {
    if (white) std::memset(bits, 0xFF, stride * size_t(context.paperHeight));
  } else {
    // Made white at once: a page's pixels are set once, not cleared first.
    bitmap = afx::CreateFilledDIBSection(&info, white ? 0xFF : 0, &bits);
  }
  if (!bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  // The page still being written stays with its writer.
  if (context.bitmap) {
    if (context.bitmap != context.writingBitmap) PrintContextKeepSpare(context, context.bitmap);
  } else {
    context.previous = old;
  }
  context.bitmap = bitmap;
  context.bits = bits;
  SetViewportOrgEx(dc, context.offsetX, context.offsetY, nullptr);
  return true;
}

// Waits for the page being written; false, with the last error set, when writing it failed.
bool PrintContextFinishWrite(PrinterContext& context) {
  if (!context.writer.IsBusy()) return true;
  const DWORD error = context.writer.Wait();
  if (context.writingBitmap && context.writingBitmap != context.bitmap)
    PrintContextKeepSpare(context, context.writingBitmap);
  context.writingBitmap = nullptr;
  if (error == 0) return true;
  if (context.writeFailure == 0) context.writeFailure = error;
  SetLastError(error);
  return false;
}

bool PrintContextIsImagePath(const std::u16string& path) {
  const QString suffix = QFileInfo(QString::fromStdU16String(path)).suffix().toLower();
  return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ||
         suffix == QLatin1String("tif") || suffix == QLatin1String("tiff") ||
         suffix == QLatin1String("png") || suffix == QLatin1String("bmp");
}

std::string PrintContextRecordFile(const PrinterContext& context) {
  if (!context.inDoc || context.output.empty()) return std::string();
  return print::ToUtf8(context.output) + ".escape";
}

}  // namespace

namespace afx {

HDC CreatePrinterContext(LPCWSTR device, const void* mode, bool info) {
  auto context = std::make_shared<PrinterContext>();
  if (!device || !print::LoadQueue(device, context->queue)) return nullptr;
  if (!PrintContextTakeMode(*context, mode)) return nullptr;
  context->info = info;
  PrintContextLayout(*context);
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  MarkPrinterContext(dc);
  if (!PrintContextMakePage(dc, *context)) {
    DeleteDC(dc);
    return nullptr;
  }
  if (!context->queue.iccProfile.empty())
    SetICMProfileW(dc, print::FromUtf8Text(context->queue.iccProfile).c_str());
  std::lock_guard<std::mutex> lock(g_printContextLock);
  PrintContexts()[dc] = context;
  return dc;
}

bool PrinterDeviceCaps(HDC dc, int index, int* value) {
  auto context = dc ? PrintContextOf(dc) : nullptr;
  if (!context) return false;
  switch (index) {
    case HORZRES:
      *value = context->printableWidth;
      return true;
    case VERTRES:
      *value = context->printableHeight;
      return true;
    case LOGPIXELSX:
      *value = context->dpiX;
      return true;
    case LOGPIXELSY:
      *value = context->dpiY;
      return true;
    case PHYSICALWIDTH:
      *value = context->paperWidth;
      return true;
    case PHYSICALHEIGHT:
      *value = context->paperHeight;
      return true;
    case PHYSICALOFFSETX:
      *value = context->offsetX;
      return true;
    case PHYSICALOFFSETY:
      *value = context->offsetY;
      return true;
    case TECHNOLOGY:
      *value = DT_RASPRINTER;
      return true;
    case BITSPIXEL:
      *value = 24;
      return true;
    default:
      return false;
  }
}

void ForgetPrinterContext(HDC dc) {
  std::shared_ptr<PrinterContext> context;
  {
    std::lock_guard<std::mutex> lock(g_printContextLock);
    auto found = PrintContexts().find(dc);
    if (found == PrintContexts().end()) return;
    context = found->second;
    PrintContexts().erase(found);
  }
  PrintContextFinishWrite(*context);
  PrintContextDropSpoolPage(context->spoolPage);
  if (!PrintContextDrawing()) {
    std::lock_guard<std::mutex> lock(g_spoolBufferLock);
    SpoolBuffers().clear();
  }
  if (context->inDoc) context->document.Abort();
  if (context->bitmap) {
    SelectObject(dc, context->previous);
    DeleteObject(context->bitmap);
  }
  for (const auto& spare : context->spares) DeleteObject(spare.first);
}

bool CopyPrinterPage(HDC from, HDC to) {
  auto source = from ? PrintContextOf(from) : nullptr;
  auto target = to ? PrintContextOf(to) : nullptr;
  if (!source || !target || source == target || !source->bits || !target->bits ||
      source->paperWidth != target->paperWidth || source->paperHeight != target->paperHeight)
    return false;
  // The two contexts trade their pages' bitmaps: the target's fresh page is the source's next.
  HBITMAP drawn = source->bitmap, fresh = target->bitmap;
  void* drawnBits = source->bits;
  void* freshBits = target->bits;
  if (drawn && fresh && drawn != source->writingBitmap && fresh != target->writingBitmap &&
      SelectObject(from, source->previous)) {
    if (SelectObject(to, drawn) && SelectObject(from, fresh)) {
      std::swap(source->bitmap, target->bitmap);
      source->bits = freshBits;
      target->bits = drawnBits;
    } else {
      // Put back as they were; the page is copied instead.
      SelectObject(to, fresh);
      SelectObject(from, drawn);
    }
  }
  if (target->bits != drawnBits) {
    const size_t stride = (size_t(source->paperWidth) * 3 + 3) & ~size_t(3);
    std::memcpy(target->bits, source->bits, stride * size_t(source->paperHeight));
  }
  // Its spool form goes with it where the target would have spooled it alike.
  const bool alike = source->devMode == target->devMode && source->dpiX == target->dpiX &&
                     source->dpiY == target->dpiY && source->paperPointsWidth == target->paperPointsWidth &&
                     source->paperPointsHeight == target->paperPointsHeight &&
                     source->paperName == target->paperName;
  PrintContextDropSpoolPage(target->spoolPage);
  if (alike) target->spoolPage = std::move(source->spoolPage);
  PrintContextDropSpoolPage(source->spoolPage);
  return true;
}

bool EncodePrinterPage(HDC dc, int bands) {
  auto context = dc ? PrintContextOf(dc) : nullptr;
  if (!context || context->info || !context->bits) return false;
  auto page = std::make_shared<print::SpoolPage>();
  page->bytes = PrintContextTakeSpoolBuffer();
  const size_t stride = (size_t(context->paperWidth) * 3 + 3) & ~size_t(3);
  if (!print::SpoolDocument::MakePage(static_cast<const uint8_t*>(context->bits), true, context->paperWidth,
                                      context->paperHeight, int(stride), context->dpiX, context->dpiY,
                                      context->paperPointsWidth, context->paperPointsHeight,
                                      context->paperName, context->Mode(), *page, bands)) {
    PrintContextKeepSpoolBuffer(std::move(page->bytes));
    return false;
  }
  context->spoolPage = std::move(page);
  return true;
}

bool PrinterPageEndCanRefuse(HDC dc) {
  auto context = dc ? PrintContextOf(dc) : nullptr;
  return !context || context->info || !context->inDoc || context->imageOutput;
}

QImage PrinterPageView(HDC dc) {
  auto context = PrintContextOf(dc);
  if (!context || !context->bits) return QImage();
  const size_t stride = (size_t(context->paperWidth) * 3 + 3) & ~size_t(3);
  return QImage(static_cast<const uchar*>(context->bits), context->paperWidth, context->paperHeight,
                qsizetype(stride), QImage::Format_BGR888);
}

QImage PrinterPageImage(HDC dc) {
  auto context = PrintContextOf(dc);
  return context && context->bitmap ? BitmapImage(context->bitmap) : QImage();
}

}  // namespace afx

HDC ResetDCW(HDC dc, const DEVMODEW* mode) {
  auto context = PrintContextOf(dc);
  if (!context || context->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (mode && !PrintContextTakeMode(*context, mode)) return nullptr;
  PrintContextLayout(*context);
  // Within a document each page is made at its start: a page of the same size is not made
  // twice, only its origin goes back to the printable corner, and one of another size is let go
  // (a printer's settings may be changed and put back before a page starts; each page made here
  // would be cleared for nothing).
  if (context->inDoc) {
    BITMAP page{};
    if (context->bitmap && (!GetObject(context->bitmap, sizeof page, &page) ||
                            page.bmWidth != context->paperWidth || page.bmHeight != context->paperHeight)) {
      SelectObject(dc, context->previous);
      if (context->bitmap != context->writingBitmap) PrintContextKeepSpare(*context, context->bitmap);
      context->bitmap = nullptr;
      context->bits = nullptr;
    }
    SetViewportOrgEx(dc, context->offsetX, context->offsetY, nullptr);
    return dc;
  }
  if (!PrintContextMakePage(dc, *context)) return nullptr;
  return dc;
}

BOOL OffsetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous) {
  POINT origin{0, 0};
  if (!GetViewportOrgEx(dc, &origin)) return FALSE;
  if (previous) *previous = origin;
  return SetViewportOrgEx(dc, origin.x + x, origin.y + y, nullptr);
}

int StartDocW(HDC dc, const DOCINFOW* info) {
  auto context = PrintContextOf(dc);
  if (!context || context->info || context->inDoc || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  static int s_jobNumber = 0;
  // The program may name the file with backslashes; the file system gets slashes.
  context->output = info->lpszOutput ? std::u16string(info->lpszOutput) : std::u16string();
  std::replace(context->output.begin(), context->output.end(), u'\\', u'/');
  context->imageOutput = !context->output.empty() && PrintContextIsImagePath(context->output);
  context->writeFailure = 0;
  if (!context->imageOutput &&
      !context->document.Start(context->queue, info->lpszDocName ? info->lpszDocName : u"", context->output,
                               context->devMode))
    return SP_ERROR;
  context->inDoc = true;
  return ++s_jobNumber;
}

namespace {

int PrintContextStartPage(HDC dc, HDC drawn, bool* taken) {
  if (taken) *taken = false;
  auto context = PrintContextOf(dc);
  if (!context || !context->inDoc || context->inPage) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return SP_ERROR;
  }
  // A new page keeps the drawing origin the caller set on the context (as a printer's does), which
  // making the page would otherwise put back on the printable corner.
  POINT origin{0, 0};
  GetViewportOrgEx(dc, &origin);
  if (!PrintContextMakePage(dc, *context, !drawn)) return SP_ERROR;
  if (drawn) {
    const bool put = afx::CopyPrinterPage(drawn, dc);
    if (!put && context->bits)
      std::memset(context->bits, 0xFF,
                  ((size_t(context->paperWidth) * 3 + 3) & ~size_t(3)) * size_t(context->paperHeight));
    if (taken) *taken = put;
  }
  SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
  context->inPage = true;
  return 1;
}

}  // namespace

int StartPage(HDC dc) { return PrintContextStartPage(dc, nullptr, nullptr); }

namespace afx {

int StartPrinterPageWith(HDC dc, HDC drawn, bool* taken) { return PrintContextStartPage(dc, drawn, taken); }

}  // namespace afx

int EndPage(HDC dc) {
  auto context = PrintContextOf(dc);
  if (!context || !context->inPage) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return SP_ERROR;
  }
  context->inPage = false;
  if (context->abortProc && !context->abortProc(dc, 0)) {
    AbortDoc(dc);
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_APPABORT;
  }
  if (!context->imageOutput) {
    // The next page is drawn while this one goes to the spool; a failed write is the next
    // page's or the document end's failure.
    if (!PrintContextFinishWrite(*context)) return SP_ERROR;
    print::SpoolDocument* document = &context->document;
    const auto failure = []() -> DWORD {
      const DWORD error = GetLastError();
      return error != 0 ? error : DWORD(ERROR_WRITE_FAULT);
    };
    // A page made in its spool form ahead is only written; its bitmap is free for the next page.
    if (std::shared_ptr<print::SpoolPage> made = std::move(context->spoolPage)) {
      context->writer.Submit([document, made, failure]() -> DWORD {
        const bool added = document->AddPage(*made);
        const DWORD error = added ? 0 : failure();
        PrintContextKeepSpoolBuffer(std::move(made->bytes));
        return error;
      });
      return 1;
    }
    const size_t stride = (size_t(context->paperWidth) * 3 + 3) & ~size_t(3);
    const uchar* const pixels = static_cast<const uchar*>(context->bits);
    const int width = context->paperWidth, height = context->paperHeight;
    // The page's bitmap is the writer's until it is written.
    context->writingBitmap = context->bitmap;
    // What the page is written with, taken now: the mode may be reset before the next page.
    const std::vector<uint8_t> mode = context->devMode;
    const int dpiX = context->dpiX, dpiY = context->dpiY;
    const double paperWidth = context->paperPointsWidth, paperHeight = context->paperPointsHeight;
    const std::string paperName = context->paperName;
    // Coded from the bitmap straight into the spool a stretch at a time: no page-sized spool form
    // is made and first touched beside the bitmap.
    std::vector<uint8_t>* stretch = &context->spoolStretch;
    context->writer.Submit([=]() -> DWORD {
      const bool added =
          document->WritePage(pixels, true, width, height, int(stride), dpiX, dpiY, paperWidth, paperHeight,
                              paperName, *reinterpret_cast<const DEVMODEW*>(mode.data()), *stretch);
      return added ? 0 : failure();
    });
    return 1;
  }
  QImage saved = afx::BitmapImage(context->bitmap).convertToFormat(QImage::Format_RGB888);
  saved.setDotsPerMeterX(int(std::lround(context->dpiX / 0.0254)));
  saved.setDotsPerMeterY(int(std::lround(context->dpiY / 0.0254)));
  if (!saved.save(QString::fromStdU16String(context->output), nullptr, 95)) {
    SetLastError(ERROR_WRITE_FAULT);
    return SP_ERROR;
  }
  return 1;
}

int EndDoc(HDC dc) {
  auto context = PrintContextOf(dc);
  if (!context || !context->inDoc) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return SP_ERROR;
  }
  if (context->inPage) EndPage(dc);
  context->inDoc = false;
  context->inPage = false;
  if (context->imageOutput) return 1;
  if (!PrintContextFinishWrite(*context) || context->writeFailure != 0) {
    const DWORD error = context->writeFailure;
    context->document.Abort();
    SetLastError(error);
    return SP_ERROR;
  }
  return context->document.End() ? 1 : SP_ERROR;
}

int AbortDoc(HDC dc) {
  auto context = PrintContextOf(dc);
  if (!context || !context->inDoc) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return SP_ERROR;
  }
  context->inDoc = false;
  context->inPage = false;
  PrintContextFinishWrite(*context);
  if (context->imageOutput)
    QFile::remove(QString::fromStdU16String(context->output));
  else
    context->document.Abort();
  return 1;
}

int SetAbortProc(HDC dc, ABORTPROC proc) {
  auto context = PrintContextOf(dc);
  if (!context) {
    SetLastError(ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  context->abortProc = proc;
  return 1;
}

int ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output) {
  auto context = PrintContextOf(dc);
  if (!context || escape != print::kPrivateEscape) return 0;
  return print::PrivateEscape(context->queue, PrintContextRecordFile(*context), inputSize, input, outputSize,
                              output);
}
