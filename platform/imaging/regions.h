// Key regions: five integers each, the shape (0 rectangle, 1 ellipse) and left, top, right,
// bottom in thousandths of the picture as it was before it was turned.
#pragma once

#include <QImage>
#include <array>
#include <string>
#include <vector>

namespace yvoImage {

using KeyRegion = std::array<int32_t, 5>;

// Five integers at a time; the list ends at a short group or a shape above 1 (as unsigned).
std::vector<KeyRegion> ParseRegions(const std::string& text);

// Sets the alpha of every pixel inside a region; the picture was turned by angle (in turns)
// after the regions were drawn on it.
void ApplyKeyRegions(QImage& argb, const std::vector<KeyRegion>& regions, int alpha, float angle);

}  // namespace yvoImage
