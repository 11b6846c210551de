// The sink that writes a print job into a print job file (".vpj") for a separate print tool: a
// compound file with the job's header and one record per page ("@Header"), the pages' composed
// images with their previews ("@Images"), copies of the image files the pages draw from
// ("@Bitmaps") and, with the cutter on, the cutter's batches ("@Cutter").
#pragma once

#include <memory>

#include "com/comptr.h"
#include "imaging/yvoimage.h"
#include "output/printto.h"

struct IStorage;
struct IStream;
class Archive;
class ColorProfileStreamOut;

class CPrintToScript : public CPrintTo {
 public:
  explicit CPrintToScript(CTheDocument* document);
  ~CPrintToScript() override;

  // Starts a cutter batch; the print run calls it once per subject.
  bool BeginSubject(CInfoSource* subject) override;
  bool Begin(const CString& jobName) override;
  bool ChooseOutput(CPrintProgress* progress) override;
  bool PrintPage(CPrintProgress* progress, CPage* page, int xOffset, int yOffset, int copies,
                 int sequence) override;
  bool Finish(bool ok) override;

  // The file of the current or last job; empty before the first.
  const CString& GetFilePath() const { return m_filePath; }
  int GetPageNumber() const { return m_pageNumber; }

  // The preview width and height of a page of that size in inches: about 512 KiB at 24 bits.
  static void PreviewSize(double widthInches, double heightInches, LONG& width, LONG& height);
  // Machine-wide "NoPreview": only a REG_DWORD counts; anything else reads as 0.
  static DWORD ReadNoPreviewFlag();

 protected:
  CPrintToScript(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job);
  // The document's colour profile entry for an image type (-2 stored, 0 none) and the stored
  // profile's bytes; tests answer them without a document.
  virtual int GetColorProfile(int kind);
  virtual bool GetColorProfileData(ColorProfileStreamOut& out, int kind);

 private:
  bool CreateFile(const CString& folder);
  void CreateParts();
  void WriteHeader();
  void WriteProfiles(Archive& ar, int first, int second);
  void WriteProfileRecord(Archive& ar, int kind);
  void WritePageRecord(CPage& page, double width, double height, int copies);
  void StoreImageFiles(CPage& page);
  void ReportCaught();
  // The caught failure of a page as the job's failure, naming the page: the operator sees one
  // box that says what went wrong and where.
  void RecordPageFailure(CPage* page);
  void Release();

  CString m_filePath;
  CComPtr<IStorage> m_root;
  CComPtr<IStream> m_header;
  CComPtr<yvoImage::IImageSets> m_imageSet;
  CComPtr<IStorage> m_images;
  CComPtr<IStorage> m_bitmaps;
  CComPtr<IStream> m_cutter;
  int m_pageNumber = 0;
  LONGLONG m_pageCountAt = -1;
  int m_batchCount = 0;
  LONGLONG m_batchCountAt = -1;
  DWORD m_noPreview = 0;
};

std::unique_ptr<CPrintTo> CreatePrintToScript(CTheDocument* document);
