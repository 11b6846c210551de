/*
 * A leaf record holding only attributes: child creation and deletion end in an error code, while
 * its binary form, listing and text come from the shared helpers of ImplRecord.
 */
#include "vexadriver/records/implbatchwork.h"

namespace qel {

ImplBatchWork::ImplBatchWork(ImplRecord* parent) : ImplRecord(parent) {}

ImplBatchWork::~ImplBatchWork() { _Unregister(); }

int ImplBatchWork::GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector*) const {
  return _LeafGetChildList(kind, list);
}

// Attributes plus 4 bytes of record header; the batch's size sums rely on this.
unsigned int ImplBatchWork::GetBinarySize() const { return _GetBinaryAttySize() + 4; }

int ImplBatchWork::CreateRecord(VexaRecordID_t, _HVEXA*& record) {
  record = nullptr;
  return VEXA_E_CANNOTCREATE;
}

int ImplBatchWork::DeleteRecord(_HVEXA*&) { return VEXA_E_NOCHILD; }

int ImplBatchWork::RawCreate(const CBinaryBuffer& buffer, unsigned int& position) {
  return _RawCreateAtties(buffer, position);
}

int ImplBatchWork::RawStore(CBinaryBuffer& buffer) const { return _RawStoreAtties(GetRecordID(), buffer); }

std::string ImplBatchWork::ToString(unsigned int indent, unsigned int flags) const {
  return _LeafToString(indent, flags);
}

}  // namespace qel
