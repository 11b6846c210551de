// Paper per page: a page context sets copies, quality, paper and orientation in the printer's
// DEVMODE before each page, resets the printer device and hands it back. Three kinds, by the
// print setting "PickBestSize": the printer's own paper (0), the best of its papers (1), or a
// custom length cut from a roll (2). Sizes are in inches; the printer's are tenths of a mm.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "output/printerselection.h"
#include "print/winspool.h"
#include "win32/types.h"

struct CCutPiece;

class CPgContext {
 public:
  CPgContext() = default;
  virtual ~CPgContext();
  CPgContext(const CPgContext&) = delete;
  CPgContext& operator=(const CPgContext&) = delete;

  // Opens the printer of the print settings; "Cannot open printer" on failure, with the
  // failure's last error left for the caller.
  virtual bool Open();
  // direction: 0 none, 1 cuts across the width, 2 across the height.
  virtual bool SetCutDirection(double width, double height, int direction) = 0;
  // The device ready for a page of that size; null when the printer refused a reset.
  virtual HDC PreparePage(double width, double height, int copies, const CCutPiece* cuts) = 0;

  HDC GetDevice() const { return m_dc; }
  // The turn a file written by a marked printer needs: 0.0 or 0.75 of a counter-clockwise turn.
  float GetOutputTurn() const { return m_outputTurn; }
  int GetDriverOrientation() const { return m_driverOrientation; }
  DEVMODEW* GetDevMode();
  const PrinterSelection& GetPrinter() const { return m_printer; }

  // What the printer's driver answers; tests put printers of their own behind it.
  virtual int Capabilities(WORD capability, void* output);
  // Whether the printer can cut in that direction with this DEVMODE (true when it cannot say).
  virtual bool CheckCutSupport(const DEVMODEW* mode, int direction);

 protected:
  void CommonStart(int copies);
  HDC Finish();
  HDC Reset();

  PrinterSelection m_printer;
  int m_driverOrientation = 0;
  float m_outputTurn = 0.0f;
  HDC m_dc = nullptr;
};

class CDefaultPgContext : public CPgContext {
 public:
  bool SetCutDirection(double, double, int) override { return true; }
  HDC PreparePage(double width, double height, int copies, const CCutPiece* cuts) override;

 private:
  int OrientationNeeded(double width, double height);
};

class CPaperPickerPgContext : public CPgContext {
 public:
  struct Paper {
    float width;
    float height;
    int16_t id;
  };

  bool Open() override;
  bool SetCutDirection(double, double, int) override { return true; }
  HDC PreparePage(double width, double height, int copies, const CCutPiece* cuts) override;

  // Sets the DEVMODE's paper and orientation for the page; false when no paper was chosen.
  bool PickPaper(double width, double height, int direction);
  const std::vector<Paper>& GetPapers() const { return m_papers; }
  void SetPapers(std::vector<Paper> papers) { m_papers = std::move(papers); }

 private:
  std::vector<Paper> m_papers;
};

class CCustomSizerPgContext : public CPgContext {
 public:
  struct Extents {
    double minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;  // inches
    int16_t maxWidthTenths = 0, maxLengthTenths = 0;
    bool wide = false;
  };

  bool SetCutDirection(double width, double height, int direction) override;
  HDC PreparePage(double width, double height, int copies, const CCutPiece* cuts) override;

  Extents GetExtents(const DEVMODEW* mode);
  // Sets the custom size in the DEVMODE (capped at 129 inches and the printer's maximum);
  // true when the size fits unchanged.
  bool SetCustomSize(DEVMODEW& mode, double width, double length, const Extents& extents);
  void ChooseOrientation(DEVMODEW& mode, double width, double height, int direction, const Extents& extents);

 private:
  float m_fixedWidth = 0;
  float m_fixedLength = 0;
  bool m_turned = false;
};
