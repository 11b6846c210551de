// The payments slots of the back-end interface where a back end keeps no payments.
#include "com/comdef.h"
#include "document/thedocumentimpl.h"

namespace {

[[noreturn]] void PaymentsTopicMissing() { _com_issue_error(E_NOTIMPL); }

}  // namespace

void CTheDocumentImpl::SetPrePaid(bool) { PaymentsTopicMissing(); }
bool CTheDocumentImpl::IsPrePaid() { PaymentsTopicMissing(); }
void CTheDocumentImpl::SetObjectPayment(const CTypedObjectID&, bool, const CString&) {
  PaymentsTopicMissing();
}
bool CTheDocumentImpl::GetObjectPayment(const CTypedObjectID&, const CString&) { PaymentsTopicMissing(); }
void CTheDocumentImpl::SetObjectComment(const CTypedObjectID&, const CString*, const CString&) {
  PaymentsTopicMissing();
}
CString CTheDocumentImpl::GetObjectComment(const CTypedObjectID&, const CString&) { PaymentsTopicMissing(); }
