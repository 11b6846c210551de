/*
 * Implements an event record as a leaf with attributes and no children, so its operations either
 * call a shared ImplRecord helper or refuse.
 */
#include "vexadriver/records/implorderevent.h"

namespace qel {

ImplOrderEvent::ImplOrderEvent(ImplRecord* parent) : ImplRecord(parent) {}

// The base destructor calls _Unregister again, which does nothing once the handle is null.
ImplOrderEvent::~ImplOrderEvent() { _Unregister(); }

int ImplOrderEvent::GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector*) const {
  return _LeafGetChildList(kind, list);
}

unsigned int ImplOrderEvent::GetBinarySize() const { return _GetBinaryAttySize() + 4; }

int ImplOrderEvent::CreateRecord(VexaRecordID_t, _HVEXA*& record) {
  record = nullptr;
  return VEXA_E_CANNOTCREATE;
}

// Fails for every handle, since a leaf owns no records.
int ImplOrderEvent::DeleteRecord(_HVEXA*&) { return VEXA_E_NOCHILD; }

int ImplOrderEvent::RawCreate(const CBinaryBuffer& buffer, unsigned int& position) {
  return _RawCreateAtties(buffer, position);
}

int ImplOrderEvent::RawStore(CBinaryBuffer& buffer) const { return _RawStoreAtties(GetRecordID(), buffer); }

std::string ImplOrderEvent::ToString(unsigned int indent, unsigned int flags) const {
  return _LeafToString(indent, flags);
}

}  // namespace qel
