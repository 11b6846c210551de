// The kit's nine version definition files as the driver's binary resources of type "TXT",
// generated at build time from the files the kit ships.
#pragma once

#include "win32/resources.h"

namespace dralen {
extern const BinaryResourceEntry kDefinitionResources[9];
}  // namespace dralen
