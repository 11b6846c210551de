/*
 * Fits the printer to each page: the contexts edit the DEVMODE held in m_printer, apply it to the
 * one device in m_dc by a reset and return that device to draw on. Open has to succeed first, as
 * it fills m_printer and creates m_dc. PreparePage then runs CommonStart, a choice of paper or
 * orientation, Reset and Finish, in that order. After a reset the contexts measure the sheet the
 * driver really set up and turn the orientation once more if it lies the wrong way. In the custom
 * size context, SetCutDirection stores a fixed side that later PreparePage calls prefer to a free
 * choice.
 */
#include "output/papersize.h"

#include <cmath>
#include <cstring>

#include "afx/dialoghook.h"
#include "afx/printcontext.h"
#include "core/cutmarks.h"
#include "output/printsettings.h"
#include "output/printtoprinterescape.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

// The physical size follows the orientation last applied to the device, so the answer can change
// with a reset. A square sheet counts as not wide.
bool PaperDeviceWide(HDC dc) { return GetDeviceCaps(dc, PHYSICALHEIGHT) < GetDeviceCaps(dc, PHYSICALWIDTH); }

}  // namespace

CPgContext::~CPgContext() {
  if (m_dc) DeleteDC(m_dc);
}

// The pointer leads into m_devMode's own bytes: edits through it reach the next Reset, and it goes
// stale once that buffer is replaced or resized.
DEVMODEW* CPgContext::GetDevMode() {
  if (m_printer.m_devMode.size() < sizeof(DEVMODEW)) return nullptr;
  return reinterpret_cast<DEVMODEW*>(m_printer.m_devMode.data());
}

int CPgContext::Capabilities(WORD capability, void* output) {
  return DeviceCapabilitiesW(m_printer.m_name, nullptr, capability, output, GetDevMode());
}

// Asks through a separate information context built from the candidate DEVMODE, so m_dc stays as
// it is while papers are being tried. A printer that cannot be asked or does not answer counts as
// able, so its papers are not turned down.
bool CPgContext::CheckCutSupport(const DEVMODEW* mode, int direction) {
  if (direction == 0) return true;
  HDC ic = CreateICW(nullptr, m_printer.m_name, nullptr, mode);
  if (!ic) return true;
  uint32_t most1 = 0, most2 = 0;
  const bool answered = EscapeHandshake(ic) && QueryCutCapability(ic, most1, most2);
  DeleteDC(ic);
  if (!answered) return true;
  if (direction == 1) return most1 > 0;
  if (direction == 2) return most2 > 0;
  return true;
}

bool CPgContext::Open() {
  m_printer = CPrint::Settings().m_printer;
  if (!GetDevMode()) m_printer.FetchDefaults(nullptr);
  // Stays 0 unless a marked printer states an orientation, and 0 keeps Finish from reporting a
  // turn. It is read here because PreparePage later overwrites dmOrientation.
  m_driverOrientation = 0;
  m_outputTurn = 0.0f;
  if (DEVMODEW* mode = GetDevMode();
      mode && IsMarkedPrinter(m_printer.m_name) && (mode->dmFields & DM_ORIENTATION))
    m_driverOrientation = mode->dmOrientation;
  if (m_dc) DeleteDC(m_dc);
  m_dc = CreateDCW(nullptr, m_printer.m_name, nullptr, GetDevMode());
  if (!m_dc) {
    // Showing the message box can change the thread's last error, so the code of the failed
    // CreateDCW is saved before it and put back after.
    const DWORD error = GetLastError();
    AfxMessageBox(u"Cannot open printer", MB_OK);
    SetLastError(error);
    return false;
  }
  return true;
}

void CPgContext::CommonStart(int copies) {
  DEVMODEW* mode = GetDevMode();
  if (!mode) return;
  mode->dmFields |= DM_COPIES;
  mode->dmCopies = int16_t(copies);
  const int dpi = CPrint::Settings().GetPrintDPI();
  if (dpi != -1) mode->dmPrintQuality = int16_t(dpi);
}

HDC CPgContext::Reset() { return m_dc ? ResetDCW(m_dc, GetDevMode()) : nullptr; }

HDC CPgContext::Finish() {
  // A printer device has its origin at the corner of the printable area. Moving it back by the
  // physical offsets puts 0,0 at the corner of the sheet: offsets of 100 and 120 pixels shift it
  // by -100, -120. The offsets depend on the orientation, so this follows the last reset.
  OffsetViewportOrgEx(m_dc, -GetDeviceCaps(m_dc, PHYSICALOFFSETX), -GetDeviceCaps(m_dc, PHYSICALOFFSETY),
                      nullptr);
  m_outputTurn = 0.0f;
  const DEVMODEW* mode = GetDevMode();
  // 3 - x swaps orientations 1 and 2, so the turn is set only when the page ended up opposite to
  // the driver's own orientation: driver 1 with page 2 gives 0.75, driver 1 with page 1 leaves 0.
  if (mode && (mode->dmFields & DM_ORIENTATION) && (m_driverOrientation == 1 || m_driverOrientation == 2) &&
      mode->dmOrientation == 3 - m_driverOrientation)
    m_outputTurn = 0.75f;
  return m_dc;
}

// ---- the printer's own paper ----------------------------------------------------------------
int CDefaultPgContext::OrientationNeeded(double width, double height) {
  // Returns 0 when the sheet already lies like the page or the driver has no orientation setting,
  // else the value to set. An 11 x 8.5 page on an upright sheet with orientation 1 gives 2.
  // Without a usable current value, a wide sheet is taken as orientation 2 and so gets 1.
  const bool pageWide = width > height;
  if (pageWide == PaperDeviceWide(m_dc)) return 0;
  if (!(DWORD(Capabilities(DC_FIELDS, nullptr)) & DM_ORIENTATION)) return 0;
  const DEVMODEW* mode = GetDevMode();
  if (mode && (mode->dmFields & DM_ORIENTATION) && (mode->dmOrientation == 1 || mode->dmOrientation == 2))
    return 3 - mode->dmOrientation;
  return PaperDeviceWide(m_dc) ? 1 : 2;
}

HDC CDefaultPgContext::PreparePage(double width, double height, int copies, const CCutPiece*) {
  CommonStart(copies);
  DEVMODEW* mode = GetDevMode();
  const int needed = mode ? OrientationNeeded(width, height) : 0;
  if (needed) {
    mode->dmFields |= DM_ORIENTATION;
    mode->dmOrientation = int16_t(needed);
  }
  if (!Reset()) return nullptr;
  // The second look measures the sheet after the driver applied the change. If it still lies
  // wrong, the value swaps back, for example 1 to 2 and then to 1 again. There is one retry only,
  // so a driver that ignores orientation cannot cause a loop.
  if (needed) {
    if (const int again = OrientationNeeded(width, height)) {
      mode->dmOrientation = int16_t(again);
      if (!Reset()) return nullptr;
    }
  }
  return Finish();
}

// ---- the best of the printer's papers ----------------------------------------------------
bool CPaperPickerPgContext::Open() {
  if (!CPgContext::Open()) return false;
  const int count = Capabilities(DC_PAPERS, nullptr);
  const int sizes = Capabilities(DC_PAPERSIZE, nullptr);
  // The two lists are read in parallel, entry i of one describing entry i of the other, so their
  // counts must match. Two failed queries both give -1 and would match, hence the test for
  // negatives.
  if (count != sizes || count < 0) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  // The spare element keeps data() non-null for an empty list; a null output would only ask for
  // the count again.
  std::vector<WORD> ids(size_t(count) + 1);
  std::vector<POINT> dims(size_t(count) + 1);
  Capabilities(DC_PAPERS, ids.data());
  Capabilities(DC_PAPERSIZE, dims.data());
  m_papers.clear();
  // Tenths of a millimetre become inches: 2100 x 2970 is stored as about 8.27 x 11.69.
  for (int i = 0; i < count; ++i)
    m_papers.push_back(
        {float(dims[size_t(i)].x / 254.0), float(dims[size_t(i)].y / 254.0), int16_t(ids[size_t(i)])});
  return true;
}

bool CPaperPickerPgContext::PickPaper(double width, double height, int direction) {
  DEVMODEW* mode = GetDevMode();
  if (!mode) return false;
  mode->dmFields |= DM_ORIENTATION | DM_PAPERSIZE;
  // An explicit length or width would override the paper id set below, so these fields are
  // switched off.
  mode->dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME);
  const bool landscape = width > height;
  const bool customOnly = CPrint::Settings().m_useCustomSizesOnly;
  using Pair = std::pair<int, bool>;
  // Holds the paper and turn pairs that failed the cut check. Each round either returns or adds
  // one pair, so the search ends after finitely many rounds.
  std::set<Pair> rejected;
  Pair firstChoice{-1, false};
  const auto area = [&](int i) { return double(m_papers[size_t(i)].width) * m_papers[size_t(i)].height; };
  // Orders by area in the wanted direction, then by lower height, then by lower width. Equal
  // papers are not before each other, so the one listed first stays, and a paper that fits both
  // ways stays unturned.
  const auto before = [&](int a, int b, bool smallerArea) {
    const double areaA = area(a), areaB = area(b);
    if (areaA != areaB) return smallerArea ? areaA < areaB : areaA > areaB;
    const Paper& pa = m_papers[size_t(a)];
    const Paper& pb = m_papers[size_t(b)];
    if (pa.height != pb.height) return pa.height < pb.height;
    return pa.width < pb.width;
  };
  for (bool first = true;; first = false) {
    Pair best{-1, false}, fallback{-1, false};
    bool fromFirstChoice = false;
    for (int i = 0; i < int(m_papers.size()); ++i) {
      const Paper& paper = m_papers[size_t(i)];
      if (customOnly && paper.id < 256) continue;
      for (bool turned : {false, true}) {
        if (rejected.count({i, turned})) continue;
        const bool fits = turned ? width <= paper.height && height <= paper.width
                                 : width <= paper.width && height <= paper.height;
        if (fits) {
          if (best.first < 0 || before(i, best.first, true)) best = {i, turned};
        } else if (best.first < 0) {
          // For a page that fits nowhere, the largest paper is kept. The second branch is reached
          // on the turned try of that same paper and lays its long side along the page's: an 8.5 x
          // 11 paper under a landscape page becomes turned.
          if (fallback.first < 0 || before(i, fallback.first, false))
            fallback = {i, turned};
          else if (fallback.first == i)
            fallback.second = (paper.width > paper.height) != landscape;
        }
      }
    }
    if (best.first < 0) best = fallback;
    if (first) firstChoice = best;
    // When every pair has been refused, the choice of the first round is used without another cut
    // check, as a paper that cannot cut still beats no paper.
    if (best.first < 0) {
      best = firstChoice;
      fromFirstChoice = true;
    }
    if (best.first < 0) {
      mode->dmFields &= ~(DM_ORIENTATION | DM_PAPERSIZE);
      mode->dmOrientation = 0;
      mode->dmPaperSize = 0;
      return false;
    }
    mode->dmPaperSize = m_papers[size_t(best.first)].id;
    mode->dmOrientation = best.second ? 2 : 1;
    // The candidate must already be in the DEVMODE here, since the check opens its context with
    // it.
    if (direction == 0 || fromFirstChoice || CheckCutSupport(mode, direction)) return true;
    rejected.insert(best);
  }
}

HDC CPaperPickerPgContext::PreparePage(double width, double height, int copies, const CCutPiece* cuts) {
  CommonStart(copies);
  const bool chosen = PickPaper(width, height, cuts ? cuts->kind : 0);
  if (!Reset()) return nullptr;
  DEVMODEW* mode = GetDevMode();
  if (chosen && mode && (mode->dmFields & DM_ORIENTATION) &&
      GetDeviceCaps(m_dc, PHYSICALWIDTH) != GetDeviceCaps(m_dc, PHYSICALHEIGHT)) {
    const Paper* paper = nullptr;
    for (const Paper& p : m_papers)
      if (p.id == mode->dmPaperSize) paper = &p;
    if (paper && paper->width != paper->height) {
      // Orientation 1 should leave the device shaped like the paper and orientation 2 should swap
      // its sides. An 8.5 x 11 paper at orientation 2 on a device that is still upright agrees
      // where it should not, so it is set to 1 and reset. Square shapes cannot show this and are
      // skipped above.
      const bool agree = (paper->width > paper->height) == PaperDeviceWide(m_dc);
      if (mode->dmOrientation == 1 && !agree) {
        mode->dmOrientation = 2;
        if (!Reset()) return nullptr;
      } else if (mode->dmOrientation == 2 && agree) {
        mode->dmOrientation = 1;
        if (!Reset()) return nullptr;
      }
    }
  }
  return Finish();
}

// ---- a custom length from a roll ---------------------------------------------------------
CCustomSizerPgContext::Extents CCustomSizerPgContext::GetExtents(const DEVMODEW*) {
  Extents extents;
  // Each answer packs the width in its low word and the length in its high word. Both are capped
  // at 32767 to fit the 16-bit DEVMODE fields; a failed query, -1, therefore reads as 32767 each
  // way, about 129 inches.
  const uint32_t least = uint32_t(Capabilities(DC_MINEXTENT, nullptr));
  const uint32_t most = uint32_t(Capabilities(DC_MAXEXTENT, nullptr));
  const auto low = [](uint32_t v) { return int16_t(std::min<uint32_t>(v & 0xFFFF, 32767)); };
  const auto high = [](uint32_t v) { return int16_t(std::min<uint32_t>(v >> 16, 32767)); };
  extents.minWidth = low(least) / 254.0;
  extents.minLength = high(least) / 254.0;
  extents.maxWidthTenths = low(most);
  extents.maxLengthTenths = high(most);
  extents.maxWidth = extents.maxWidthTenths / 254.0;
  extents.maxLength = extents.maxLengthTenths / 254.0;
  extents.wide = extents.maxWidth > extents.maxLength;
  return extents;
}

bool CCustomSizerPgContext::SetCustomSize(DEVMODEW& mode, double width, double length,
                                          const Extents& extents) {
  // The cap comes before the conversion because 129 x 254 = 32766 still fits 16 bits. A maximum of
  // 0 means no limit, and a size that does not fit is still written, cut down.
  int w = int(std::lround(std::min(width, 129.0) * 254.0));
  int l = int(std::lround(std::min(length, 129.0) * 254.0));
  bool fits = width <= 129.0 && length <= 129.0;
  if (extents.maxWidthTenths > 0 && w > extents.maxWidthTenths) {
    w = extents.maxWidthTenths;
    fits = false;
  }
  if (extents.maxLengthTenths > 0 && l > extents.maxLengthTenths) {
    l = extents.maxLengthTenths;
    fits = false;
  }
  mode.dmPaperWidth = int16_t(w);
  mode.dmPaperLength = int16_t(l);
  return fits;
}

void CCustomSizerPgContext::ChooseOrientation(DEVMODEW& mode, double width, double height, int direction,
                                              const Extents& extents) {
  // Tries the page upright in a and turned in b. A lone fit wins; if both fit, the one shorter
  // along the printer's larger extent wins, and if neither does, the longer one. A 10 x 20 page
  // that fits both ways with wide false has lengths 5080 and 2540, so b is taken. Ties go to a.
  DEVMODEW a = mode, b = mode;
  const bool fitsA = SetCustomSize(a, width, height, extents);
  a.dmOrientation = 1;
  const bool fitsB = SetCustomSize(b, height, width, extents);
  b.dmOrientation = 2;
  bool takeB;
  if (fitsA != fitsB)
    takeB = fitsB;
  else if (fitsA)
    takeB = extents.wide ? b.dmPaperWidth < a.dmPaperWidth : b.dmPaperLength < a.dmPaperLength;
  else
    takeB = extents.wide ? b.dmPaperWidth > a.dmPaperWidth : b.dmPaperLength > a.dmPaperLength;
  const DEVMODEW& chosen = takeB ? b : a;
  const DEVMODEW& other = takeB ? a : b;
  mode.dmPaperWidth = chosen.dmPaperWidth;
  mode.dmPaperLength = chosen.dmPaperLength;
  mode.dmOrientation = chosen.dmOrientation;
  if (!CheckCutSupport(&mode, direction)) {
    mode.dmPaperWidth = other.dmPaperWidth;
    mode.dmPaperLength = other.dmPaperLength;
    mode.dmOrientation = other.dmOrientation;
  }
}

bool CCustomSizerPgContext::SetCutDirection(double width, double height, int direction) {
  m_fixedWidth = m_fixedLength = 0;
  m_turned = false;
  if (direction == 0) return true;
  const Extents extents = GetExtents(nullptr);
  // 0 fixes the paper's width and 1 its length; a known driver orientation decides before the
  // printer's extents do. With 0 and direction 1, a 24 x 36 page fixes the width at 36 and sets
  // the turn, and PreparePage then uses 24 as the length with orientation 2.
  const int c = m_driverOrientation == 1 ? 0 : m_driverOrientation == 2 ? 1 : extents.wide ? 1 : 0;
  if (c == 0) {
    if (direction == 1) {
      m_fixedWidth = float(height);
      m_turned = true;
    } else if (direction == 2) {
      m_fixedWidth = float(width);
    }
  } else {
    if (direction == 1) {
      m_fixedLength = float(height);
    } else if (direction == 2) {
      m_fixedLength = float(width);
      m_turned = true;
    }
  }
  return true;
}

HDC CCustomSizerPgContext::PreparePage(double width, double height, int copies, const CCutPiece* cuts) {
  CommonStart(copies);
  DEVMODEW* mode = GetDevMode();
  if (!mode) return nullptr;
  mode->dmFields &= ~(DM_FORMNAME | DM_PAPERSIZE);
  mode->dmFields |= DM_ORIENTATION | DM_PAPERLENGTH | DM_PAPERWIDTH;
  mode->dmPaperSize = 0;
  std::memset(mode->dmFormName, 0, sizeof mode->dmFormName);
  const Extents extents = GetExtents(mode);
  if (m_fixedWidth > 0) {
    SetCustomSize(*mode, m_fixedWidth, m_turned ? width : height, extents);
    mode->dmOrientation = m_turned ? 2 : 1;
  } else if (m_fixedLength > 0) {
    SetCustomSize(*mode, m_turned ? height : width, m_fixedLength, extents);
    mode->dmOrientation = m_turned ? 2 : 1;
  } else {
    ChooseOrientation(*mode, width, height, cuts ? cuts->kind : 0, extents);
  }
  if (!Reset()) return nullptr;
  const bool landscape = mode->dmOrientation == 2;
  // Orientation 2 should make the device lie opposite to the paper's own shape, and 1 the same
  // way. A 36 x 24 paper at orientation 2 on a device that is still wide breaks this, so the value
  // is swapped and applied once more.
  if (landscape != ((mode->dmPaperWidth > mode->dmPaperLength) != PaperDeviceWide(m_dc))) {
    mode->dmOrientation = int16_t(3 - mode->dmOrientation);
    if (!Reset()) return nullptr;
  }
  // A file written on a custom size needs no turn: the size already lies like the page.
  const int driverOrientation = m_driverOrientation;
  m_driverOrientation = 0;
  HDC dc = Finish();
  // Put back because SetCutDirection and GetDriverOrientation still read the printer's value
  // between pages.
  m_driverOrientation = driverOrientation;
  return dc;
}
