// The order-processing slots of the back-end interface where a back end has none.
#include "com/comdef.h"
#include "document/thedocumentimpl.h"

namespace {

// _com_issue_error throws a _com_error, so control never comes back. The noreturn mark lets the
// slots below that promise a value end without a return statement.
[[noreturn]] void OrderProcessingMissing() { _com_issue_error(E_NOTIMPL); }

}  // namespace

// A back end that supports order processing overrides these slots, as CTheDocumentVOJ does for
// this one. Elsewhere a call raises E_NOTIMPL instead of giving an empty list that would look like
// a job without orders.
std::vector<CString> CTheDocumentImpl::GetAllOrderKeys() { OrderProcessingMissing(); }
std::vector<CString> CTheDocumentImpl::GetOrderKeys() { OrderProcessingMissing(); }
std::vector<std::pair<COrderItem, CString>> CTheDocumentImpl::GetObjectOrderItems(
    const CTypedObjectID&, const std::vector<int32_t>&, const std::vector<int32_t>&) {
  OrderProcessingMissing();
}
CTally CTheDocumentImpl::GetOrderItemProducts(const CTypedObjectID&, int32_t) { OrderProcessingMissing(); }
// The changing slots raise the same error, so an order cannot be dropped silently by a back end
// that does not store it.
void CTheDocumentImpl::ProcessOrders(const COrder&) { OrderProcessingMissing(); }
void CTheDocumentImpl::RemoveOrders(const CString&) { OrderProcessingMissing(); }
CString CTheDocumentImpl::AddOrderSet(const CString&) { OrderProcessingMissing(); }
void CTheDocumentImpl::MoveToOrderSet(const CString&, const CString&) { OrderProcessingMissing(); }
void CTheDocumentImpl::RenameOrderSet(const CString&, const CString&) { OrderProcessingMissing(); }
void CTheDocumentImpl::RemoveOrderSet(const CString&) { OrderProcessingMissing(); }
void CTheDocumentImpl::RemoveObjectPreOrders(const CTypedObjectID&, const CString&) {
  OrderProcessingMissing();
}
void CTheDocumentImpl::SetPreOrderItems(const CString&, const CPreOrderItems&) { OrderProcessingMissing(); }
std::vector<CTypedObjectID> CTheDocumentImpl::GetPreOrderObjects(const CString&) { OrderProcessingMissing(); }
CString CTheDocumentImpl::SetObjectPreOrder(const CTypedObjectID&, const CPreOrderItems&, const CString&,
                                            const CString&) {
  OrderProcessingMissing();
}
// A back end that keeps no package contents (the job file) hands the items back as they are.
CPreOrderItems CTheDocumentImpl::GetPackageProducts(const CPreOrderItems& items) { return items; }
CString CTheDocumentImpl::AddObjectPreOrder(const CTypedObjectID&, const CPreOrderItems&, const CString&,
                                            const CString&) {
  OrderProcessingMissing();
}
CPreOrderGroups CTheDocumentImpl::GetPreOrderGroups(const CTypedObjectID&) { OrderProcessingMissing(); }
CPreOrderIdMap CTheDocumentImpl::GetPreOrderItems(const CTypedObjectID&, const CString&, const CString&) {
  OrderProcessingMissing();
}
// The yes-or-no questions throw too, because a plain false would pass for a real answer.
bool CTheDocumentImpl::HasUnprocessedPreOrders(const CString&) { OrderProcessingMissing(); }
bool CTheDocumentImpl::ArePackagesOffered(const CPreOrderItems&) { OrderProcessingMissing(); }

const CPackages& CTheDocumentImpl::GetPackageList() {
  // Until a back end keeps its offer's price list, no package has a description.
  static const CPackages empty;
  // The list is a function-local static, so the returned reference stays valid after the call. It
  // is built on first use and shared by all back ends that do not override this slot.
  return empty;
}
