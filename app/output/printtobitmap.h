// The sink that writes every printed page, or every cut piece of a page, as one image file in
// the bitmap output folder; pages already written in this job or kept by the page cache are
// copied instead of rendered again.
#pragma once

#include <map>
#include <memory>

#include "core/cutmarks.h"
#include "document/images/imageorientation.h"
#include "document/images/lut.h"
#include "output/pagecache.h"
#include "output/printto.h"
#include "output/renderpipeline.h"

class CPrintToBitmap : public CPrintTo {
 public:
  explicit CPrintToBitmap(CTheDocument* document);
  ~CPrintToBitmap() override;

  bool IsVectorOutput() override { return false; }
  bool Begin(const CString& jobName) override;
  bool PrintPage(CPrintProgress* progress, CPage* page, int xOffset, int yOffset, int copies,
                 int sequence) override;
  bool EndPage(CPrintProgress* progress, bool printed) override;
  // Writes the pages still being encoded, or, once the print was aborted, drops them.
  bool EndDoc(CPrintProgress* progress, bool ok) override;

  bool SendPage(CPrintProgress* progress, CPage* page, int copies, int sequence);
  bool SendPiece(CPrintProgress* progress, CPage* page, int copies, int sequence, int pieceNumber,
                 const CCutPiece& piece);
  // Renames the written file to base[1].ext and copies it to base[2].ext ... base[count].ext;
  // answers the first name, or an empty text when a step failed.
  CString MakeCopies(const CString& path, int count);

  // Pages actually rendered in this job, not copied.
  int GetRenderCount() const { return m_renderCount; }

 protected:
  CPrintToBitmap(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job);

 private:
  struct GuidOrder {
    bool operator()(const GUID& a, const GUID& b) const { return GuidLess(a, b); }
  };

  void LoadJobSettings();
  // piece null: the whole page.
  bool SendOne(CPrintProgress* progress, CPage* page, int copies, int sequence, int pieceNumber,
               const CCutPiece* piece);
  bool CopyKnownFile(const GUID& digest, const CString& path);
  // cacheable: the page chooses among versions, so the shared cache keeps its file.
  void RememberFile(bool cacheable, const GUID& digest, const CString& path);

 public:
  // One page's file encoded and synced on a worker, then named in page order.
  class PageWrite;

 private:
  bool FinishWrite(PageWrite& write, std::exception_ptr failure);

  CLutRecord m_lut;
  SharpenValues m_sharpen;
  std::map<GUID, CString, GuidOrder> m_jobPageFiles;
  int m_renderCount = 0;
  CRenderPipeline m_writes;
};

std::unique_ptr<CPrintTo> CreatePrintToBitmap(CTheDocument* document);
// The cut marks a page's design options describe, positions in the page's own unit.
CCutMarks PrintToBitmapCutMarks(CPage& page);
// A length in a frame unit as inches: millimetres and twips converted, every other unit taken
// as inches already.
float PrintToBitmapInches(int32_t unit, double length);
// The picture format for a file written under another name before it becomes target: the one
// target's extension names when format leaves it to the extension.
int PrintToBitmapFileFormat(int format, const CString& target);
