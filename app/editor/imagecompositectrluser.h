// What the design canvas tells its user (the design view), and the frame VARIANT that passes a
// proposed item frame to it.
#pragma once

#include <cstdint>

#include "com/comdef.h"
#include "imaging/yvoframe.h"

class CImageCompositeCtrlUser {
 public:
  // Every left button down, once the canvas holds the mouse.
  virtual void OnCompositeMouseDown() = 0;
  // A left double click.
  virtual void OnCompositeEdit() = 0;
  // The insertion rectangle (insert mode 1): started, moved, finished.
  virtual void OnCompositeDragStart() = 0;
  virtual void OnCompositeDragMove() = 0;
  virtual void OnCompositeDragEnd() = 0;
  virtual void OnCompositeSelectionChanged() = 0;
  // An item's proposed frame in its own units, before it is written; the user may replace it.
  // handle: 9 a move, 1 to 8 the sizing handle dragged.
  virtual void OnCompositeFrameMoving(VARIANT* frame, int32_t handle) = 0;
  virtual void OnCompositeImageChanged() = 0;
  // Around a mouse move or resize of the selection.
  virtual void OnCompositeBeginMultiple() = 0;
  virtual void OnCompositeEndMultiple() = 0;

 protected:
  ~CImageCompositeCtrlUser() = default;
};

// The frame as a VARIANT of VT_ARRAY | VT_I1 holding its 48 bytes.
void PackCompositeFrame(VARIANT* variant, const yvoImage::TYvoFrame<>& frame);
// The 48 bytes such a VARIANT holds; the default frame (relative, 1 x 1 about 0,0) for
// anything else.
yvoImage::TYvoFrame<> UnpackCompositeFrame(const VARIANT& variant);
