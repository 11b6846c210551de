// The frame walk that pack layouts and pack plates share: each layout frame of a parsed image
// gets a fresh copy of its object, registered with its parent, and a layout chosen for it.
#pragma once

#include <functional>

#include "com/comptr.h"
#include "imaging/yvoimage.h"

// Creates a layout object of the engine; null when the class does not answer the layout
// interface, a COM error for any other failure.
CComPtr<yvoImage::IImageHolder> PacksCreateLayout();

// choose answers the layout for a frame, given the frame's original object.
void PacksApplyFrameLayouts(yvoImage::IImage* image, const std::function<IUnknown*(IUnknown* frame)>& choose);
