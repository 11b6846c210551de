/*
 * Splits a sheet at its hard cut marks and stores mark sets in archives. GetCutPositions works in
 * the set's own unit and converts only results to the caller's unit, while new sets take their
 * unit from a replaceable metric source.
 */
#include "core/cutmarks.h"

#include <utility>

#include "core/archive.h"
#include "core/convertframeunits.h"

namespace {
std::function<bool()>& MetricSource() {
  // Being local, the source is constructed on first use, so even a set created during static
  // initialisation finds it ready.
  static std::function<bool()> source;
  return source;
}

int32_t DefaultUnit() {
  const auto& metric = MetricSource();
  return metric && metric() ? FRAME_UNIT_MM : FRAME_UNIT_INCH;
}
}  // namespace

void SetCutMarksMetricSource(std::function<bool()> source) { MetricSource() = std::move(source); }

CCutMarks::CCutMarks() : unit(DefaultUnit()) {}

void CCutMarks::SetDefaults() {
  alongWidth = true;
  unit = DefaultUnit();
  marks.clear();
}

bool operator==(const CCutMarks& a, const CCutMarks& b) {
  return a.alongWidth == b.alongWidth && a.unit == b.unit && a.marks == b.marks;
}

// Walks the marks once, closing a piece at each hard mark and at the sheet's end. With length 300,
// hard marks at 100 and 200 and a soft one at 150, the pieces are 0 to 100, 100 to 200 with a soft
// mark at 50, and 200 to 300.
std::vector<CCutPiece> CCutMarks::GetCutPositions(int toUnit, float width, float height) const {
  std::vector<CCutPiece> pieces;
  const float length = float(ConvertFrameUnits(alongWidth ? width : height, toUnit, unit));
  auto toCaller = [&](double v) { return double(ConvertFrameUnits(v, unit, toUnit)); };
  double start = 0;
  size_t i = 0;
  double end;
  do {
    std::vector<float> soft;
    while (i < marks.size() && !marks[i].hard && marks[i].offset < length) {
      soft.push_back(float(toCaller(marks[i].offset - start)));
      ++i;
    }
    // Read before the length test, so a mark at or beyond the sheet's end makes no cut but still
    // passes its flag to the last piece.
    const bool ending = i < marks.size() && marks[i].second;
    if (i < marks.size() && marks[i].hard && marks[i].offset < length) {
      end = marks[i].offset;
      ++i;
    } else {
      end = length;
    }
    // Drops empty pieces, as from a hard mark at 0 or two at the same offset.
    if (start < end) {
      CCutPiece piece;
      piece.unit = toUnit;
      const double along = toCaller(end - start);
      const double centre = toCaller(start + (end - start) * 0.5);
      if (alongWidth) {
        piece.centreX = centre;
        piece.width = along;
        piece.centreY = height * 0.5;
        piece.height = height;
        piece.kind = 1;
      } else {
        piece.centreY = centre;
        piece.height = along;
        piece.centreX = width * 0.5;
        piece.width = width;
        piece.kind = 2;
      }
      piece.marks = std::move(soft);
      piece.ending = ending;
      pieces.push_back(std::move(piece));
    }
    start = end;
  } while (end < length);
  return pieces;
}

Archive& ReadCutMarks(Archive& ar, CCutMarks& set) {
  // Only the high byte must match; the writer's 0x0100 gives 1, and the low byte may vary.
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ar.ReadByte(set.alongWidth).ReadDword(set.unit);
  set.marks.clear();
  LONG count;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CCutMark mark;
    BYTE flags;
    ar.ReadQword(mark.offset).ReadByte(flags);
    // Bit 0 is hard and bit 1 is second, matching WriteCutMarks; 3 sets both.
    mark.hard = (flags & 1) != 0;
    mark.second = (flags & 2) != 0;
    set.marks.push_back(mark);
  }
  return ar;
}

Archive& WriteCutMarks(Archive& ar, const CCutMarks& set) {
  ar.WriteSchema(0x0100).WriteBool(set.alongWidth).WriteLong(set.unit).WriteDword(DWORD(set.marks.size()));
  for (const auto& mark : set.marks)
    ar.WriteDouble(mark.offset).WriteByte(BYTE((mark.hard ? 1 : 0) | (mark.second ? 2 : 0)));
  return ar;
}
