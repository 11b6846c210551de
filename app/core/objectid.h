// Identifiers of a job's records and their order.
#pragma once

#include <cstdint>

#include "win32/cstring.h"

class Archive;

// The identifier of a record: a wide text. Short decimal identifiers order by value, before
// all others; equality stays exact text equality.
class CObjectID : public CString {
 public:
  using CString::CString;
  CObjectID() = default;
  CObjectID(const CString& text) : CString(text) {}
  CObjectID(CString&& text) noexcept : CString(std::move(text)) {}

  // True when the identifier is 1 to 10 characters that a base-10 unsigned conversion
  // consumes whole within 32 bits; value then holds the number.
  bool GetNumericValue(uint32_t& value) const;

  // The record's global identifier, derived from id and stored in gid first when gid is
  // empty (see document/objectiddigest.h).
  static const CStringA& GetDigestKey(const CObjectID& id, CStringA& gid);
};

// The identifier order used by every map and set keyed by identifiers.
bool operator<(const CObjectID& a, const CObjectID& b);
bool IsNumericObjectID(const char16_t* text, int length, uint32_t& value);

Archive& ReadObjectID(Archive& ar, CObjectID& id);
Archive& WriteObjectID(Archive& ar, const CObjectID& id);

// Kinds of record that a typed identifier names.
enum ObjectKind {
  OBJECT_KIND_NONE = 0,
  OBJECT_KIND_FOLDER = 1,
  OBJECT_KIND_SUBJECT = 2,
  OBJECT_KIND_FAMILY = 4,
  OBJECT_KIND_TICKET = 5,
  OBJECT_KIND_IMAGE = 6,
  OBJECT_KIND_CUSTOMER = 7,
};

struct CTypedObjectID {
  int32_t kind = OBJECT_KIND_NONE;
  CObjectID id;

  CTypedObjectID() = default;
  CTypedObjectID(int32_t k, const CObjectID& i) : kind(k), id(i) {}
  // The id when the object is of that kind, else empty: statements that take one parameter per
  // kind bind the others as NULL.
  CString IdOfKind(int32_t k) const { return kind == k ? CString(id) : CString(); }
  friend bool operator==(const CTypedObjectID& a, const CTypedObjectID& b) {
    return a.kind == b.kind && a.id == b.id;
  }
};

// The kind travels in the low byte of the schema word, so it must fit in 8 bits.
Archive& ReadTypedObjectID(Archive& ar, CTypedObjectID& id);
Archive& WriteTypedObjectID(Archive& ar, const CTypedObjectID& id);
