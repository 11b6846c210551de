// The library's exports.
#include "hulvet/hulvet.h"

VELMORA_PIXDROP_DRIVER_EXPORTS(CHulvet)
