// A sort description of four keys, stored by composites, the print run and the print queues.
#pragma once

#include <cstdint>

#include "win32/cstring.h"

class Archive;

struct CObjectsSortKey {
  int32_t Type = 0;  // the field to sort by; 0 or less: the key is not in use
  int32_t By = 0;    // a variant of the field; not part of the stored form
  CString Field;     // the field's name or token where the code alone does not say it
  bool Ascending = true;

  friend bool operator==(const CObjectsSortKey& a, const CObjectsSortKey& b) {
    return a.Type == b.Type && a.By == b.By && a.Field == b.Field && a.Ascending == b.Ascending;
  }
};

class CObjectsSort {
 public:
  static constexpr int KeyCount = 4;

  CObjectsSort() { CObjectsSort::Reset(); }
  CObjectsSort(const CObjectsSort&) = default;
  CObjectsSort& operator=(const CObjectsSort& other);
  virtual ~CObjectsSort() = default;

  virtual void Reset();
  // The key types that a kind of sort offers beyond its own codes, and their fields.
  virtual int GetGroupCount() const { return 0; }
  virtual CString GetGroupName(int) const { return CString(); }
  virtual int GetKeyCount(int) const { return 0; }
  virtual CString GetKeyName(int, int) const { return CString(); }
  virtual CString GetKeyToken(int, int) const { return CString(); }

  friend bool operator==(const CObjectsSort& a, const CObjectsSort& b);

  bool flag = true;
  int32_t mode = 0;
  CObjectsSortKey keys[KeyCount];
};

// A key not in use on disk keeps the Field and Ascending the object held; By is never stored.
Archive& ReadObjectsSort(Archive& ar, CObjectsSort& sort);
Archive& WriteObjectsSort(Archive& ar, const CObjectsSort& sort);
