// Colour spaces of the program: the nine built-in RGB working spaces and ICC profile files,
// with their logical colour-space handles per rendering intent (0 perceptual, 1 relative
// colorimetric, 2 saturation, 3 absolute colorimetric).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "icm/icm.h"
#include "win32/cstring.h"

class ColorProfile;

class ColorSpace {
 public:
  enum : uint8_t { KIND_WORKING_SPACE = 1, KIND_ENDPOINTS = 2, KIND_PROFILE = 4 };

  // What a colour space is; shared by every ColorSpace over it.
  struct Data {
    uint8_t kind = 0;
    int workingSpace = 0;                   // 1 to 9
    std::array<float, 3> gammas{};          // red, green, blue
    std::array<float, 9> endpoints{};       // X, Y, Z of red, green, blue (D50-relative)
    std::shared_ptr<ColorProfile> profile;  // profile kind
    // A new logical colour-space handle; the caller deletes it.
    HCOLORSPACE CreateHandle(int intent) const;
  };

  explicit ColorSpace(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
  ~ColorSpace();
  ColorSpace(const ColorSpace&) = delete;
  ColorSpace& operator=(const ColorSpace&) = delete;

  // Owned by this object, made on first request; an intent outside 0 to 3 raises E_INVALIDARG.
  HCOLORSPACE GetHandle(int intent);
  bool IsSame(const ColorSpace& other) const;
  const Data& GetData() const { return *m_data; }
  const std::shared_ptr<const Data>& GetDataPtr() const { return m_data; }

 private:
  std::shared_ptr<const Data> m_data;
  HCOLORSPACE m_handles[4] = {};
};
using ColorSpacePtr = std::shared_ptr<ColorSpace>;

// A number outside 1 to 9 raises E_INVALIDARG; each answer is a new ColorSpace over the one
// record of that number.
ColorSpacePtr GetWorkingSpace(int number);
ColorSpacePtr GetSrgbColorSpace();
ColorSpacePtr MakeProfileColorSpace(std::shared_ptr<ColorProfile> profile);

// The description compared, ignoring case, with the working space's name(s).
bool WorkingSpaceMatchesName(int number, const CString& description);

// The Windows gamut-match value of a rendering intent; 0 for anything else.
LONG GamutMatchOfIntent(int intent);

struct WorkingSpaceRow {
  const char16_t* names[2];
  double gamma;
  double rx, ry, gx, gy, bx, by, wx, wy;
};
const WorkingSpaceRow& WorkingSpaceTableRow(int number);  // 1 to 9

using Matrix3 = std::array<std::array<double, 3>, 3>;
using Vector3 = std::array<double, 3>;

// Gammas and D50-adapted endpoints of a working space.
void WorkingSpaceToXyz(const WorkingSpaceRow& row, std::array<float, 3>& gammas,
                       std::array<float, 9>& endpoints);
// Bradford adaptation of an RGB-to-XYZ matrix from the source white to D50 (0.9642, 1, 0.8249).
Matrix3 BradfordToD50(const Matrix3& rgbToXyz, const Vector3& sourceWhite);

// Gaussian elimination with full pivoting; the permutations and the sign are kept.
struct Lu3 {
  Matrix3 a{};
  std::array<int, 3> rows{0, 1, 2};
  std::array<int, 3> columns{0, 1, 2};
  int sign = 1;
};
Lu3 LuDecompose3(const Matrix3& m);
// std::invalid_argument "matrix LR solution does not exist!" for a zero pivot against a
// non-zero right-hand side.
Vector3 LuSolve3(const Lu3& lu, const Vector3& rhs);
// std::invalid_argument "matrix is not invertable!" when the last pivot is 0.
Matrix3 Invert3(const Matrix3& m);
