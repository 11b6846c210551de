// The cutter named "SCR": numbered batch files listing every printed page with its length,
// copies and the subject's envelope text, a header page per batch and a bar mark per page.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "com/comptr.h"
#include "imaging/yvoimage.h"
#include "output/printsettings.h"
#include "pages/page.h"

class CSCRCutter : public CPrint::CCutter {
 public:
  class CHeaderPage;

  // The process-wide settings of the section "Print\Cutter\SCR".
  struct Settings {
    CString path;
    uint32_t batchFrom = 32767;
    uint32_t batchTo = 65530;
    uint32_t batchNext = 32767;
    bool otherSide = false;
    std::array<CString, 4> lines;
    // Read only: never written back.
    CString headerWidth{u"5.0"};
  };
  static Settings& CurrentSettings();
  static CString SettingsSection();

  // Loads the settings; the destructor saves them.
  CSCRCutter();
  ~CSCRCutter() override;

  CString GetName() override { return CString(u"SCR"); }
  bool Setup(CWnd* parent) override;
  double GetMarkWidth() override { return 0.05; }
  bool IsOtherSide() override { return CurrentSettings().otherSide; }
  CPage* GetHeaderPage(float width) override;
  bool WantsPageName() override { return false; }
  bool OpenBatch(int unused, bool inMemory) override;
  bool CloseBatch(bool ok) override;
  bool BeginSubject(CInfoSource* subject) override;
  bool CheckPage(const CString&, int) override { return true; }
  bool WriteLine(const CString& pageText, float lengthInches, int copies) override;
  void DrawMark(CDC* dc, const RECT& page, double widthInches, double heightInches, int side) override;
  bool IsInMemory() override { return m_inMemory; }
  CString GetParameters() override;
  CString GetSubjectLine() override;

  // The header width in inches, read as a number in the C locale; 0 when it holds none.
  static double HeaderWidthInches();
  uint32_t GetBatchNumber() const { return m_batch; }
  const CString& GetBatchPath() const { return m_batchPath; }
  // The batch kept in memory: Windows-1252 text with CR LF line ends.
  const std::string* GetMemoryBatch() const { return m_buffer.get(); }

 private:
  static void LoadSettings();
  static std::shared_ptr<CPage> MakeHeaderPage(uint32_t batch, double width);
  static void SaveSettings();
  void ResetCounters();
  void FreeBatch();
  // Appends a line (without its end) to the batch; false when the file reports an error.
  bool WriteBatchText(const CString& line);

  std::shared_ptr<CPage> m_headerPage;
  CString m_batchPath;
  FILE* m_file = nullptr;
  std::unique_ptr<std::string> m_buffer;
  bool m_inMemory = false;
  bool m_open = false;
  uint32_t m_batch = 0;
  int m_subject = 0;
  int m_line = -1;
  int m_subjectLines = 0;
  std::array<CString, 4> m_envelope;
};

// The batch's first page: "Batch %d" centred in Courier New on a page 3.5 inches high.
class CSCRCutter::CHeaderPage : public CPage {
 public:
  CHeaderPage(uint32_t batch, double widthInches);

  CPageDigest GetDigest() override;
  CString GetTitle() override;
  CPageDesignInfo GetDesignInfo() override { return m_frame; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return m_design; }
  CDesignOptions GetDesignOptions() override { return CDesignOptions(); }

 private:
  uint32_t m_batch;
  CPageDesignInfo m_frame;
  CComPtr<yvoImage::IImage> m_design;
};
