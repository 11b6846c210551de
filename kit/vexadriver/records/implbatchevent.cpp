/*
 * A leaf record of the batch tree: it holds attributes and no children, so creating or deleting a
 * child is refused, and reading, writing, listing and printing go to the helpers of ImplRecord.
 */
#include "vexadriver/records/implbatchevent.h"

namespace qel {

ImplBatchEvent::ImplBatchEvent(ImplRecord* parent) : ImplRecord(parent) {}

ImplBatchEvent::~ImplBatchEvent() { _Unregister(); }

int ImplBatchEvent::GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector*) const {
  return _LeafGetChildList(kind, list);
}

// The 4 bytes on top of the attributes are the record's own header.
unsigned int ImplBatchEvent::GetBinarySize() const { return _GetBinaryAttySize() + 4; }

int ImplBatchEvent::CreateRecord(VexaRecordID_t, _HVEXA*& record) {
  record = nullptr;
  return VEXA_E_CANNOTCREATE;
}

int ImplBatchEvent::DeleteRecord(_HVEXA*&) { return VEXA_E_NOCHILD; }

int ImplBatchEvent::RawCreate(const CBinaryBuffer& buffer, unsigned int& position) {
  return _RawCreateAtties(buffer, position);
}

int ImplBatchEvent::RawStore(CBinaryBuffer& buffer) const { return _RawStoreAtties(GetRecordID(), buffer); }

std::string ImplBatchEvent::ToString(unsigned int indent, unsigned int flags) const {
  return _LeafToString(indent, flags);
}

}  // namespace qel
