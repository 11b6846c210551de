// Attribute numbers that both the record and the facade fixtures use; declared once so that the
// two fixtures can share a translation unit.
#pragma once

namespace vexatest {

constexpr int kImageID = 48;
constexpr int kWorkNumber = 124;
constexpr int kSequence = 217;
constexpr int kRemoved = 225;
constexpr int kCorrection = 230;  // a signed 1-byte value, 0 to 3 only
constexpr int kComment = 400;     // wide text, 100 bytes

}  // namespace vexatest
