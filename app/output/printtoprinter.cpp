#include "output/printtoprinter.h"

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "afx/dialoghook.h"
#include "afx/printcontext.h"
#include "afx/winapp.h"
#include "com/comdef.h"
#include "com/comptr.h"
#include "core/captureexception.h"
#include "core/cutmarks.h"
#include "core/pathutils.h"
#include "core/win32api.h"
#include "imaging/deferreddrawing.h"
#include "imaging/yvoimage.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printtobitmap.h"
#include "output/printtoprinterescape.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "output/renderindexline.h"
#include "pages/page.h"
#include "print/winspool.h"
#include "win32/lasterror.h"
#include "win32/workerpool.h"

namespace {

CPrintToPrinter::ContextMaker& PrinterContextMaker() {
  static CPrintToPrinter::ContextMaker maker;
  return maker;
}

std::unique_ptr<CPgContext> PrinterMakeContext(int pickBestSize) {
  if (const auto& maker = PrinterContextMaker()) return maker(pickBestSize);
  switch (pickBestSize) {
    case 2:
      return std::make_unique<CCustomSizerPgContext>();
    case 1:
      return std::make_unique<CPaperPickerPgContext>();
    default:
      return std::make_unique<CDefaultPgContext>();
  }
}

// How many canvases wait for pages beside the ones in flight.
constexpr size_t kIdleCanvases = 2;

}  // namespace

// A whole page drawn on a canvas on the pool, put on the printer device in page order.
class CPrintToPrinter::PageDraw : public CRenderPipeline::Step {
 public:
  PageDraw(CPrintToPrinter& sink, CPage* drawn) : m_sink(sink), page(drawn) { page->AddOwner(); }
  ~PageDraw() override {
    if (!printed) m_sink.Unprinted(*this);
    if (canvas.dc) m_sink.GiveBackCanvas(std::move(canvas));
    page->ReleaseOwner();
  }
  void Run() override {
    if (const HRESULT hr = drawing->Run(); FAILED(hr)) _com_issue_error(hr);
    // Otherwise its spool rows are coded from the page as the device writes it, beside the next
    // pages, with no page-sized spool form made. Once no page follows, the pool's workers would
    // wait while one codes the last pages alone.
    if (!m_sink.SpoolsAhead()) return;
    const int bands = m_sink.m_draws.IsDraining() ? win32::CWorkerPool::Instance().GetSize() : 1;
    afx::EncodePrinterPage(canvas.dc, bands);
  }
  // Started once the page's pictures are made, so that it lands them without waiting.
  void WhenReady(std::function<void()> start) override { drawing->WhenMade(std::move(start)); }
  // A page that failed on the pool is drawn on the device, where it fails as it always did.
  bool Finish(std::exception_ptr failure) override {
    if (dropped) return true;
    printed = m_sink.PutDrawn(*this, failure ? nullptr : this);
    return printed;
  }

 private:
  CPrintToPrinter& m_sink;

 public:
  // Held while the step lives: the page is put on the device after the caller let it go.
  CPage* page;
  int copies = 0;
  int sequence = 0;
  Canvas canvas;
  std::unique_ptr<yvoImage::CDeferredDrawing> drawing;
  // Taken when the page came, as the device would have taken them then.
  CString backprint;
  CString indexLine;
  // The page's own printer document, for a sink that prints each page in one, and the file
  // number it was named with.
  CString documentName;
  CString documentFile;
  int fileNumber = 0;
  bool printed = false;
  // Aborted while it was handed over: not printed.
  bool dropped = false;
};

bool CPrintToPrinter::DeviceGeometry::operator==(const DeviceGeometry& other) const {
  return mode == other.mode && paperWidth == other.paperWidth && paperHeight == other.paperHeight &&
         dpiX == other.dpiX && dpiY == other.dpiY && origin.x == other.origin.x && origin.y == other.origin.y;
}

double PrinterCutOffset(int align, int direction, double paperWidth, double paperHeight, double pieceWidth,
                        double pieceHeight) {
  const double free = direction == 1 ? paperWidth - pieceWidth : paperHeight - pieceHeight;
  switch (align) {
    case 2:
      return 0;
    case 3:
      return direction == 1 ? 0 : free;
    case 4:
      return direction == 1 ? free : 0;
    case 5:
      return free;
    case 6:
      return direction == 1 ? 0 : free / 2;
    case 7:
      return direction == 1 ? free : free / 2;
    case 8:
      return direction == 1 ? free / 2 : 0;
    case 9:
      return direction == 1 ? free / 2 : free;
    default:
      return free / 2;
  }
}

BOOL PrinterAbortProc(HDC, int) {
  PumpWaitingMessages();
  return IsPrintAborted() ? FALSE : TRUE;
}

// ---- the shared printer sink ------------------------------------------------------------
CPrintToPrinter::CPrintToPrinter(CTheDocument* document, bool toFile)
    : CPrintTo(document), m_toFile(toFile) {}

CPrintToPrinter::CPrintToPrinter(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job, bool toFile)
    : CPrintTo(document, std::move(job)), m_toFile(toFile) {}

CPrintToPrinter::~CPrintToPrinter() {
  m_draws.DropAll();
  DropCanvases();
}

void CPrintToPrinter::SetContextMaker(ContextMaker maker) { PrinterContextMaker() = std::move(maker); }

CString CPrintToPrinter::DocumentName(const CString& jobName) {
  CString app(AfxGetAppName() ? AfxGetAppName() : u"");
  return PathGetFileTitle(jobName) + u" - " + app;
}

bool CPrintToPrinter::RecordLastError() {
  RecordError(HRESULT(GetLastError()));
  return false;
}

bool CPrintToPrinter::RecordHandOffError() {
  const DWORD error = GetLastError();
  // Output to a file has no printer to name: the file's own error says it all.
  if (m_toFile) {
    RecordError(HRESULT(error));
    return false;
  }
  CString system;
  if (!GetSystemMessage(system, error)) system.Empty();
  system.TrimRight();
  CString text;
  text.Format(u"Print Error: The printer \"%s\" on the print server %s did not take the job",
              CPrint::Settings().m_printer.m_name.GetString(),
              print::FromUtf8Text(print::SpoolServer()).c_str());
  if (!system.IsEmpty()) text += u": " + system;
  CString sent;
  if (m_pagesSent == 0)
    sent = u"\nNo page had been sent to it; nothing of this print was printed.";
  else if (m_pagesSent == 1)
    sent = u"\n1 page had been sent to it before; the pages after it were not printed.";
  else
    sent.Format(u"\n%d pages had been sent to it before; the pages after them were not printed.",
                m_pagesSent);
  RecordError(HRESULT(error), text + sent);
  return false;
}

bool CPrintToPrinter::Begin(const CString&) {
  m_draws.DropAll();
  DropCanvases();
  m_geometries.clear();
  m_pageTaken = false;
  // Each output document reads its printer afresh, once.
  m_queues.reset();
  m_queues = print::HoldQueues();
  // The printing dialog shows the pages as they are drawn here instead of drawing them again.
  if (m_progress) m_progress->SetDrawnPreviews(true);
  m_context = PrinterMakeContext(CPrint::Settings().m_pickBestSize);
  if (!m_context->Open()) {
    RecordLastError();
    m_context.reset();
    m_queues.reset();
    return false;
  }
  return true;
}

bool CPrintToPrinter::Finish(bool) {
  if (m_progress) m_progress->SetDrawnPreviews(false);
  m_draws.DropAll();
  DropCanvases();
  m_geometries.clear();
  m_context.reset();
  m_queues.reset();
  return true;
}

bool CPrintToPrinter::PrintPage(CPrintProgress* progress, CPage* page, int, int, int copies, int sequence) {
  if (!page || !m_context) return false;
  const CCutMarks marks = PrintToBitmapCutMarks(*page);
  if (!CPrint::Settings().m_cutMarksOn || marks.IsEmpty())
    return PrintWhole(progress, page, copies, sequence);
  // Pieces are drawn on the device in their turn, after the pages drawn ahead of them; the
  // page's preview is its own.
  if (!m_draws.FinishAll()) return false;
  if (m_progress) m_progress->ShowDrawnPage(*page, QImage(), QRect(), false);
  const CPageDesignInfo info = page->GetDesignInfo();
  const float width = PrintToBitmapInches(info.units, info.width);
  const float height = PrintToBitmapInches(info.units, info.height);
  const std::vector<CCutPiece> pieces = marks.GetCutPositions(yvoImage::Inch, width, height);
  const int direction = pieces.size() <= 1 ? 0 : marks.alongWidth ? 1 : 2;
  if (!m_context->SetCutDirection(width, height, direction)) return false;
  for (size_t i = 0; i < pieces.size(); ++i)
    if (!PrintPageToDC(progress, page, copies, sequence, int(i), &pieces[i])) return false;
  return true;
}

bool CPrintToPrinter::PrintWhole(CPrintProgress* progress, CPage* page, int copies, int sequence) {
  bool printed = false;
  if (PlanWhole(page, copies, sequence, &printed)) return printed;
  if (!m_draws.FinishAll()) return false;
  return DrawOnDevice(progress, page, copies, sequence, -1, nullptr);
}

CPrintToPrinter::Canvas CPrintToPrinter::TakeCanvas(const DeviceGeometry& geometry) {
  Canvas canvas;
  for (auto it = m_canvases.begin(); it != m_canvases.end(); ++it)
    if (it->geometry.mode == geometry.mode) {
      canvas = std::move(*it);
      m_canvases.erase(it);
      break;
    }
  const auto* mode = reinterpret_cast<const DEVMODEW*>(geometry.mode.data());
  if (canvas.dc) {
    // A fresh white page, as the device gets at its reset and its page's start.
    if (!ResetDCW(canvas.dc, mode)) {
      DeleteDC(canvas.dc);
      canvas.dc = nullptr;
    }
  } else {
    canvas.dc = CreateDCW(nullptr, m_context->GetPrinter().m_name, nullptr, mode);
  }
  if (!canvas.dc) return Canvas();
  canvas.geometry = geometry;
  SetViewportOrgEx(canvas.dc, geometry.origin.x, geometry.origin.y, nullptr);
  if (GetDeviceCaps(canvas.dc, PHYSICALWIDTH) != geometry.paperWidth ||
      GetDeviceCaps(canvas.dc, PHYSICALHEIGHT) != geometry.paperHeight ||
      GetDeviceCaps(canvas.dc, LOGPIXELSX) != geometry.dpiX ||
      GetDeviceCaps(canvas.dc, LOGPIXELSY) != geometry.dpiY) {
    DeleteDC(canvas.dc);
    return Canvas();
  }
  return canvas;
}

void CPrintToPrinter::GiveBackCanvas(Canvas canvas) {
  if (!canvas.dc) return;
  if (m_canvases.size() < kIdleCanvases + size_t(CRenderPipeline::GetDepth()))
    m_canvases.push_back(std::move(canvas));
  else
    DeleteDC(canvas.dc);
}

void CPrintToPrinter::DropCanvases() {
  for (const Canvas& canvas : m_canvases) DeleteDC(canvas.dc);
  m_canvases.clear();
}

bool CPrintToPrinter::PlanWhole(CPage* page, int copies, int sequence, bool* printed) {
  // Pages go one after the other where nothing would be drawn beside them and on a pool's worker
  // (which must not wait for the pool). An aborted print's page goes the way it always went, to
  // its abort on the device.
  if (CRenderPipeline::GetDepth() == 0 || win32::CWorkerPool::IsWorkerThread() || IsPrintAborted())
    return false;
  const CPageDesignInfo info = page->GetDesignInfo();
  const double width = PrintToBitmapInches(info.units, info.width);
  const double height = PrintToBitmapInches(info.units, info.height);
  auto known = m_geometries.find({width, height, copies});
  // A page still being drawn may change for its next version: it is put on the device first.
  // So are all before a page of a size not seen yet, whose paper the device is then prepared for
  // here, in the pages' order, as it is again in the page's turn.
  if (known == m_geometries.end() || m_draws.Any([page](const CRenderPipeline::Step& step) {
        return static_cast<const PageDraw&>(step).page == page;
      })) {
    if (!m_draws.FinishAll()) {
      *printed = false;
      return true;
    }
  }
  if (known == m_geometries.end()) {
    // The device's settings are put back: a document started before the page's turn (a sink's
    // document per page) takes its job settings from them.
    const DEVMODEW* current = m_context->GetDevMode();
    if (!current) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(current);
    const std::vector<uint8_t> kept(bytes, bytes + current->dmSize + current->dmDriverExtra);
    if (!m_context->SetCutDirection(width, height, 0)) return false;
    HDC dc = m_context->PreparePage(width, height, copies, nullptr);
    DeviceGeometry geometry = dc ? ReadGeometry(dc) : DeviceGeometry();
    DEVMODEW* mode = m_context->GetDevMode();
    if (!mode || size_t(mode->dmSize) + mode->dmDriverExtra != kept.size()) return false;
    std::memcpy(mode, kept.data(), kept.size());
    if (!ResetDCW(m_context->GetDevice(), mode) || geometry.mode.empty()) return false;
    known = m_geometries.emplace(std::make_tuple(width, height, copies), std::move(geometry)).first;
  }
  Canvas canvas = TakeCanvas(known->second);
  if (!canvas.dc) return false;
  auto draw = std::make_unique<PageDraw>(*this, page);
  draw->copies = copies;
  draw->sequence = sequence;
  draw->canvas = std::move(canvas);
  const CPrint& settings = CPrint::Settings();
  draw->backprint = GetBackprintText(page, copies, sequence, -1);
  if (settings.m_indexLineOn) draw->indexLine = GetIndexLineText(page);
  PlanDocument(*draw);
  const DeviceGeometry& geometry = draw->canvas.geometry;
  const RECT target{0, 0, geometry.paperWidth, geometry.paperHeight};
  const yvoImage::TYvoSize paper{yvoImage::Inch, double(geometry.paperWidth) / geometry.dpiX,
                                 double(geometry.paperHeight) / geometry.dpiY, 0.0};
  // The page is planned here, where it may ask the job for its pictures, and made beside the
  // next pages. One that fails to plan is drawn on the device, where it fails as it would.
  try {
    draw->drawing = std::make_unique<yvoImage::CDeferredDrawing>();
    ThePrinterDevice device(draw->canvas.dc, settings.m_align);
    RenderPageOnPaper(device, target, *page, paper, settings.m_mirror ? 1 : 0);
    if (settings.m_indexLineOn) RenderIndexLine(device, target, *page, paper, draw->indexLine, GetRunTexts());
    draw->drawing->Close();
  } catch (...) {
    return false;
  }
  PageDraw* added = draw.get();
  const bool first = !m_pageTaken;
  m_pageTaken = true;
  *printed = m_draws.Add(std::move(draw));
  if (*printed) {
    // Messages are dispatched while a page is handed over, as while it is drawn on the device;
    // a page aborted meanwhile is not printed.
    PumpWaitingMessages();
    *printed = !IsPrintAborted();
    if (!*printed) added->dropped = true;
  }
  // The job's first page is on the device before the next is taken where the device may refuse
  // it there: a printer that refuses pages stops the job at its first.
  if (first && *printed && FirstPageWaits()) *printed = m_draws.FinishAll();
  return true;
}

CPrintToPrinter::DeviceGeometry CPrintToPrinter::ReadGeometry(HDC dc) {
  DeviceGeometry geometry;
  if (const DEVMODEW* mode = m_context->GetDevMode()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(mode);
    geometry.mode.assign(bytes, bytes + mode->dmSize + mode->dmDriverExtra);
  }
  geometry.paperWidth = GetDeviceCaps(dc, PHYSICALWIDTH);
  geometry.paperHeight = GetDeviceCaps(dc, PHYSICALHEIGHT);
  geometry.dpiX = GetDeviceCaps(dc, LOGPIXELSX);
  geometry.dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  GetViewportOrgEx(dc, &geometry.origin);
  return geometry;
}

bool CPrintToPrinter::PutDrawn(PageDraw& draw, const PageDraw* ahead) {
  return DrawOnDevice(m_progress, draw.page, draw.copies, draw.sequence, -1, nullptr, ahead);
}

bool CPrintToPrinter::EndDrawn(bool ok) {
  // An abort keeps none of the pages drawn ahead.
  if (!ok || IsPrintAborted()) {
    m_draws.DropAll();
    return true;
  }
  return m_draws.FinishAll();
}

bool CPrintToPrinter::DrawOnDevice(CPrintProgress*, CPage* page, int copies, int sequence, int pieceNumber,
                                   const CCutPiece* piece, const PageDraw* ahead) {
  const CPrint& settings = CPrint::Settings();
  const CPageDesignInfo info = page->GetDesignInfo();
  const double width = piece ? piece->width : PrintToBitmapInches(info.units, info.width);
  const double height = piece ? piece->height : PrintToBitmapInches(info.units, info.height);
  if (!piece && !m_context->SetCutDirection(width, height, 0)) return false;
  HDC dc = m_context->PreparePage(width, height, copies, piece);
  if (!dc) return RecordLastError();
  // A page drawn ahead for the device as it came out is its page from the start.
  const PageDraw* fits = nullptr;
  if (!piece) {
    // What the next pages of this size are drawn ahead on.
    DeviceGeometry geometry = ReadGeometry(dc);
    if (ahead && ahead->canvas.geometry == geometry) fits = ahead;
    if (!geometry.mode.empty()) m_geometries[{width, height, copies}] = std::move(geometry);
  }
  bool copied = false;
  if ((fits ? afx::StartPrinterPageWith(dc, fits->canvas.dc, &copied) : ::StartPage(dc)) <= 0)
    return RecordLastError();
  const int paperWidth = GetDeviceCaps(dc, PHYSICALWIDTH), paperHeight = GetDeviceCaps(dc, PHYSICALHEIGHT);
  const RECT target{0, 0, paperWidth, paperHeight};
  const yvoImage::TYvoSize paper{yvoImage::Inch, double(paperWidth) / GetDeviceCaps(dc, LOGPIXELSX),
                                 double(paperHeight) / GetDeviceCaps(dc, LOGPIXELSY), 0.0};
  POINT origin{0, 0};
  GetViewportOrgEx(dc, &origin);
  if (piece && piece->kind != 0 && !piece->marks.empty())
    SendCuts(dc, *piece,
             PrinterCutOffset(settings.m_align, piece->kind, paper.width, paper.height, piece->width,
                              piece->height));
  else
    ClearCuts(dc);
  SendBackprint(dc, ahead ? ahead->backprint : GetBackprintText(page, copies, sequence, pieceNumber));
  // A page taken before an abort (drawn ahead into a document of its own) is printed whole.
  const bool abortable = !m_printingTaken;
  if (abortable) SetAbortProc(dc, PrinterAbortProc);
  bool rendered = true;
  if (!copied) {
    try {
      ThePrinterDevice device(dc, settings.m_align);
      if (piece) {
        yvoImage::TYvoFrame<> pieceFrame{piece->unit,  piece->centreX, piece->centreY,
                                         piece->width, piece->height,  0};
        if (info.units == yvoImage::Millimetre || info.units == yvoImage::Twip)
          pieceFrame = pieceFrame.ConvertTo(info.units);
        RenderPageToDevice(device, target, *page, paper, pieceFrame, settings.m_mirror ? 1 : 0);
      } else {
        RenderPageOnPaper(device, target, *page, paper, settings.m_mirror ? 1 : 0);
        if (settings.m_indexLineOn)
          RenderIndexLine(device, target, *page, paper, ahead ? ahead->indexLine : GetIndexLineText(page),
                          GetRunTexts());
      }
    } catch (...) {
      CaptureException captured(true);
      CString text;
      const HRESULT code = captured.Describe(text);
      RecordError(code, text);
      rendered = false;
    }
  }
  if (!piece && rendered && m_progress) {
    const CPageDesignInfo shown = page->GetDesignInfo();
    const double pageWidth = PrintToBitmapInches(shown.units, shown.width);
    const double pageHeight = PrintToBitmapInches(shown.units, shown.height);
    const double dotsX = paperWidth / paper.width, dotsY = paperHeight / paper.height;
    const yvoImage::TYvoPoint centre =
        RenderAlignCentre(settings.m_align, paper.width, paper.height, pageWidth, pageHeight);
    const QRect area(origin.x + int(std::lround((centre.x - pageWidth / 2) * dotsX)),
                     origin.y + int(std::lround((centre.y - pageHeight / 2) * dotsY)),
                     int(std::lround(pageWidth * dotsX)), int(std::lround(pageHeight * dotsY)));
    m_progress->ShowDrawnPage(*page, afx::PrinterPageView(dc), area, settings.m_mirror);
  }
  if (abortable) SetAbortProc(dc, nullptr);
  const int ended = ::EndPage(dc);
  const bool aborted = abortable && IsPrintAborted();
  // A page the printer refused is this job's failure, not a silent stop.
  if (ended <= 0 && !aborted) RecordLastError();
  return ended > 0 && rendered && !aborted;
}

// ---- one printer document for the job ----------------------------------------------------
CString& CPrintToPrinterOne::ChosenFile() {
  static CString file;
  return file;
}

bool CPrintToPrinterOne::ChooseOutput(CPrintProgress* progress) {
  CString output;
  if (m_toFile) {
    const std::u16string filter =
        std::u16string(u"Print Files") + u"  (*.prn)|*.prn|" + u"All Files" + u" (*.*)|*.*||";
    CWnd* main = AfxGetMainWnd();
    const auto chosen = AfxFileDialog(main ? main->GetSafeHwnd() : nullptr, true, u"Print to file",
                                      CPrint::Settings().GetOutputFolder().GetStdString(), u"prn", filter,
                                      OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                                          OFN_PATHMUSTEXIST | OFN_CREATEPROMPT | OFN_ENABLESIZING);
    if (!chosen) return false;
    ChosenFile() = CString(chosen->c_str());
    output = ChosenFile();
    if (progress) progress->SetFileText(output);
  }
  const CString name = DocumentName(m_jobName);
  DOCINFOW doc{sizeof(DOCINFOW), name.GetString(), m_toFile ? output.GetString() : nullptr, nullptr, 0};
  if (StartDocW(m_context->GetDevice(), &doc) <= 0) return RecordLastError();
  return true;
}

bool CPrintToPrinterOne::FirstPageWaits() const {
  return !m_context || afx::PrinterPageEndCanRefuse(m_context->GetDevice());
}

bool CPrintToPrinterOne::EndDoc(CPrintProgress*, bool ok) {
  // The pages drawn ahead go on the device before the document ends.
  if (!EndDrawn(ok)) {
    if (m_context) ::AbortDoc(m_context->GetDevice());
    return false;
  }
  if (!m_context) return true;
  if (ok) {
    if (::EndDoc(m_context->GetDevice()) <= 0) return RecordHandOffError();
    m_pagesSent = m_pagesDone;
  } else if (::AbortDoc(m_context->GetDevice()) <= 0) {
    return RecordLastError();
  }
  return true;
}

bool CPrintToPrinterOne::PrintPageToDC(CPrintProgress* progress, CPage* page, int copies, int sequence,
                                       int pieceNumber, const CCutPiece* piece) {
  return DrawOnDevice(progress, page, copies, sequence, pieceNumber, piece);
}

// ---- one printer document per page or piece ---------------------------------------------
bool CPrintToPrinterIndividual::StartPageDocument(CPrintProgress* progress, CPage* page, int copies,
                                                  int sequence, int pieceNumber) {
  const CString name = GetPageDescriptionWithSection(page, copies, sequence, pieceNumber);
  const CString file = MakeFilePath(page, copies, sequence, pieceNumber);
  if (m_toFile && progress) progress->SetFileText(file);
  return OpenPageDocument(name, file);
}

bool CPrintToPrinterIndividual::OpenPageDocument(const CString& name, const CString& file) {
  m_outputFile.Empty();
  if (m_toFile) m_outputFile = file;
  DOCINFOW doc{sizeof(DOCINFOW), name.GetString(), m_toFile ? m_outputFile.GetString() : nullptr, nullptr, 0};
  if (StartDocW(m_context->GetDevice(), &doc) <= 0) return RecordLastError();
  return true;
}

bool CPrintToPrinterIndividual::EndPageDocument(CPrintProgress* progress, bool commit) {
  HDC dc = m_context->GetDevice();
  if (!commit) {
    if (::AbortDoc(dc) <= 0) RecordLastError();
    return false;
  }
  if (::EndDoc(dc) <= 0) return RecordHandOffError();
  ++m_pagesSent;
  if (!m_outputFile.IsEmpty() && m_context->GetOutputTurn() != 0.0f) return TurnOutputFile(progress);
  return true;
}

bool CPrintToPrinterIndividual::TurnOutputFile(CPrintProgress* progress) {
  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
  CComPtr<yvoImage::IRaster> raster;
  if (SUCCEEDED(hr)) hr = OleRun(object);
  if (SUCCEEDED(hr))
    hr = object->QueryInterface(uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&raster));
  if (hr == E_NOINTERFACE || hr == REGDB_E_CLASSNOTREG || (SUCCEEDED(hr) && !raster)) {
    RecordError(0);
    return false;
  }
  if (FAILED(hr)) _com_issue_error(hr);
  if (progress) progress->SetFileText(m_outputFile + u", 90\u00B0");
  CString file = m_outputFile;
  file.Replace(u'\\', u'/');
  BSTR path = SysAllocStringLen(file.GetString(), UINT(file.GetLength()));
  const auto step = [&](HRESULT result) {
    if (FAILED(result) && !FAILED(hr)) hr = result;
  };
  hr = S_OK;
  step(raster->Clear(0));
  if (SUCCEEDED(hr)) step(raster->LoadFile(path));
  if (SUCCEEDED(hr)) step(raster->RotateTurns(m_context->GetOutputTurn()));
  if (SUCCEEDED(hr)) step(raster->SaveFile(path, yvoImage::kFormatByExtension, 0, 95));
  SysFreeString(path);
  if (FAILED(hr)) {
    RecordError(hr);
    return false;
  }
  return true;
}

void CPrintToPrinterIndividual::PlanDocument(PageDraw& draw) {
  // Named when the page comes, as the file numbers stand then.
  draw.documentName = GetPageDescriptionWithSection(draw.page, draw.copies, draw.sequence, -1);
  draw.documentFile = MakeFilePath(draw.page, draw.copies, draw.sequence, -1);
  draw.fileNumber = CPrint::Settings().m_filenameNextNo;
  if (m_toFile && m_progress) m_progress->SetFileText(draw.documentFile);
}

bool CPrintToPrinterIndividual::PutDrawn(PageDraw& draw, const PageDraw* ahead) {
  if (!OpenPageDocument(draw.documentName, draw.documentFile)) return false;
  m_printingTaken = true;
  const bool printed = DrawOnDevice(m_progress, draw.page, draw.copies, draw.sequence, -1, nullptr, ahead);
  m_printingTaken = false;
  return EndPageDocument(m_progress, printed) && printed;
}

void CPrintToPrinterIndividual::Unprinted(const PageDraw& draw) {
  // The sequential number goes back to the first page not printed, as if the job had stopped
  // there: the pages after it counted their numbers when they came.
  CPrint& settings = CPrint::Settings();
  if (m_toFile && settings.m_filenameUse == 2)
    settings.m_filenameNextNo = std::min(settings.m_filenameNextNo, draw.fileNumber);
}

bool CPrintToPrinterIndividual::EndDoc(CPrintProgress*, bool) {
  // Each page drawn ahead was taken as printed and is printed, whatever ends the job.
  return m_draws.FinishAll();
}

bool CPrintToPrinterIndividual::PrintWhole(CPrintProgress* progress, CPage* page, int copies, int sequence) {
  bool planned = false;
  if (PlanWhole(page, copies, sequence, &planned)) return planned;
  if (!m_draws.FinishAll()) return false;
  if (!StartPageDocument(progress, page, copies, sequence, -1)) return false;
  const bool printed = DrawOnDevice(progress, page, copies, sequence, -1, nullptr);
  return EndPageDocument(progress, printed) && printed;
}

bool CPrintToPrinterIndividual::PrintPageToDC(CPrintProgress* progress, CPage* page, int copies, int sequence,
                                              int pieceNumber, const CCutPiece* piece) {
  if (!StartPageDocument(progress, page, copies, sequence, pieceNumber)) return false;
  const bool printed = DrawOnDevice(progress, page, copies, sequence, pieceNumber, piece);
  return EndPageDocument(progress, printed) && printed;
}

bool CPrintToPrinterIndividual::EndPage(CPrintProgress*, bool ok) {
  CPrint& settings = CPrint::Settings();
  if (m_toFile && settings.m_filenameUse == 2 && ok) ++settings.m_filenameNextNo;
  return true;
}

std::unique_ptr<CPrintTo> CreatePrintToPrinter(CTheDocument* document, bool oneDocument, bool toFile) {
  if (oneDocument) return std::make_unique<CPrintToPrinterOne>(document, toFile);
  return std::make_unique<CPrintToPrinterIndividual>(document, toFile);
}
