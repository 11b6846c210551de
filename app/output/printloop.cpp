/*
 * Drives a print run: Walk chooses the subjects and hands this object to m_run as the receiver of
 * what it streams, and the handlers turn items into pages for the sink. Each page is made, checked
 * and sent inside PrintGuarded, which turns exceptions into recorded errors. With m_counting set,
 * the same walk only raises m_pagesCounted and sends nothing. A false result travels up and ends
 * the walk, and m_failedPage keeps the description of the first failure. Job splits depend on
 * m_pagesSent having moved past m_pagesAtLastSplit, and pack pages are marked printed only once
 * their job has ended well.
 */
#include "output/printloop.h"

#include "core/captureexception.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printto.h"
#include "pages/page.h"

// Takes a copy, so later changes to the global settings do not reach a run that uses it.
PrintLoopSettings PrintLoopSettings::FromPrintSettings() {
  const CPrint& print = CPrint::Settings();
  PrintLoopSettings settings;
  settings.what = print.m_what;
  settings.unprintedOnly = print.m_unprintedOnly;
  settings.batchPrint = print.m_batchPrint;
  settings.batchCount = print.m_batchCount;
  settings.useDraftsPacks = print.m_useDraftsPacks;
  settings.useDraftsComposites = print.m_useDraftsComposites;
  settings.useDraftsGroups = print.m_useDraftsGroups;
  return settings;
}

// The view may be null; SendPage tests it before use.
CBundrixPrint::CBundrixPrint(CPrintRunWalk& run, CPrintLoopJob& job, CPrintTo& sink, CPrintLoopView* view,
                             std::map<int, int> pageSelection, const PrintLoopSettings& settings,
                             const PrintRunOptions& options)
    : m_run(run),
      m_job(job),
      m_sink(sink),
      m_view(view),
      m_pageSelection(std::move(pageSelection)),
      m_settings(settings),
      m_options(options) {}

CBundrixPrint::~CBundrixPrint() = default;

bool CBundrixPrint::Walk() {
  bool ok = false;
  switch (m_settings.what) {
    case 0:
      ok = m_run.StreamSubjects(*this);
      break;
    case 2: {
      // An empty selection succeeds here with nothing printed, whereas printing specific pages
      // (case 3) fails without a subject.
      ok = true;
      for (const CString& subject : m_run.GetSelectedSubjects())
        if (!OnSubject(subject)) {
          ok = false;
          break;
        }
      break;
    }
    case 3: {
      const std::vector<CString> selected = m_run.GetSelectedSubjects();
      // Makes OnItem filter by m_pageSelection, whose indexes refer to a single queue, so only the
      // first selected subject is walked.
      m_specificPages = true;
      ok = !selected.empty() && OnSubject(selected.front());
      m_specificPages = false;
      break;
    }
    default:
      return false;
  }
  if (!ok) return false;
  // The closing call with an empty folder prints the header of the last folder when headers come
  // after their pages; no later folder would trigger it.
  return OnFolderChange(CString());
}

bool CBundrixPrint::Split() {
  if (m_counting) return true;
  // The job NextBatch ends is over once it answers; its pages are printed only if it ended well.
  const bool next = m_sink.NextBatch();
  if (!m_sink.HasFailed() && !IsPrintAborted()) MarkSentPagesPrinted();
  // Emptied after a failed job too, so its pages are not marked along with those of the next one.
  m_sentPackPages.clear();
  if (!next) return false;
  // The new baseline: from here on, the page counts of the next batch start at zero.
  m_pagesAtLastSplit = m_pagesSent;
  return true;
}

void CBundrixPrint::MarkSentPagesPrinted() {
  for (const CString& key : m_sentPackPages) m_job.SetQueuePageStatus(key, true);
  m_sentPackPages.clear();
}

bool CBundrixPrint::OnFolderChange(const CString& folder) {
  // Jobs split at a folder change once pages went out since the last split, so no job is
  // empty; a folder's header stays in the job of its folder.
  const bool split = m_settings.batchPrint == 2 && m_run.GetSortMode() == 2 && !folder.IsEmpty() &&
                     m_pagesSent > m_pagesAtLastSplit;
  if (!m_options.folderHeaderInclude) return split ? Split() : true;
  // A header in front of its pages must follow the split, so that it opens the new job.
  if (!m_options.folderHeaderAfter) {
    if (split && !Split()) return false;
    return folder.IsEmpty() ? true : PrintFolderHeader(folder);
  }
  // A header behind its pages prints when the next folder arrives, so m_currentFolder holds the
  // name until then. The first folder finds it empty and prints nothing.
  if (!m_currentFolder.IsEmpty() && !PrintFolderHeader(m_currentFolder)) return false;
  m_currentFolder = folder;
  // Tested again because the header just sent may have raised m_pagesSent: with 4 pages at the
  // last split and 4 sent, the earlier test said no, but the header makes it 5 and the job splits.
  if (m_settings.batchPrint == 2 && m_run.GetSortMode() == 2 && !folder.IsEmpty() &&
      m_pagesSent > m_pagesAtLastSplit)
    return Split();
  return true;
}

bool CBundrixPrint::OnSubject(const CString& subject) {
  const bool hasItems = m_run.HasPackages(subject);
  // A subject without packages gets a strip only when strips are wanted for all subjects.
  const bool strip = m_options.subjectStripInclude && (hasItems || m_options.subjectStripAll);
  // The job that StartJob opened is not split off empty before the first subject.
  if (m_settings.batchPrint == 2 && m_run.GetSortMode() == 1 && (hasItems || strip) &&
      m_pagesSent > m_pagesAtLastSplit && !Split())
    return false;
  m_currentSubject = subject;
  // The sink learns of the subject after any split and before its first page, strip included.
  if (!m_counting) {
    std::shared_ptr<CInfoSource> info = m_run.GetSubjectInfo(subject);
    m_sink.BeginSubject(info.get());
  }
  if (strip && !m_options.subjectStripAfter && !PrintSubjectStrip(subject)) return false;
  m_itemOrdinal = 0;
  if (hasItems && !m_run.StreamPackages(subject, *this)) return false;
  if (strip && m_options.subjectStripAfter && !PrintSubjectStrip(subject)) return false;
  // Checked only between subjects, so none is cut in two: with a batch count of 10 and 4 pages
  // each, the totals run 4, 8, 12 and the split comes after the third subject. Copies do not
  // count.
  if (m_settings.batchPrint == 1 && m_pagesSent - m_pagesAtLastSplit >= m_settings.batchCount && !Split())
    return false;
  return true;
}

bool CBundrixPrint::OnItem(int kind, const CString& key, int copies, int version) {
  // Counts each item, including those skipped below, so the ordinal stays equal to the item's
  // position in the queue and matches the keys of m_pageSelection.
  const int ordinal = m_itemOrdinal++;
  if (m_specificPages) {
    const auto chosen = m_pageSelection.find(ordinal);
    // A skipped page answers true, because false would end the run.
    if (chosen == m_pageSelection.end() || chosen->second == 0) return true;
    copies = chosen->second;
  }
  if (kind < kPrintPackPage || kind > kPrintGroup) return false;
  // Pages picked one by one print whatever their mark; otherwise a second run prints only what
  // the first one did not.
  if (kind == kPrintPackPage && m_settings.unprintedOnly && !m_specificPages && m_job.IsQueuePagePrinted(key))
    return true;
  // Comes after the filters, so pages that would be skipped are left out of the total.
  if (m_counting) {
    ++m_pagesCounted;
    return true;
  }
  return PrintGuarded(kind, key, CString(), [&] {
    std::shared_ptr<CPage> page;
    // Composites and group pages are reused by kind and key; a pack page is made anew each time.
    if (kind != kPrintPackPage) {
      if (auto cached = m_cache.find({kind, key}); cached != m_cache.end()) {
        cached->second.lastUse = ++m_uses;
        page = cached->second.page;
      }
    }
    if (!page) {
      page = m_job.MakePage(kind, key, CString());
      if (!page) return false;
      if (kind != kPrintPackPage) {
        // When full, the entry with the lowest lastUse goes, the one unused for longest, as m_uses
        // only rises. A linear search finds it.
        if (m_cache.size() >= kPageCacheCapacity) {
          auto oldest = m_cache.begin();
          for (auto entry = m_cache.begin(); entry != m_cache.end(); ++entry)
            if (entry->second.lastUse < oldest->second.lastUse) oldest = entry;
          m_cache.erase(oldest);
        }
        m_cache[{kind, key}] = {page, ++m_uses};
      }
    }
    // Tells PrintGuarded that a page was made and lets a failure report read its title.
    m_currentPage = page;
    // A cached page may still stand at the version of its last use. The choice has to precede
    // PrepareAll, so that the right version is prepared and then checked.
    if (version != page->GetVersionIndex()) page->SelectVersion(version);
    page->PrepareAll();
    if (RefuseInvalidPage(*page)) return false;
    const bool drafts = kind == kPrintPackPage    ? m_settings.useDraftsPacks
                        : kind == kPrintComposite ? m_settings.useDraftsComposites
                                                  : m_settings.useDraftsGroups;
    const bool printed = SendPage(*page, copies, drafts ? 1 : 2);
    // Only noted here; the status changes when the job ends, since a page handed to the sink can
    // still be lost with its job.
    if (printed && kind == kPrintPackPage) m_sentPackPages.push_back(key);
    return printed;
  });
}

// Runs the work for one page and answers false on any failure, exceptions included. A run stopped
// by the user is not described as a failed page.
template <class PrintOne>
bool CBundrixPrint::PrintGuarded(int kind, const CString& key, const CString& design, PrintOne&& print) {
  m_currentPage.reset();
  // Taken before printing because SendPage raises m_pagesSent: after 3 pages this one is number 4,
  // whether or not it gets through.
  const int index = m_pagesSent + 1;
  bool printed = false;
  try {
    printed = print();
    // A page that could not be made stops the run like any other failure, so it is reported; a
    // sink that declines a page without recording why keeps its silence.
    if (!printed && !m_currentPage && !IsPrintAborted() && !m_sink.HasFailed())
      m_sink.RecordError(E_FAIL, CString(u"The page could not be made."));
  } catch (...) {
    CaptureException capture(true);
    CString reason;
    const HRESULT code = capture.Describe(reason);
    // An exception whose code is not a failure code is recorded as E_FAIL, so it cannot pass for
    // success.
    m_sink.RecordError(FAILED(code) ? code : E_FAIL, reason);
  }
  // Only the first failure is described.
  if (!printed && !IsPrintAborted() && m_failedPage.IsEmpty())
    m_failedPage = DescribeFailedPage(kind, key, design, index);
  m_currentPage.reset();
  return printed;
}

// Answers true when the page was refused, with the reason already recorded in the sink; callers
// must then not send it.
bool CBundrixPrint::RefuseInvalidPage(CPage& page) {
  if (page.IsValid()) return false;
  // Sent on, such a page would come out blank and count as printed.
  CString problem = page.GetProblemText();
  if (problem.IsEmpty()) problem = u"The page's template is not among the job's designs.";
  m_sink.RecordError(E_FAIL, problem);
  return true;
}

// Builds a title line followed by detail lines. It runs after something has already failed, so
// both lookups are guarded, and whatever throws is left out of the text.
CString CBundrixPrint::DescribeFailedPage(int kind, const CString& key, const CString& design,
                                          int index) const {
  // Indexed by the kind value, so the order has to follow the kPrint constants, starting at 0.
  static const char16_t* const kKinds[] = {u"pack page", u"composite", u"group page", u"folder header",
                                           u"subject strip"};
  CString title;
  CString designName;
  try {
    if (m_currentPage) {
      title = m_currentPage->GetTitle();
      if (kind == kPrintComposite || kind == kPrintGroup) designName = m_currentPage->GetDesignName();
    }
  } catch (...) {
  }
  // A page without its pack's texts has a title of separators only.
  bool named = false;
  // A title such as " : / " counts as unnamed and is replaced by the kind and key.
  for (char16_t c : title.GetStdString()) named = named || (c != u' ' && c != u':' && c != u'/');
  if (!named) title = CString(kKinds[kind]) + u" " + key;
  CString text;
  text.Format(u"Page %d of the print run: %s", index, title.GetString());
  // A folder header belongs to no subject, and m_currentSubject would still name the one before
  // it.
  const CString subject = kind == kPrintFolderHeader ? CString() : m_currentSubject;
  std::vector<CString> lines;
  try {
    lines = m_job.DescribeItem(kind, key, subject, design);
  } catch (...) {
  }
  if (!designName.IsEmpty()) lines.push_back(CString(u"Template: ") + designName);
  for (const CString& line : lines) text += CString(u"\n") + line;
  return text;
}

bool CBundrixPrint::SendPage(CPage& page, int copies, int imageMode) {
  if (m_view) m_view->ShowPage(page);
  // Holds the image mode until this function returns, so it covers the whole print call.
  std::shared_ptr<void> scope = m_job.HoldImageMode(imageMode);
  // The last look at the abort flag before the page goes to the sink.
  if (IsPrintAborted()) return false;
  // The sink gets a zero-based number, 0 for the first page. The counter rises even when the sink
  // declines the page, so it counts attempts.
  const bool printed = m_sink.PrintOnePage(&page, copies, m_pagesSent);
  ++m_pagesSent;
  return printed;
}

bool CBundrixPrint::PrintFolderHeader(const CString& folder) {
  if (m_counting) {
    ++m_pagesCounted;
    return true;
  }
  return PrintGuarded(kPrintFolderHeader, folder, m_options.folderHeader, [&] {
    std::shared_ptr<CPage> page = m_job.MakePage(kPrintFolderHeader, folder, m_options.folderHeader);
    // Stored even when null: PrintGuarded then sees that no page was made and records that error.
    // The header goes out as one copy in image mode 2, whatever the draft settings.
    m_currentPage = page;
    return page && !RefuseInvalidPage(*page) && SendPage(*page, 1, 2);
  });
}

bool CBundrixPrint::PrintSubjectStrip(const CString& subject) {
  if (m_counting) {
    ++m_pagesCounted;
    return true;
  }
  return PrintGuarded(kPrintSubjectStrip, subject, m_options.subjectStrip, [&] {
    std::shared_ptr<CPage> page = m_job.MakePage(kPrintSubjectStrip, subject, m_options.subjectStrip);
    m_currentPage = page;
    // One copy, following the draft setting of the pack pages, unlike the folder header.
    return page && !RefuseInvalidPage(*page) && SendPage(*page, 1, m_settings.useDraftsPacks ? 1 : 2);
  });
}
