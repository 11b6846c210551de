// The crop aspect ratios a job offers for one image type, with its trim and head-guide settings.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/objectid.h"
#include "win32/cstring.h"

class Archive;

struct CAspectRatio {
  explicit CAspectRatio(bool isShared = false) : shared(isShared) {}

  // Belongs to the season or workspace defaults of the job database; never stored.
  bool shared;
  CObjectID key;
  CString description;
  int32_t x = 1;
  int32_t y = 1;
  COLORREF colour = 0;
  bool on = true;
};

class CAspectRatios {
 public:
  CAspectRatios() = default;
  CAspectRatios(const CAspectRatios& other);
  CAspectRatios& operator=(const CAspectRatios& other);

  void Add(const CAspectRatio& ratio);
  int GetCount() const { return int(ratios.size()); }
  const CAspectRatio& GetAt(int index) const { return *ratios[size_t(index)]; }
  CAspectRatio& GetAt(int index) { return *ratios[size_t(index)]; }
  // Everything back to the defaults, no ratios.
  void Reset();
  // The profile's "General\AspectRatios" value, or the three built-in ratios when there is none.
  bool LoadFromProfile();

  std::vector<std::unique_ptr<CAspectRatio>> ratios;
  bool trimOn = false;
  int32_t trimX = 1;
  int32_t trimY = 1;
  bool headGuidesOn = false;
  float headGuideCentre = 0.5f;
  float headGuideTop = 0.08f;
  float headGuideBottom = 0.82f;
  int32_t headGuideX = 2;
  int32_t headGuideY = 3;
};

Archive& ReadAspectRatios(Archive& ar, CAspectRatios& ratios);
// Written with the lowest version that holds every setting that is not at its default.
Archive& WriteAspectRatios(Archive& ar, const CAspectRatios& ratios);
