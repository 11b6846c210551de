// Reading and placing the named items of the imaging engine's layout objects: what composite
// tweaks are made of in both back ends.
#pragma once

#include "com/comptr.h"
#include "document/composites/compositetypes.h"

// The frames of a layout's named items; empty for a null layout. A name met twice keeps its
// first frame. Engine failures raise _com_error.
CTweakMap BuildTweakFrameMap(IUnknown* layout);
// Moves the layout's items that the map names to the map's frames; nothing for a null layout
// or an empty map.
void ApplyTweakFrames(const CTweakMap& map, IUnknown* layout);
