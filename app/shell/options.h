// The program-wide options, loaded from the profile at start-up.
#pragma once

class COptions {
 public:
  // Nonzero: lengths are shown and defaulted in millimetres rather than inches.
  int UseMetricUnits = 0;
};

COptions& GetOptions();
