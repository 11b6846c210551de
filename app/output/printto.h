// The output sink base: the job protocol that a print request drives (start, pages, batch
// breaks, end, one error report), the factory that picks the sink from the print settings, and
// what every sink shares: back-print and index-line texts, page descriptions and file names.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "controls/memdc.h"
#include "pages/infosource/infosource.h"
#include "win32/cstring.h"
#include "win32/types.h"

class CLutRecord;
class CPage;
class CPrint;
class CPrintProgress;
class CTheDocument;
struct CTypedObjectID;
struct SharpenValues;

// What a sink reads of the open job; the document answers it, tests answer it with a fixed job.
class CPrintJobDocument {
 public:
  virtual ~CPrintJobDocument() = default;
  virtual CString GetJobName() = 0;
  virtual CString GetPathName() = 0;
  virtual CString GetObjectString(const CTypedObjectID& object) = 0;
  // The job's own fields; null when there is none.
  virtual CInfoSource* GetInfoSource() = 0;
};

// The print run's texts that the output reads; the shell answers them from its options.
struct PrintRunTexts {
  CString indexLineTemplate{u"@f @D @T @n @q @p"};
  // The index line's height in points, its gap from the image in percent of the height, its
  // position (0 anywhere, 1 right or left, 2 below or above) and alignment (0 left, 1 right,
  // 2 centred).
  int indexLineHeight = 12;
  int indexLineGap = 50;
  int indexLinePosition = 0;
  int indexLineAlign = 0;
  char16_t indexChar = u'#';
  char16_t sectionChar = u'^';
};

class CPrintTo {
 public:
  // Answers no field at all: the job source of sinks that take none from the caller.
  class CBlankInfoSource : public CInfoSource {
   public:
    bool LookupField(LPCWSTR, LPCWSTR, int, VARIANT*, int) override { return false; }
  };

  // The back-print fields of one page; copies, sequence and section ride along unread.
  class CBackprintInfoSource : public CInfoSource {
   public:
    CBackprintInfoSource(CPrintTo* sink, CPrintJobDocument* document, CPage* page, int copies, int sequence,
                         int section)
        : m_sink(sink),
          m_document(document),
          m_page(page),
          m_copies(copies),
          m_sequence(sequence),
          m_section(section) {}
    bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

   private:
    CPrintTo* m_sink;
    CPrintJobDocument* m_document;
    CPage* m_page;
    int m_copies;
    int m_sequence;
    int m_section;
  };

  // The sinks' page bitmap: starts white.
  class CBitmapDC : public ::CBitmapDC {
   public:
    explicit CBitmapDC(bool reduceTo256Colors = false) : m_reduceColors(reduceTo256Colors) {
      m_background = 0xFFFFFF;
    }
    // Hands the bitmap to the imaging engine, which mirrors, sets the resolution, applies the
    // LUT and sharpening, reduces the colours, turns by quarter turns and saves; the context
    // holds no bitmap afterwards. Engine failures raise COM errors.
    void SaveToFile(const CString& path, const CLutRecord& lut, const SharpenValues& sharpen, int format,
                    int quality, bool mirror, int quarterTurns);
    // The same with the look-up tables as data (empty: none), as output drivers hand them over.
    void SaveToFile(const CString& path, const VARIANT& lutData, const SharpenValues& sharpen, int format,
                    int quality, bool mirror, int quarterTurns);
    // The same for a bitmap already taken from its context, which it consumes; safe on any thread.
    static void SaveBitmapToFile(HBITMAP bitmap, int xDpi, int yDpi, bool reduceColors, const CString& path,
                                 const VARIANT& lutData, const SharpenValues& sharpen, int format,
                                 int quality, bool mirror, int quarterTurns);

   private:
    bool m_reduceColors;
  };

  enum class SinkKind { Script, Bitmap, Pixdrop, Pdf, PrinterIndividual, PrinterOne };
  struct SinkChoice {
    SinkKind kind;
    bool toFile;
    friend bool operator==(const SinkChoice&, const SinkChoice&) = default;
  };
  using SinkMaker = std::function<std::unique_ptr<CPrintTo>(CTheDocument* document, bool toFile)>;

  explicit CPrintTo(CTheDocument* document);
  virtual ~CPrintTo();
  CPrintTo(const CPrintTo&) = delete;
  CPrintTo& operator=(const CPrintTo&) = delete;

  virtual bool BeginSubject(CInfoSource* subject);
  virtual bool SetSubjectInfo(CInfoSource* source);
  virtual bool IsVectorOutput();
  virtual bool BeginJob(const CString& jobName, CInfoSource* jobInfo);
  virtual bool Begin(const CString& jobName);
  virtual bool ChooseOutput(CPrintProgress* progress);
  virtual bool CanPrintPage(CPrintProgress* progress, CPage* page, int copies, int sequence);
  virtual bool PrintPage(CPrintProgress* progress, CPage* page, int xOffset, int yOffset, int copies,
                         int sequence) = 0;
  virtual bool PrintPageSimple(CPrintProgress* progress, CPage* page, int copies, int sequence);
  virtual bool EndPage(CPrintProgress* progress, bool ok);
  virtual bool EndDoc(CPrintProgress* progress, bool ok);
  virtual bool Finish(bool ok);
  virtual double GetScale();

  // The sink the settings ask for; never null. A kind whose sink is not part of this program
  // yet fails its job with E_NOTIMPL.
  static std::unique_ptr<CPrintTo> Create(CTheDocument* document);
  static SinkChoice ChooseSink(const CPrint& settings);
  // Takes the place of the library's own sink of that kind (print job file, bitmap files, PDF);
  // a null maker gives the kind back to it.
  static void RegisterSink(SinkKind kind, SinkMaker maker);

  bool Start(CPrintProgress* progress, int pageTotal);
  bool PrintOnePage(CPage* page, int copies, int sequence);
  bool NextBatch();
  bool Stop(bool ok);
  void ReportError();

  CString GetBackprintText(CPage* page, int copies, int sequence, int section);
  CString GetPageDescription(CPage* page);
  CString GetPageDescriptionWithSection(CPage* page, int copies, int sequence, int section);
  CString GetIndexLineText(CPage* page);
  CString MakeFileBaseName(CPage* page, int copies, int sequence, int section);
  CString MakeFilePath(CPage* page, int copies, int sequence, int section);

  // The first error of the job wins; later ones are dropped.
  void RecordError(HRESULT code, const CString& text = CString());
  // The message ReportError shows for the recorded error.
  CString GetErrorMessage() const;
  bool HasFailed() const { return m_failed; }
  bool IsOpen() const { return m_open; }

  static void SetRunTextSource(std::function<PrintRunTexts()> source);
  static PrintRunTexts GetRunTexts();

 protected:
  // For sinks and tests that read the job through their own seam.
  CPrintTo(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job);
  bool OpenJob(CInfoSource* jobInfo);

  CTheDocument* m_document;
  std::shared_ptr<CPrintJobDocument> m_job;
  CString m_jobName;
  CPrintProgress* m_progress = nullptr;
  bool m_open = false;
  bool m_failed = false;
  bool m_reported = false;
  HRESULT m_errorCode = S_OK;
  CString m_errorText;
  int m_pageTotal = 0;
  int m_pagesDone = 0;
  std::map<CString, int> m_usedNames;

 private:
  // From Start to Stop: pictures that several pages of the job draw are decoded once.
  std::shared_ptr<void> m_sharedDecodes;
};

// Lets the user interface breathe between pages: waiting messages, then idle processing.
void PumpWaitingMessages();
