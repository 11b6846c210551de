// The printer sinks: pages go to a printer through its device context, on the paper a page
// context picks per page, with cut positions and back-print for the program's own driver
// family. One printer document for the whole job, or one per page (and per cut piece).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "output/papersize.h"
#include "output/printto.h"
#include "output/renderpipeline.h"

struct CCutPiece;

class CPrintToPrinter : public CPrintTo {
 public:
  CPrintToPrinter(CTheDocument* document, bool toFile);
  CPrintToPrinter(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job, bool toFile);
  ~CPrintToPrinter() override;

  bool Begin(const CString& jobName) override;
  bool PrintPage(CPrintProgress* progress, CPage* page, int xOffset, int yOffset, int copies,
                 int sequence) override;
  bool Finish(bool ok) override;
  // One piece (pieceNumber from 0) or, with piece null, the whole page.
  virtual bool PrintPageToDC(CPrintProgress* progress, CPage* page, int copies, int sequence, int pieceNumber,
                             const CCutPiece* piece) = 0;

  CPgContext* GetPageContext() const { return m_context.get(); }
  bool IsToFile() const { return m_toFile; }

  // Makes the page context for "PickBestSize"; tests put printers of their own behind it.
  using ContextMaker = std::function<std::unique_ptr<CPgContext>(int pickBestSize)>;
  static void SetContextMaker(ContextMaker maker);
  // The document name of a job: the job file's title, " - " and the application's title.
  static CString DocumentName(const CString& jobName);

 protected:
  class PageDraw;
  // What a whole page is drawn on: the device's paper, resolution and drawing origin once the
  // page context prepared it, and its settings.
  struct DeviceGeometry {
    std::vector<uint8_t> mode;
    int paperWidth = 0, paperHeight = 0, dpiX = 0, dpiY = 0;
    POINT origin{0, 0};
    bool operator==(const DeviceGeometry& other) const;
  };
  // A printer context of the same printer that pages are drawn on ahead of their turn.
  struct Canvas {
    HDC dc = nullptr;
    DeviceGeometry geometry;
  };

  virtual bool PrintWhole(CPrintProgress* progress, CPage* page, int copies, int sequence);
  // Draws the page or piece between StartPage and EndPage on the prepared device; a page drawn
  // ahead on a canvas is put there when the device came out as the canvas was.
  bool DrawOnDevice(CPrintProgress* progress, CPage* page, int copies, int sequence, int pieceNumber,
                    const CCutPiece* piece, const PageDraw* ahead = nullptr);
  // Draws a whole page on a canvas beside the pages before it, to be put on the device in its
  // turn; false when the page could not be planned so (it is then drawn on the device).
  bool PlanWhole(CPage* page, int copies, int sequence, bool* printed);
  // Whether the job's first page is put on the device before the next page is taken: where the
  // printer may refuse a page, the job then stops at its first.
  virtual bool FirstPageWaits() const { return true; }
  // Whether a page drawn ahead is also put in its spool form there, beside the next pages, rather
  // than coded from the device's page as it is written: where each page's document waits for its
  // spool at its end, only the writing is then waited for.
  virtual bool SpoolsAhead() const { return false; }
  // What the sink needs of a page drawn ahead when it is put on the device, taken in its turn.
  virtual void PlanDocument(PageDraw&) {}
  // A page drawn ahead that is not printed after all: failed or dropped.
  virtual void Unprinted(const PageDraw&) {}
  // Puts a page drawn ahead (or, with ahead null, the page itself) on the device.
  virtual bool PutDrawn(PageDraw& draw, const PageDraw* ahead);
  // The pages drawn ahead: put on the device with ok, dropped otherwise; false when one failed.
  bool EndDrawn(bool ok);
  bool RecordLastError();
  // A printer document the queue did not take: the printer and its print server are named, with
  // the pages that reached it before.
  bool RecordHandOffError();
  // The prepared device's geometry.
  DeviceGeometry ReadGeometry(HDC dc);
  Canvas TakeCanvas(const DeviceGeometry& geometry);
  void GiveBackCanvas(Canvas canvas);
  void DropCanvases();

  std::unique_ptr<CPgContext> m_context;
  bool m_toFile;
  // Per page size and copies, what the device was the last time such a page was prepared.
  std::map<std::tuple<double, double, int>, DeviceGeometry> m_geometries;
  std::vector<Canvas> m_canvases;
  // While a page taken before an abort is put on the device.
  bool m_printingTaken = false;
  // Once the job's first page was drawn ahead.
  bool m_pageTaken = false;
  // The printer's description, read once while the job's document is open.
  std::shared_ptr<void> m_queues;
  // Pages of this job the queue has taken: those of the printer documents ended well.
  int m_pagesSent = 0;
  // After the canvases: the pages still being drawn go first.
  CRenderPipeline m_draws;
};

class CPrintToPrinterOne : public CPrintToPrinter {
 public:
  using CPrintToPrinter::CPrintToPrinter;
  bool ChooseOutput(CPrintProgress* progress) override;
  bool EndDoc(CPrintProgress* progress, bool ok) override;
  bool PrintPageToDC(CPrintProgress* progress, CPage* page, int copies, int sequence, int pieceNumber,
                     const CCutPiece* piece) override;

  // The file chosen in the last "Print to file" dialog.
  static CString& ChosenFile();

 protected:
  // A page spooled into the one document can only fail with a later page or at the document's
  // end, so the first page is drawn beside the next ones too.
  bool FirstPageWaits() const override;
};

class CPrintToPrinterIndividual : public CPrintToPrinter {
 public:
  using CPrintToPrinter::CPrintToPrinter;
  bool EndPage(CPrintProgress* progress, bool ok) override;
  bool EndDoc(CPrintProgress* progress, bool ok) override;
  bool PrintPageToDC(CPrintProgress* progress, CPage* page, int copies, int sequence, int pieceNumber,
                     const CCutPiece* piece) override;

 protected:
  bool PrintWhole(CPrintProgress* progress, CPage* page, int copies, int sequence) override;
  bool SpoolsAhead() const override { return true; }
  bool StartPageDocument(CPrintProgress* progress, CPage* page, int copies, int sequence, int pieceNumber);
  bool OpenPageDocument(const CString& name, const CString& file);
  void PlanDocument(PageDraw& draw) override;
  void Unprinted(const PageDraw& draw) override;
  bool PutDrawn(PageDraw& draw, const PageDraw* ahead) override;
  bool EndPageDocument(CPrintProgress* progress, bool commit);
  bool TurnOutputFile(CPrintProgress* progress);

  CString m_outputFile;
};

// Where cut positions measured from a piece's edge lie on the paper: the piece's offset in the
// cut direction (1 across the width, 2 across the height) for the alignment code.
double PrinterCutOffset(int align, int direction, double paperWidth, double paperHeight, double pieceWidth,
                        double pieceHeight);

// Keeps the user interface alive while a page is drawn; false once the print was aborted.
BOOL PrinterAbortProc(HDC dc, int error);

// The printer sink of the print settings: one document or one per page, to the printer or to
// files.
std::unique_ptr<CPrintTo> CreatePrintToPrinter(CTheDocument* document, bool oneDocument, bool toFile);
