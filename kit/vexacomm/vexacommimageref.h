// The client's name for the image references of the record engine.
#pragma once

#include "vexadriver/driver/imageref.h"

namespace qel {

using VexaCommImageRef = VexaImageRef;

}  // namespace qel
