// A work record of a frame: one print job of the image.
#pragma once

#include "vexadriver/records/implrecord.h"

namespace qel {

// Declares a leaf of the record tree, whose block carries FrameWorkRecord as its id and which
// holds attributes only. It answers the whole ImplRecord interface, so code that walks mixed
// records can treat it like a container.
class VEXADRIVER_API ImplFrameWork : public ImplRecord {
 public:
  explicit ImplFrameWork(ImplRecord* parent);
  ~ImplFrameWork() override;

  int GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector* selector) const override;
  VexaRecordID_t GetRecordID() const override { return FrameWorkRecord; }
  unsigned int GetBinarySize() const override;
  int CreateRecord(VexaRecordID_t kind, _HVEXA*& record) override;
  int DeleteRecord(_HVEXA*& record) override;
  int RawCreate(const CBinaryBuffer& buffer, unsigned int& position) override;
  int RawStore(CBinaryBuffer& buffer) const override;
  std::string ToString(unsigned int indent, unsigned int flags) const override;
};

}  // namespace qel
