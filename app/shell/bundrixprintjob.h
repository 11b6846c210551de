// The open job as the print command sees it: the pages of the print run's output items, the
// job's final-image mode, the printed mark of queue pages, and what the print dialog offers.
#pragma once

#include <functional>
#include <memory>

#include "output/printdlg.h"
#include "output/printloop.h"

class CBundrix;
class CPage;
class CTheDocument;

// The page of one output item of the job: kind 0 a queue entry's page, 1 a composite, 2 a group
// page, 3 a folder header and 4 a subject strip (design: the header's or strip's design name).
// Composites and group pages come at their first version: the caller selects the one it needs.
// Null for other kinds.
std::shared_ptr<CPage> MakeDocumentPrintPage(CTheDocument& document, int kind, const CString& key,
                                             const CString& design);

class CBundrixPrintJob : public CPrintLoopJob {
 public:
  using PageFactory =
      std::function<std::shared_ptr<CPage>(int kind, const CString& key, const CString& design)>;

  // Without a factory the job's own pages are made.
  explicit CBundrixPrintJob(CTheDocument& document, PageFactory factory = {});

  std::shared_ptr<CPage> MakePage(int kind, const CString& key, const CString& design) override;
  std::shared_ptr<void> HoldImageMode(int mode) override;
  void SetQueuePageStatus(const CString& page, bool printed) override;
  bool IsQueuePagePrinted(const CString& page) override;
  std::vector<CString> DescribeItem(int kind, const CString& key, const CString& subject,
                                    const CString& design) override;

 private:
  CTheDocument& m_document;
  PageFactory m_factory;
};

// The print run's selection as the print dialog lists it: nothing, one subject (its output items
// can be chosen one by one) or several subjects.
class CBundrixPrintSource : public CPrintSource {
 public:
  CBundrixPrintSource(CBundrix& run, CTheDocument& document) : m_run(run), m_document(document) {}

  int GetKind() override;
  void ForEachPage(const std::function<void(int kind, const CString& key, int copies)>& visit) override;
  CString GetPageText(int kind, const CString& key) override;

 private:
  CBundrix& m_run;
  CTheDocument& m_document;
};
