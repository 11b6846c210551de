// An order of a batch: its events, work records and frames.
#pragma once

#include <memory>
#include <vector>

#include "trelby/binarybuffer.h"
#include "vexadriver/records/implframe.h"
#include "vexadriver/records/implorderevent.h"
#include "vexadriver/records/implorderwork.h"
#include "vexadriver/records/implrecord.h"

namespace qel {

// Owns the children of an order and the blocks it read without knowing their kind. Children are
// held by unique_ptr, so taking one out of its list destroys it and releases its handle. Reading
// fills the lists, and writing and printing walk them again.
class VEXADRIVER_API ImplOrder : public ImplRecord {
 public:
  explicit ImplOrder(ImplRecord* parent);
  ~ImplOrder() override;

  int GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector* selector) const override;
  // Refers to the order's own list, so it must not be used after the order is gone.
  const ChildList<ImplOrderWork>& GetWorks() const { return m_works; }
  VexaRecordID_t GetRecordID() const override { return OrderSection; }
  unsigned int GetBinarySize() const override;
  int CreateRecord(VexaRecordID_t kind, _HVEXA*& record) override;
  int DeleteRecord(_HVEXA*& record) override;
  int RawCreate(const CBinaryBuffer& buffer, unsigned int& position) override;
  int RawStore(CBinaryBuffer& buffer) const override;
  std::string ToString(unsigned int indent, unsigned int flags) const override;

 private:
  UnknownRecords m_unknown;
  ChildList<ImplOrderEvent> m_events;
  ChildList<ImplFrame> m_frames;
  ChildList<ImplOrderWork> m_works;
};

}  // namespace qel
