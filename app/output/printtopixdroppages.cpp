// The output images of the driver sink: where the page lies on the driver's paper, the file
// the driver names, reuse of files already written, rendering, and "#copy#" copies.
#include <algorithm>
#include <cstring>
#include <exception>

#include "com/comdef.h"
#include "core/md5.h"
#include "core/pathutils.h"
#include "output/pixdropinfosource.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printtobitmap.h"
#include "output/printtopixdrop.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "output/renderdigest.h"
#include "output/wholefile.h"
#include "pages/page.h"
#include "win32/files.h"
#include "win32/lasterror.h"

namespace {

// The sink's temporaries beside the files the driver names (a minilab's hot folder takes every
// finished file it sees) and beside the page cache's.
constexpr char kPixdropPagesTemporary[] = ".~vmdrv";

bool PixdropPagesCopy(const CString& from, const CString& to) {
  return CWholeFile::Copy(from, to, kPixdropPagesTemporary);
}

// The page's digest, with the placement that changes the written pixels; all zero stays zero.
GUID PixdropPagesKey(const CPageDigest& digest, int rotation, int width, int height) {
  GUID key{};
  if (std::all_of(digest.begin(), digest.end(), [](BYTE b) { return b == 0; })) return key;
  CMD5 md5;
  md5.Update(digest.data(), digest.size());
  const int32_t placement[3] = {rotation, width, height};
  md5.Update(placement, sizeof placement);
  uint8_t bytes[16];
  md5.Final(bytes);
  std::memcpy(&key, bytes, sizeof key);
  return key;
}

}  // namespace

int PixdropRotation(const _PAPER_ORIENTATION_DIMS& paper, bool cutterOn, bool turn) {
  if (!turn) return paper.rotate180 ? 2 : 0;
  if (cutterOn) return 3;
  if (paper.rotate90) return paper.rotate180 ? 3 : 1;
  return paper.rotate180 ? 1 : 3;
}

bool PixdropTurns(const _PAPER_ORIENTATION_DIMS& paper, float width, float height) {
  const float s = paper.size;
  const float across = paper.runs == psUpDown ? width : height;
  const float along = paper.runs == psUpDown ? height : width;
  const bool fitsAsIs = s >= across;
  const bool fitsTurned = s >= along;
  if (fitsAsIs && fitsTurned) return along > across;
  if (fitsAsIs) return false;
  if (fitsTurned) return true;
  return along * std::min(across, s) < across * std::min(along, s);
}

void PixdropAdjust(const _PAPER_ORIENTATION_DIMS& paper, int rotation, float& width, float& height) {
  if (paper.runs != psUpDown && paper.runs != psLeftRight) return;
  const bool turned = rotation % 2 != 0;
  // The side across the paper after turning, and the one along it.
  const bool acrossIsWidth = (paper.runs == psUpDown) != turned;
  if (paper.dims & pdSizeAdjust) (acrossIsWidth ? width : height) = paper.size;
  if (paper.dims & pdLengthAdjust) (acrossIsWidth ? height : width) = paper.length;
}

int CPrintToPixdrop::GetRotation(bool turn) const {
  return PixdropRotation(m_paper, CPrint::Settings().m_printCutter, turn);
}

bool CPrintToPixdrop::SendPage(CPrintProgress* progress, CPage* page, int copies, int sequence) {
  return SendOne(progress, page, copies, sequence, -1, nullptr, -1);
}

bool CPrintToPixdrop::SendPiece(CPrintProgress* progress, CPage* page, int copies, int sequence,
                                int pieceNumber, const CCutPiece& piece, int rotation) {
  return SendOne(progress, page, copies, sequence, pieceNumber, &piece, rotation);
}

bool CPrintToPixdrop::CopyKnownFile(const GUID& key, const CString& fileName) {
  if (const auto known = m_jobPageFiles.find(key); known != m_jobPageFiles.end()) {
    if (PixdropPagesCopy(known->second, fileName)) return true;
    m_jobPageFiles.erase(known);
    return false;
  }
  CPageCache& cache = CPageCache::Instance();
  if (cache.Contains(key)) {
    if (PixdropPagesCopy(cache.Lookup(key), fileName)) return true;
    cache.Remove(key);
  }
  return false;
}

void CPrintToPixdrop::RememberFile(CPage* page, const GUID& key, const CString& fileName) {
  m_jobPageFiles.emplace(key, fileName);
  CPageCache& cache = CPageCache::Instance();
  if (!page->NeedsVersionChoice() || cache.Contains(key)) return;
  cache.Store(key, fileName);
}

bool CPrintToPixdrop::SendOne(CPrintProgress* progress, CPage* page, int copies, int sequence,
                              int pieceNumber, const CCutPiece* piece, int rotation) {
  CPrint& settings = CPrint::Settings();
  CPrint::CCutter* cutter = piece && settings.m_printCutter ? settings.GetCutter() : nullptr;
  const CString description = GetPageDescriptionWithSection(page, copies, sequence, pieceNumber);
  const CString basename =
      PathGetFileTitle(PathGetFileName(MakeFilePath(page, copies, sequence, pieceNumber)));

  const CPageDesignInfo info = page->GetDesignInfo();
  float width =
      piece ? PrintToBitmapInches(piece->unit, piece->width) : PrintToBitmapInches(info.units, info.width);
  float height =
      piece ? PrintToBitmapInches(piece->unit, piece->height) : PrintToBitmapInches(info.units, info.height);

  if (rotation == -1 || cutter) {
    HRESULT hr = S_OK;
    if (m_paperPageDims) {
      hr = m_paperPageDims->get_PageOrientationDims(width, height, &m_paper);
    } else if (m_paperPage) {
      _PAPER_ORIENTATION orientation{};
      hr = m_paperPage->get_PageOrientation(width, height, &orientation);
      if (SUCCEEDED(hr)) {
        m_paper.size = orientation.size;
        m_paper.runs = orientation.runs;
        m_paper.rotate180 = orientation.rotate180;
        m_paper.rotate90 = orientation.rotate90;
      }
    }
    if (FAILED(hr)) {
      DriverFailed(hr);
      return false;
    }
  }
  const bool runsKnown = m_paper.runs == psUpDown || m_paper.runs == psLeftRight;
  float margin = 0;
  bool marginLeads = false;
  if (cutter) {
    margin = float(cutter->GetMarkWidth());
    marginLeads = cutter->IsOtherSide();
  }
  if (cutter && runsKnown) {
    const bool alongHeight = m_paper.runs == psUpDown ? piece->kind == 2 : piece->kind != 1;
    (alongHeight ? height : width) += margin;
    const bool matchesRun = m_paper.runs == psUpDown ? piece->kind == 2 : piece->kind == 1;
    rotation = matchesRun ? 0 : GetRotation(true);
  } else if (rotation == -1) {
    rotation = (m_paper.size == 0 || m_paper.runs == psDontCare)
                   ? 0
                   : GetRotation(PixdropTurns(m_paper, width, height));
  }
  const bool turned = rotation % 2 != 0;
  const float labelLength =
      (m_paper.runs == psUpDown ? (turned ? width : height) : (turned ? height : width)) - margin;
  PixdropAdjust(m_paper, rotation, width, height);

  const float dpi = float(m_fileFormat.dpi);
  const int pixelWidth = int(dpi * width);
  const int pixelHeight = int(dpi * height);

  if (m_infoSource) m_infoSource->UpdateFormats(page);

  yvoImage::TYvoFrame<> pieceFrame;
  if (piece) {
    pieceFrame = {piece->unit, piece->centreX, piece->centreY, piece->width, piece->height, 0};
    if (info.units == yvoImage::Millimetre || info.units == yvoImage::Twip)
      pieceFrame = pieceFrame.ConvertTo(info.units);
  }
  GUID key{};
  try {
    if (!settings.m_toFileRerender)
      key = PixdropPagesKey(
          RenderPageDigest(*page,
                           piece ? pieceFrame : yvoImage::TYvoFrame<>{yvoImage::Relative, 0, 0, 1, 1, 0}),
          rotation, pixelWidth, pixelHeight);
  } catch (const _com_error& e) {
    const _bstr_t text = e.Description();
    SetError(e.Error(), false,
             static_cast<const WCHAR*>(text) ? CString(static_cast<const WCHAR*>(text)) : CString());
    return false;
  } catch (const std::exception& e) {
    SetError(E_FAIL, false, CString(e.what()));
    return false;
  }
  const bool keyed = !IsNullPageKey(key);

  int passes = 1;
  int driverCopies = copies;
  if (!settings.m_toFileRerender && settings.m_toFileCopies && copies > 1) {
    passes = copies;
    driverCopies = 1;
  }
  for (int pass = 0; pass < passes; ++pass) {
    BSTR answered = nullptr;
    HRESULT hr;
    {
      const CString backprint = GetBackprintText(page, driverCopies, sequence, pieceNumber);
      BSTR d = SysAllocStringLen(description.GetString(), UINT(description.GetLength()));
      BSTR b = SysAllocStringLen(basename.GetString(), UINT(basename.GetLength()));
      BSTR p = SysAllocStringLen(backprint.GetString(), UINT(backprint.GetLength()));
      // A quarter-turned page is announced as the file is written: turned.
      hr = m_driver->NewPage(d, b, p, turned ? height : width, turned ? width : height, driverCopies,
                             &answered);
      SysFreeString(d);
      SysFreeString(b);
      SysFreeString(p);
    }
    if (FAILED(hr)) {
      SysFreeString(answered);
      DriverFailed(hr);
      return false;
    }
    CString fileName(answered ? answered : u"", answered ? int(SysStringLen(answered)) : 0);
    SysFreeString(answered);
    if (progress) progress->SetFileText(fileName);

    const CString folder = PathGetFolder(fileName);
    if (!folder.IsEmpty() && !CreateFolderPath(folder)) {
      SetError(HRESULT_FROM_WIN32(GetLastError()), false);
      return false;
    }
    RemoveStaleTemporaries(folder.IsEmpty() ? CString(u".") : folder);
    const bool copied = keyed && !cutter && CopyKnownFile(key, fileName);
    if (!copied) {
      try {
        CBitmapDC bitmap;
        if (!bitmap.CreateForDisplay(m_fileFormat.dpi, m_fileFormat.dpi, pixelWidth, pixelHeight)) {
          SetError(HRESULT_FROM_WIN32(GetLastError()), false);
          return false;
        }
        RECT target{0, 0, pixelWidth, pixelHeight};
        if (cutter) {
          // The cutter's band runs along the cut direction's axis, before or after the picture.
          const int band = int(margin * dpi);
          LONG& start = piece->kind == 2 ? target.top : target.left;
          LONG& end = piece->kind == 2 ? target.bottom : target.right;
          if (marginLeads)
            start = band;
          else
            end = int(float(end) - margin * dpi);
        }
        const double sizeWidth = double(target.right - target.left) / dpi;
        const double sizeHeight = double(target.bottom - target.top) / dpi;
        {
          ThePrinterDevice device(bitmap.GetSafeHdc(), settings.m_align);
          if (piece)
            RenderPageToDevice(device, target, *page, {yvoImage::Inch, sizeWidth, sizeHeight, 0}, pieceFrame,
                               0);
          else
            RenderPageOnPaper(device, target, *page, {yvoImage::Inch, sizeWidth, sizeHeight, 0}, 0);
        }
        ++m_renderCount;
        if (IsPrintAborted()) return false;
        if (cutter) {
          const CString label = cutter->WantsPageName() ? description : GetPageDescription(page);
          if (!cutter->WriteLine(label, labelLength, driverCopies)) {
            SetError(HRESULT_FROM_WIN32(GetLastError()), false);
            return false;
          }
          const int side = piece->kind == 2 ? (marginLeads ? 8 : 9) : (marginLeads ? 6 : 7);
          cutter->DrawMark(&bitmap, target, sizeWidth, sizeHeight, side);
        }
        CWholeFile file(fileName, kPixdropPagesTemporary);
        if (!file.IsOpen()) {
          SetError(HRESULT_FROM_WIN32(file.Error()), false);
          return false;
        }
        bitmap.SaveToFile(file.Path(), m_lut, m_sharpen, PrintToBitmapFileFormat(m_fileFormat.type, fileName),
                          m_fileFormat.quality, settings.m_mirror, rotation);
        if (!file.Commit(fileName, true)) {
          SetError(HRESULT_FROM_WIN32(file.Error()), false);
          return false;
        }
      } catch (const _com_error& e) {
        const _bstr_t text = e.Description();
        SetError(e.Error(), false,
                 static_cast<const WCHAR*>(text) ? CString(static_cast<const WCHAR*>(text)) : CString());
        return false;
      } catch (const std::exception& e) {
        SetError(E_FAIL, false, CString(e.what()));
        return false;
      }
    }

    {
      BSTR name = SysAllocStringLen(fileName.GetString(), UINT(fileName.GetLength()));
      hr = m_driver->FinishedPage(name, 1);
      SysFreeString(name);
    }
    if (FAILED(hr)) {
      DriverFailed(hr);
      return false;
    }
    if (driverCopies > 1 && fileName.Find(u"#copy#") >= 0) {
      fileName = MakeCopies(fileName, driverCopies);
      // Missing copies fail the page, so its order is not closed as complete.
      if (fileName.IsEmpty()) return false;
    }
    if (keyed) RememberFile(page, key, fileName);
    PumpWaitingMessages();
  }
  return !IsPrintAborted();
}

void CPrintToPixdrop::RemoveStaleTemporaries(const CString& folder) {
  // Once per folder and sink: what killed prints left there, and beside the page cache.
  if (m_sweptFolders.empty()) {
    CWholeFile::RemoveStale(CWholeFile::TempFolder(), kPixdropPagesTemporary);
    CPageCache::RemoveStale();
  }
  if (m_sweptFolders.insert(folder.GetStdString()).second)
    CWholeFile::RemoveStale(folder, kPixdropPagesTemporary);
}

CString CPrintToPixdrop::MakeCopies(const CString& fileName, int count) {
  CString first = fileName;
  first.Replace(u"#copy#", u"1");
  DeleteFileW(first.GetString());
  if (!MoveFileW(fileName.GetString(), first.GetString())) {
    SetError(HRESULT_FROM_WIN32(GetLastError()), false);
    return CString();
  }
  for (int n = 2; n <= count; ++n) {
    CString next = fileName;
    CString number;
    number.Format(u"%d", n);
    next.Replace(u"#copy#", number);
    if (!PixdropPagesCopy(first, next)) {
      SetError(HRESULT_FROM_WIN32(GetLastError()), false);
      return CString();
    }
  }
  return first;
}
