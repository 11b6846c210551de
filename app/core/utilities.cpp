/*
 * Checks e-mail address lists, scales and centres a picture in a rectangle, and supplies random
 * numbers. GetRandomNumber draws its raw value through GetRandomBytes, which reads the kernel's
 * source, so the seed set by InitRandom has no effect on it. The static regex and the static seed
 * flag are each initialized once, on first use.
 */
#include "core/utilities.h"

#include <sys/random.h>

#include <cerrno>
#include <ctime>
#include <regex>
#include <system_error>

#include "win32/codepage.h"
#include "win32/misc.h"

bool IsValidEmailList(const CString& text) {
  static const std::regex address(
      R"(^[a-zA-Z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-zA-Z0-9!#$%&'*+/=?^_`{|}~-]+)*@(?:[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?\.)+[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?$)");
  const std::u16string& s = text.GetStdString();
  if (s.empty()) return false;
  // A trailing separator leaves start at the length, so substr gives an empty part and the list
  // fails.
  size_t start = 0;
  for (;;) {
    const size_t sep = s.find_first_of(u",;", start);
    const std::u16string part =
        s.substr(start, sep == std::u16string::npos ? std::u16string::npos : sep - start);
    // Non-ASCII characters never match; UTF-8 keeps them from passing as ASCII.
    if (!std::regex_match(win32::Utf16ToUtf8(part), address)) return false;
    if (sep == std::u16string::npos) return true;
    start = sep + 1;
  }
}

FitRect FitCentered(const FitRect& rect, int32_t width, int32_t height) {
  if (width == 0 || height == 0) return rect;
  const float fx = float(rect.width) / float(width);
  const float fy = float(rect.height) / float(height);
  // The smaller factor keeps both sides inside: 200 x 100 in a 100 x 100 square gives 0.5, so 100
  // x 50 with 25 above.
  return FitCenteredScale(rect, fx < fy ? fx : fy, width, height);
}

FitRect FitCenteredScale(const FitRect& rect, float factor, int32_t width, int32_t height) {
  FitRect r;
  r.width = int32_t(float(width) * factor + 0.5f);
  r.height = int32_t(float(height) * factor + 0.5f);
  const int32_t spareX = rect.width - r.width;
  const int32_t spareY = rect.height - r.height;
  r.left = rect.left + spareX - spareX / 2;
  r.top = rect.top + spareY - spareY / 2;
  return r;
}

bool InitRandom() {
  static const bool done = [] {
    ms_srand(unsigned(std::time(nullptr)));
    return true;
  }();
  return done;
}

void GetRandomBytes(void* buffer, size_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    const ssize_t n = getrandom(out, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Nothing sensible can go on without random bytes; callers do not catch this.
      throw std::system_error(errno, std::generic_category(), "random bytes");
    }
    // getrandom may return fewer bytes than asked, so the loop goes on behind those already
    // filled.
    out += n;
    length -= size_t(n);
  }
}

int32_t GetRandomNumber(int32_t n, bool fromOne) {
  if (fromOne) return 1 + GetRandomNumber(n - 1, false);
  int32_t raw;
  GetRandomBytes(&raw, sizeof raw);
  // INT32_MIN has no positive counterpart, so negating it would overflow.
  const int32_t magnitude = raw == INT32_MIN ? INT32_MAX : (raw < 0 ? -raw : raw);
  return MulDiv(magnitude, n, INT32_MAX);
}
