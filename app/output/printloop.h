// The print loop: walks the print run's subjects in run order, turns each output item (pack
// page, composite, group, subject strip, folder header) into a page and hands it with its
// copies to the output sink, splitting jobs where the batch settings ask. The print run lives
// above this library, so the loop reads it through CPrintRunWalk, which the shell implements.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "win32/cstring.h"

class CInfoSource;
class CPage;
class CPrintTo;

// What the loop asks of the print run.
class CPrintRunWalk {
 public:
  class SubjectStream {
   public:
    virtual ~SubjectStream() = default;
    virtual bool OnSubject(const CString& subject) = 0;
    virtual bool OnFolder(const CString& folder) = 0;
  };
  class ItemStream {
   public:
    virtual ~ItemStream() = default;
    virtual bool OnItem(int kind, const CString& key, int copies, int version) = 0;
  };

  virtual ~CPrintRunWalk() = default;
  // The subjects in run order; folder changes are reported when the run is grouped by folder.
  virtual bool StreamSubjects(SubjectStream& stream) = 0;
  virtual bool StreamPackages(const CString& subject, ItemStream& stream) = 0;
  virtual bool HasPackages(const CString& subject) = 0;
  virtual std::vector<CString> GetSelectedSubjects() = 0;
  // 2: grouped by folder (folder changes reported); 1: one subject after another.
  virtual int GetSortMode() = 0;
  // The subject's fields for the sink's batch; may be null.
  virtual std::shared_ptr<CInfoSource> GetSubjectInfo(const CString& subject) = 0;
};

// The print run's settings that the loop reads (section "Bundrix").
struct PrintRunOptions {
  bool subjectStripInclude = false;
  bool subjectStripAll = false;
  bool subjectStripAfter = false;
  CString subjectStrip;
  bool folderHeaderInclude = false;
  bool folderHeaderAfter = false;
  CString folderHeader;
};

// The print settings that the loop reads (section "Print").
struct PrintLoopSettings {
  int what = 0;
  // Pack pages marked printed by an earlier run are left out (not when pages are picked one by one).
  bool unprintedOnly = true;
  int batchPrint = 0;
  int batchCount = 20;
  bool useDraftsPacks = false;
  bool useDraftsComposites = false;
  bool useDraftsGroups = false;
  static PrintLoopSettings FromPrintSettings();
};

enum PrintPageKind {
  kPrintPackPage = 0,
  kPrintComposite = 1,
  kPrintGroup = 2,
  kPrintFolderHeader = 3,
  kPrintSubjectStrip = 4
};

// What the loop needs of the job beside the run: pages, image modes and queue-page state.
class CPrintLoopJob {
 public:
  virtual ~CPrintLoopJob() = default;
  // kind: PrintPageKind; design: the strip's or header's design name, empty otherwise.
  virtual std::shared_ptr<CPage> MakePage(int kind, const CString& key, const CString& design) = 0;
  // Holds the job's final-image mode (1 internal, 2 final) while the result lives.
  virtual std::shared_ptr<void> HoldImageMode(int mode) = 0;
  virtual void SetQueuePageStatus(const CString& page, bool printed) = 0;
  virtual bool IsQueuePagePrinted(const CString& page) { return (void)page, false; }
  // Lines that tell the operator which item failed (its subject, layout or template), shown under
  // the failure; subject is the subject being printed, empty for folder headers and job extras.
  virtual std::vector<CString> DescribeItem(int kind, const CString& key, const CString& subject,
                                            const CString& design) {
    return (void)kind, (void)key, (void)subject, (void)design, std::vector<CString>();
  }
};

// What the loop shows while it prints: the page's title and preview.
class CPrintLoopView {
 public:
  virtual ~CPrintLoopView() = default;
  virtual void ShowPage(CPage& page) = 0;
};

class CBundrixPrint : private CPrintRunWalk::SubjectStream, private CPrintRunWalk::ItemStream {
 public:
  static constexpr size_t kPageCacheCapacity = 3;

  CBundrixPrint(CPrintRunWalk& run, CPrintLoopJob& job, CPrintTo& sink, CPrintLoopView* view,
                std::map<int, int> pageSelection, const PrintLoopSettings& settings,
                const PrintRunOptions& options);
  ~CBundrixPrint() override;

  void SetCounting(bool counting) { m_counting = counting; }
  bool Walk();
  bool OnFolderChange(const CString& folder);
  bool OnSubject(const CString& subject) override;
  bool OnItem(int kind, const CString& key, int copies, int version) override;
  bool PrintFolderHeader(const CString& folder);
  bool PrintSubjectStrip(const CString& subject);

  int GetPagesCounted() const { return m_pagesCounted; }
  int GetPagesSent() const { return m_pagesSent; }
  void ReleasePageCache() { m_cache.clear(); }
  size_t GetCachedPages() const { return m_cache.size(); }
  // Marks the pack pages sent since the last job ended as printed; called once the sink has
  // ended that job well, so a job that failed or was cancelled leaves its pages to print again.
  void MarkSentPagesPrinted();
  // Which page stopped the run and what it was, for the operator; empty when no page failed.
  CString GetFailedPageText() const { return m_failedPage; }
  bool IsCached(int kind, const CString& key) const { return m_cache.count({kind, key}) != 0; }

 private:
  bool OnFolder(const CString& folder) override { return OnFolderChange(folder); }
  bool Split();
  bool SendPage(CPage& page, int copies, int imageMode);
  // Runs one page's making, filling and sending; a failure of any kind, the page's own included,
  // is recorded on the sink (the first one wins) with the page it happened on, and stops the run.
  template <class PrintOne>
  bool PrintGuarded(int kind, const CString& key, const CString& design, PrintOne&& print);
  bool RefuseInvalidPage(CPage& page);
  CString DescribeFailedPage(int kind, const CString& key, const CString& design, int index) const;

  struct CacheEntry {
    std::shared_ptr<CPage> page;
    uint64_t lastUse = 0;
  };

  CPrintRunWalk& m_run;
  CPrintLoopJob& m_job;
  CPrintTo& m_sink;
  CPrintLoopView* m_view;
  std::map<int, int> m_pageSelection;
  PrintLoopSettings m_settings;
  PrintRunOptions m_options;
  bool m_specificPages = false;
  bool m_counting = false;
  int m_pagesCounted = 0;
  int m_pagesSent = 0;
  int m_pagesAtLastSplit = 0;
  int m_itemOrdinal = -1;
  // A use counter orders the entries: a clock tick would tie uses within one millisecond. The
  // kind is part of the key: a group page and a class photo are numbered apart and may share one.
  std::map<std::pair<int, CString>, CacheEntry> m_cache;
  uint64_t m_uses = 0;
  // Pack pages sent in the sink's open job, marked printed when it ends well.
  std::vector<CString> m_sentPackPages;
  CString m_currentFolder;
  CString m_currentSubject;
  // The page being made or sent, for the failure text.
  std::shared_ptr<CPage> m_currentPage;
  CString m_failedPage;
};
