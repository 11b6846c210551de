/*
 * Reads, writes, lists and edits one order as a node of the record tree. RawCreate picks a reader
 * by the id found at each step and fills the child lists; RawStore writes attributes, work
 * records, events, unknown records and frames back in that order. The childrecords helpers do the
 * work on each list. GetBinarySize counts the same parts that RawStore writes, so a new kind of
 * child must be added to both.
 */
#include "vexadriver/records/implorder.h"

#include "vexadriver/driver/handleregistry.h"
#include "vexadriver/records/childrecords.h"

namespace qel {

namespace cr = childrecords;

ImplOrder::ImplOrder(ImplRecord* parent) : ImplRecord(parent) {}

ImplOrder::~ImplOrder() { _Unregister(); }

int ImplOrder::GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector* selector) const {
  list.clear();
  if (kind == 0 || kind == OrderEventRecord || kind == OrderEventSection)
    cr::AddMatching(m_events, list, selector);
  if (kind == 0 || kind == OrderWorkRecord) cr::AddMatching(m_works, list, selector);
  if (kind == 0 || kind == FrameDescription || kind == FrameSection)
    cr::AddMatching(m_frames, list, selector);
  // Frames hold work records only: for any other kind a walk of the frames finds nothing.
  if (kind != 0 && kind != FrameWorkRecord) return 0;
  // Work records of frames are not held here, so each frame is asked and its answers follow the
  // order's own children.
  std::vector<_HVEXA*> below;
  for (const auto& frame : m_frames) {
    frame->GetChildList(kind, below, selector);
    list.insert(list.end(), below.begin(), below.end());
  }
  return 0;
}

unsigned int ImplOrder::GetBinarySize() const {
  // The 6 is a section header, a 2-byte id and a 4-byte length. RawStore writes the event section
  // only when there are events, so its header counts only then.
  const unsigned int events = m_events.empty() ? 0 : 6 + cr::BinarySize(m_events);
  return 6 + 4 + _GetBinaryAttySize() + cr::BinarySize(m_works) + events + cr::BinarySize(m_frames) +
         cr::UnknownSize(m_unknown);
}

int ImplOrder::CreateRecord(VexaRecordID_t kind, _HVEXA*& record) {
  switch (kind) {
    case OrderEventRecord:
      record = cr::Append(this, m_events);
      return 0;
    case OrderWorkRecord:
      record = cr::Append(this, m_works);
      return 0;
    case FrameSection:
      record = cr::Append(this, m_frames);
      return 0;
    default:
      return VEXA_E_CANNOTCREATE;
  }
}

int ImplOrder::DeleteRecord(_HVEXA*& record) {
  if (!hmLookup(record)) return VEXA_E_BADHANDLE;
  // Only direct children are tried: the handle of a frame's work record is registered, yet ends as
  // VEXA_E_NOCHILD.
  if (!cr::Erase(m_works, record) && !cr::Erase(m_events, record) && !cr::Erase(m_frames, record))
    return VEXA_E_NOCHILD;
  record = nullptr;
  SetRecordFlags(VFT_StateFlags, 2);
  return 0;
}

int ImplOrder::RawCreate(const CBinaryBuffer& buffer, unsigned int& position) {
  int code = cr::ReadOwnHeader(buffer, position, OrderSection, VEXA_E_NOORDERHEADER);
  while (code == 0 && position < buffer.GetSize()) {
    unsigned short id = 0;
    if (!cr::PeekID(buffer, position, id)) return VEXA_E_TRUNCATED;
    switch (id) {
      case OrderWorkRecord:
        code = cr::Read(this, m_works, buffer, position);
        break;
      case OrderEventRecord:
        code = cr::Read(this, m_events, buffer, position);
        break;
      case OrderDescription:
        code = _RawCreateAtties(buffer, position);
        break;
      case FrameSection:
        code = cr::Read(this, m_frames, buffer, position);
        break;
      case OrderEventSection:
        // Passes only the header; the event records inside come round this loop under their own
        // id.
        if (!cr::SkipSectionHeader(buffer, position)) code = VEXA_E_TRUNCATED;
        break;
      case BatchSection:
      case OrderSection:
        // The next order or batch belongs to the caller, so position stays at its id.
        return 0;
      default:
        m_unknown.emplace_back();
        code = _ReadUnknownRecord(buffer, position, m_unknown.back());
        // Takes back the entry made for a failed read, so that RawStore writes back only records
        // read whole.
        if (code != 0) m_unknown.pop_back();
        break;
    }
  }
  return code;
}

int ImplOrder::RawStore(CBinaryBuffer& buffer) const {
  unsigned int start = 0;
  if (!cr::BeginSection(buffer, OrderSection, start)) return VEXA_E_NOMEMORY;
  int code = _RawStoreAtties(OrderDescription, buffer);
  cr::Store(m_works, buffer, code);
  if (!m_events.empty()) {
    unsigned int events = 0;
    if (!cr::BeginSection(buffer, OrderEventSection, events)) {
      // An earlier error in code is kept, so the caller sees the first one.
      if (code == 0) code = VEXA_E_NOMEMORY;
    } else {
      cr::Store(m_events, buffer, code);
      cr::SetSectionLength(buffer, events);
    }
  }
  // Before the frames: after them the frame reader would take these records (and read a kept
  // 0x8050 block as attributes of the last frame).
  for (const auto& record : m_unknown)
    if (code == 0) code = _WriteUnknownRecord(buffer, record);
  cr::Store(m_frames, buffer, code);
  // The length can be filled in only now, with the whole section written.
  cr::SetSectionLength(buffer, start);
  return code;
}

std::string ImplOrder::ToString(unsigned int indent, unsigned int flags) const {
  // Unknown records are left out of the text.
  std::string text = _HeaderLine(indent, OrderSection) + _HeaderLine(indent + 1, OrderDescription) +
                     _AttyToString(indent + 2, flags) + cr::Dump(m_works, indent + 1, flags);
  if (!m_events.empty())
    text += _HeaderLine(indent + 1, OrderEventSection) + cr::Dump(m_events, indent + 2, flags);
  return text + cr::Dump(m_frames, indent + 1, flags);
}

}  // namespace qel
