// The price list of the job's offer as the pricing of pre-orders needs it.
#pragma once

#include <map>
#include <vector>

#include "afx/olecurrency.h"
#include "orders/order.h"
#include "win32/cstring.h"

class Archive;

class CPackages {
 public:
  struct Package {
    CString Code;
    CString Description;
    COleCurrency Price;
  };
  struct PackPrice {
    CString Code;
    COleCurrency Price;
  };

  CPackages();
  CPackages(const CPackages& other) = default;
  // The offer description is the target's own and stays.
  CPackages& operator=(const CPackages& other);

  // Codes are unique without regard to case; a duplicate raises E_INVALIDARG and adds nothing.
  void AddPackage(const CString& code, const CString& description, const COleCurrency& price);
  void AddPackPrice(const CString& code, const COleCurrency& price);
  bool HasPackage(const CString& code) const { return m_packageIndex.contains(code); }
  // Unknown codes raise E_INVALIDARG.
  CString GetPackageDescription(const CString& code) const;
  COleCurrency GetPackagePrice(const CString& code) const;
  bool HasPackPrice(const CString& code) const { return m_packPriceIndex.contains(code); }
  COleCurrency GetPackPrice(const CString& code) const;
  COleCurrency GetCompositeGroupPrice() const { return m_compositeGroupPrice; }
  COleCurrency GetTraditionalGroupPrice() const { return m_traditionalGroupPrice; }
  void SetCompositeGroupPrice(const COleCurrency& price) { m_compositeGroupPrice = price; }
  void SetTraditionalGroupPrice(const COleCurrency& price) { m_traditionalGroupPrice = price; }
  // Keeps the offer description.
  void Clear();

  const std::vector<Package>& Packages() const { return m_packages; }
  const std::vector<PackPrice>& PackPrices() const { return m_packPrices; }

  CString m_offerDescription;

 private:
  std::vector<Package> m_packages;
  std::map<CString, size_t, CTextNameLess> m_packageIndex;
  std::vector<PackPrice> m_packPrices;
  std::map<CString, size_t, CTextNameLess> m_packPriceIndex;
  COleCurrency m_compositeGroupPrice;
  COleCurrency m_traditionalGroupPrice;
};

// Stops at a duplicate code with E_INVALIDARG; what was added before stays.
void ReadPackages(Archive& ar, CPackages& packages);
