// Single values read from an Archive as expressions, for the order records' readers.
#pragma once

#include "core/archive.h"

namespace orders {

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
