/*
 * Keeps packages and pack prices in the order they were added, each list with a map from code to
 * list position for look-ups. A list and its map must change together: adding records the position
 * and then appends, and clearing empties both. The reader clears its target and fills it through
 * the same add methods, so stored codes meet the same duplicate check.
 */
#include "orders/packages.h"

#include "core/archive.h"
#include "core/myexception.h"
#include "orders/archivevalues.h"
#include "win32/errors.h"

namespace {

using orders::ReadText;

// Null marks an absent price, which stays distinct from a stored amount of zero.
COleCurrency NullCurrency() {
  COleCurrency value;
  value.SetStatus(COleCurrency::null);
  return value;
}

// The flag byte, then the amount only when the flag is set.
COleCurrency ReadPrice(Archive& ar) {
  BYTE has;
  ar.ReadByte(has);
  if (has == 0) return NullCurrency();
  // The eight bytes exist only after a set flag; reading them regardless would shift the fields
  // that follow.
  BYTE bytes[8];
  for (BYTE& b : bytes) ar.ReadByte(b);
  return COleCurrency::ReadLittleEndian(bytes);
}

}  // namespace

CPackages::CPackages() : m_compositeGroupPrice(NullCurrency()), m_traditionalGroupPrice(NullCurrency()) {}

CPackages& CPackages::operator=(const CPackages& other) {
  // Without this, assigning an object to itself would clear the lists before they are copied.
  if (this == &other) return *this;
  Clear();
  for (const Package& p : other.m_packages) AddPackage(p.Code, p.Description, p.Price);
  for (const PackPrice& p : other.m_packPrices) AddPackPrice(p.Code, p.Price);
  m_compositeGroupPrice = other.m_compositeGroupPrice;
  m_traditionalGroupPrice = other.m_traditionalGroupPrice;
  return *this;
}

void CPackages::AddPackage(const CString& code, const CString& description, const COleCurrency& price) {
  if (HasPackage(code)) THROW_MY_EXCEPTION(E_INVALIDARG);
  // The size before the append is the position the new record gets: 0 for the first, 1 for the
  // second.
  m_packageIndex.emplace(code, m_packages.size());
  m_packages.push_back({code, description, price});
}

void CPackages::AddPackPrice(const CString& code, const COleCurrency& price) {
  if (HasPackPrice(code)) THROW_MY_EXCEPTION(E_INVALIDARG);
  m_packPriceIndex.emplace(code, m_packPrices.size());
  m_packPrices.push_back({code, price});
}

CString CPackages::GetPackageDescription(const CString& code) const {
  const auto at = m_packageIndex.find(code);
  if (at == m_packageIndex.end()) THROW_MY_EXCEPTION(E_INVALIDARG);
  return m_packages[at->second].Description;
}

COleCurrency CPackages::GetPackagePrice(const CString& code) const {
  const auto at = m_packageIndex.find(code);
  if (at == m_packageIndex.end()) THROW_MY_EXCEPTION(E_INVALIDARG);
  return m_packages[at->second].Price;
}

COleCurrency CPackages::GetPackPrice(const CString& code) const {
  const auto at = m_packPriceIndex.find(code);
  if (at == m_packPriceIndex.end()) THROW_MY_EXCEPTION(E_INVALIDARG);
  return m_packPrices[at->second].Price;
}

void CPackages::Clear() {
  m_packages.clear();
  m_packageIndex.clear();
  m_packPrices.clear();
  m_packPriceIndex.clear();
  m_compositeGroupPrice = NullCurrency();
  m_traditionalGroupPrice = NullCurrency();
}

void ReadPackages(Archive& ar, CPackages& packages) {
  // Only the part above the low byte must be 1: 0x0105 passes, 0x0205 throws. The check precedes
  // Clear, so a wrong schema leaves the packages untouched.
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  packages.Clear();
  LONG count;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CString code = ReadText(ar);
    CString description = ReadText(ar);
    const COleCurrency price = ReadPrice(ar);
    packages.AddPackage(code, description, price);
  }
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CString code = ReadText(ar);
    const COleCurrency price = ReadPrice(ar);
    packages.AddPackPrice(code, price);
  }
  packages.SetCompositeGroupPrice(ReadPrice(ar));
  packages.SetTraditionalGroupPrice(ReadPrice(ar));
}
