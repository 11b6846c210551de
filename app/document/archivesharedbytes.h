// An archive over bytes held in a block that records read from it may share.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/archive.h"

// Detail values read from this archive keep their stored bytes in the block and are decoded when
// first asked for: a job's lists hold thousands of records whose values are mostly never looked at.
class ArchiveSharedBytes : public ArchiveMemory {
 public:
  explicit ArchiveSharedBytes(std::shared_ptr<const std::vector<BYTE>> bytes)
      : ArchiveMemory(bytes->data(), int(bytes->size())), m_bytes(std::move(bytes)) {}

  const std::shared_ptr<const std::vector<BYTE>>& GetBlock() const { return m_bytes; }

 private:
  std::shared_ptr<const std::vector<BYTE>> m_bytes;
};
