// Helpers the container records share for their lists of owned children (not installed API).
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "trelby/binarybuffer.h"
#include "vexadriver/driver/selector.h"
#include "vexadriver/records/implrecord.h"

namespace qel::childrecords {

template <class T>
using List = ChildList<T>;

template <class T>
void AddMatching(const List<T>& list, std::vector<_HVEXA*>& out, const Selector* selector) {
  for (const auto& child : list)
    if (!selector || selector->Matches(child.get())) out.push_back(child->GetHandle());
}

// Removes and deletes the child with this handle; false when the list does not hold it.
template <class T>
bool Erase(List<T>& list, const _HVEXA* handle) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->GetHandle() == handle) {
      list.erase(it);
      return true;
    }
  }
  return false;
}

template <class T>
_HVEXA* Append(ImplRecord* parent, List<T>& list) {
  list.push_back(std::make_unique<T>(parent));
  return list.back()->GetHandle();
}

// A child that fails to read is deleted again, so no half-read record stays in the tree.
template <class T>
int Read(ImplRecord* parent, List<T>& list, const CBinaryBuffer& buffer, unsigned int& position) {
  auto child = std::make_unique<T>(parent);
  const int code = child->RawCreate(buffer, position);
  if (code == 0) list.push_back(std::move(child));
  return code;
}

template <class T>
void Store(const List<T>& list, CBinaryBuffer& buffer, int& code) {
  for (const auto& child : list) {
    if (code != 0) return;
    code = child->RawStore(buffer);
  }
}

template <class T>
unsigned int BinarySize(const List<T>& list) {
  unsigned int size = 0;
  for (const auto& child : list) size += child->GetBinarySize();
  return size;
}

template <class T>
std::string Dump(const List<T>& list, unsigned int indent, unsigned int flags) {
  std::string text;
  for (const auto& child : list) text += child->ToString(indent, flags);
  return text;
}

inline unsigned int UnknownSize(const UnknownRecords& unknown) {
  unsigned int size = 0;
  for (const auto& record : unknown) size += record.GetSize();
  return size;
}

// Reads a section header (id and 4-byte length) in place; the position moves only when it is whole.
inline bool GetSectionHeader(const CBinaryBuffer& buffer, unsigned int& position, unsigned short& id) {
  if (!buffer.GetData() || position > buffer.GetSize() || buffer.GetSize() - position < 6) return false;
  std::memcpy(&id, buffer.GetData() + position, 2);
  position += 6;
  return true;
}

// Reads a section header whose id the caller already peeked.
inline bool SkipSectionHeader(const CBinaryBuffer& buffer, unsigned int& position) {
  unsigned short id = 0;
  return GetSectionHeader(buffer, position, id);
}

// Read in place: a batch read peeks before every record.
inline bool PeekID(const CBinaryBuffer& buffer, unsigned int position, unsigned short& id) {
  if (!buffer.GetData() || position > buffer.GetSize() || buffer.GetSize() - position < 2) return false;
  std::memcpy(&id, buffer.GetData() + position, 2);
  return true;
}

// Appends a section header with length 0; SetSectionLength fills it in later.
inline bool BeginSection(CBinaryBuffer& buffer, VexaRecordID_t id, unsigned int& start) {
  start = buffer.GetSize();
  return buffer.Append(static_cast<unsigned short>(id)) && buffer.Append(0u);
}

inline void SetSectionLength(CBinaryBuffer& buffer, unsigned int start) {
  buffer.Replace(start + 2, static_cast<unsigned int>(buffer.GetSize() - start - 6));
}

// Reads the section header that opens a container record; a wrong id leaves the position on it.
inline int ReadOwnHeader(const CBinaryBuffer& buffer, unsigned int& position, VexaRecordID_t expected,
                         int wrongIdCode) {
  const unsigned int start = position;
  unsigned short id = 0;
  if (!GetSectionHeader(buffer, position, id)) return VEXA_E_TRUNCATED;
  if (id != expected) {
    position = start;
    return wrongIdCode;
  }
  return 0;
}

}  // namespace qel::childrecords
