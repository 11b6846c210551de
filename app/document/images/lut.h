// The profile list of named look-up tables for printing, and the application of an image's
// stored orientation to engine images.
#pragma once

#include <set>
#include <vector>

#include "com/comptr.h"
#include "core/objectid.h"
#include "document/lutrecord.h"
#include "imaging/yvoimage.h"
#include "oleaut/oleauto.h"

struct ImageOrientation;

class CLutList {
 public:
  CLutList();
  CLutList(const CLutList& other);
  CLutList& operator=(const CLutList& other) = default;
  ~CLutList();

  int GetCount() const { return int(m_records.size()); }
  CLutRecord GetAt(int index) const { return m_records[size_t(index)]; }
  // Exact, case-sensitive; an empty record when none matches.
  CLutRecord FindById(const CString& id) const;
  void Add(const CLutRecord& record) { m_records.push_back(record); }
  void Clear() { m_records.clear(); }

  // Schema 0x0100, a 32-bit count, the records. A record that cannot be read is dropped and
  // reading goes on from where it stopped.
  static Archive& Read(Archive& ar, CLutList& list);
  static Archive& Write(Archive& ar, const CLutList& list);

  // The binary value entry of the profile section "LUTs". Loading leaves the list as it is
  // for a missing value; saving keeps the stored value when the list cannot be written whole.
  void LoadProfile(const CString& entry);
  void SaveProfile(const CString& entry) const;

  // Empties every list of the process (at exit, before the engine goes).
  static void ReleaseAll();

 private:
  std::vector<CLutRecord> m_records;
};

// Mirrors every row of a raster left to right; whether the raster's row processing succeeded.
bool MirrorRows(yvoImage::IRaster* raster);

// Flips and quarter turns, then the LUT and the sharpening of an image's stored orientation;
// false when a turn, flip or mirror failed.
bool ApplyImageOrientation(IUnknown* image, const ImageOrientation& orientation);
