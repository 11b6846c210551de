/*
 * Finds packages by code through a map built on demand; emplace ignores later duplicates, so the
 * first package wins.
 */
#include "orders/offer.h"

int32_t COffer::FindPackageByCode(const CString& code) {
  if (PackageIndexStale) {
    PackageIndex.clear();
    for (size_t i = 0; i < Packages.size(); ++i)
      if (!Packages[i].Code.IsEmpty()) PackageIndex.emplace(Packages[i].Code, int32_t(i));
    PackageIndexStale = false;
  }
  auto it = PackageIndex.find(code);
  return it == PackageIndex.end() ? -1 : it->second;
}
