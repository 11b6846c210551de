// Pages onto render devices: placed on their paper for output, as framed previews on screen,
// and engine images into new white bitmaps.
#pragma once

#include "com/comptr.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"
#include "pages/renderdevice.h"

class CPage;
class CTheDocument;
class QImage;
class QRect;

// Per-axis mapping of one unturned frame onto another; a turned frame raises
// IllegalMappingParameter.
void RenderMapFrames(yvoImage::TYvoFrameMapping& mapping, const yvoImage::TYvoFrame<>& from,
                     const yvoImage::TYvoFrame<>& to);
yvoImage::TYvoFrame<> RenderFrameFromRect(const RECT& rect);
// The centre of a page of the given size on paper of the given size (same units) for an
// alignment code: 2 to 9 corners and edges, anything else centred.
yvoImage::TYvoPoint RenderAlignCentre(LONG align, double paperWidth, double paperHeight, double pageWidth,
                                      double pageHeight);

// The page placed on its paper by the device's alignment and drawn into the target rectangle;
// mirror 1 mirrors it.
void RenderPageToDevice(RenderDevice& device, const RECT& target, CPage& page,
                        const yvoImage::TYvoSize& paper, const yvoImage::TYvoFrame<>& pageFrame, int mirror);
// The same with the page's own size; the paper record is in inches.
void RenderPageOnPaper(RenderDevice& device, const RECT& target, CPage& page, const yvoImage::TYvoSize& paper,
                       int mirror);
// A new 24-bit raster of the image fitted into width x height on white (all of it white without
// an image); null when no raster can be made.
CComPtr<yvoImage::IRaster> RenderImageToBitmap(CTheDocument* document, yvoImage::IImage* image, LONG width,
                                               LONG height);

// The part of the page that the size record names (the whole page for {any units, 1, 1, 0})
// laid into the rectangle with a margin, framed by style: 0 none, 1 thin, 2 margin and frame,
// 3 with a folded corner. subjectNumber 0 draws the page whole on white; n, the number a loading
// step of the page answered, keeps what the context shows and redraws what that step changed.
// out, when given, receives the rectangle the shown part fills.
void RenderPagePreview(RenderDevice& device, const RECT& rect, CPage& page, const yvoImage::TYvoSize& shown,
                       LONG drawFlags, int style, int subjectNumber, RECT* out);
void RenderPagePreviewFramed(RenderDevice& device, const RECT& rect, CPage& page,
                             const yvoImage::TYvoSize& shown, bool folded, int subjectNumber, RECT* out);
// The framed preview with the folded corner, its picture taken from a drawing of the page
// instead of the page drawing itself: area of drawn is the page, turned about its upright axis
// when mirrored.
void RenderPagePreviewFromDrawing(RenderDevice& device, const RECT& rect, CPage& page,
                                  const yvoImage::TYvoSize& shown, const QImage& drawn, const QRect& area,
                                  bool mirrored, RECT* out);
