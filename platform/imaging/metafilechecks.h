// What the metafile libraries take on trust, checked before they see the bytes. libwmf allocates
// what a WMF header claims and reads a record's parameters as far as the record says; libemf2svg
// reads each EMF record as far as its kind's fixed part goes, and a bitmap as far as its header
// says, whatever the record holds. Neither is built with our sanitizers, so a picture these
// checks refuse is not drawn at all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yvoImage {

// A WMF (with or without its placeable header) whose header sizes and object count agree with
// its bytes, whose records follow one another up to the end record, and whose point lists,
// texts, regions and bitmaps lie inside their records.
bool WmfFitsItsBytes(const uint8_t* data, size_t size);

// An EMF whose records follow one another from the header to the end record, each as long as
// its kind's fixed part, with every count and offset (points, texts, regions, palettes,
// bitmaps and their pixels, the records inside comments) inside its record.
bool EmfFitsItsBytes(const uint8_t* data, size_t size);

}  // namespace yvoImage
