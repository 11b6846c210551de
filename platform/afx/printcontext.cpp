#include "afx/printcontext.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "afx/dcicm.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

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
  HGDIOBJ previous = nullptr;
  print::SpoolDocument document;
  bool inDoc = false;
  bool inPage = false;
  std::u16string output;
  bool imageOutput = false;
  ABORTPROC abortProc = nullptr;

  const DEVMODEW& Mode() const { return *reinterpret_cast<const DEVMODEW*>(devMode.data()); }
};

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

// A fresh white page of the paper's size; the device origin sits on the printable corner.
bool PrintContextMakePage(HDC dc, PrinterContext& context) {
  if (context.info) return true;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = context.paperWidth;
  info.bmiHeader.biHeight = -context.paperHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  const size_t stride = (size_t(context.paperWidth) * 3 + 3) & ~size_t(3);
  std::memset(bits, 0xFF, stride * size_t(context.paperHeight));
  HGDIOBJ old = SelectObject(dc, bitmap);
  if (context.bitmap) {
    DeleteObject(context.bitmap);
  } else {
    context.previous = old;
  }
  context.bitmap = bitmap;
  SetViewportOrgEx(dc, context.offsetX, context.offsetY, nullptr);
  return true;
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
  if (context->inDoc) context->document.Abort();
  if (context->bitmap) {
    SelectObject(dc, context->previous);
    DeleteObject(context->bitmap);
  }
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
  if (!context->imageOutput &&
      !context->document.Start(context->queue, info->lpszDocName ? info->lpszDocName : u"", context->output,
                               context->devMode))
    return SP_ERROR;
  context->inDoc = true;
  return ++s_jobNumber;
}

int StartPage(HDC dc) {
  auto context = PrintContextOf(dc);
  if (!context || !context->inDoc || context->inPage) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return SP_ERROR;
  }
  if (!PrintContextMakePage(dc, *context)) return SP_ERROR;
  context->inPage = true;
  return 1;
}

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
  const QImage page = afx::BitmapImage(context->bitmap).convertToFormat(QImage::Format_RGB888);
  if (context->imageOutput) {
    QImage saved = page;
    saved.setDotsPerMeterX(int(std::lround(context->dpiX / 0.0254)));
    saved.setDotsPerMeterY(int(std::lround(context->dpiY / 0.0254)));
    if (!saved.save(QString::fromStdU16String(context->output), nullptr, 95)) {
      SetLastError(ERROR_WRITE_FAULT);
      return SP_ERROR;
    }
    return 1;
  }
  if (!context->document.AddPage(page.constBits(), page.width(), page.height(), int(page.bytesPerLine()),
                                 context->dpiX, context->dpiY, context->paperPointsWidth,
                                 context->paperPointsHeight, context->paperName, context->Mode()))
    return SP_ERROR;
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
