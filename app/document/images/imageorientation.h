// The settings every image record keeps live with the records; the images topic applies them
// to pictures.
#pragma once

#include "document/imageorientation.h"
#include "document/images/lut.h"
