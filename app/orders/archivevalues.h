// Single values read from an Archive as expressions, for the order records' readers.
#pragma once

#include <algorithm>
#include <cstddef>

#include "core/archive.h"

namespace orders {

// How many of a stored count of records to make room for at once: no more than the bytes left
// can hold, so that a damaged count does not reserve memory the data cannot fill.
inline size_t ReservableCount(Archive& ar, int32_t count, size_t smallestRecord) {
  if (count <= 0) return 0;
  const int position = ar.Seek(0, 1);
  const int end = ar.Seek(0, 2);
  ar.Seek(position, 0);
  const size_t left = end > position ? size_t(end - position) : 0;
  return std::min(size_t(count), left / std::max<size_t>(smallestRecord, 1));
}

inline CString ReadText(Archive& ar) {
  CString text;
  ar.ReadString(text);
  return text;
}

inline double ReadDouble(Archive& ar) {
  double value;
  ar.ReadQword(value);
  return value;
}

inline int32_t ReadLong(Archive& ar) {
  LONG value;
  ar.ReadDword(value);
  return value;
}

inline int16_t ReadShort(Archive& ar) {
  SHORT value;
  ar.ReadWord(value);
  return value;
}

}  // namespace orders
