// E-mail list checks, placing a picture in a rectangle, and random numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/cstring.h"
#include "win32/types.h"

// Addresses separated by "," or ";", each matched whole; empty parts and blanks fail.
bool IsValidEmailList(const CString& text);

struct FitRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const FitRect&, const FitRect&) = default;
};

// The largest rectangle of the given proportions that fits in rect, centred.
FitRect FitCentered(const FitRect& rect, int32_t width, int32_t height);
// width x height scaled by factor and centred; an odd spare pixel goes to the left (top) margin.
FitRect FitCenteredScale(const FitRect& rect, float factor, int32_t width, int32_t height);

// Seeds the run time's generator; called once while the application starts.
bool InitRandom();
// Cryptographically random bytes; a failing source ends the program.
void GetRandomBytes(void* buffer, size_t length);
// 0 .. n, or 1 .. n with fromOne.
int32_t GetRandomNumber(int32_t n, bool fromOne = false);
