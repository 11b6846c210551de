// The icc harness's readers, picked by the input's first byte (modulo their number); the seed
// maker writes its inputs with the same numbers. Append only.
#pragma once

namespace fuzz::icc {

enum Reader : unsigned char {
  // The profile walk; the first byte's upper bits are the walk's options below.
  kWalk = 0,
  // A text tag ("text", "desc", "mluc") on its own.
  kTextTag = 1,
  // The LUT list as the profile keeps it, and one LUT record as an image record keeps it.
  kLutList = 2,
  kLutRecord = 3,
  kReaderCount = 4,
};

// Walk options, shifted left by two above the reader number.
constexpr unsigned char kHostOrder = 1;    // ICC_READ_HOST_ORDER
constexpr unsigned char kWantsBuffer = 2;  // the byte source asks for buffers instead of offering its own
constexpr unsigned char kSkipSome = 4;     // the consumer skips tags whose stored signature is odd

constexpr unsigned char WalkByte(unsigned char options) {
  return static_cast<unsigned char>(options << 2 | kWalk);
}

}  // namespace fuzz::icc
