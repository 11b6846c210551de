// The offer slots of the back-end interface where a back end keeps no offer.
#include "com/comdef.h"
#include "document/thedocumentimpl.h"

namespace {

// Throws a _com_error carrying E_NOTIMPL, so a caller that can meet such a back end has to catch
// it. Being noreturn, it also lets the slots below that return a value go without a return
// statement.
[[noreturn]] void OfferTopicMissing() { _com_issue_error(E_NOTIMPL); }

}  // namespace

CProduct CTheDocumentImpl::GetProductDescription(const CString&) { OfferTopicMissing(); }
CProducts CTheDocumentImpl::GetOrderedProducts() { OfferTopicMissing(); }
void CTheDocumentImpl::SaveProducts(const CProducts&) { OfferTopicMissing(); }
COffer CTheDocumentImpl::GetOffer() { OfferTopicMissing(); }
bool CTheDocumentImpl::SetOffer(const COffer&, const CString&, const CString&, const CString&) {
  OfferTopicMissing();
}
CString CTheDocumentImpl::GetOfferDescription(const CString&) { OfferTopicMissing(); }
CString CTheDocumentImpl::GetPackageCode(const CString&) { OfferTopicMissing(); }
CString CTheDocumentImpl::GetPackageName(const CString&) { OfferTopicMissing(); }
CString CTheDocumentImpl::GetPackageTitle(const CString&) { OfferTopicMissing(); }
int32_t CTheDocumentImpl::GetPackageSequence(const CString&) { OfferTopicMissing(); }
// Unlike its neighbours this slot does not throw: a caller asking for a price gets a default
// amount.
COleCurrency CTheDocumentImpl::GetPackagePrice(const CString&, int32_t) { return COleCurrency(); }
