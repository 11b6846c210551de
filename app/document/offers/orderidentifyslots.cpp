// The identification, retouch, item-text and identified-look-up slots where a back end has none.
#include "com/comdef.h"
#include "document/thedocumentimpl.h"

namespace {

// Fails a call with E_NOTIMPL, thrown as a COM error, so that a caller who reaches one of the base
// class bodies below gets an exception and not an empty result that could pass for real data.
[[noreturn]] void IdentifySlotMissing() { _com_issue_error(E_NOTIMPL); }

}  // namespace

void CTheDocumentImpl::IdentifyOrderItem(const CString&, int32_t, const CTypedObjectID&) {
  IdentifySlotMissing();
}
// The helper's [[noreturn]] lets the bodies with a result type end without a return statement; a
// helper that could come back would make them undefined behaviour.
CRetouchRequests CTheDocumentImpl::GetRetouches(uint32_t) { IdentifySlotMissing(); }
CString CTheDocumentImpl::LockRetouch(const CString&, const CString&, bool) { IdentifySlotMissing(); }
bool CTheDocumentImpl::CompleteRetouch(const CString&, const CString&, bool) { IdentifySlotMissing(); }
void CTheDocumentImpl::AddRetouches() { IdentifySlotMissing(); }
void CTheDocumentImpl::SetRetouchPending(const CTypedObjectID&, bool, bool) { IdentifySlotMissing(); }
void CTheDocumentImpl::SetOrderItemText(const CString&, const CString&, const CString&, const CString&) {
  IdentifySlotMissing();
}
void CTheDocumentImpl::AddIdentifiedLookup(const CString&, const CTypedObjectID&) { IdentifySlotMissing(); }
CIdentifiedLookups CTheDocumentImpl::GetIdentifiedLookups() { IdentifySlotMissing(); }
