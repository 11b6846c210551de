// The stored block of an image record as a database job writes it: orientation and flips, an
// empty colour table record and the sharpen values, in the form the document/images layer reads.
#pragma once

#include <cstdint>

struct CImageRecord;

void WriteImageStoredSettings(CImageRecord& record, int32_t orientation, bool flipVertical,
                              bool flipHorizontal, bool sharpenOn, int16_t kernel, int16_t strength);
