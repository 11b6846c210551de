// The library's exports.
#include "fenrow/fenrow.h"

VELMORA_PIXDROP_DRIVER_EXPORTS(CFenrow)
