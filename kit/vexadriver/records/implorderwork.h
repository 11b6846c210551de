// A work record of an order: one product ordered for the order.
#pragma once

#include "vexadriver/records/implrecord.h"

namespace qel {

// Declares a leaf of the record tree that is stored under the id OrderWorkRecord. An order owns
// such records in a list and calls their RawCreate, RawStore and ToString while it handles its own
// section, between its attributes and its frames.
class VEXADRIVER_API ImplOrderWork : public ImplRecord {
 public:
  explicit ImplOrderWork(ImplRecord* parent);
  ~ImplOrderWork() override;

  int GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector* selector) const override;
  VexaRecordID_t GetRecordID() const override { return OrderWorkRecord; }
  unsigned int GetBinarySize() const override;
  int CreateRecord(VexaRecordID_t kind, _HVEXA*& record) override;
  int DeleteRecord(_HVEXA*& record) override;
  int RawCreate(const CBinaryBuffer& buffer, unsigned int& position) override;
  int RawStore(CBinaryBuffer& buffer) const override;
  std::string ToString(unsigned int indent, unsigned int flags) const override;
};

}  // namespace qel
