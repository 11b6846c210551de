// Cut marks of a design template and the pieces they cut a sheet into.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class Archive;

// Whether new sets measure in millimetres rather than inches: the shell points this at the user's
// metric-units option. Without a source, sets measure in inches.
void SetCutMarksMetricSource(std::function<bool()> source);

struct CCutMark {
  double offset = 0;  // from the start of the sheet along the set's axis, in the set's unit
  bool hard = false;  // the sheet is split here; otherwise the mark only travels inside its piece
  bool second = false;

  friend bool operator==(const CCutMark& a, const CCutMark& b) {
    return a.offset == b.offset && a.hard == b.hard && a.second == b.second;
  }
};

struct CCutPiece {
  int32_t unit = 0;
  double centreX = 0;
  double centreY = 0;
  double width = 0;
  double height = 0;
  uint32_t reserved = 0;
  std::vector<float> marks;  // soft marks, from the piece's start, in the caller's unit
  int32_t kind = 0;          // 1 along the width, 2 along the height
  bool ending = false;       // the second flag of the mark that ended the piece
};

class CCutMarks {
 public:
  CCutMarks();
  // Along the width, the unit of the metric option, no marks; the assigned flag stays.
  void SetDefaults();
  bool IsEmpty() const { return marks.empty(); }
  friend bool operator==(const CCutMarks& a, const CCutMarks& b);

  // The sheet's width and height and the pieces are in unit; marks must be in ascending order.
  std::vector<CCutPiece> GetCutPositions(int unit, float width, float height) const;

  bool assigned = false;  // kept by the owning design; neither stored nor compared
  bool alongWidth = true;
  std::vector<CCutMark> marks;
  int32_t unit = 3;
};

Archive& ReadCutMarks(Archive& ar, CCutMarks& marks);
Archive& WriteCutMarks(Archive& ar, const CCutMarks& marks);
