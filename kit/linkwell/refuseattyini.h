// The attributes that callers of the function interface may not set, read from "RefuseAtty.ini":
// a general list and one per record level, each kept sorted.
#pragma once

#include <string>
#include <vector>

namespace qel {

class CRefuseAttyIni {
 public:
  // Adds to the lists; entries of an earlier read stay.
  bool Attach(const std::u16string& path);

  bool IsGeneralAllowed(int attyId) const { return !Contains(m_general, attyId); }
  bool IsBatchAllowed(int attyId) const { return !Contains(m_batch, attyId); }
  bool IsOrderAllowed(int attyId) const { return !Contains(m_order, attyId); }
  bool IsFrameAllowed(int attyId) const { return !Contains(m_frame, attyId); }

  const std::vector<int>& General() const { return m_general; }
  const std::vector<int>& Batch() const { return m_batch; }
  const std::vector<int>& Order() const { return m_order; }
  const std::vector<int>& Frame() const { return m_frame; }

 private:
  static bool Contains(const std::vector<int>& list, int attyId);

  std::vector<int> m_general;
  std::vector<int> m_batch;
  std::vector<int> m_order;
  std::vector<int> m_frame;
};

}  // namespace qel
