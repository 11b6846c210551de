// The output images of the driver sink: where the page lies on the driver's paper, the file
// the driver names, reuse of files already written, rendering, and "#copy#" copies.
#include <algorithm>
#include <cstring>
#include <exception>

#include "com/comdef.h"
#include "core/md5.h"
#include "core/pathutils.h"
#include "imaging/deferreddrawing.h"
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

// Uses the sink's own temporary suffix, so that RemoveStaleTemporaries finds what an interrupted
// copy left behind.
bool PixdropPagesCopy(const CString& from, const CString& to) {
  return CWholeFile::Copy(from, to, kPixdropPagesTemporary);
}

// The page's digest, with the placement that changes the written pixels; all zero stays zero.
GUID PixdropPagesKey(const CPageDigest& digest, int rotation, int width, int height) {
  GUID key{};
  // A null key means that the page cannot be recognised: SendOne then neither copies a known file
  // for it nor remembers the new one.
  if (std::all_of(digest.begin(), digest.end(), [](BYTE b) { return b == 0; })) return key;
  CMD5 md5;
  md5.Update(digest.data(), digest.size());
  // The same page drawn upright at 1200 by 1800 pixels and saved with rotation 3 must not share a
  // file with its unturned version, so both get different keys.
  const int32_t placement[3] = {rotation, width, height};
  md5.Update(placement, sizeof placement);
  uint8_t bytes[16];
  md5.Final(bytes);
  std::memcpy(&key, bytes, sizeof key);
  return key;
}

}  // namespace

// PrintAhead fills the step on the printing thread, Run draws and saves on the pool, and Finish
// tells the driver at the page's turn. Run reads only the step's own members, so the sink may go
// on with other pages meanwhile.
class CPrintToPixdrop::PageAhead : public CRenderPipeline::Step {
 public:
  explicit PageAhead(CPrintToPixdrop& sink) : m_sink(sink) { VariantInit(&lut); }
  ~PageAhead() override {
    VariantClear(&lut);
    if (page) page->ReleaseOwner();
  }
  // Held until the page's turn: the driver's formats are expanded against it then.
  void Hold(CPage* held) {
    // Balanced by ReleaseOwner in the destructor, so the page lives as long as the step. Call it
    // once per step.
    held->AddOwner();
    page = held;
  }

  void Run() override {
    // Without a drawing the page was not prepared ahead; SendOne copies or draws it at its turn.
    if (!drawing) return;
    // Raised so that the pipeline can pass the failure on to Finish.
    if (const HRESULT hr = drawing->Run(); FAILED(hr)) _com_issue_error(hr);
    CBitmap drawn;
    // The bitmap is taken out of the canvas and the canvas freed before saving, so a finished step
    // holds no drawing surface while it waits for its turn.
    canvas->Release(&drawn);
    canvas.reset();
    CBitmapDC::SaveBitmapToFile(HBITMAP(drawn.Detach()), dpi, dpi, false, file->Path(), lut, sharpen, format,
                                quality, mirror, rotation);
    // A failed sync is tried again, and reported, when the file is named.
    file->Sync();
  }
  // Started once the page's pictures are made, so that it lands them without waiting; a page
  // drawn at its turn has nothing to wait for.
  void WhenReady(std::function<void()> start) override {
    if (drawing)
      drawing->WhenMade(std::move(start));
    else
      CRenderPipeline::Step::WhenReady(std::move(start));
  }
  bool Finish(std::exception_ptr failed) override {
    // Only kept here, not reported: if the driver places the page differently or a known file can
    // be copied, the drawing made ahead is not used and its failure does not matter.
    failure = failed;
    return m_sink.FinishAhead(*this);
  }

 private:
  CPrintToPixdrop& m_sink;

 public:
  // Taken from the page at its print.
  CPrintProgress* progress = nullptr;
  CPage* page = nullptr;
  int copies = 0;
  int sequence = 0;
  // Stays empty when the driver takes no info source.
  std::vector<std::pair<int, CString>> texts;
  CString title;
  // The back text of the whole order, made only for drivers with IPixdrop2; backprint below is the
  // text for the single page.
  CString orderBackprint;
  CString description;
  CString basename;
  CString backprint;
  // Inches as the page gives them, before any paper adjustment. The pair is also the key for
  // looking up m_knownPapers.
  float width = 0;
  float height = 0;
  CPageDigest digest{};
  // Rethrown in SendOne, so that the failure is recorded in page order and not ahead of earlier
  // pages.
  std::exception_ptr digestFailure;
  // The file made ahead for the placement the driver's paper gave this size before; used at
  // the turn only when the driver answers the same again.
  GUID key{};
  // Later pages compare their key with this one only when it is set, so unrecognisable pages never
  // count as equal.
  bool keyed = false;
  // True only once the whole drawing is planned, and cleared when SendOne uses the file, because a
  // file can be committed only once.
  bool made = false;
  int rotation = 0;
  int pixelWidth = 0;
  int pixelHeight = 0;
  int dpi = 0;
  int format = 0;
  int quality = 0;
  bool mirror = false;
  // The step's own copy, as the pool reads it while the sink goes on.
  VARIANT lut;
  SharpenValues sharpen;
  std::unique_ptr<CBitmapDC> canvas;
  std::unique_ptr<yvoImage::CDeferredDrawing> drawing;
  std::unique_ptr<CWholeFile> file;
  std::exception_ptr failure;
};

// An unturned page gets 0, or 2 with rotate180. A turned one starts from 3; rotate90 makes it 1,
// and rotate180 adds a half turn to either, so both flags together give 3 again. With the cutter
// on, a turned page gets 3 whatever the flags say.
int PixdropRotation(const _PAPER_ORIENTATION_DIMS& paper, bool cutterOn, bool turn) {
  if (!turn) return paper.rotate180 ? 2 : 0;
  if (cutterOn) return 3;
  if (paper.rotate90) return paper.rotate180 ? 3 : 1;
  return paper.rotate180 ? 1 : 3;
}

bool PixdropTurns(const _PAPER_ORIENTATION_DIMS& paper, float width, float height) {
  const float s = paper.size;
  // A 4 by 6 page on up-down paper has 4 across and 6 along. On 6 inch paper both sides fit and it
  // turns, to put the longer side across; on 5 inch paper only the 4 fits and it stays.
  const float across = paper.runs == psUpDown ? width : height;
  const float along = paper.runs == psUpDown ? height : width;
  const bool fitsAsIs = s >= across;
  const bool fitsTurned = s >= along;
  if (fitsAsIs && fitsTurned) return along > across;
  if (fitsAsIs) return false;
  if (fitsTurned) return true;
  // Compares the area kept unturned with the area kept turned. An 8 by 10 page on 5 inch up-down
  // paper keeps 10 * 5 = 50 as it is and 8 * 5 = 40 turned, so it stays; on a tie it stays too.
  return along * std::min(across, s) < across * std::min(along, s);
}

void PixdropAdjust(const _PAPER_ORIENTATION_DIMS& paper, int rotation, float& width, float& height) {
  if (paper.runs != psUpDown && paper.runs != psLeftRight) return;
  // Codes 1 and 3 are the quarter turns, which swap the sides. On up-down paper a turned page has
  // its height across, so pdSizeAdjust sets the height and pdLengthAdjust the width.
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
    // The entry must go, since RememberFile uses emplace, which would keep the unusable name and
    // not take the file about to be drawn.
    m_jobPageFiles.erase(known);
    return false;
  }
  CPageCache& cache = CPageCache::Instance();
  if (cache.Contains(key)) {
    if (PixdropPagesCopy(cache.Lookup(key), fileName)) return true;
    // Removed for the same reason: RememberFile stores nothing under a key that the cache still
    // contains.
    cache.Remove(key);
  }
  return false;
}

void CPrintToPixdrop::RememberFile(CPage* page, const GUID& key, const CString& fileName) {
  m_jobPageFiles.emplace(key, fileName);
  CPageCache& cache = CPageCache::Instance();
  // Pages without a version choice are remembered only in m_jobPageFiles, not in the page cache.
  if (!page->NeedsVersionChoice() || cache.Contains(key)) return;
  cache.Store(key, fileName);
}

// Settles the placement, builds the key, then for each pass asks the driver for a file name, fills
// that file and reports it finished. The file comes from a known copy, from the drawing made
// ahead, or from drawing now, in that order. With ahead set, texts and sizes are those taken at
// the page's print. The caller must have opened the order and must close it whatever the result.
bool CPrintToPixdrop::SendOne(CPrintProgress* progress, CPage* page, int copies, int sequence,
                              int pieceNumber, const CCutPiece* piece, int rotation, PageAhead* ahead) {
  CPrint& settings = CPrint::Settings();
  CPrint::CCutter* cutter = piece && settings.m_printCutter ? settings.GetCutter() : nullptr;
  const CString description =
      ahead ? ahead->description : GetPageDescriptionWithSection(page, copies, sequence, pieceNumber);
  const CString basename =
      ahead ? ahead->basename
            : PathGetFileTitle(PathGetFileName(MakeFilePath(page, copies, sequence, pieceNumber)));

  // Left empty for a page made ahead, whose size is already in inches; the units are needed only
  // for pieces, which never come ahead.
  const CPageDesignInfo info = ahead ? CPageDesignInfo{} : page->GetDesignInfo();
  float width = ahead   ? ahead->width
                : piece ? PrintToBitmapInches(piece->unit, piece->width)
                        : PrintToBitmapInches(info.units, info.width);
  float height = ahead   ? ahead->height
                 : piece ? PrintToBitmapInches(piece->unit, piece->height)
                         : PrintToBitmapInches(info.units, info.height);
  // Kept before margin and paper adjustments change the sides, because PrintAhead looks papers up
  // by the unadjusted size.
  const std::pair<float, float> size{width, height};

  // With a cutter the driver is asked even when the caller gave a rotation. The answer replaces
  // m_paper, so later code sees the paper of the page placed last.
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
    if (m_paperPageDims || m_paperPage) m_knownPapers[size] = m_paper;
  }
  const bool runsKnown = m_paper.runs == psUpDown || m_paper.runs == psLeftRight;
  float margin = 0;
  bool marginLeads = false;
  if (cutter) {
    // In inches, like width and height; multiplied by dpi further down.
    margin = float(cutter->GetMarkWidth());
    marginLeads = cutter->IsOtherSide();
  }
  if (cutter && runsKnown) {
    // The piece grows by the mark's width, so that the picture keeps its full size beside the
    // mark.
    const bool alongHeight = m_paper.runs == psUpDown ? piece->kind == 2 : piece->kind != 1;
    (alongHeight ? height : width) += margin;
    // A piece lying along the paper's run is not turned; any other gets rotation 3, as GetRotation
    // answers with the cutter on.
    const bool matchesRun = m_paper.runs == psUpDown ? piece->kind == 2 : piece->kind == 1;
    rotation = matchesRun ? 0 : GetRotation(true);
  } else if (rotation == -1) {
    rotation = (m_paper.size == 0 || m_paper.runs == psDontCare)
                   ? 0
                   : GetRotation(PixdropTurns(m_paper, width, height));
  }
  const bool turned = rotation % 2 != 0;
  // The side along the paper without the mark, taken before PixdropAdjust may replace it by the
  // driver's length. An unturned piece 6 high with a 0.5 mark on up-down paper has height 6.5 and
  // label length 6.
  const float labelLength =
      (m_paper.runs == psUpDown ? (turned ? width : height) : (turned ? height : width)) - margin;
  PixdropAdjust(m_paper, rotation, width, height);

  const float dpi = float(m_fileFormat.dpi);
  // Fractions are cut off, not rounded: 300 dpi times 4.005 inches gives 1201 pixels. PrintAhead
  // has to calculate in the same way, or its file will not match here.
  const int pixelWidth = int(dpi * width);
  const int pixelHeight = int(dpi * height);

  // Done before NewPage, so that formats the driver reads while naming the file belong to this
  // page.
  if (m_infoSource) m_infoSource->UpdateFormats(page);

  yvoImage::TYvoFrame<> pieceFrame;
  if (piece) {
    // Brought into the page's own unit for millimetre and twip pages, as both the digest and the
    // drawing use this frame against the page.
    pieceFrame = {piece->unit, piece->centreX, piece->centreY, piece->width, piece->height, 0};
    if (info.units == yvoImage::Millimetre || info.units == yvoImage::Twip)
      pieceFrame = pieceFrame.ConvertTo(info.units);
  }
  GUID key{};
  try {
    // From here a failed digest fails the page just as one calculated now would.
    if (ahead && ahead->digestFailure) std::rethrow_exception(ahead->digestFailure);
    if (!settings.m_toFileRerender)
      key = PixdropPagesKey(
          ahead ? ahead->digest
                : RenderPageDigest(
                      *page, piece ? pieceFrame : yvoImage::TYvoFrame<>{yvoImage::Relative, 0, 0, 1, 1, 0}),
          rotation, pixelWidth, pixelHeight);
  } catch (...) {
    SetErrorOf(std::current_exception());
    return false;
  }
  const bool keyed = !IsNullPageKey(key);

  // For 3 copies with m_toFileCopies set, the driver is asked for 3 files of one copy each;
  // otherwise for one file with copy count 3. Later passes can copy the first file, because
  // RememberFile runs at the end of each pass.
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
      const CString backprint =
          ahead ? ahead->backprint : GetBackprintText(page, driverCopies, sequence, pieceNumber);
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
    // PrintAhead uses this name to choose the temporary's folder and to foresee the format of the
    // next page.
    m_lastFileName = fileName;
    if (progress) progress->SetFileText(fileName);

    const CString folder = PathGetFolder(fileName);
    if (!folder.IsEmpty() && !CreateFolderPath(folder)) {
      SetError(HRESULT_FROM_WIN32(GetLastError()), false);
      return false;
    }
    RemoveStaleTemporaries(folder.IsEmpty() ? CString(u".") : folder);
    // A cutter piece is drawn every time: its mark and label line are not covered by the key, and
    // the cutter has to be told of the label.
    const bool copied = keyed && !cutter && CopyKnownFile(key, fileName);
    // The file made ahead serves when the driver placed the page as it was foreseen.
    const bool made = !copied && ahead && ahead->made && ahead->rotation == rotation &&
                      ahead->pixelWidth == pixelWidth && ahead->pixelHeight == pixelHeight &&
                      ahead->format == PrintToBitmapFileFormat(m_fileFormat.type, fileName);
    if (made) {
      // Cleared before use, so that a second pass cannot commit the same temporary again; it
      // copies the known file or draws anew.
      ahead->made = false;
      if (ahead->failure) {
        SetErrorOf(ahead->failure);
        return false;
      }
      ++m_renderCount;
      if (IsPrintAborted()) return false;
      if (!ahead->file->Commit(fileName, true)) {
        SetError(HRESULT_FROM_WIN32(ahead->file->Error()), false);
        return false;
      }
    } else if (!copied) {
      // COM and standard exceptions become the page's recorded error and a false result, so the
      // caller can still close the order as unfinished.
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
          // With 300 dpi, a 0.5 mark and a piece 1950 pixels high of kind 2, the band takes 150
          // pixels: the picture gets rows 150 to 1950 when the mark leads and 0 to 1800 when it
          // follows.
          LONG& start = piece->kind == 2 ? target.top : target.left;
          LONG& end = piece->kind == 2 ? target.bottom : target.right;
          if (marginLeads)
            start = band;
          else
            end = int(float(end) - margin * dpi);
        }
        // Worked back from the pixels left for the picture, so that the size matches the target
        // without the band.
        const double sizeWidth = double(target.right - target.left) / dpi;
        const double sizeHeight = double(target.bottom - target.top) / dpi;
        {
          // The device ends with this block, before the mark is drawn and the bitmap is saved.
          ThePrinterDevice device(bitmap.GetSafeHdc(), settings.m_align);
          if (piece)
            RenderPageToDevice(device, target, *page, {yvoImage::Inch, sizeWidth, sizeHeight, 0}, pieceFrame,
                               0);
          else
            RenderPageOnPaper(device, target, *page, {yvoImage::Inch, sizeWidth, sizeHeight, 0}, 0);
        }
        ++m_renderCount;
        // Drawing can take long, so an abort is looked for before anything is written under the
        // driver's name.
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
        // The picture goes into a temporary first and gets its real name only when complete; a
        // failed save leaves no partial file under that name.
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
      // Told only once the named file is complete, as the driver may use it during this call.
      hr = m_driver->FinishedPage(name, 1);
      SysFreeString(name);
    }
    if (FAILED(hr)) {
      DriverFailed(hr);
      return false;
    }
    if (driverCopies > 1 && fileName.Find(u"#copy#") >= 0) {
      // The first copy's name replaces the pattern, whose file has been moved away; only this name
      // can serve as a source for later pages.
      fileName = MakeCopies(fileName, driverCopies);
      // Missing copies fail the page, so its order is not closed as complete.
      if (fileName.IsEmpty()) return false;
    }
    if (keyed) RememberFile(page, key, fileName);
    PumpWaitingMessages();
  }
  // An abort noticed while messages were pumped fails the page even though its files are written,
  // so the order is closed as unfinished.
  return !IsPrintAborted();
}

void CPrintToPixdrop::RemoveStaleTemporaries(const CString& folder) {
  // Once per folder and sink: what killed prints left there, and beside the page cache.
  if (m_sweptFolders.empty()) {
    CWholeFile::RemoveStale(CWholeFile::TempFolder(), kPixdropPagesTemporary);
    CPageCache::RemoveStale();
  }
  // The insert reports true only for a folder not seen before. The first insert also ends the
  // one-time sweep above, which runs while the set is empty.
  if (m_sweptFolders.insert(folder.GetStdString()).second)
    CWholeFile::RemoveStale(folder, kPixdropPagesTemporary);
}

CString CPrintToPixdrop::MakeCopies(const CString& fileName, int count) {
  CString first = fileName;
  first.Replace(u"#copy#", u"1");
  // MoveFileW fails when the target exists, so the first copy of an earlier print has to go. For
  // "a#copy#.jpg" and count 3 the results are a1.jpg, a2.jpg and a3.jpg.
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

bool CPrintToPixdrop::PrintAhead(CPrintProgress* progress, CPage* page, int copies, int sequence) {
  // Whatever the driver is to be told is taken from the page now, with the same calls that SendOne
  // makes for a page sent at once, so both ways give the same texts and names.
  const CPrint& settings = CPrint::Settings();
  auto ahead = std::make_unique<PageAhead>(*this);
  ahead->progress = progress;
  ahead->copies = copies;
  ahead->sequence = sequence;
  ahead->Hold(page);
  if (m_infoSource) ahead->texts = PageTexts(page);
  ahead->title = page->GetTitle();
  if (m_driver2) ahead->orderBackprint = GetBackprintText(page, copies, -1, -1);
  ahead->description = GetPageDescriptionWithSection(page, copies, sequence, -1);
  ahead->basename = PathGetFileTitle(PathGetFileName(MakeFilePath(page, copies, sequence, -1)));
  const CPageDesignInfo info = page->GetDesignInfo();
  ahead->width = PrintToBitmapInches(info.units, info.width);
  ahead->height = PrintToBitmapInches(info.units, info.height);
  if (!settings.m_toFileRerender) try {
      ahead->digest = RenderPageDigest(*page, yvoImage::TYvoFrame<>{yvoImage::Relative, 0, 0, 1, 1, 0});
    } catch (...) {
      ahead->digestFailure = std::current_exception();
    }
  // Must stay the same test as for the passes in SendOne: there each pass announces one copy, and
  // the back text has to be made for that count.
  const bool copyPasses = !settings.m_toFileRerender && settings.m_toFileCopies && copies > 1;
  ahead->backprint = GetBackprintText(page, copyPasses ? 1 : copies, sequence, -1);

  // Without the driver's page calls its paper stays as the job began; with them a size is
  // foreseen once the driver placed it.
  const _PAPER_ORIENTATION_DIMS* paper = &m_paper;
  if (m_paperPageDims || m_paperPage) {
    const auto known = m_knownPapers.find({ahead->width, ahead->height});
    paper = known != m_knownPapers.end() ? &known->second : nullptr;
  }
  // A page that chooses a version may be printed again in another version while it waits, and
  // the driver's formats are expanded against it at its turn: it goes at once.
  const bool now = !paper || (m_infoSource && page->NeedsVersionChoice()) ||
                   (m_fileFormat.type == yvoImage::kFormatByExtension && m_lastFileName.IsEmpty());
  // A page that goes at once is not prepared, since its turn follows directly. That includes the
  // first page when the format follows the file extension, because no name has been given yet from
  // which to take one.
  if (!now && !ahead->digestFailure) {
    float width = ahead->width;
    float height = ahead->height;
    // Repeats the placement steps of SendOne. If the two ever differ, the foreseen file is not
    // accepted at the turn and the page is drawn a second time.
    const int rotation =
        (paper->size == 0 || paper->runs == psDontCare)
            ? 0
            : PixdropRotation(*paper, settings.m_printCutter, PixdropTurns(*paper, width, height));
    PixdropAdjust(*paper, rotation, width, height);
    const float dpi = float(m_fileFormat.dpi);
    ahead->rotation = rotation;
    ahead->pixelWidth = int(dpi * width);
    ahead->pixelHeight = int(dpi * height);
    ahead->key = PixdropPagesKey(ahead->digest, rotation, ahead->pixelWidth, ahead->pixelHeight);
    ahead->keyed = !IsNullPageKey(ahead->key);
    const GUID key = ahead->key;
    // A page the job has written, or will have by its turn, is copied then.
    const bool known =
        ahead->keyed && (m_jobPageFiles.count(key) != 0 || CPageCache::Instance().Contains(key) ||
                         m_pages.Any([&key](const CRenderPipeline::Step& step) {
                           const auto& other = static_cast<const PageAhead&>(step);
                           return other.keyed && !GuidLess(other.key, key) && !GuidLess(key, other.key);
                         }));
    // When the same picture is printed twice in a row, the second step holds no drawing and copies
    // the first one's file at its turn. Should that copy fail, it is drawn then.
    if (!known) {
      ahead->file = m_lastFileName.IsEmpty()
                        ? std::make_unique<CWholeFile>(kPixdropPagesTemporary)
                        : std::make_unique<CWholeFile>(m_lastFileName, kPixdropPagesTemporary);
      ahead->canvas = std::make_unique<CBitmapDC>();
      // What cannot be prepared here is drawn at the page's turn, where its failure is told.
      if (ahead->file->IsOpen() && ahead->canvas->CreateForDisplay(m_fileFormat.dpi, m_fileFormat.dpi,
                                                                   ahead->pixelWidth, ahead->pixelHeight)) {
        ahead->dpi = m_fileFormat.dpi;
        // A guess from the last name's extension when the format follows it; SendOne compares it
        // with the format for the real name.
        ahead->format = PrintToBitmapFileFormat(m_fileFormat.type, m_lastFileName);
        ahead->quality = m_fileFormat.quality;
        ahead->mirror = settings.m_mirror;
        // Copies the table's array as well, so clearing m_lut cannot pull it away from the pool.
        VariantCopy(&ahead->lut, &m_lut);
        ahead->sharpen = m_sharpen;
        // Planned here, where the page may ask the job for its pictures; drawn and written on
        // the pool beside the next pages.
        ahead->drawing = std::make_unique<yvoImage::CDeferredDrawing>();
        try {
          {
            // The drawing exists before the page is rendered and is closed after the device has
            // ended, so it takes in the whole page.
            ThePrinterDevice device(ahead->canvas->GetSafeHdc(), settings.m_align);
            const RECT target{0, 0, ahead->pixelWidth, ahead->pixelHeight};
            RenderPageOnPaper(
                device, target, *page,
                {yvoImage::Inch, double(ahead->pixelWidth) / dpi, double(ahead->pixelHeight) / dpi, 0}, 0);
          }
          ahead->drawing->Close();
          // Set last, so that an exception on the way leaves the step marked as not prepared.
          ahead->made = true;
        } catch (...) {
          // Drawn again at its turn, where what failed is reported as the page's failure.
          ahead->drawing.reset();
        }
      }
      // Frees the temporary and the bitmap now, so that they are not held while the page waits.
      if (!ahead->made) {
        ahead->file.reset();
        ahead->canvas.reset();
      }
    }
  }
  // The failed flag then makes PrintPage refuse every further page until BeginJob resets it.
  if (!m_pages.Add(std::move(ahead))) {
    m_pagesFailed = true;
    return false;
  }
  if (now && !FinishPages()) return false;
  PumpWaitingMessages();
  return !IsPrintAborted();
}

bool CPrintToPixdrop::FinishAhead(PageAhead& ahead) {
  // No order has been opened yet, so the driver hears nothing of a page whose turn comes after an
  // abort.
  if (IsPrintAborted()) return false;
  if (m_infoSource) SetPageTexts(ahead.texts);
  if (!OpenOrder(ahead.title, ahead.orderBackprint, 1, ahead.copies)) return false;
  // Rotation -1 makes SendOne ask the driver for the placement again; the foreseen one is only
  // compared with the answer.
  return CloseOrder(SendOne(ahead.progress, ahead.page, ahead.copies, ahead.sequence, -1, nullptr, -1, &ahead));
}

bool CPrintToPixdrop::FinishPages() {
  // The flag is never cleared here, so after one failure the answer stays false even when nothing
  // is waiting.
  if (!m_pages.FinishAll()) m_pagesFailed = true;
  return !m_pagesFailed;
}

bool CPrintToPixdrop::IsWaiting(CPage* page) const {
  // The cast holds because PrintAhead alone adds steps, all of them PageAhead. Comparing addresses
  // is enough, as a waiting step keeps its page alive and the address cannot pass to another page.
  return m_pages.Any(
      [page](const CRenderPipeline::Step& step) { return static_cast<const PageAhead&>(step).page == page; });
}

void CPrintToPixdrop::SetErrorOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const _com_error& e) {
    // An error without a description converts to a null pointer, which is recorded as an empty
    // text.
    const _bstr_t text = e.Description();
    SetError(e.Error(), false,
             static_cast<const WCHAR*>(text) ? CString(static_cast<const WCHAR*>(text)) : CString());
  } catch (const std::exception& e) {
    SetError(E_FAIL, false, CString(e.what()));
  }
}

bool CPrintToPixdrop::CloseOrder(bool sent) {
  if (!sent) {
    // The result is not looked at: the page has already failed or been aborted, and an error
    // recorded now could only be a later one.
    m_driver->EndOrder(0);
    return false;
  }
  const HRESULT hr = m_driver->EndOrder(1);
  if (FAILED(hr)) {
    DriverFailed(hr);
    return false;
  }
  return true;
}
