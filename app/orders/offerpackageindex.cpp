#include "orders/offer.h"

int32_t COffer::FindPackageByCode(const CString& code) {
  if (PackageIndexStale) {
    m_packageIndex.clear();
    for (size_t i = 0; i < Packages.size(); ++i)
      if (!Packages[i].Code.IsEmpty()) m_packageIndex.emplace(Packages[i].Code, int32_t(i));
    PackageIndexStale = false;
  }
  auto it = m_packageIndex.find(code);
  return it == m_packageIndex.end() ? -1 : it->second;
}
