// The job file's offer and product list, held in memory and kept in the streams "@Offer" and
// "@Products".
#include "core/archive.h"
#include "document/documentvoj.h"

namespace {

void OffersVojLoad(CTheDocumentVOJ& doc) {
  IStorage* root = doc.GetStorage();
  if (!root) return;
  // Either stream may be absent; its member then stays as it is, and only the package cache is
  // marked for rebuilding.
  if (doc.ProbeStream(root, u"@Offer")) {
    CComPtr<IStream> stream = doc.OpenStream(root, u"@Offer", false);
    ArchiveStream ar(stream);
    ReadOffer(ar, doc.offer);
  }
  if (doc.ProbeStream(root, u"@Products")) {
    CComPtr<IStream> stream = doc.OpenStream(root, u"@Products", false);
    ArchiveStream ar(stream);
    ReadProducts(ar, doc.products);
  }
  doc.packageCacheStale = true;
}

void OffersVojSave(CTheDocumentVOJ& doc) {
  IStorage* root = doc.GetStorage();
  if (!root) return;
  {
    // The block closes the offer's stream before the products' is opened.
    CComPtr<IStream> stream = doc.OpenStream(root, u"@Offer", true);
    ArchiveStream ar(stream);
    WriteOffer(ar, doc.offer);
    // Without this a shorter offer would leave the tail of a longer earlier one in the stream.
    ar.Truncate();
  }
  CComPtr<IStream> stream = doc.OpenStream(root, u"@Products", true);
  ArchiveStream ar(stream);
  WriteProducts(ar, doc.products);
  ar.Truncate();
}

void OffersVojClear(CTheDocumentVOJ& doc) {
  doc.offer = COffer();
  doc.products.Clear();
  doc.packageCache.clear();
  doc.packageCacheStale = true;
}

// Registers the three handlers during static initialization; the bool exists only to give the
// lambda a reason to run.
const bool g_offersVojRegistered = [] {
  RegisterJobFileTopic(JOBTOPIC_PRODUCTS,
                       CJobFileTopicHandlers{&OffersVojLoad, &OffersVojSave, &OffersVojClear});
  return true;
}();

}  // namespace

CProduct CTheDocumentVOJ::GetProductDescription(const CString& productKey) {
  for (const CProduct& product : products)
    if (product.ProductKey == productKey) return product;
  return CProduct();
}

CProducts CTheDocumentVOJ::GetOrderedProducts() { return products; }

void CTheDocumentVOJ::SaveProducts(const CProducts& list) {
  products = list;
  // Otherwise closing the job would drop the new list without asking.
  SetModified();
}

COffer CTheDocumentVOJ::GetOffer() { return offer; }

bool CTheDocumentVOJ::SetOffer(const COffer& newOffer, const CString&, const CString&, const CString&) {
  offer = newOffer;
  // The package answers and the save prompt both follow the new offer.
  packageCacheStale = true;
  SetModified();
  return true;
}

// The file holds a single offer, so the key is not looked at.
CString CTheDocumentVOJ::GetOfferDescription(const CString&) { return GetOffer().Description; }

CPackageInfo CTheDocumentVOJ::GetPackageInfo(const CString& packageKey) {
  // The cache is rebuilt from the whole offer on the first question after a load, a clear or
  // SetOffer, so code that changes the offer otherwise has to set the flag too.
  if (packageCacheStale) {
    packageCache.clear();
    packageCacheStale = false;
    const COffer current = GetOffer();
    for (size_t i = 0; i < current.Packages.size(); ++i) {
      const COfferPackage& package = current.Packages[i];
      // Of two packages with the same key the later one wins.
      CPackageInfo& info = packageCache[package.PackageKey];
      info.Code = package.Code;
      info.Name = package.Name;
      info.Title.Format(u"%s: %s", static_cast<const WCHAR*>(package.Code),
                        static_cast<const WCHAR*>(package.Name));
      // The position from 0 serves as the sequence, so the third package answers 2.
      info.Sequence = int32_t(i);
    }
  }
  auto it = packageCache.find(packageKey);
  // An unknown key gets an entry of its own with an empty code and name: key 15 gives the title
  // Package #15. It stays cached until the next rebuild.
  if (it == packageCache.end()) {
    CPackageInfo info;
    info.Title.Format(u"Package #%s", static_cast<const WCHAR*>(packageKey));
    it = packageCache.emplace(packageKey, info).first;
  }
  return it->second;
}

CString CTheDocumentVOJ::GetPackageCode(const CString& packageKey) { return GetPackageInfo(packageKey).Code; }
CString CTheDocumentVOJ::GetPackageName(const CString& packageKey) { return GetPackageInfo(packageKey).Name; }
CString CTheDocumentVOJ::GetPackageTitle(const CString& packageKey) {
  return GetPackageInfo(packageKey).Title;
}
int32_t CTheDocumentVOJ::GetPackageSequence(const CString& packageKey) {
  return GetPackageInfo(packageKey).Sequence;
}
