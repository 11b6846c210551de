#include "output/printloop.h"

#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printto.h"
#include "pages/page.h"

PrintLoopSettings PrintLoopSettings::FromPrintSettings() {
  const CPrint& print = CPrint::Settings();
  PrintLoopSettings settings;
  settings.what = print.m_what;
  settings.batchPrint = print.m_batchPrint;
  settings.batchCount = print.m_batchCount;
  settings.useDraftsPacks = print.m_useDraftsPacks;
  settings.useDraftsComposites = print.m_useDraftsComposites;
  settings.useDraftsGroups = print.m_useDraftsGroups;
  return settings;
}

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
      m_specificPages = true;
      ok = !selected.empty() && OnSubject(selected.front());
      m_specificPages = false;
      break;
    }
    default:
      return false;
  }
  if (!ok) return false;
  return OnFolderChange(CString());
}

bool CBundrixPrint::Split() {
  if (m_counting) return true;
  if (!m_sink.NextBatch()) return false;
  m_pagesAtLastSplit = m_pagesSent;
  return true;
}

bool CBundrixPrint::OnFolderChange(const CString& folder) {
  // Jobs split at a folder change once pages went out since the last split, so no job is
  // empty; a folder's header stays in the job of its folder.
  const bool split = m_settings.batchPrint == 2 && m_run.GetSortMode() == 2 && !folder.IsEmpty() &&
                     m_pagesSent > m_pagesAtLastSplit;
  if (!m_options.folderHeaderInclude) return split ? Split() : true;
  if (!m_options.folderHeaderAfter) {
    if (split && !Split()) return false;
    return folder.IsEmpty() ? true : PrintFolderHeader(folder);
  }
  if (!m_currentFolder.IsEmpty() && !PrintFolderHeader(m_currentFolder)) return false;
  m_currentFolder = folder;
  if (m_settings.batchPrint == 2 && m_run.GetSortMode() == 2 && !folder.IsEmpty() &&
      m_pagesSent > m_pagesAtLastSplit)
    return Split();
  return true;
}

bool CBundrixPrint::OnSubject(const CString& subject) {
  const bool hasItems = m_run.HasPackages(subject);
  const bool strip = m_options.subjectStripInclude && (hasItems || m_options.subjectStripAll);
  // The job that StartJob opened is not split off empty before the first subject.
  if (m_settings.batchPrint == 2 && m_run.GetSortMode() == 1 && (hasItems || strip) &&
      m_pagesSent > m_pagesAtLastSplit && !Split())
    return false;
  if (!m_counting) {
    std::shared_ptr<CInfoSource> info = m_run.GetSubjectInfo(subject);
    m_sink.BeginSubject(info.get());
  }
  if (strip && !m_options.subjectStripAfter && !PrintSubjectStrip(subject)) return false;
  m_itemOrdinal = 0;
  if (hasItems && !m_run.StreamPackages(subject, *this)) return false;
  if (strip && m_options.subjectStripAfter && !PrintSubjectStrip(subject)) return false;
  if (m_settings.batchPrint == 1 && m_pagesSent - m_pagesAtLastSplit >= m_settings.batchCount && !Split())
    return false;
  return true;
}

bool CBundrixPrint::OnItem(int kind, const CString& key, int copies, int version) {
  const int ordinal = m_itemOrdinal++;
  if (m_specificPages) {
    const auto chosen = m_pageSelection.find(ordinal);
    if (chosen == m_pageSelection.end() || chosen->second == 0) return true;
    copies = chosen->second;
  }
  if (kind < kPrintPackPage || kind > kPrintGroup) return false;
  if (m_counting) {
    ++m_pagesCounted;
    return true;
  }
  std::shared_ptr<CPage> page;
  if (kind != kPrintPackPage) {
    if (auto cached = m_cache.find(key); cached != m_cache.end()) {
      cached->second.lastUse = ++m_uses;
      page = cached->second.page;
    }
  }
  if (!page) {
    page = m_job.MakePage(kind, key, CString());
    if (!page) return false;
    if (kind != kPrintPackPage) {
      if (m_cache.size() >= kPageCacheCapacity) {
        auto oldest = m_cache.begin();
        for (auto entry = m_cache.begin(); entry != m_cache.end(); ++entry)
          if (entry->second.lastUse < oldest->second.lastUse) oldest = entry;
        m_cache.erase(oldest);
      }
      m_cache[key] = {page, ++m_uses};
    }
  }
  if (version != page->GetVersionIndex()) page->SelectVersion(version);
  page->PrepareAll();
  const bool drafts = kind == kPrintPackPage    ? m_settings.useDraftsPacks
                      : kind == kPrintComposite ? m_settings.useDraftsComposites
                                                : m_settings.useDraftsGroups;
  const bool printed = SendPage(*page, copies, drafts ? 1 : 2);
  if (printed && kind == kPrintPackPage) m_job.SetQueuePageStatus(key, true);
  return printed;
}

bool CBundrixPrint::SendPage(CPage& page, int copies, int imageMode) {
  if (m_view) m_view->ShowPage(page);
  std::shared_ptr<void> scope = m_job.HoldImageMode(imageMode);
  if (IsPrintAborted()) return false;
  const bool printed = m_sink.PrintOnePage(&page, copies, m_pagesSent);
  ++m_pagesSent;
  return printed;
}

bool CBundrixPrint::PrintFolderHeader(const CString& folder) {
  if (m_counting) {
    ++m_pagesCounted;
    return true;
  }
  std::shared_ptr<CPage> page = m_job.MakePage(kPrintFolderHeader, folder, m_options.folderHeader);
  return page && SendPage(*page, 1, 2);
}

bool CBundrixPrint::PrintSubjectStrip(const CString& subject) {
  if (m_counting) {
    ++m_pagesCounted;
    return true;
  }
  std::shared_ptr<CPage> page = m_job.MakePage(kPrintSubjectStrip, subject, m_options.subjectStrip);
  return page && SendPage(*page, 1, m_settings.useDraftsPacks ? 1 : 2);
}
