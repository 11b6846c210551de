/*
 * Writes PDF painting operators into the inherited text buffer and records the name given to each
 * painted object. DrawXObject takes a name from XObjectName, places the object through
 * ConcatMatrix and paints it. The page's resources must list the same names, or the Do operators
 * find nothing.
 */
#include "output/pdf/pdfcontent.h"

#include <cmath>
#include <numbers>

namespace pdf {

Content::Content(double width, double height) : BufferStreamObject(true), m_width(width), m_height(height) {}

std::string Content::XObjectName(ObjectRef object) {
  auto it = m_xobjectNames.find(object);
  if (it != m_xobjectNames.end()) return it->second;
  // Names are not removed from the map, so its size plus one is unused: the third distinct object
  // becomes Img3.
  std::string name = "Img" + std::to_string(m_xobjectNames.size() + 1);
  m_xobjectNames.emplace(object, name);
  return name;
}

void Content::DrawXObject(ObjectRef object, double x, double y, double scaleX, double scaleY,
                          double rotation) {
  const bool identity = x == 0 && y == 0 && scaleX == 1 && scaleY == 1 && rotation == 0;
  const std::string name = XObjectName(object);
  std::ostream& out = Stream();
  // q and Q confine the matrix to this object; without them it would also move whatever is painted
  // next.
  if (!identity) {
    out << "q\r\n";
    ConcatMatrix(x, y, scaleX, scaleY, rotation);
  }
  out << '/' << name << " Do\r\n";
  if (!identity) out << "Q\r\n";
}

void Content::ConcatMatrix(double x, double y, double scaleX, double scaleY, double rotation) {
  std::ostream& out = Stream();
  if (!(x == 0 && y == 0 && scaleX == 1 && scaleY == 1))
    out << scaleX << " 0 0 " << scaleY << ' ' << x << ' ' << y << " cm\r\n";
  // Each cm applies before the ones already in force, so the object is first rotated about its
  // origin, then scaled and moved. A rotation of 0.75 writes "0 -1 1 0 0 0 cm".
  if (rotation != 0) {
    // Quarter turns are exact, where cos and sin of multiples of pi are not.
    double c, s;
    if (rotation == 0.25)
      c = 0, s = 1;
    else if (rotation == 0.5)
      c = -1, s = 0;
    else if (rotation == 0.75)
      c = 0, s = -1;
    else
      c = std::cos(2 * std::numbers::pi * rotation), s = std::sin(2 * std::numbers::pi * rotation);
    // Adding 0 turns a negated zero into 0, which the text form would otherwise show as "-0".
    out << c << ' ' << s << ' ' << (-s + 0.0) << ' ' << c << " 0 0 cm\r\n";
  }
}

Dictionary TransparencyGroup::GetGroupAttributes() const {
  Dictionary attributes("Group");
  attributes["S"] = Name("Transparency");
  attributes["CS"] = Name("DeviceRGB");
  return attributes;
}

}  // namespace pdf
