// The digest of what a page draws inside a visible frame, which keys the sinks' caches of
// rendered pages: the visible items' frames, clips, holder placements, filters and content
// keys, never the pictures themselves.
#pragma once

#include "imaging/designimage.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"
#include "pages/page.h"

class CMD5;

// Sixteen zero bytes for a page without image: such a page is never cached.
CPageDigest RenderPageDigest(CPage& page, const yvoImage::TYvoFrame<>& visible);
// Feeds the image's items visible in the frame; composites feed their own items too.
void RenderDigestItems(yvoImage::IImage* image, const yvoImage::TYvoFrame<>& imageFrame,
                       const yvoImage::TYvoFrame<>& visible, CMD5& md5);
// The part of the item inside the visible frame, in the visible frame's units; zero size when
// they do not overlap. A frame turned by other than quarter turns gives the relative unit
// frame, so that the item always counts.
yvoImage::TYvoFrame<> RenderIntersectFrames(const yvoImage::TYvoFrame<>& visible,
                                            const yvoImage::TYvoFrame<>& item);
// The units and the five doubles, 44 bytes: a frame record's reserved bytes are left out.
void RenderDigestFrame(CMD5& md5, const yvoImage::TYvoFrame<>& frame);
// The kind, then for kind 1 the 48-byte frame record, for kind 2 the count and its records.
void RenderDigestClip(CMD5& md5, const yvoImage::ItemFrameRecord& clip);
