/*
 * Builds the records behind ColorSpace objects and turns them into Windows colour-space handles. A
 * built-in space starts as chromaticities in a table; WorkingSpaceToXyz solves for the strengths
 * of its primaries with the 3x3 LU routines, adapts the matrix to D50 and leaves gammas and
 * endpoints in a Data record. Those records are made once under a lock and shared, while each
 * ColorSpace keeps its own handles, created per intent on request and deleted with it. A profile
 * space carries no numbers: its handle comes from the file path and its comparison from the
 * description text.
 */
#include "core/colorspace.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

#include "core/colorprofile.h"
#include "core/myexception.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

// A row holds the gamma, then the x, y pairs of red, green, blue and white. The order matters:
// space number n is read from index n - 1, and GetSrgbColorSpace counts on sRGB being number 1.
const WorkingSpaceRow kWorkingSpaces[9] = {
    {{u"sRGB", u"sRGB IEC61966-2.1"}, 2.2, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329},
    {{u"Adobe RGB (1998)", nullptr}, 2.19921875, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.329},
    {{u"Apple RGB", nullptr}, 1.8, 0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329},
    {{u"CIE RGB", nullptr}, 2.2, 0.735, 0.265, 0.274, 0.717, 0.167, 0.009, 0.3333, 0.3333},
    {{u"ColorMatch RGB", nullptr}, 1.8, 0.63, 0.34, 0.295, 0.605, 0.155, 0.077, 0.3457, 0.3585},
    {{u"NTSC", nullptr}, 2.2, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.3101, 0.3162},
    {{u"PAL/SECAM", nullptr}, 2.2, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06, 0.3127, 0.329},
    {{u"SMPTE-C", nullptr}, 2.2, 0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329},
    {{u"Wide Gamut RGB", nullptr}, 2.2, 0.7347, 0.2653, 0.1152, 0.8264, 0.1566, 0.0177, 0.3457, 0.3585},
};

constexpr Vector3 kD50{0.9642, 1.0, 0.8249};
constexpr Matrix3 kBradford{
    {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};

Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

Vector3 Multiply(const Matrix3& a, const Vector3& v) {
  Vector3 r{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i] += a[i][k] * v[k];
  return r;
}

// XYZ of a chromaticity scaled to Y = 1, so y must not be 0; the white 0.3127, 0.329 becomes about
// 0.9505, 1, 1.0891.
Vector3 XyzOf(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

}  // namespace

Lu3 LuDecompose3(const Matrix3& m) {
  Lu3 lu;
  lu.a = m;
  Matrix3& a = lu.a;
  for (int k = 0; k < 3; ++k) {
    int p = k, q = k;
    // The largest element left becomes the pivot, so a pivot of 0 means that the whole remaining
    // block is zero.
    for (int i = k; i < 3; ++i)
      for (int j = k; j < 3; ++j)
        if (std::fabs(a[i][j]) > std::fabs(a[p][q])) p = i, q = j;
    if (p != k) {
      // Whole rows move, including the multipliers already stored below the diagonal, and lu.rows
      // notes which original row now sits at each position.
      std::swap(a[p], a[k]);
      std::swap(lu.rows[p], lu.rows[k]);
      lu.sign = -lu.sign;
    }
    if (q != k) {
      for (int i = 0; i < 3; ++i) std::swap(a[i][q], a[i][k]);
      std::swap(lu.columns[q], lu.columns[k]);
      lu.sign = -lu.sign;
    }
    if (a[k][k] == 0.0) continue;
    for (int i = k + 1; i < 3; ++i) {
      // The multiplier takes the place of the element it eliminates, so both factors fit in one
      // matrix.
      a[i][k] /= a[k][k];
      for (int j = k + 1; j < 3; ++j) a[i][j] -= a[i][k] * a[k][j];
    }
  }
  return lu;
}

Vector3 LuSolve3(const Lu3& lu, const Vector3& rhs) {
  const Matrix3& a = lu.a;
  Vector3 y{};
  // Forward substitution takes the right-hand side in pivoted row order; it needs no division
  // because the lower factor's diagonal is an implied 1.
  for (int i = 0; i < 3; ++i) {
    double s = rhs[lu.rows[i]];
    for (int j = 0; j < i; ++j) s -= a[i][j] * y[j];
    y[i] = s;
  }
  Vector3 z{};
  for (int i = 2; i >= 0; --i) {
    double s = y[i];
    for (int j = i + 1; j < 3; ++j) s -= a[i][j] * z[j];
    if (a[i][i] == 0.0) {
      if (s != 0.0) throw std::invalid_argument("matrix LR solution does not exist!");
      // With nothing left on the right, a zero pivot leaves this unknown free, and 0 is picked for
      // it.
      z[i] = 0.0;
    } else {
      z[i] = s / a[i][i];
    }
  }
  Vector3 x{};
  // Undoes the column swaps: the value at position i belongs to the original unknown columns[i].
  for (int i = 0; i < 3; ++i) x[lu.columns[i]] = z[i];
  return x;
}

Matrix3 Invert3(const Matrix3& m) {
  const Lu3 lu = LuDecompose3(m);
  // Full pivoting pushes zero pivots to the end, so testing the last one covers the others too.
  if (lu.a[2][2] == 0.0) throw std::invalid_argument("matrix is not invertable!");
  Matrix3 inverse{};
  for (int k = 0; k < 3; ++k) {
    Vector3 unit{};
    unit[k] = 1.0;
    const Vector3 column = LuSolve3(lu, unit);
    for (int i = 0; i < 3; ++i) inverse[i][k] = column[i];
  }
  return inverse;
}

Matrix3 BradfordToD50(const Matrix3& rgbToXyz, const Vector3& sourceWhite) {
  const Vector3 source = Multiply(kBradford, sourceWhite);
  const Vector3 target = Multiply(kBradford, kD50);
  Matrix3 scale{};
  // Each factor is the ratio of the two whites' cone responses. For a source near D50, such as
  // 0.3457, 0.3585 (XYZ about 0.9643, 1, 0.8251), the factors are close to 1 and the matrix barely
  // changes.
  for (int i = 0; i < 3; ++i) scale[i][i] = target[i] / source[i];
  return Multiply(Multiply(Invert3(kBradford), Multiply(scale, kBradford)), rgbToXyz);
}

void WorkingSpaceToXyz(const WorkingSpaceRow& row, std::array<float, 3>& gammas,
                       std::array<float, 9>& endpoints) {
  const Vector3 r = XyzOf(row.rx, row.ry), g = XyzOf(row.gx, row.gy), b = XyzOf(row.bx, row.by);
  Matrix3 m{};
  // Each primary fills one column at Y = 1; its real share of the luminance is still unknown here.
  for (int i = 0; i < 3; ++i) m[i] = {r[i], g[i], b[i]};
  const Vector3 white = XyzOf(row.wx, row.wy);
  // Finds the strengths at which full red, green and blue add up to the white point; scaling the
  // columns by them makes RGB 1, 1, 1 give exactly that white.
  const Vector3 s = Multiply(Invert3(m), white);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] *= s[j];
  const Matrix3 adapted = BradfordToD50(m, white);
  gammas = {float(row.gamma), float(row.gamma), float(row.gamma)};
  // Stored column by column, so green's X, Y and Z land in endpoints[3] to [5], the order in which
  // CreateHandle copies them.
  for (int column = 0; column < 3; ++column)
    for (int i = 0; i < 3; ++i) endpoints[column * 3 + i] = float(adapted[i][column]);
}

const WorkingSpaceRow& WorkingSpaceTableRow(int number) {
  if (number < 1 || number > 9) THROW_MY_EXCEPTION(E_INVALIDARG);
  return kWorkingSpaces[number - 1];
}

LONG GamutMatchOfIntent(int intent) {
  switch (intent) {
    case 0:
      return LCS_GM_IMAGES;
    case 1:
      return LCS_GM_GRAPHICS;
    case 2:
      return LCS_GM_BUSINESS;
    case 3:
      return LCS_GM_ABS_COLORIMETRIC;
    default:
      return 0;
  }
}

HCOLORSPACE ColorSpace::Data::CreateHandle(int intent) const {
  LOGCOLORSPACEW log{};
  log.lcsSignature = LCS_SIGNATURE;
  log.lcsVersion = 0x400;
  log.lcsSize = sizeof log;
  log.lcsCSType = LCS_CALIBRATED_RGB;
  log.lcsIntent = GamutMatchOfIntent(intent);
  if (kind & KIND_ENDPOINTS) {
    // The nine endpoint fields lie one after another in the structure, so one pointer walks them
    // all. They are 2.30 fixed point: 1.0 becomes 1073741824.
    FXPT2DOT30* e = &log.lcsEndpoints.ciexyzRed.ciexyzX;
    for (int i = 0; i < 9; ++i) e[i] = FXPT2DOT30(double(endpoints[i]) * double(1 << 30));
    // Gammas are 16.16 fixed point: 2.19921875 becomes 144128.
    log.lcsGammaRed = DWORD(double(gammas[0]) * 65536.0);
    log.lcsGammaGreen = DWORD(double(gammas[1]) * 65536.0);
    log.lcsGammaBlue = DWORD(double(gammas[2]) * 65536.0);
  } else if ((kind & KIND_PROFILE) && profile) {
    const CString& path = profile->GetPath();
    // The file name field has room for 260 characters; stopping at 259 leaves a zero from the
    // cleared structure as the terminator.
    if (path.GetLength() >= 260) THROW_MY_EXCEPTION(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    std::copy(path.GetString(), path.GetString() + path.GetLength(), log.lcsFilename);
  } else {
    THROW_MY_EXCEPTION(E_UNEXPECTED);
  }
  HCOLORSPACE handle = CreateColorSpaceW(&log);
  if (!handle) THROW_MY_EXCEPTION(HRESULT_FROM_WIN32(GetLastError()));
  return handle;
}

ColorSpace::~ColorSpace() {
  for (HCOLORSPACE handle : m_handles)
    if (handle) DeleteColorSpace(handle);
}

HCOLORSPACE ColorSpace::GetHandle(int intent) {
  if (intent < 0 || intent > 3) THROW_MY_EXCEPTION(E_INVALIDARG);
  // The slot is filled only on success, so after a raised error it stays null and the next call
  // tries again.
  if (!m_handles[intent]) m_handles[intent] = m_data->CreateHandle(intent);
  return m_handles[intent];
}

// Two built-in spaces compare by number, two profiles by description ignoring case, and a mixed
// pair by the built-in space's names. Comparing profiles may read their files and so can raise the
// error of GetDescriptions.
bool ColorSpace::IsSame(const ColorSpace& other) const {
  const Data& a = *m_data;
  const Data& b = *other.m_data;
  if (&a == &b) return true;
  const bool aBuiltIn = a.kind & KIND_WORKING_SPACE, bBuiltIn = b.kind & KIND_WORKING_SPACE;
  const bool aProfile = (a.kind & KIND_PROFILE) && a.profile, bProfile = (b.kind & KIND_PROFILE) && b.profile;
  if (aBuiltIn && bBuiltIn) return a.workingSpace == b.workingSpace;
  if (aProfile && bProfile)
    return a.profile->GetDescriptions().desc.CompareNoCase(b.profile->GetDescriptions().desc) == 0;
  if (aBuiltIn && bProfile) return WorkingSpaceMatchesName(a.workingSpace, b.profile->GetDescriptions().desc);
  if (aProfile && bBuiltIn) return WorkingSpaceMatchesName(b.workingSpace, a.profile->GetDescriptions().desc);
  return false;
}

bool WorkingSpaceMatchesName(int number, const CString& description) {
  if (number < 1 || number > 9) return false;
  for (const char16_t* name : kWorkingSpaces[number - 1].names)
    if (name && description.CompareNoCase(name) == 0) return true;
  return false;
}

ColorSpacePtr GetWorkingSpace(int number) {
  if (number < 1 || number > 9) THROW_MY_EXCEPTION(E_INVALIDARG);
  static std::mutex mutex;
  static std::shared_ptr<const ColorSpace::Data> records[9];
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<const ColorSpace::Data>& record = records[number - 1];
  // The record is published only once complete and is constant afterwards, so the lock is needed
  // just for this lookup.
  if (!record) {
    auto data = std::make_shared<ColorSpace::Data>();
    data->kind = ColorSpace::KIND_WORKING_SPACE | ColorSpace::KIND_ENDPOINTS;
    data->workingSpace = number;
    WorkingSpaceToXyz(kWorkingSpaces[number - 1], data->gammas, data->endpoints);
    record = data;
  }
  return std::make_shared<ColorSpace>(record);
}

ColorSpacePtr GetSrgbColorSpace() { return GetWorkingSpace(1); }

ColorSpacePtr MakeProfileColorSpace(std::shared_ptr<ColorProfile> profile) {
  // Each call makes a new record, so two spaces over the same file match in IsSame by description
  // rather than by a shared record.
  auto data = std::make_shared<ColorSpace::Data>();
  data->kind = ColorSpace::KIND_PROFILE;
  data->profile = std::move(profile);
  return std::make_shared<ColorSpace>(data);
}
