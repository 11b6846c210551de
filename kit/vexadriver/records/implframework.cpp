/*
 * Implements a leaf record that holds attributes and no children: reading, writing, listing and
 * printing go to the shared helpers of ImplRecord, and creating or deleting a child is refused.
 */
#include "vexadriver/records/implframework.h"

namespace qel {

ImplFrameWork::ImplFrameWork(ImplRecord* parent) : ImplRecord(parent) {}

ImplFrameWork::~ImplFrameWork() { _Unregister(); }

int ImplFrameWork::GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector*) const {
  return _LeafGetChildList(kind, list);
}

// The 4 bytes are the 2-byte id and 2-byte length that _RawStoreAtties writes before the
// attributes.
unsigned int ImplFrameWork::GetBinarySize() const { return _GetBinaryAttySize() + 4; }

int ImplFrameWork::CreateRecord(VexaRecordID_t, _HVEXA*& record) {
  record = nullptr;
  return VEXA_E_CANNOTCREATE;
}

int ImplFrameWork::DeleteRecord(_HVEXA*&) { return VEXA_E_NOCHILD; }

int ImplFrameWork::RawCreate(const CBinaryBuffer& buffer, unsigned int& position) {
  return _RawCreateAtties(buffer, position);
}

int ImplFrameWork::RawStore(CBinaryBuffer& buffer) const { return _RawStoreAtties(GetRecordID(), buffer); }

std::string ImplFrameWork::ToString(unsigned int indent, unsigned int flags) const {
  return _LeafToString(indent, flags);
}

}  // namespace qel
