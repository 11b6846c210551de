/*
 * Runs one print job through an output driver, from creating the driver object to ending its job.
 * BeginJob reads the driver's format, paper, colour table and sharpening, starts the job and sets
 * the page cache's prefix. PrintPage either queues a page to be drawn beside the next ones or, for
 * cut pages and when the pipeline has no depth, opens an order, sends the page and closes the
 * order at once. Queued pages carry their own texts and reach the driver in page order. EndDoc
 * hands over those still waiting; Finish then ends the job and drops any left.
 */
#include "output/printtopixdrop.h"

#include <cstring>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/md5.h"
#include "document/thedocument.h"
#include "document/thedocumentimpl.h"
#include "output/pixdropinfosource.h"
#include "output/printsettings.h"
#include "output/printtobitmap.h"
#include "pages/page.h"
#include "win32/lasterror.h"
#include "win32/message.h"

namespace {

constexpr UINT kPixdropAppTitle = 57344;

// A missing optional interface is no error; any other failure of the query raises.
template <class T>
CComPtr<T> PixdropQueryOptional(IUnknown* object) {
  CComPtr<T> result;
  const HRESULT hr = object->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&result));
  if (hr == E_NOINTERFACE) return nullptr;
  // Throws _com_error, so a caller with a driver job open has to catch it, end the job and
  // rethrow, as BeginJob does.
  if (FAILED(hr)) _com_issue_error(hr);
  return result;
}

// Allocates by length, so a null character inside the text survives; the caller must free the
// result.
BSTR PixdropBstr(const CString& text) { return SysAllocStringLen(text.GetString(), UINT(text.GetLength())); }

// The driver's texts go in as BSTRs that the sink owns for the call.
class PixdropBstrArg {
 public:
  explicit PixdropBstrArg(const CString& text) : m_text(PixdropBstr(text)) {}
  ~PixdropBstrArg() { SysFreeString(m_text); }
  PixdropBstrArg(const PixdropBstrArg&) = delete;
  PixdropBstrArg& operator=(const PixdropBstrArg&) = delete;
  operator BSTR() const { return m_text; }

 private:
  BSTR m_text;
};

CString PixdropSystemText(HRESULT hr) {
  char16_t buffer[2048];
  // Inserts are ignored because no arguments are passed for them. A code without a system message
  // gives length 0 and so an empty text; the trim takes off the line break that system messages
  // end with.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      DWORD(hr), 0, buffer, DWORD(std::size(buffer)), nullptr);
  CString text = length ? CString(buffer, int(length)) : CString();
  text.TrimRight();
  return text;
}

// Every setting that changes the written bytes besides the driver's format: the mirror, the
// driver's tables and sharpening, and the output profile of the driver type.
CString PixdropFormatExtension(bool mirror, const VARIANT& lut, const SharpenValues& sharpen,
                               const CString& profile) {
  CMD5 md5;
  // With sharpening off, kernel and strength count as 0, so that leftover values do not split the
  // cache between identical outputs.
  const int32_t head[4] = {mirror ? 1 : 0, sharpen.On ? 1 : 0, sharpen.On ? sharpen.Kernel : 0,
                           sharpen.On ? sharpen.Strength : 0};
  md5.Update(head, sizeof head);
  // The table's raw bytes are hashed, counting one dimension: 256 elements of 2 bytes give 512
  // bytes. The dash stands for a missing table.
  if ((lut.vt & VT_ARRAY) && lut.parray && lut.parray->pvData)
    md5.Update(lut.parray->pvData, size_t(lut.parray->rgsabound[0].cElements) * lut.parray->cbElements);
  else
    md5.Update("-", 1);
  md5.Update(profile.GetString(), size_t(profile.GetLength()) * sizeof(char16_t));
  uint8_t digest[16];
  md5.Final(digest);
  GUID key;
  std::memcpy(&key, digest, sizeof key);
  return GuidToText(key);
}

}  // namespace

// The variant must be initialised before anything else, as BeginJob and the destructor both clear
// it.
CPrintToPixdrop::CPrintToPixdrop(CTheDocument* document) : CPrintTo(document) { VariantInit(&m_lut); }

CPrintToPixdrop::CPrintToPixdrop(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job)
    : CPrintTo(document, std::move(job)) {
  VariantInit(&m_lut);
}

CPrintToPixdrop::~CPrintToPixdrop() {
  // Dropped first, while the driver, the table and the info source that the waiting steps rely on
  // through the sink still exist.
  m_pages.DropAll();
  if (m_infoSource) m_infoSource->Release();
  m_infoSource = nullptr;
  m_jobPageFiles.clear();
  VariantClear(&m_lut);
  ReleaseDriver();
}

void CPrintToPixdrop::ReleaseDriver() {
  m_paperPageDims.Release();
  m_paperPage.Release();
  m_driver2.Release();
  m_driver.Release();
}

CString CPrintToPixdrop::GetJobKey() {
  if (!m_document || !m_document->GetImpl()) return CString();
  return m_document->GetImpl()->GetJobKey();
}

void CPrintToPixdrop::SetError(HRESULT hr, bool shown, const CString& text) {
  // The shown flag changes only together with the recorded error, so a later failure that was
  // shown cannot silence an earlier one that was not.
  if (HasFailed()) return;
  RecordError(hr, text);
  m_reported = shown;
}

CString CPrintToPixdrop::DriverErrorText(HRESULT hr) {
  CString text;
  // Taken in any case, so that a stale description never explains a later failure.
  CComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  // Without a driver object, as when creating it failed, there is nobody to ask, and a description
  // left by the creation is accepted.
  bool supported = !m_driver;
  if (m_driver)
    if (CComPtr<ISupportErrorInfo> support = PixdropQueryOptional<ISupportErrorInfo>(m_driver))
      supported = support->InterfaceSupportsErrorInfo(uuidof<IPixdrop>()) == S_OK;
  if (info && supported) {
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description)) && description)
      text = CString(description, int(SysStringLen(description)));
    SysFreeString(description);
  }
  // Bits 16 to 28 hold the facility. FACILITY_ITF codes mean what each interface defines, so the
  // system's text could mislead, except in the range COM keeps for itself. 0x80040154 lies in it
  // and gets the system's text; 0x80040200 does not and becomes "Error 0x80040200".
  const uint32_t code = uint32_t(hr);
  if (text.IsEmpty() &&
      (((code >> 16) & 0x1FFF) != FACILITY_ITF || (code >= 0x80040000u && code <= 0x800401FFu)))
    text = PixdropSystemText(hr);
  if (text.IsEmpty()) text.Format(u"Error 0x%08X", unsigned(code));
  return text;
}

void CPrintToPixdrop::ShowDriverError(HRESULT hr) {
  const CString text = DriverErrorText(hr);
  AfxMessageBox(text.GetStdString(), MB_OK);
}

// The box appears even when an earlier error is already recorded; only the recording is left out
// then.
void CPrintToPixdrop::DriverFailed(HRESULT hr) {
  ShowDriverError(hr);
  SetError(hr, true);
}

void CPrintToPixdrop::UpdateInfo(CInfoSource* info) {
  if (m_infoSource) m_infoSource->UpdateInfo(info);
}

// With neither an info source nor a cutter, no text changes under the waiting pages, so they may
// stay queued across subjects.
bool CPrintToPixdrop::BeginSubject(CInfoSource* subject) {
  // The pages before the subject are told to the driver with the texts they were printed under.
  if ((m_infoSource || CPrint::Settings().m_printCutter) && !FinishPages()) return false;
  UpdateInfo(subject);
  if (CPrint::Settings().m_printCutter) return CPrint::Settings().GetCutter()->BeginSubject(subject);
  return true;
}

bool CPrintToPixdrop::SetSubjectInfo(CInfoSource* source) {
  if (m_infoSource && !FinishPages()) return false;
  UpdateInfo(source);
  return true;
}

bool CPrintToPixdrop::BeginJob(const CString& jobName, CInfoSource* jobInfo) {
  CPrint& settings = CPrint::Settings();
  m_pages.DropAll();
  m_pagesFailed = false;
  // These are one driver's answers; kept for the next job, they would foresee placements and a
  // file extension that its driver may not give.
  m_knownPapers.clear();
  m_lastFileName.Empty();
  ReleaseDriver();

  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(settings.m_driver.Clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
  // Puts the object into its running state before it is queried, which matters for drivers living
  // in a server process of their own.
  if (SUCCEEDED(hr)) hr = OleRun(object);
  if (SUCCEEDED(hr)) hr = object->QueryInterface(uuidof<IPixdrop>(), reinterpret_cast<void**>(&m_driver));
  object.Release();
  if (FAILED(hr)) {
    // A driver that cannot be made would otherwise make the print silently do nothing.
    m_driver.Release();
    DriverFailed(hr);
    return false;
  }

  // Comes before the format, paper, table and sharpening are read back, since those answers may
  // depend on the loaded settings.
  LoadDriverSettings(PixdropSettingsSection(), m_driver);
  CString application;
  application.LoadString(kPixdropAppTitle);

  hr = m_driver->get_FileFormat(&m_fileFormat);
  if (SUCCEEDED(hr)) {
    if (CComPtr<IPixdropPaper> paper = PixdropQueryOptional<IPixdropPaper>(m_driver)) {
      _PAPER_ORIENTATION orientation{};
      hr = paper->get_Orientation(&orientation);
      if (SUCCEEDED(hr)) {
        m_paper.size = orientation.size;
        m_paper.runs = orientation.runs;
        m_paper.rotate180 = orientation.rotate180;
        m_paper.rotate90 = orientation.rotate90;
      }
    } else {
      // Size 0 and psDontCare make SendOne use rotation 0 and PixdropAdjust leave the page's size
      // alone.
      m_paper.size = 0;
      m_paper.runs = psDontCare;
      m_paper.rotate180 = 0;
      m_paper.rotate90 = 0;
    }
  }
  // Null is normal for these three: orders then open without back text and copy count, and m_paper
  // stays as read above for every page.
  m_driver2 = PixdropQueryOptional<IPixdrop2>(m_driver);
  m_paperPage = PixdropQueryOptional<IPixdropPaperPage>(m_driver);
  m_paperPageDims = PixdropQueryOptional<IPixdropPaperPageDims>(m_driver);
  if (SUCCEEDED(hr)) {
    if (CComPtr<IPixdropSetInfoSource> setter = PixdropQueryOptional<IPixdropSetInfoSource>(m_driver)) {
      // Made once and kept for later jobs of this sink; Finish only clears its texts.
      if (!m_infoSource) m_infoSource = new CPixdropInfoSource();
      hr = setter->Set(m_infoSource);
      if (SUCCEEDED(hr)) {
        m_infoSource->SetText(infoJobKey, GetJobKey());
        m_infoSource->SetText(infoJobDescription, m_job ? m_job->GetJobName() : CString());
        UpdateInfo(jobInfo);
      }
    }
  }
  if (FAILED(hr)) {
    DriverFailed(hr);
    return false;
  }

  hr = m_driver->StartJob(PixdropBstrArg(application), PixdropBstrArg(jobName));
  if (FAILED(hr)) {
    DriverFailed(hr);
    return false;
  }

  // From here on the driver has a job open: every failure ends it as failed, so that it
  // withdraws its temporary files and half-written order.
  auto abandon = [this]() {
    m_driver->EndJob(0);
    m_driver->EndJob(0);
  };
  CComPtr<IPixdropSettings> driverSettings;
  try {
    driverSettings = PixdropQueryOptional<IPixdropSettings>(m_driver);
  } catch (...) {
    abandon();
    throw;
  }
  // Unlike the other failures this one raises, after the job has been ended, so the caller sees an
  // exception and not false.
  if (!driverSettings) {
    abandon();
    _com_issue_error(E_POINTER);
  }
  // Frees the previous job's table, which the driver's answer would otherwise overwrite and leak.
  VariantClear(&m_lut);
  hr = driverSettings->get_LUT(&m_lut);
  if (SUCCEEDED(hr)) {
    _SHARPEN sharpen{};
    hr = driverSettings->get_Sharpen(&sharpen);
    if (SUCCEEDED(hr) && sharpen.on) m_sharpen = {true, sharpen.kernel, sharpen.strength};
  }
  if (FAILED(hr)) {
    // Shown before abandon runs, as further driver calls could replace the error description of
    // this thread.
    DriverFailed(hr);
    abandon();
    return false;
  }

  if (settings.m_printCutter && !settings.GetCutter()->OpenBatch(0, false)) {
    // Read before abandon, whose driver calls could change the last error.
    SetError(HRESULT_FROM_WIN32(GetLastError()), false);
    abandon();
    return false;
  }

  // Set only after table and sharpening are known: both are part of the prefix, so files cached
  // under other output settings are not found.
  CPageCache::Instance().m_prefix =
      DriverPageCachePrefix(uint16_t(m_fileFormat.dpi), uint16_t(m_fileFormat.type),
                            uint16_t(m_fileFormat.quality)) +
      u"-" + PixdropFormatExtension(settings.m_mirror, m_lut, m_sharpen, settings.m_profileDriver);
  return true;
}

// Kind tag and product key are the fallbacks for code and key. The name has none and is left out
// when the lookup finds nothing.
std::vector<std::pair<int, CString>> CPrintToPixdrop::PageTexts(CPage* page) const {
  CString code = page->GetKindTag();
  CString key = page->GetProductKeyText();
  CString name;
  CString text;
  if (LookupInfoText(page, u"product", u"code", text)) code = text;
  const bool named = LookupInfoText(page, u"product", u"name", name);
  if (LookupInfoText(page, u"product", u"key", text)) key = text;
  std::vector<std::pair<int, CString>> texts{{infoProductCode, code}, {infoProductKey, key}};
  if (named) texts.emplace_back(infoProductName, name);
  return texts;
}

void CPrintToPixdrop::SetPageTexts(const std::vector<std::pair<int, CString>>& texts) {
  // Forgetting first keeps the previous page's name from staying when this page has none. The info
  // source must exist here.
  m_infoSource->Forget({infoProductKey, infoProductCode, infoProductName});
  for (const auto& [index, text] : texts) m_infoSource->SetText(index, text);
}

void CPrintToPixdrop::SetPageTexts(CPage* page) {
  if (m_infoSource) SetPageTexts(PageTexts(page));
}

bool CPrintToPixdrop::OpenOrder(CPage* page, int pages, int copies) {
  const CString title = page->GetTitle();
  return OpenOrder(title, m_driver2 ? GetBackprintText(page, copies, -1, -1) : CString(), pages, copies);
}

bool CPrintToPixdrop::OpenOrder(const CString& title, const CString& backprint, int pages, int copies) {
  const PixdropBstrArg description(title);
  HRESULT hr;
  if (m_driver2)
    hr = m_driver2->StartOrder(description, pages, PixdropBstrArg(backprint), copies);
  else
    hr = m_driver->StartOrder(description, pages);
  if (FAILED(hr)) {
    DriverFailed(hr);
    return false;
  }
  return true;
}

bool CPrintToPixdrop::PrintPage(CPrintProgress* progress, CPage* page, int, int, int copies, int sequence) {
  if (!page || !m_driver || m_pagesFailed) return false;
  const CPrint& settings = CPrint::Settings();
  const CCutMarks marks = PrintToBitmapCutMarks(*page);
  // With cut marks on, a page without marks of its own still takes the cut path when the cutter is
  // in use.
  const bool cut = settings.m_cutMarksOn && (!marks.IsEmpty() || settings.m_printCutter);
  const bool ahead = !cut && CRenderPipeline::GetDepth() > 0;
  // A page object still waiting for its turn was just made ready for this print: the earlier
  // print is told first, as are all before a page that goes one at a time.
  if ((!ahead || IsWaiting(page)) && !FinishPages()) return false;
  if (ahead) return PrintAhead(progress, page, copies, sequence);
  // Set after FinishPages, because each waiting page puts its own texts into the info source at
  // its turn.
  SetPageTexts(page);
  if (cut) return PrintCutPage(progress, page, copies, sequence);
  if (!OpenOrder(page, 1, copies)) return false;
  return CloseOrder(SendPage(progress, page, copies, sequence));
}

bool CPrintToPixdrop::PrintCutPage(CPrintProgress* progress, CPage* page, int copies, int sequence) {
  CPrint& settings = CPrint::Settings();
  const CPageDesignInfo info = page->GetDesignInfo();
  const std::vector<CCutPiece> pieces = PrintToBitmapCutMarks(*page).GetCutPositions(
      yvoImage::Inch, PrintToBitmapInches(info.units, info.width),
      PrintToBitmapInches(info.units, info.height));
  const int count = int(pieces.size());
  if (!OpenOrder(page, count, copies)) return false;
  CPrint::CCutter* cutter = settings.m_printCutter ? settings.GetCutter() : nullptr;
  if (cutter && !cutter->CheckPage(page->GetTitle(), count)) {
    m_driver->EndOrder(0);
    SetError(HRESULT_FROM_WIN32(GetLastError()), false);
    return false;
  }
  // The cutter cuts every copy as its own strip of pieces.
  const int repeats = cutter ? (copies > 1 ? copies : 1) : 1;
  // For 3 copies of a page with 4 pieces, the cutter gets 12 pieces of one copy each; without it
  // the driver gets 4 pieces with copy count 3.
  const int pieceCopies = cutter ? 1 : copies;
  for (int r = 0; r < repeats; ++r)
    for (int i = 0; i < count; ++i)
      if (!SendPiece(progress, page, pieceCopies, sequence, count == 1 ? -1 : i, pieces[size_t(i)], -1))
        return CloseOrder(false);
  return CloseOrder(true);
}

// The ok flag is not consulted: only an abort drops the waiting pages. After an earlier page
// failure FinishPages answers false.
bool CPrintToPixdrop::EndDoc(CPrintProgress*, bool) {
  // An aborted print tells the driver of no page still waiting; their files are not kept.
  if (IsPrintAborted()) {
    m_pages.DropAll();
    return true;
  }
  return FinishPages();
}

bool CPrintToPixdrop::Finish(bool success) {
  m_pages.DropAll();
  bool ok = true;
  CPrint& settings = CPrint::Settings();
  // The cutter closes first, since its failure must turn the driver's job into a failed one.
  if (settings.m_printCutter) ok = settings.GetCutter()->CloseBatch(success);
  if (m_driver) {
    const HRESULT hr = m_driver->EndJob(success && ok ? 1 : 0);
    if (FAILED(hr)) {
      DriverFailed(hr);
      ok = false;
    }
    // Drivers are told to expect this second call; some withdraw a failed job only then.
    if (!success || !ok) m_driver->EndJob(0);
    if (m_infoSource) m_infoSource->Clear();
  }
  return ok;
}

std::unique_ptr<CPrintTo> CreatePrintToPixdrop(CTheDocument* document) {
  return std::make_unique<CPrintToPixdrop>(document);
}
