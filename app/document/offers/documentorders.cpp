// The order slots of the back-end interface where a back end has no order topic yet.
#include "com/comdef.h"
#include "document/thedocumentimpl.h"

namespace {

// Raises E_NOTIMPL as a _com_error and never returns, which is why the slots below need no return
// value. Callers must be ready for the exception.
[[noreturn]] void OrderTopicMissing() { _com_issue_error(E_NOTIMPL); }

}  // namespace

CIdList CTheDocumentImpl::GetOrderSets() { OrderTopicMissing(); }
CString CTheDocumentImpl::GetOrderSetName(const CString&) { OrderTopicMissing(); }
// Throwing keeps a missing order topic distinct from a lookup that merely finds no order.
COrder CTheDocumentImpl::GetOrder(const CString&) { OrderTopicMissing(); }
COrderItem CTheDocumentImpl::FindOrderByItemKey(const CString&) { OrderTopicMissing(); }
CString CTheDocumentImpl::GetOrderKey(const CString&) { OrderTopicMissing(); }
CString CTheDocumentImpl::GetOrderItemKey(const CString&) { OrderTopicMissing(); }
CString CTheDocumentImpl::GetOrderID(const CString&) { OrderTopicMissing(); }
CString CTheDocumentImpl::GetOrderItemID(const CString&) { OrderTopicMissing(); }
CString CTheDocumentImpl::GetObjectOrdersText(const CTypedObjectID&, const CString&) { OrderTopicMissing(); }
CString CTheDocumentImpl::GetOrderText(const CString&) { OrderTopicMissing(); }
bool CTheDocumentImpl::HasPreOrders(const CTypedObjectID&, const CString&) { OrderTopicMissing(); }
COrderedComponents CTheDocumentImpl::GetOrderItemComponents(const CTypedObjectID&, int32_t) {
  OrderTopicMissing();
}
COleCurrency CTheDocumentImpl::GetOrderItemPrice(const CTypedObjectID&, const CString&) {
  OrderTopicMissing();
}
bool CTheDocumentImpl::IsRetouchPending(const CTypedObjectID&) { OrderTopicMissing(); }
// A null pointer is a legitimate result where this slot is implemented, as the job file returns it
// for families and folders, so the lack of an implementation is reported by the exception instead.
std::unique_ptr<COrderItemIdentifyIterator> CTheDocumentImpl::CreateOrderItemIdentifyIterator(
    const COrderItemIdentifiyObject&) {
  OrderTopicMissing();
}
