/*
 * Reads, writes and edits one frame section: a description with attributes, then work records and
 * records of unknown kinds. The last two live in a block allocated on first need, so code that
 * only reads goes through _Works and code that adds goes through _Rare.
 */
#include "vexadriver/records/implframe.h"

#include "vexadriver/driver/handleregistry.h"
#include "vexadriver/records/childrecords.h"

namespace qel {

namespace cr = childrecords;

ImplFrame::ImplFrame(ImplRecord* parent) : ImplRecord(parent) {}

ImplFrame::~ImplFrame() { _Unregister(); }

const ChildList<ImplFrameWork>& ImplFrame::_Works() const {
  // One empty list shared by the frames without a block, so reading never allocates.
  static const ChildList<ImplFrameWork> none;
  return m_rare ? m_rare->works : none;
}

ImplFrame::Rare& ImplFrame::_Rare() {
  if (!m_rare) m_rare.reset(new Rare);
  return *m_rare;
}

// The frame never lists itself; a kind other than 0 or FrameWorkRecord leaves the list empty and
// returns an error.
int ImplFrame::GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector* selector) const {
  list.clear();
  if (kind != 0 && kind != FrameWorkRecord) return VEXA_E_NOCHILDKIND;
  cr::AddMatching(_Works(), list, selector);
  return 0;
}

// Section header 6, description header 4: with 20 bytes of attributes and no block, 30.
unsigned int ImplFrame::GetBinarySize() const {
  return 6 + 4 + _GetBinaryAttySize() + cr::BinarySize(_Works()) +
         (m_rare ? cr::UnknownSize(m_rare->unknown) : 0);
}

int ImplFrame::CreateRecord(VexaRecordID_t kind, _HVEXA*& record) {
  if (kind != FrameWorkRecord) return VEXA_E_CANNOTCREATE;
  record = cr::Append(this, _Rare().works);
  SetRecordFlags(VFT_StateFlags, 2);
  return 0;
}

int ImplFrame::DeleteRecord(_HVEXA*& record) {
  if (!hmLookup(record)) return VEXA_E_BADHANDLE;
  if (!m_rare || !cr::Erase(m_rare->works, record)) return VEXA_E_NOCHILD;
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
        code = cr::Read(this, _Rare().works, buffer, position);
        break;
      case FrameDescription:
        code = _RawCreateAtties(buffer, position);
        break;
      // Left unread, since these headers open a record that belongs to an enclosing level.
      case BatchSection:
      case OrderSection:
      case FrameSection:
        return 0;
      default: {
        UnknownRecords& unknown = _Rare().unknown;
        unknown.emplace_back();
        code = _ReadUnknownRecord(buffer, position, unknown.back());
        if (code != 0) unknown.pop_back();
        break;
      }
    }
  }
  return code;
}

int ImplFrame::RawStore(CBinaryBuffer& buffer) const {
  unsigned int start = 0;
  if (!cr::BeginSection(buffer, FrameSection, start)) return VEXA_E_NOMEMORY;
  int code = _RawStoreAtties(FrameDescription, buffer);
  cr::Store(_Works(), buffer, code);
  // Unknown records go last, so one that was read between two works is written behind both.
  if (m_rare)
    for (const auto& record : m_rare->unknown)
      if (code == 0) code = _WriteUnknownRecord(buffer, record);
  // The length can be filled in only now that the content is written; after an error it is left
  // alone.
  if (code == 0) cr::SetSectionLength(buffer, start);
  return code;
}

std::string ImplFrame::ToString(unsigned int indent, unsigned int flags) const {
  return _HeaderLine(indent, FrameSection) + _HeaderLine(indent + 1, FrameDescription) +
         _AttyToString(indent + 2, flags) + cr::Dump(_Works(), indent + 1, flags);
}

}  // namespace qel
