// A frame (one image of an order) with its frame work records.
#pragma once

#include <memory>
#include <vector>

#include "trelby/binarybuffer.h"
#include "vexadriver/records/implframework.h"
#include "vexadriver/records/implrecord.h"

namespace qel {

class VEXADRIVER_API ImplFrame : public ImplRecord {
 public:
  explicit ImplFrame(ImplRecord* parent);
  ~ImplFrame() override;

  int GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector* selector) const override;
  VexaRecordID_t GetRecordID() const override { return FrameSection; }
  unsigned int GetBinarySize() const override;
  int CreateRecord(VexaRecordID_t kind, _HVEXA*& record) override;
  int DeleteRecord(_HVEXA*& record) override;
  int RawCreate(const CBinaryBuffer& buffer, unsigned int& position) override;
  int RawStore(CBinaryBuffer& buffer) const override;
  std::string ToString(unsigned int indent, unsigned int flags) const override;

 private:
  // Work records and records of unknown kinds: most frames have neither, and a reload keeps
  // thousands of frames, so both cost one pointer until the first.
  struct Rare {
    static void* operator new(std::size_t bytes) { return recordheap::Allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) { recordheap::Free(block, bytes); }
    ChildList<ImplFrameWork> works;
    UnknownRecords unknown;
  };
  const ChildList<ImplFrameWork>& _Works() const;
  Rare& _Rare();
  std::unique_ptr<Rare> m_rare;
};

}  // namespace qel
