// The sink that writes all pages of one print request into one PDF file in the PDF folder:
// each page one picture, each distinct picture and colour profile embedded once; the file is
// written under a temporary name and named after the job and its pages when the job ends well.
#pragma once

#include <array>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "core/objectid.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"
#include "output/pdf/pdfwriter.h"
#include "output/printto.h"
#include "output/renderpipeline.h"

class ColorProfileStreamOut;
class CWholeFile;

class CPrintToPdf : public CPrintTo {
 public:
  explicit CPrintToPdf(CTheDocument* document);
  ~CPrintToPdf() override;

  bool IsVectorOutput() override { return true; }
  bool Begin(const CString& jobName) override;
  bool ChooseOutput(CPrintProgress* progress) override;
  bool PrintPage(CPrintProgress* progress, CPage* page, int xOffset, int yOffset, int copies,
                 int sequence) override;
  bool EndDoc(CPrintProgress* progress, bool ok) override;

  // The file the last good job left; empty otherwise.
  const CString& GetResultPath() const { return m_resultPath; }
  const CString& GetTempFilePath() const { return m_tempFile; }
  int GetRenderCount() const { return m_renderCount; }

 protected:
  CPrintToPdf(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job);
  // The document's profile choice for an image kind (1 to 9 built in, -2 stored) and the stored
  // profile's bytes; tests answer them without a document.
  virtual int GetColorProfile(int kind);
  virtual bool GetColorProfileData(ColorProfileStreamOut& out, int kind);
  // A picture embedded once per content, with its mask when it has transparency.
  pdf::ImageRef AddImage(yvoImage::IRaster* raster, pdf::ObjectRef profile);

 private:
  using Digest = std::array<uint8_t, 16>;
  class PageWrite;

  bool SendPage(CPrintProgress* progress, CPage* page, const yvoImage::TYvoFrame<>& frame, int copies);
  void Open();
  void AddIccProfile(int kind);
  pdf::ObjectRef GetBuiltinProfile(int number);
  // False when a page drawn before it failed (its error is recorded).
  bool AddPage(CPage& page, const yvoImage::TYvoFrame<>& frame, int copies);
  void AddPdfPage(const pdf::ImageRef& picture, double width, double height, int copies);
  // The drawn page's picture, in page order on the sink's thread.
  bool FinishPage(PageWrite& write, std::exception_ptr failure);
  // The encoded picture with its mask (null: none) into the PDF, keyed by its pixels' digest.
  pdf::ImageRef EmbedImage(yvoImage::IRaster* maskRaster, const Digest& digest, CWholeFile& encoded,
                           pdf::ObjectRef profile);
  // A drawn page's JPEG into the PDF, keyed by its pixels' digest.
  pdf::ImageRef EmbedPage(const PageWrite& write);
  pdf::ImageRef AddMask(yvoImage::IRaster* mask);
  CString Commit(bool success);
  CString MakeFileName(const CString& folder);
  void Clear();

  std::unique_ptr<pdf::Writer> m_writer;
  std::unique_ptr<CWholeFile> m_tempPdf;
  CString m_tempFile;
  CString m_bitsFolder;
  std::vector<CTypedObjectID> m_pageKeys;
  std::vector<CTypedObjectID> m_sourceKeys;
  std::map<Digest, pdf::ImageRef> m_renderedPages;
  std::map<Digest, pdf::ImageRef> m_images;
  std::map<Digest, pdf::ImageRef> m_masks;
  std::map<int, pdf::ObjectRef> m_profilesByKind;
  std::map<int, pdf::ObjectRef> m_builtinProfiles;
  std::map<Digest, pdf::ObjectRef> m_profilesByData;
  CString m_resultPath;
  int m_renderCount = 0;
  // Pages drawn and encoded beside the next ones; last, as its steps use the members above.
  CRenderPipeline m_writes;
};

std::unique_ptr<CPrintTo> CreatePrintToPdf(CTheDocument* document);
