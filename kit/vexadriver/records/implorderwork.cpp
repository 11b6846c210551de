/*
 * Implements the work record of an order as a leaf: its attributes are read, written and printed
 * by the shared ImplRecord helpers, and it accepts no children.
 */
#include "vexadriver/records/implorderwork.h"

namespace qel {

ImplOrderWork::ImplOrderWork(ImplRecord* parent) : ImplRecord(parent) {}

ImplOrderWork::~ImplOrderWork() { _Unregister(); }

int ImplOrderWork::GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector*) const {
  return _LeafGetChildList(kind, list);
}

unsigned int ImplOrderWork::GetBinarySize() const { return _GetBinaryAttySize() + 4; }

int ImplOrderWork::CreateRecord(VexaRecordID_t, _HVEXA*& record) {
  // Clears the caller's handle before refusing, so an old value is not taken for a new record.
  record = nullptr;
  return VEXA_E_CANNOTCREATE;
}

int ImplOrderWork::DeleteRecord(_HVEXA*&) { return VEXA_E_NOCHILD; }

int ImplOrderWork::RawCreate(const CBinaryBuffer& buffer, unsigned int& position) {
  return _RawCreateAtties(buffer, position);
}

int ImplOrderWork::RawStore(CBinaryBuffer& buffer) const { return _RawStoreAtties(GetRecordID(), buffer); }

std::string ImplOrderWork::ToString(unsigned int indent, unsigned int flags) const {
  return _LeafToString(indent, flags);
}

}  // namespace qel
