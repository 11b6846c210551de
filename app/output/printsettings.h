// Where the pages of a print request go and how they are shaped there: one process-wide record,
// loaded from the profile section "Print" at start-up and saved at exit.
#pragma once

#include <memory>

#include "core/driversettings.h"
#include "document/images/imageorientation.h"
#include "document/images/lut.h"
#include "output/printerselection.h"
#include "win32/cstring.h"

class CDC;
class CInfoSource;
class CPage;
class CWnd;
class CSCRCutter;

class CPrint {
 public:
  // A cutter fed alongside the pages: batch files, header pages and bar marks.
  class CCutter {
   public:
    virtual ~CCutter() = default;
    virtual CString GetName() = 0;
    virtual bool Setup(CWnd* parent);
    // Inches.
    virtual double GetMarkWidth() = 0;
    virtual bool IsOtherSide() = 0;
    // Owned by the cutter; width in inches, 0 for the cutter's own setting.
    virtual CPage* GetHeaderPage(float width) = 0;
    virtual bool WantsPageName();
    virtual bool OpenBatch(int unused, bool inMemory);
    virtual bool CloseBatch(bool ok);
    virtual bool BeginSubject(CInfoSource* subject);
    virtual bool CheckPage(const CString& title, int sections);
    virtual void JobEnded(bool finished);
    virtual bool WriteLine(const CString& pageText, float lengthInches, int copies);
    // side: 6 left, 7 right, 8 top, 9 bottom of the page rectangle.
    virtual void DrawMark(CDC* dc, const RECT& page, double widthInches, double heightInches, int side) = 0;
    virtual bool IsInMemory();
    virtual CString GetParameters();
    virtual CString GetSubjectLine();
  };

  enum OutputType { kToPrinter = 0, kToScript = 1, kToBitmap = 2, kToPixdrop = 3, kToPdf = 4 };

  CPrint();
  ~CPrint();
  CPrint(const CPrint&) = delete;
  CPrint& operator=(const CPrint&) = delete;

  static CPrint& Settings();

  void Load();
  void Save();

  // The folder and profile of the current output type; the output driver has no folder.
  CString GetOutputFolder() const;
  void SetOutputFolder(const CString& folder);
  CString GetColorProfile() const;
  void SetColorProfile(const CString& profile);
  // Where the profile that output goes through comes from.
  enum ProfileSource { kProfileChosen = 0, kProfileDevice = 1, kProfileStandard = 2 };
  // The profile output of the current type goes through: the one chosen for it, else the
  // printer's own, else the standard sRGB profile.
  CString GetColorProfileInForce(ProfileSource* source = nullptr) const;
  void SetPrinter(const PrinterSelection& printer);
  void SetDriver(const DriverDescriptor& driver);
  int GetPrintDPI() const { return m_printDpi; }
  // Made on first use; Save destroys it, so its settings are read again next time.
  CCutter* GetCutter();

  int m_outputType = kToPrinter;
  PrinterSelection m_printer;
  DriverDescriptor m_driver;
  CString m_profileScript;
  CString m_profileBitmap;
  CString m_profilePdf;
  int m_pickBestSize = 0;
  bool m_useCustomSizesOnly = false;
  bool m_sendSeparatePages = false;
  int m_align = 1;
  bool m_indexLineOn = false;
  bool m_cutMarksOn = true;
  int m_bitmapDpi = 300;
  int m_bitmapFormat = 10;
  int m_bitmapQuality = 2;
  int m_bitmapRotate = 0;
  int m_toFile = 0;
  CString m_folderPrinter;
  CString m_folderScript;
  CString m_folderBitmap;
  CString m_folderPdf;
  bool m_toFileRerender = false;
  bool m_toFileCopies = false;
  CString m_filenamePre;
  int m_filenameUse = 2;
  CString m_filenamePost;
  CString m_filenameExt{u"jpg"};
  int m_filenameNextNo = 1;
  bool m_mirror = false;
  CString m_backprintText{u"@page"};
  CString m_lutKey;
  CLutList m_luts;
  SharpenValues m_sharpen;
  int m_what = 0;
  bool m_ignoreUnmatched = false;
  CString m_scriptExtension{u"vpj"};
  CString m_secondExtension{u"vpb"};
  bool m_unprintedOnly = true;
  bool m_includeHeld = false;
  int m_headers = 0;
  int m_printDpi = -1;
  bool m_useDraftsPacks = false;
  bool m_useDraftsComposites = false;
  bool m_useDraftsGroups = false;
  int m_batchPrint = 0;
  int m_batchPrintBreak = 0;
  int m_batchCount = 20;
  int m_setPrintBreak = 2;
  bool m_printCutter = false;
  std::unique_ptr<CSCRCutter> m_cutter;
  int m_pdfDpi = 300;
  bool m_pdfReferences = true;
  CString m_profilePrinter;
  CString m_profileDriver;
};

// "Print\Pixdrop": each output driver's property bag lies below it, under its class id.
CString PixdropSettingsSection();

// The profile in force as the print dialogs show it: the chosen one by its name, the printer's
// own or the standard one with a note saying so.
CString DescribeProfileInForce(const CString& profile, CPrint::ProfileSource source);

// Lets the colour-management sheet read and set the profile of the current output.
void InstallPrintColorManagementOutput();
