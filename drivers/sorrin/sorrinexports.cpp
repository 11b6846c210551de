// The library's exports.
#include "sorrin/sorrin.h"

VELMORA_PIXDROP_DRIVER_EXPORTS(CSorrin)
