// The sink that hands every printed page to an output driver: the plug-in that writes the
// image files and order descriptions one make of minilab or printer expects. It creates the
// driver for one job, negotiates file format, paper and colour settings, gives it the host's
// info source, and per page opens an order, writes each output image into the file the
// driver names and closes the order.
#pragma once

#include <exception>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "com/comptr.h"
#include "core/cutmarks.h"
#include "document/images/imageorientation.h"
#include "framework/pixdrop.h"
#include "oleaut/oleauto.h"
#include "output/pagecache.h"
#include "output/printto.h"
#include "output/renderpipeline.h"

class CPixdropInfoSource;

// The rotation code for a page on the driver's paper: 0 none, 1 and 3 a quarter turn, 2 a half.
int PixdropRotation(const _PAPER_ORIENTATION_DIMS& paper, bool cutterOn, bool turn);
// Whether a page of width by height inches turns on the paper (longer side across when both
// fit, the larger kept area when neither does).
bool PixdropTurns(const _PAPER_ORIENTATION_DIMS& paper, float width, float height);
// The paper's size and length adjustments for a page placed with rotation.
void PixdropAdjust(const _PAPER_ORIENTATION_DIMS& paper, int rotation, float& width, float& height);

class CPrintToPixdrop : public CPrintTo {
 public:
  explicit CPrintToPixdrop(CTheDocument* document);
  ~CPrintToPixdrop() override;

  bool BeginSubject(CInfoSource* subject) override;
  bool SetSubjectInfo(CInfoSource* source) override;
  bool IsVectorOutput() override { return false; }
  bool BeginJob(const CString& jobName, CInfoSource* jobInfo) override;
  bool PrintPage(CPrintProgress* progress, CPage* page, int xOffset, int yOffset, int copies,
                 int sequence) override;
  // Hands the pages drawn ahead to the driver, or, once the print was aborted, drops them.
  bool EndDoc(CPrintProgress* progress, bool ok) override;
  bool Finish(bool ok) override;
  double GetScale() override { return double(m_paper.size); }

  void UpdateInfo(CInfoSource* info);
  void ShowDriverError(HRESULT hr);
  bool PrintCutPage(CPrintProgress* progress, CPage* page, int copies, int sequence);
  bool SendPage(CPrintProgress* progress, CPage* page, int copies, int sequence);
  // rotation -1 negotiates the piece's placement on the paper.
  bool SendPiece(CPrintProgress* progress, CPage* page, int copies, int sequence, int pieceNumber,
                 const CCutPiece& piece, int rotation);
  int GetRotation(bool turn) const;
  // Copy 1 of a "#copy#" file and its numbered copies; the first name, or empty on failure.
  CString MakeCopies(const CString& fileName, int count);

  // The text of the driver's error for hr, as the message box shows it.
  CString DriverErrorText(HRESULT hr);
  CPixdropInfoSource* GetInfoSource() const { return m_infoSource; }
  const _PAPER_ORIENTATION_DIMS& GetPaper() const { return m_paper; }
  const SharpenValues& GetSharpen() const { return m_sharpen; }
  // Output images actually rendered in this sink's life, not copied.
  int GetRenderCount() const { return m_renderCount; }

  // A whole page planned at its print and drawn and written beside the next pages; the driver
  // is told of it at its turn, in page order.
  class PageAhead;

 protected:
  CPrintToPixdrop(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job);
  // The open job's key, which the driver reads as the first info text.
  virtual CString GetJobKey();

 private:
  struct GuidOrder {
    bool operator()(const GUID& a, const GUID& b) const { return GuidLess(a, b); }
  };

  void ReleaseDriver();
  // The first failure of the job wins; shown failures are not reported again at the end.
  void SetError(HRESULT hr, bool shown, const CString& text = CString());
  void DriverFailed(HRESULT hr);
  // Records a drawing's failure (a COM error or a standard exception) as the sink's error;
  // anything else goes on up.
  void SetErrorOf(std::exception_ptr failure);
  // Ends the open order: unfinished when the page was not sent. False when it was not, or the
  // driver refused to end it.
  bool CloseOrder(bool sent);
  void SetPageTexts(CPage* page);
  // The product texts of a page, as SetPageTexts gives them to the info source.
  std::vector<std::pair<int, CString>> PageTexts(CPage* page) const;
  void SetPageTexts(const std::vector<std::pair<int, CString>>& texts);
  bool OpenOrder(CPage* page, int pages, int copies);
  bool OpenOrder(const CString& title, const CString& backprint, int pages, int copies);
  // piece null: the whole page. ahead: what was taken from the page and made at its print.
  bool SendOne(CPrintProgress* progress, CPage* page, int copies, int sequence, int pieceNumber,
               const CCutPiece* piece, int rotation, PageAhead* ahead = nullptr);
  bool PrintAhead(CPrintProgress* progress, CPage* page, int copies, int sequence);
  bool FinishAhead(PageAhead& ahead);
  bool IsWaiting(CPage* page) const;
  // The pages in flight, told to the driver; false once one of them failed.
  bool FinishPages();
  bool CopyKnownFile(const GUID& key, const CString& fileName);
  void RememberFile(CPage* page, const GUID& key, const CString& fileName);
  void RemoveStaleTemporaries(const CString& folder);

  CComPtr<IPixdrop> m_driver;
  CComPtr<IPixdrop2> m_driver2;
  CComPtr<IPixdropPaperPage> m_paperPage;
  CComPtr<IPixdropPaperPageDims> m_paperPageDims;
  _FILE_FORMAT m_fileFormat{};
  _PAPER_ORIENTATION_DIMS m_paper{};
  CPixdropInfoSource* m_infoSource = nullptr;
  VARIANT m_lut;
  SharpenValues m_sharpen;
  std::map<GUID, CString, GuidOrder> m_jobPageFiles;
  std::set<std::u16string> m_sweptFolders;
  int m_renderCount = 0;
  // The paper the driver answered for each page size in this job: pages of a known size are
  // drawn ahead for it, and checked against the answer at their turn.
  std::map<std::pair<float, float>, _PAPER_ORIENTATION_DIMS> m_knownPapers;
  CString m_lastFileName;
  bool m_pagesFailed = false;
  // Last: its steps are dropped before anything they use goes.
  CRenderPipeline m_pages;
};

std::unique_ptr<CPrintTo> CreatePrintToPixdrop(CTheDocument* document);
