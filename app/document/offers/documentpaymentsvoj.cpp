// The job file's payments: one record for the whole job, kept in "@Payments".
#include "core/archive.h"
#include "document/offers/documentordersvoj.h"
#include "document/paymentevents.h"

namespace {

// Clearing comes before the early returns, so a job file that lacks the storage or the stream
// gives an empty record instead of keeping the previous job's.
void PaymentsVojLoad(CTheDocumentVOJ& doc) {
  CPayments& payments = doc.Orders().payments;
  payments.Clear();
  IStorage* root = doc.GetStorage();
  if (!root || !doc.ProbeStorage(root, u"@Payments")) return;
  CComPtr<IStorage> storage = doc.OpenStorage(root, u"@Payments", false);
  if (!doc.ProbeStream(storage, u"@Table")) return;
  CComPtr<IStream> stream = doc.OpenStream(storage, u"@Table", false);
  ArchiveStream ar(stream);
  // The high byte is the part that must match: the 0x0100 written by the save gives 1 and passes,
  // while 0x0200 gives 2 and throws before any payment is read.
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ReadPayments(ar, payments);
}

// Opens the storage and stream with the create flag, unlike the load, which probes for them first.
// Without a root storage it returns without writing.
void PaymentsVojSave(CTheDocumentVOJ& doc) {
  IStorage* root = doc.GetStorage();
  if (!root) return;
  CComPtr<IStorage> storage = doc.OpenStorage(root, u"@Payments", true);
  CComPtr<IStream> stream = doc.OpenStream(storage, u"@Table", true);
  ArchiveStream ar(stream);
  ar.WriteSchema(0x0100);
  WritePayments(ar, doc.Orders().payments);
  // Has to follow the last write: a record shorter than the one before would otherwise leave old
  // bytes at the end of the stream.
  ar.Truncate();
}

void PaymentsVojClear(CTheDocumentVOJ& doc) { doc.Orders().payments.Clear(); }

// The initializer runs during static initialization, which registers the three handlers without a
// call from elsewhere; the bool exists only to give it a place to run.
const bool g_paymentsVojRegistered = [] {
  RegisterJobFileTopic(JOBTOPIC_PAYMENTS,
                       CJobFileTopicHandlers{&PaymentsVojLoad, &PaymentsVojSave, &PaymentsVojClear});
  return true;
}();

}  // namespace

// The job file keeps one record for the whole job: the set id does not enter.
void CTheDocumentVOJ::SetPrePaid(bool prePaid) {
  // The record changes before the event fires, so a listener that asks for a paid state gets one
  // based on the new default.
  Orders().payments.SetPrePaid(prePaid);
  Fire(PaymentAssumedChangeEvent());
  SetModified();
}

bool CTheDocumentVOJ::IsPrePaid() { return Orders().payments.IsPrePaid(); }

void CTheDocumentVOJ::SetObjectPayment(const CTypedObjectID& object, bool paid, const CString&) {
  Orders().payments.SetPaid(object.id, paid);
  Fire(ObjectPaymentChangeEvent(object));
  SetModified();
}

bool CTheDocumentVOJ::GetObjectPayment(const CTypedObjectID& object, const CString&) {
  return Orders().payments.IsPaid(object.id);
}

void CTheDocumentVOJ::SetObjectComment(const CTypedObjectID& object, const CString* comment, const CString&) {
  Orders().payments.SetComment(object.id, comment);
  Fire(ObjectPaymentChangeEvent(object));
  SetModified();
}

CString CTheDocumentVOJ::GetObjectComment(const CTypedObjectID& object, const CString&) {
  return Orders().payments.GetComment(object.id);
}
