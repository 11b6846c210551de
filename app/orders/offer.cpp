/*
 * Stores and reads back the product list and the offer as flat sequences of fields. A schema word
 * leads each list, offer, package and product, and the readers check it before they take the
 * fields behind it. No field is tagged, so each reader must take exactly what its writer puts
 * down, in the same order and width. ReadProduct and WriteProduct serve both the plain product
 * list and the products inside packages.
 */
#include "orders/offer.h"

#include "core/archive.h"
#include "orders/archivevalues.h"

namespace {

using orders::ReadLong;
using orders::ReadShort;
using orders::ReadText;

constexpr WORD kWrittenSchema = 0x0100;

// Only the high byte counts: 0x0105 passes as major 1, 0x0200 is refused.
void ReadMajor1(Archive& ar) {
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
}

void ReadProduct(Archive& ar, CProduct& product) {
  product.ProductKey = ReadText(ar);
  product.Code = ReadText(ar);
  product.Description = ReadText(ar);
  product.Type = ReadShort(ar);
  // The word is read signed and turned back: a stored 0xFFFF arrives as -1 and becomes 65535.
  product.UserType = uint16_t(ReadShort(ar));
  product.SubType = ReadText(ar);
  product.VersionCode = ReadText(ar);
  product.Target = ReadShort(ar);
  product.TemplateKey = ReadText(ar);
  product.Specialize = ReadText(ar);
}

void WriteProduct(Archive& ar, const CProduct& product) {
  ar.WriteString(product.ProductKey);
  ar.WriteString(product.Code);
  ar.WriteString(product.Description);
  ar.WriteWord(WORD(product.Type));
  ar.WriteWord(product.UserType);
  ar.WriteString(product.SubType);
  ar.WriteString(product.VersionCode);
  ar.WriteWord(WORD(product.Target));
  ar.WriteString(product.TemplateKey);
  ar.WriteString(product.Specialize);
}

}  // namespace

void ReadProducts(Archive& ar, CProducts& products) {
  ReadMajor1(ar);
  // A count of 0 or less gives an empty list. When a later record fails, the products before it
  // stay in the list.
  const int32_t count = ReadLong(ar);
  products.Clear();
  for (int32_t i = 0; i < count; ++i) {
    ReadMajor1(ar);
    CProduct product;
    ReadProduct(ar, product);
    products.Append(std::move(product));
  }
}

void WriteProducts(Archive& ar, const CProducts& products) {
  ar.WriteSchema(kWrittenSchema);
  ar.WriteLong(products.Count());
  for (const CProduct& product : products) {
    ar.WriteSchema(kWrittenSchema);
    WriteProduct(ar, product);
  }
}

void ReadOffer(Archive& ar, COffer& offer) {
  offer = COffer();
  ReadMajor1(ar);
  WORD present;
  ar.ReadWord(present);
  // For an absent offer this word is the last thing stored, so nothing more may be read.
  if (present == 0) return;
  // Declarators are initialised from left to right, which keeps the stored order. All four are
  // read before the offer is touched, so a failure among them leaves it empty and not Valid.
  CString key = ReadText(ar), code = ReadText(ar), description = ReadText(ar), currency = ReadText(ar);
  offer.OfferKey = std::move(key);
  offer.Code = std::move(code);
  offer.Description = std::move(description);
  offer.Currency = std::move(currency);
  offer.Valid = true;
  const int32_t packages = ReadLong(ar);
  for (int32_t i = 0; i < packages; ++i) {
    ReadMajor1(ar);
    COfferPackage package;
    package.PackageKey = ReadText(ar);
    package.Code = ReadText(ar);
    package.Name = ReadText(ar);
    const int32_t products = ReadLong(ar);
    for (int32_t j = 0; j < products; ++j) {
      ReadMajor1(ar);
      COfferPackageProduct product;
      ReadProduct(ar, product);
      // ReadProduct sees a CProduct and fills the hidden Target; this second stored word fills the
      // package's own.
      product.Target = ReadShort(ar);
      // Both numbers take 32 bits in the archive though 16 are kept, so they must be read as
      // longs.
      product.Copies = uint16_t(ReadLong(ar));
      product.DigitalDPI = uint16_t(ReadLong(ar));
      package.Products.push_back(std::move(product));
    }
    // AddPackage also marks the code index stale, so the next lookup sees this package.
    offer.AddPackage(std::move(package));
  }
}

void WriteOffer(Archive& ar, const COffer& offer) {
  ar.WriteSchema(kWrittenSchema);
  ar.WriteWord(offer.Valid ? 1 : 0);
  if (!offer.Valid) return;
  ar.WriteString(offer.OfferKey);
  ar.WriteString(offer.Code);
  ar.WriteString(offer.Description);
  ar.WriteString(offer.Currency);
  ar.WriteLong(LONG(offer.Packages.size()));
  for (const COfferPackage& package : offer.Packages) {
    ar.WriteSchema(kWrittenSchema);
    ar.WriteString(package.PackageKey);
    ar.WriteString(package.Code);
    ar.WriteString(package.Name);
    ar.WriteLong(LONG(package.Products.size()));
    for (const COfferPackageProduct& product : package.Products) {
      ar.WriteSchema(kWrittenSchema);
      WriteProduct(ar, product);
      ar.WriteWord(WORD(product.Target));
      ar.WriteDword(product.Copies);
      ar.WriteDword(product.DigitalDPI);
    }
  }
}
