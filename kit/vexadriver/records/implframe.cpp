#include "vexadriver/records/implframe.h"

#include "vexadriver/driver/handleregistry.h"
#include "vexadriver/records/childrecords.h"

namespace qel {

namespace cr = childrecords;

ImplFrame::ImplFrame(ImplRecord* parent) : ImplRecord(parent) {}

ImplFrame::~ImplFrame() { _Unregister(); }

int ImplFrame::GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector* selector) const {
  list.clear();
  if (kind != 0 && kind != FrameWorkRecord) return VEXA_E_NOCHILDKIND;
  cr::AddMatching(m_works.Get(), list, selector);
  return 0;
}

unsigned int ImplFrame::GetBinarySize() const {
  return 6 + 4 + _GetBinaryAttySize() + cr::BinarySize(m_works.Get()) + cr::UnknownSize(m_unknown);
}

int ImplFrame::CreateRecord(VexaRecordID_t kind, _HVEXA*& record) {
  if (kind != FrameWorkRecord) return VEXA_E_CANNOTCREATE;
  record = cr::Append(this, m_works.Make());
  SetRecordFlags(VFT_StateFlags, 2);
  return 0;
}

int ImplFrame::DeleteRecord(_HVEXA*& record) {
  if (!hmLookup(record)) return VEXA_E_BADHANDLE;
  if (!m_works.Existing() || !cr::Erase(*m_works.Existing(), record)) return VEXA_E_NOCHILD;
  record = nullptr;
  SetRecordFlags(VFT_StateFlags, 2);
  return 0;
}

int ImplFrame::RawCreate(const CBinaryBuffer& buffer, unsigned int& position) {
  int code = cr::ReadOwnHeader(buffer, position, FrameSection, VEXA_E_NOFRAMEHEADER);
  while (code == 0 && position < buffer.GetSize()) {
    unsigned short id = 0;
    if (!cr::PeekID(buffer, position, id)) return VEXA_E_TRUNCATED;
    switch (id) {
      case FrameWorkRecord:
        code = cr::Read(this, m_works.Make(), buffer, position);
        break;
      case FrameDescription:
        code = _RawCreateAtties(buffer, position);
        break;
      case BatchSection:
      case OrderSection:
      case FrameSection:
        return 0;
      default:
        m_unknown.emplace_back();
        code = _ReadUnknownRecord(buffer, position, m_unknown.back());
        if (code != 0) m_unknown.pop_back();
        break;
    }
  }
  return code;
}

int ImplFrame::RawStore(CBinaryBuffer& buffer) const {
  unsigned int start = 0;
  if (!cr::BeginSection(buffer, FrameSection, start)) return VEXA_E_NOMEMORY;
  int code = _RawStoreAtties(FrameDescription, buffer);
  cr::Store(m_works.Get(), buffer, code);
  for (const auto& record : m_unknown)
    if (code == 0) code = _WriteUnknownRecord(buffer, record);
  if (code == 0) cr::SetSectionLength(buffer, start);
  return code;
}

std::string ImplFrame::ToString(unsigned int indent, unsigned int flags) const {
  return _HeaderLine(indent, FrameSection) + _HeaderLine(indent + 1, FrameDescription) +
         _AttyToString(indent + 2, flags) + cr::Dump(m_works.Get(), indent + 1, flags);
}

}  // namespace qel
