/*
 * Runs a print job as a fixed series of steps over an interchangeable output, and builds the texts
 * and file names that outputs use. Create picks a sink from the settings, Start opens the output,
 * PrintOnePage prints and ends a page, NextBatch closes the output and opens another under the
 * same job name, and Stop ends the job. m_open records whether an opened output still has to be
 * closed, so that NextBatch and Stop do not close it twice. The first recorded failure is kept,
 * and ReportError shows it a single time.
 */
#include "output/printto.h"

#include <ctime>

#include "afx/dcicm.h"
#include "afx/dialoghook.h"
#include "afx/winapp.h"
#include "core/colormanagement.h"
#include "core/dateutils.h"
#include "core/pathutils.h"
#include "core/win32api.h"
#include "document/thedocument.h"
#include "imaging/raster.h"
#include "imaging/yvoimage.h"
#include "output/cutter.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printtobitmap.h"
#include "output/printtopdf.h"
#include "output/printtopixdrop.h"
#include "output/printtoprinter.h"
#include "output/printtoscript.h"
#include "pages/page.h"
#include "win32/wintime.h"
#include "win32/workerpool.h"

namespace {

// Adapts a document to the job interface. The pointer is not owned, so the document must outlive
// the job; with a null document the texts are empty and there is no info source.
class PrintToDocumentJob : public CPrintJobDocument {
 public:
  explicit PrintToDocumentJob(CTheDocument* document) : m_document(document) {}
  CString GetJobName() override { return m_document ? m_document->GetJobName() : CString(); }
  CString GetPathName() override { return m_document ? m_document->GetPathName() : CString(); }
  CString GetObjectString(const CTypedObjectID& object) override {
    return m_document ? m_document->GetObjectString(object) : CString();
  }
  CInfoSource* GetInfoSource() override { return m_document; }

 private:
  CTheDocument* m_document;
};

// The sink of an output type whose sink this program does not have: its job fails at once.
class CPrintToUnavailable : public CPrintTo {
 public:
  explicit CPrintToUnavailable(CTheDocument* document) : CPrintTo(document) {}
  bool Begin(const CString&) override {
    RecordError(E_NOTIMPL);
    return false;
  }
  bool PrintPage(CPrintProgress*, CPage*, int, int, int, int) override {
    RecordError(E_NOTIMPL);
    return false;
  }
};

// A static inside the function is built on first use, so a sink can be registered from a static
// initialiser in another source file without depending on the order of initialisation.
std::map<CPrintTo::SinkKind, CPrintTo::SinkMaker>& PrintToMakers() {
  static std::map<CPrintTo::SinkKind, CPrintTo::SinkMaker> makers;
  return makers;
}

std::function<PrintRunTexts()>& PrintToRunTextSource() {
  static std::function<PrintRunTexts()> source;
  return source;
}

bool PrintToIsProgramCode(HRESULT code) {
  // The mask drops the top three bits, so the severity does not matter. 0x80040200 becomes 0x40200
  // and is in the range; 0x80040154 becomes 0x40154, lies below it and still gets a system text.
  const uint32_t low = uint32_t(code) & 0x1FFFFFFFu;
  return low >= 0x40200u && low <= 0x4FFFFu;
}

// Returns false for an empty text, which lets LookupField go on to the page's own fields. On
// success the VARIANT owns the new string.
bool PrintToSetText(VARIANT* value, const CString& text) {
  if (text.IsEmpty() || !value) return false;
  // Allocated before the old value is cleared, so a failed allocation leaves the caller's VARIANT
  // as it was.
  BSTR bstr = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
  if (!bstr) return false;
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = bstr;
  return true;
}

CString PrintToOwnerText(CPrintJobDocument* document, CPage* page) {
  if (!document || !page) return CString();
  const CTypedObjectID owner = page->GetTypedKey();
  if (owner.kind == 0 || owner.id.IsEmpty()) return CString();
  return document->GetObjectString(owner);
}

COleDateTime PrintToNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return COleDateTime(now);
}

// Opening a colour profile checks it by joining it with sRGB both ways, which the first page
// would otherwise wait for on the printing thread: the output's profile and the standard one are
// opened on the pool while the sink opens its output, and kept open for the pages.
void PrintToPrepareProfiles() {
  if (!ColorManagementSettings::Current().enabled) return;
  // The name is copied on the calling thread and captured by value, so the pool task does not read
  // the print settings while they may change.
  const std::u16string output = CPrint::Settings().GetColorProfileInForce().GetStdString();
  win32::CWorkerPool::Instance().Submit([output] {
    try {
      afx::PrepareIcmProfile(output);
      afx::PrepareIcmProfile(ICM_STANDARD_PROFILE_NAME);
    } catch (...) {
      // The page that sets the profile meets the same failure and reports it.
    }
  });
}

// Day without a leading zero, English month abbreviation, two-digit year: the same text
// whatever the user's locale.
CString PrintToIndexDate(const std::tm& now) {
  static const char16_t* const months[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                           u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  CString text;
  // tm_year counts from 1900, so 2005 is 105 and gives 05: 7 March 2005 reads "7-Mar-05". The
  // remainder by 12 keeps a month past December inside the table.
  text.Format(u"%d-%s-%02d", now.tm_mday, months[now.tm_mon % 12], now.tm_year % 100);
  return text;
}

}  // namespace

// ---- back-print fields ---------------------------------------------------------------------
bool CPrintTo::CBackprintInfoSource::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                                                 int mode) {
  // The qualifiers "job" and "page" are used up here and not passed on; any other is handed to the
  // page together with the name.
  if (qualifier) {
    if (FieldNameEquals(qualifier, u"job")) {
      CInfoSource* job = m_document ? m_document->GetInfoSource() : nullptr;
      return job && job->GetValue(nullptr, nullptr, name, flags, value, mode);
    }
    if (FieldNameEquals(qualifier, u"page"))
      return m_page && m_page->GetValue(nullptr, nullptr, name, flags, value, mode);
    return m_page && m_page->GetValue(nullptr, qualifier, name, flags, value, mode);
  }
  // The built-in names come before the page's own fields of the same name. They need a page, even
  // for the date and time, and apply only in mode 0. One that yields no text falls through to the
  // page's lookup below.
  if (mode == 0 && m_page) {
    CString text;
    if (FieldNameEquals(name, u"page"))
      text = m_sink->GetPageDescription(m_page);
    else if (FieldNameEquals(name, u"description"))
      text = m_page->GetTitle();
    else if (FieldNameEquals(name, u"owner"))
      text = PrintToOwnerText(m_document, m_page);
    else if (FieldNameEquals(name, u"unique"))
      text = m_page->GetCollageName();
    else if (FieldNameEquals(name, u"product"))
      text = m_page->GetKindTag();
    else if (FieldNameEquals(name, u"jobname"))
      text = PathGetFileTitle(m_document ? m_document->GetJobName() : CString());
    else if (FieldNameEquals(name, u"date"))
      text = FormatShortDate(PrintToNow());
    else if (FieldNameEquals(name, u"time"))
      text = FormatTime(PrintToNow());
    else if (FieldNameEquals(name, u"objectnumber"))
      text = m_page->GetImageNumberText();
    else if (FieldNameEquals(name, u"objecttag"))
      text = m_page->GetImageTagText();
    else if (FieldNameEquals(name, u"colorcorrections"))
      text = m_page->GetCorrectionsText();
    if (PrintToSetText(value, text)) return true;
  }
  return m_page && m_page->GetValue(nullptr, qualifier, name, flags, value, mode);
}

// ---- construction and the factory ----------------------------------------------------------
CPrintTo::CPrintTo(CTheDocument* document)
    : CPrintTo(document, std::make_shared<PrintToDocumentJob>(document)) {}

CPrintTo::CPrintTo(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job)
    : m_document(document), m_job(std::move(job)) {}

CPrintTo::~CPrintTo() = default;

// The order of the tests sets the priority. Individual files win over one file, and separate pages
// count only when nothing goes to a file: m_toFile 1 with m_sendSeparatePages set still gives
// PrinterOne.
CPrintTo::SinkChoice CPrintTo::ChooseSink(const CPrint& settings) {
  switch (settings.m_outputType) {
    case CPrint::kToScript:
      return {SinkKind::Script, false};
    case CPrint::kToBitmap:
      return {SinkKind::Bitmap, false};
    case CPrint::kToPixdrop:
      return {SinkKind::Pixdrop, false};
    case CPrint::kToPdf:
      return {SinkKind::Pdf, false};
    default:
      break;
  }
  if (settings.m_toFile == 2 || IsMarkedPrinter(settings.m_printer.m_name))
    return {SinkKind::PrinterIndividual, true};
  if (settings.m_toFile == 1) return {SinkKind::PrinterOne, true};
  return {settings.m_sendSeparatePages ? SinkKind::PrinterIndividual : SinkKind::PrinterOne, false};
}

// An empty maker removes the registration, which brings the built-in sink of that kind back.
void CPrintTo::RegisterSink(SinkKind kind, SinkMaker maker) {
  if (maker)
    PrintToMakers()[kind] = std::move(maker);
  else
    PrintToMakers().erase(kind);
}

// The sinks of this library; a registered maker of the same kind takes their place.
static CPrintTo::SinkMaker PrintToBuiltinMaker(CPrintTo::SinkKind kind) {
  switch (kind) {
    case CPrintTo::SinkKind::Script:
      return [](CTheDocument* document, bool) { return CreatePrintToScript(document); };
    case CPrintTo::SinkKind::Bitmap:
      return [](CTheDocument* document, bool) { return CreatePrintToBitmap(document); };
    case CPrintTo::SinkKind::Pdf:
      return [](CTheDocument* document, bool) { return CreatePrintToPdf(document); };
    case CPrintTo::SinkKind::Pixdrop:
      return [](CTheDocument* document, bool) { return CreatePrintToPixdrop(document); };
    case CPrintTo::SinkKind::PrinterOne:
      return [](CTheDocument* document, bool toFile) { return CreatePrintToPrinter(document, true, toFile); };
    case CPrintTo::SinkKind::PrinterIndividual:
      return
          [](CTheDocument* document, bool toFile) { return CreatePrintToPrinter(document, false, toFile); };
    default:
      return nullptr;
  }
}

// Does not return null: without a maker, or when the maker gives no sink, the job gets one that
// fails in Begin. A registered maker that returns null is not followed by the built-in one.
std::unique_ptr<CPrintTo> CPrintTo::Create(CTheDocument* document) {
  const SinkChoice choice = ChooseSink(CPrint::Settings());
  const auto found = PrintToMakers().find(choice.kind);
  const SinkMaker maker = found != PrintToMakers().end() ? found->second : PrintToBuiltinMaker(choice.kind);
  if (maker)
    if (std::unique_ptr<CPrintTo> sink = maker(document, choice.toFile)) return sink;
  return std::make_unique<CPrintToUnavailable>(document);
}

void CPrintTo::SetRunTextSource(std::function<PrintRunTexts()> source) {
  PrintToRunTextSource() = std::move(source);
}

PrintRunTexts CPrintTo::GetRunTexts() {
  const auto& source = PrintToRunTextSource();
  return source ? source() : PrintRunTexts();
}

// ---- the virtual steps' defaults ----------------------------------------------------------
bool CPrintTo::BeginSubject(CInfoSource*) { return true; }
bool CPrintTo::SetSubjectInfo(CInfoSource*) { return true; }
bool CPrintTo::IsVectorOutput() { return false; }
// A sink that has no use for the job's info source can override Begin alone, since this default
// passes on just the name.
bool CPrintTo::BeginJob(const CString& jobName, CInfoSource*) { return Begin(jobName); }
bool CPrintTo::Begin(const CString&) { return true; }
bool CPrintTo::ChooseOutput(CPrintProgress*) { return true; }
bool CPrintTo::CanPrintPage(CPrintProgress*, CPage*, int, int) { return true; }
bool CPrintTo::PrintPageSimple(CPrintProgress* progress, CPage* page, int copies, int sequence) {
  // Forwards with both position arguments at 0, so a sink without a simpler way to print a page
  // need not override it.
  return PrintPage(progress, page, 0, 0, copies, sequence);
}
bool CPrintTo::EndPage(CPrintProgress*, bool) { return true; }
bool CPrintTo::EndDoc(CPrintProgress*, bool) { return true; }
bool CPrintTo::Finish(bool) { return true; }
double CPrintTo::GetScale() { return 0.0; }

// ---- the job protocol ----------------------------------------------------------------------
bool CPrintTo::Start(CPrintProgress* progress, int pageTotal) {
  // Every sink draws and stores through the imaging engine, whose classes live in this process;
  // without them the first engine object fails as a class not registered.
  if (const HRESULT engine = yvoImage::RegisterEngineClasses(); FAILED(engine)) {
    RecordError(engine);
    return false;
  }
  // Held for the whole job, across batches, and released in Stop. Stop must therefore also be
  // called when Start fails.
  m_sharedDecodes = yvoImage::CRaster::HoldSharedDecodes();
  PrintToPrepareProfiles();
  m_jobName = m_job ? m_job->GetJobName() : CString();
  m_progress = progress;
  m_pageTotal = pageTotal;
  m_pagesDone = 0;
  // The job fields are blank here, and NextBatch passes the same kind of blank source.
  CBlankInfoSource jobInfo;
  return OpenJob(&jobInfo);
}

// Shared by Start and NextBatch, so each new output goes through the same steps, including the
// cutter's header page.
bool CPrintTo::OpenJob(CInfoSource* jobInfo) {
  if (!BeginJob(m_jobName, jobInfo)) return false;
  if (!ChooseOutput(m_progress)) {
    // BeginJob has already succeeded but m_open is not yet set, so Stop would skip this output; it
    // has to be finished here.
    Finish(false);
    return false;
  }
  // Set before the header page is printed, so that Stop closes the output if one of the steps
  // below fails.
  m_open = true;
  CPrint& settings = CPrint::Settings();
  if (settings.m_printCutter) {
    if (CPage* header = settings.GetCutter()->GetHeaderPage(float(GetScale()))) {
      if (!CanPrintPage(m_progress, header, 1, -1)) return false;
      // The header is no page of the job: it leaves m_pagesDone alone, and the sequence of -1
      // marks it as having no place in a series.
      if (!PrintPageSimple(m_progress, header, 1, -1)) return false;
      if (!EndPage(m_progress, true)) return false;
    }
  }
  return true;
}

// An abort is not an error here. The page is ended with false and left uncounted, and the result
// is whatever EndPage returns. If printing itself fails, EndPage is not called.
bool CPrintTo::PrintOnePage(CPage* page, int copies, int sequence) {
  if (!CanPrintPage(m_progress, page, copies, sequence)) return false;
  if (!PrintPage(m_progress, page, 0, 0, copies, sequence)) return false;
  const bool aborted = IsPrintAborted();
  if (!aborted) {
    ++m_pagesDone;
    // Multiplied in 64 bits so that a large page count cannot overflow. The division rounds down:
    // 3 of 8 pages gives 37. A total of 0 means no progress is shown.
    if (m_pageTotal != 0 && m_progress)
      m_progress->SetProgress(int(int64_t(m_pagesDone) * 100 / m_pageTotal));
  }
  return EndPage(m_progress, !aborted);
}

bool CPrintTo::NextBatch() {
  if (m_open) {
    // Cleared before closing, so a failure in EndDoc or Finish does not make Stop close the same
    // output again.
    m_open = false;
    const bool ended = EndDoc(m_progress, true);
    // Finish runs even after EndDoc has failed and is told so. The next output is opened only if
    // both succeeded.
    const bool finished = Finish(ended);
    if (!finished || !ended) return false;
  }
  CBlankInfoSource jobInfo;
  return OpenJob(&jobInfo);
}

bool CPrintTo::Stop(bool ok) {
  // Nothing is open after a failed BeginJob or a failed NextBatch, or when Stop is called twice.
  // That counts as success, but the shared decodes are still released.
  if (!m_open) {
    m_sharedDecodes.reset();
    return true;
  }
  m_open = false;
  const bool ended = EndDoc(m_progress, ok);
  // Finish hears of success only if the caller reported it and EndDoc agreed. The return value
  // covers the closing alone, so stopping an aborted job can still give true.
  const bool finished = Finish(ok && ended);
  m_sharedDecodes.reset();
  return ended && finished;
}

void CPrintTo::RecordError(HRESULT code, const CString& text) {
  // Later errors are usually consequences of the first one, so the first is kept.
  if (m_failed) return;
  m_failed = true;
  m_errorCode = code;
  m_errorText = text;
  m_reported = false;
}

CString CPrintTo::GetErrorMessage() const {
  if (!m_errorText.IsEmpty()) return m_errorText;
  CString message(u"Print Error");
  DWORD code = DWORD(m_errorCode);
  // The storage code is swapped for the matching Win32 error, so that the operator gets the
  // system's ordinary text for a missing path.
  if (m_errorCode == STG_E_PATHNOTFOUND) code = ERROR_PATH_NOT_FOUND;
  // Code 0 is a failure without a cause of its own; the program's interface codes have no
  // system text.
  if (code == 0 || PrintToIsProgramCode(HRESULT(code))) return message;
  CString system;
  if (GetSystemMessage(system, code) && !system.IsEmpty()) message += CString(u": ") + system;
  return message;
}

// Sinks and callers may both call this; the message appears once for the recorded failure.
void CPrintTo::ReportError() {
  if (!m_failed || m_reported) return;
  AfxMessageBox(GetErrorMessage().GetStdString(), MB_OK | MB_ICONERROR);
  m_reported = true;
}

// ---- texts and names -----------------------------------------------------------------------
CString CPrintTo::GetBackprintText(CPage* page, int copies, int sequence, int section) {
  const CString& text = CPrint::Settings().m_backprintText;
  if (text.IsEmpty()) return CString();
  CBackprintInfoSource source(this, m_job.get(), page, copies, sequence, section);
  return source.ExpandTokens(text);
}

CString CPrintTo::GetPageDescription(CPage* page) {
  if (!page) return CString();
  const CString title = page->GetTitle();
  const CTypedObjectID owner = page->GetTypedKey();
  if (owner.kind == 0 || owner.id.IsEmpty()) return title;
  // Gives the title followed by the owner in brackets, such as "Sheet 4 [Album]". A page without
  // an owner has just its title.
  return title + u" [" + (m_job ? m_job->GetObjectString(owner) : CString()) + u"]";
}

CString CPrintTo::GetPageDescriptionWithSection(CPage* page, int, int, int section) {
  CString text = GetPageDescription(page);
  if (section >= 0) {
    CString part;
    // Sections count from 0 and are shown from 1: with the section character s, section 0 adds "
    // s1". A negative section adds nothing.
    part.Format(u" %c%d", GetRunTexts().sectionChar, section + 1);
    text += part;
  }
  return text;
}

// Expands the @ codes of the template in a single pass, so an @ inside inserted text is not
// expanded again. The time is read once at the start, which keeps date and time consistent within
// the line.
CString CPrintTo::GetIndexLineText(CPage* page) {
  const CString templ = GetRunTexts().indexLineTemplate;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  CString path;
  bool pathRead = false;
  // The path is fetched only if the template asks for it, and just once even when both @F and @f
  // occur.
  auto jobPath = [&]() -> const CString& {
    if (!pathRead) path = m_job ? m_job->GetPathName() : CString();
    pathRead = true;
    return path;
  };
  CString out;
  const std::u16string_view text = templ.View();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'@') {
      out += text[i];
      continue;
    }
    // Steps on to the code letter. A lone @ at the end of the template is dropped, and so is an @
    // with an unknown letter.
    if (++i >= text.size()) break;
    switch (text[i]) {
      case u'@':
        out += u'@';
        break;
      case u'D':
        out += PrintToIndexDate(local);
        break;
      case u'T': {
        CString time;
        time.Format(u"%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        out += time;
        break;
      }
      case u'F':
        out += jobPath();
        break;
      case u'f':
        out += PathGetFileName(jobPath());
        break;
      case u'n':
        if (page) out += page->GetImageNumberText();
        break;
      case u't':
        if (page) out += page->GetImageTagText();
        break;
      case u'c':
        if (page) out += page->GetCorrectionsText();
        break;
      case u'p':
        out += GetPageDescription(page);
        break;
      default:
        break;
    }
  }
  return out;
}

// Joins prefix, middle, index, section, suffix, repeat count, copies and extension. With prefix
// "job", next number 7, three copies and extension "tif" the result is "job7(3).tif". Each call
// counts as a use of the name, so it should be called once for each file.
CString CPrintTo::MakeFileBaseName(CPage* page, int copies, int sequence, int section) {
  const CPrint& settings = CPrint::Settings();
  const PrintRunTexts texts = GetRunTexts();
  CString name = settings.m_filenamePre;
  CString middle;
  switch (settings.m_filenameUse) {
    case 0:
      if (page) middle = page->GetImageNumberText();
      break;
    case 1:
      if (page) middle = page->GetImageTagText();
      break;
    case 3:
      middle = GetPageDescription(page);
      break;
    case 4:
      if (page) middle = page->GetCollageName();
      break;
    default:
      // The number is only read here; it is not advanced.
      middle.Format(u"%d", settings.m_filenameNextNo);
      break;
  }
  static const char16_t kUnsafe[] = u"\"\\/:|><?*";
  // Page texts can hold characters that Windows does not allow in file names, so "A/B" becomes
  // "A_B".
  for (const char16_t* c = kUnsafe; *c; ++c) middle.Replace(*c, u'_');
  name += middle;
  CString part;
  // The value -1 means no index. Names built on the sequential number leave it out as well.
  if (sequence != -1 && settings.m_filenameUse != 2) {
    part.Format(u"%c%d", texts.indexChar, sequence + 1);
    name += part;
  }
  if (section != -1) {
    part.Format(u"%c%d", texts.sectionChar, section + 1);
    name += part;
  }
  name += settings.m_filenamePost;
  // Counted before copies and extension are added, so the same name with another copy count is
  // still a repeat: the second "job7" becomes "job7#2(3).tif". The first use gets no mark.
  const int used = m_usedNames[name]++;
  if (used > 0) {
    part.Format(u"#%d", used + 1);
    name += part;
  }
  if (copies > 0) {
    part.Format(u"(%d)", copies);
    name += part;
  }
  if (!settings.m_filenameExt.IsEmpty()) name += CString(u".") + settings.m_filenameExt;
  return name;
}

CString CPrintTo::MakeFilePath(CPage* page, int copies, int sequence, int section) {
  return AddTrailingBackslash(CPrint::Settings().GetOutputFolder()) +
         MakeFileBaseName(page, copies, sequence, section);
}

// Keeps the windows responsive while a job holds the thread. After the waiting messages it runs
// the idle work with a rising count until OnIdle reports that there is no more.
void PumpWaitingMessages() {
  afx::PumpPendingMessages();
  if (CWinThread* thread = AfxGetThread())
    for (LONG count = 0; thread->OnIdle(count); ++count) {
    }
}
