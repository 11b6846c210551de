// The job's offer with its packages, and the products a job uses.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "orders/sharedlist.h"
#include "win32/cstring.h"

class Archive;

struct CProduct {
  CString ProductKey;
  CString Code;
  CString Description;
  int32_t Type = 0;
  uint16_t UserType = 0;
  CString SubType;
  CString VersionCode;
  int32_t Target = 0;
  CString TemplateKey;
  CString Specialize;
  friend bool operator==(const CProduct&, const CProduct&) = default;
};

using CProducts = CSharedList<CProduct>;

// A product as a package uses it. Its own Target hides the product's: the package decides where
// the product goes.
struct COfferPackageProduct : CProduct {
  int16_t Target = 0;
  // Held in 16 bits as the stored form keeps them: 70000 copies read as 4464.
  uint16_t Copies = 0;
  uint16_t DigitalDPI = 0;
  friend bool operator==(const COfferPackageProduct&, const COfferPackageProduct&) = default;
};

struct COfferPackage {
  CString PackageKey, Code, Name;
  std::vector<COfferPackageProduct> Products;
  friend bool operator==(const COfferPackage&, const COfferPackage&) = default;
};

struct CPackageCodeLess {
  bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
};

class COffer {
 public:
  bool IsPresent() const { return Valid; }
  void AddPackage(COfferPackage package) {
    Packages.push_back(std::move(package));
    PackageIndexStale = true;
  }
  // The position of the first package with that code (compared without regard to case), -1 when
  // none has it; an empty code is never found.
  int32_t FindPackageByCode(const CString& code);
  friend bool operator==(const COffer&, const COffer&) = default;

  bool Valid = false;
  CString OfferKey, Code, Description, Currency;
  std::vector<COfferPackage> Packages;
  bool PackageIndexStale = false;
  // Carried with the offer for its users; the readers leave it empty.
  std::map<CString, CString> m_packageMap;
  // Rebuilt by FindPackageByCode while PackageIndexStale is set.
  std::map<CString, int32_t, CPackageCodeLess> PackageIndex;
};

// The list's old content goes once the count has been read.
void ReadProducts(Archive& ar, CProducts& products);
void WriteProducts(Archive& ar, const CProducts& products);
// The offer is replaced by an empty one first; packages read are appended one by one.
void ReadOffer(Archive& ar, COffer& offer);
void WriteOffer(Archive& ar, const COffer& offer);
