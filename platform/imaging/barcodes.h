// The engine's own encoders of linear barcodes: a text becomes the widths of its bars and
// spaces in modules, bar first, without quiet zones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yvoImage {

// The symbology codes a linear barcode stores.
enum LinearSymbology : int32_t {
  kCode39 = 0,
  kCode39Extended = 1,
  kCode128 = 2,
  kInterleaved2of5 = 3,
  kCodabar = 4,
};

// Empty when the symbology is unknown or the text has a character it cannot encode.
// Interleaved 2 of 5 takes digits only and gets a leading 0 when their count is odd; Codabar
// gets the start and stop A when the text does not bring its own (A to D).
std::vector<uint8_t> EncodeLinearBarcode(int32_t symbology, const std::u16string& text);

}  // namespace yvoImage
