/*
 * Places a page, or a piece of one, on its paper and draws it into a device rectangle, and
 * separately renders a single image into a new raster. For pages the printer's alignment gives a
 * centre on the paper, then two chained mappings carry paper to target and page to its place on
 * that paper. RenderPageToDevice and RenderPageOnPaper differ in how they build these frames and
 * both end in RenderPlacedPage. RenderImageToBitmap uses none of this: it sizes a raster to the
 * image and draws through the colour spaces.
 */
#include <algorithm>

#include "afx/gdi.h"
#include "com/comdef.h"
#include "document/composites/documenticmcache.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "pages/page.h"

using yvoImage::TYvoFrame;
using yvoImage::TYvoFrameMapping;
using yvoImage::TYvoSize;

void RenderMapFrames(TYvoFrameMapping& mapping, const TYvoFrame<>& from, const TYvoFrame<>& to) {
  mapping.SetFrames(from, to);
}

// Frames are held by centre and size: {100, 200, 500, 800} gives centre 300, 500 and size 400 x
// 600. The subtraction is done in double, so far apart edges can't overflow a LONG.
TYvoFrame<> RenderFrameFromRect(const RECT& rect) {
  const double width = double(rect.right) - rect.left;
  const double height = double(rect.bottom) - rect.top;
  return {yvoImage::Device, rect.left + width / 2, rect.top + height / 2, width, height, 0};
}

// Both sizes must be in one unit, and the centre comes back in it although the point is tagged
// Device. Half the spare space is the shift: a page of 8 x 10 on paper of 8.5 x 11 has dx 0.25 and
// dy 0.5, so align 2 puts the centre at 4, 5 and the page's top left on the paper's. A page larger
// than the paper makes the shifts negative and the chosen edges still meet. Values outside 2 to 9
// centre the page.
yvoImage::TYvoPoint RenderAlignCentre(LONG align, double paperWidth, double paperHeight, double pageWidth,
                                      double pageHeight) {
  const float dx = (float(paperWidth) - float(pageWidth)) / 2;
  const float dy = (float(paperHeight) - float(pageHeight)) / 2;
  float mx = 0, my = 0;
  switch (align) {
    case 2:
      mx = -dx, my = -dy;
      break;
    case 3:
      mx = -dx, my = dy;
      break;
    case 4:
      mx = dx, my = -dy;
      break;
    case 5:
      mx = dx, my = dy;
      break;
    case 6:
      mx = -dx;
      break;
    case 7:
      mx = dx;
      break;
    case 8:
      my = -dy;
      break;
    case 9:
      my = dy;
      break;
    default:
      break;
  }
  return {yvoImage::Device, paperWidth / 2 + mx, paperHeight / 2 + my};
}

namespace {

// The whole page in the units of a frame cut from it, so that a piece maps the rest of the page
// beside itself instead of squeezing all of it into the piece.
TYvoFrame<> RenderWholePage(CPage& page, const TYvoFrame<>& cut) {
  const TYvoSize size = page.GetDesignInfo();
  const TYvoFrame<> whole{size.units, size.width / 2, size.height / 2, size.width, size.height, 0};
  if (whole.units == cut.units) return whole;
  // Without a physical unit on both sides there is no conversion to rely on, so the cut itself
  // serves as the whole page.
  if (!yvoImage::detail::IsPhysical(whole.units) || !yvoImage::detail::IsPhysical(cut.units)) return cut;
  return whole.ConvertTo(cut.units);
}

// Draws the page whose frame pageFrame (in page units, the whole page or a piece of it) is placed
// at placed (paper units) on the paper that paperFrame maps onto the target.
void RenderPlacedPage(RenderDevice& device, const RECT& target, CPage& page, const TYvoFrame<>& paperFrame,
                      const TYvoFrame<>& placed, const TYvoFrame<>& pageFrame, int mirror) {
  TYvoFrameMapping paperMapping;
  RenderMapFrames(paperMapping, paperFrame, RenderFrameFromRect(target));
  TYvoFrameMapping pageMapping;
  // Needs paperMapping filled first: the piece's place on the paper becomes the device frame that
  // the page mapping aims at.
  RenderMapFrames(pageMapping, pageFrame, RenderMapFrame(paperMapping, placed));
  // The paper in the page's own units: the clip travels through the page's mapping.
  const int32_t units = pageFrame.units;
  RenderClip clip;
  clip.kind = RenderClip::kFrame;
  // The paper's centre is found from its distance to the placed page. With inches throughout, a
  // page frame centred at 4, 5, placed at 4, 5 on 8.5 x 11 paper, gives a clip centred at 4.25,
  // 5.5, which is the whole sheet.
  clip.frame = {units,
                pageFrame.x + yvoImage::ConvertFrameUnits(paperFrame.x - placed.x, paperFrame.units, units),
                pageFrame.y + yvoImage::ConvertFrameUnits(paperFrame.y - placed.y, paperFrame.units, units),
                yvoImage::ConvertFrameUnits(paperFrame.width, paperFrame.units, units),
                yvoImage::ConvertFrameUnits(paperFrame.height, paperFrame.units, units),
                0};
  // Bit 0 is set on every call and mirror starts at bit 5, so a mirror of 1 gives 0x21.
  const LONG flags = LONG(mirror << 5) | 0x01;
  page.DrawPreview(device, 2, pageMapping, RenderWholePage(page, pageFrame), &clip, flags, 0);
}

TYvoFrame<> RenderPlace(RenderDevice& device, const TYvoFrame<>& paper, double width, double height) {
  const yvoImage::TYvoPoint centre =
      RenderAlignCentre(device.GetPrinterInfo(), paper.width, paper.height, width, height);
  return {paper.units, centre.x, centre.y, width, height, 0};
}

}  // namespace

// The piece keeps its physical size and is aligned by that size, not by the size of the page it
// was cut from. The paper's angle is kept here, while RenderPageOnPaper sets it to 0.
void RenderPageToDevice(RenderDevice& device, const RECT& target, CPage& page, const TYvoSize& paper,
                        const TYvoFrame<>& pageFrame, int mirror) {
  const TYvoFrame<> paperFrame{paper.units, paper.width / 2, paper.height / 2,
                               paper.width, paper.height,    paper.angle};
  const float width = float(yvoImage::ConvertFrameUnits(pageFrame.width, pageFrame.units, paper.units));
  const float height = float(yvoImage::ConvertFrameUnits(pageFrame.height, pageFrame.units, paper.units));
  const TYvoFrame<> placed = RenderPlace(device, paperFrame, width, height);
  RenderPlacedPage(device, target, page, paperFrame, placed, pageFrame, mirror);
}

void RenderPageOnPaper(RenderDevice& device, const RECT& target, CPage& page, const TYvoSize& paper,
                       int mirror) {
  const TYvoFrame<> paperFrame{yvoImage::Inch, paper.width / 2, paper.height / 2,
                               paper.width,    paper.height,    0};
  const TYvoSize size = page.GetDesignInfo();
  const TYvoFrame<> pageFrame{size.units, size.width / 2, size.height / 2, size.width, size.height, 0};
  if (paper.units == yvoImage::Logical) {
    // The page fills the paper, in whole units of the page.
    const RECT whole = paperFrame.ConvertTo(size.units).Normalize().GetIntRect();
    TYvoFrame<> placed = RenderFrameFromRect(whole);
    // RenderFrameFromRect tags its result Device, but these numbers are in the page's units, like
    // the paper frame passed beside them.
    placed.units = size.units;
    RenderPlacedPage(device, target, page, paperFrame.ConvertTo(size.units), placed, pageFrame, mirror);
    return;
  }
  const float width = float(yvoImage::ConvertFrameUnits(size.width, size.units, yvoImage::Inch));
  const float height = float(yvoImage::ConvertFrameUnits(size.height, size.units, yvoImage::Inch));
  const TYvoFrame<> placed = RenderPlace(device, paperFrame, width, height);
  RenderPlacedPage(device, target, page, paperFrame, placed, pageFrame, mirror);
}

// Null means that the raster object could not be made; later failures raise a COM error. Without
// an image the result is a white raster of the size asked for.
CComPtr<yvoImage::IRaster> RenderImageToBitmap(CTheDocument* document, yvoImage::IImage* image, LONG width,
                                               LONG height) {
  CComPtr<yvoImage::IRaster> raster;
  if (FAILED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                              reinterpret_cast<void**>(&raster))) ||
      !raster)
    return nullptr;
  LONG pixelWidth = width, pixelHeight = height;
  if (image) {
    yvoImage::ImageSize size;
    HRESULT hr = image->GetSize(&size);
    if (FAILED(hr)) _com_issue_error(hr);
    if (size.width > 0 && size.height > 0) {
      // The smaller ratio keeps the proportions inside the box: 4000 x 3000 into 200 x 200 scales
      // by 0.05 to 200 x 150. A very flat image may round to 0, so each side is held at 1 or more.
      const double scale = std::min(double(width) / size.width, double(height) / size.height);
      pixelWidth = std::max<LONG>(1, LONG(size.width * scale + 0.5));
      pixelHeight = std::max<LONG>(1, LONG(size.height * scale + 0.5));
    }
  }
  HRESULT hr = raster->Clear(0);
  if (SUCCEEDED(hr)) hr = raster->Create(pixelWidth, pixelHeight, 24, 0);
  if (FAILED(hr)) _com_issue_error(hr);
  HDC dc = nullptr;
  if (FAILED(hr = raster->GetDC(&dc)) || !dc) _com_issue_error(FAILED(hr) ? hr : E_FAIL);
  try {
    PatBlt(dc, 0, 0, pixelWidth, pixelHeight, WHITENESS);
    if (image) {
      LONG w = 0, h = 0;
      raster->get_Width(&w);
      raster->get_Height(&h);
      RECT rect{0, 0, w, h};
      sRgbSourceSpace plain;
      ImageSourceSpace own(document);
      // A reference to the common base lets either space be used without copying it; the
      // document's own space is chosen only when there is a document.
      IcmSourceSpace& source = document ? static_cast<IcmSourceSpace&>(own) : plain;
      HRESULT drawn;
      {
        // The inner scope ends the colour device before the DC it draws on is released.
        sRgbDevice device(dc);
        drawn =
            device.Transform2(source, image, &rect, nullptr, reinterpret_cast<void*>(uintptr_t(SRCCOPY)), 0);
      }
      if (FAILED(drawn)) _com_issue_error(drawn);
    }
  } catch (...) {
    // The DC goes back on the failing path too, before the error travels on.
    raster->ReleaseDC(dc);
    throw;
  }
  raster->ReleaseDC(dc);
  return raster;
}
