// The job file's answers of the order topic that need no stored orders.
#include <utility>

#include "com/comdef.h"
#include "document/documentvoj.h"

CTheDocumentVOJ::CMyOrderItemIdentifyIterator::CMyOrderItemIdentifyIterator(
    int32_t kind, std::shared_ptr<const Candidates> candidates)
    : m_kind(kind), m_candidates(std::move(candidates)) {}

// Steps first and then tests, and stops at the end: with two candidates, position 0 moves to 1 and
// gives true, then to 2 and gives false, where it stays. No list counts as an empty one.
bool CTheDocumentVOJ::CMyOrderItemIdentifyIterator::Next() {
  const int32_t count = m_candidates ? int32_t(m_candidates->size()) : 0;
  if (m_position < count) ++m_position;
  return m_position < count;
}

// Valid only after Next has returned true, as neither the list nor the position is checked here.
CTypedObjectID CTheDocumentVOJ::CMyOrderItemIdentifyIterator::Current() const {
  return CTypedObjectID(m_kind, (*m_candidates)[size_t(m_position)].first);
}

CString CTheDocumentVOJ::CMyOrderItemIdentifyIterator::Description() const {
  return (*m_candidates)[size_t(m_position)].second;
}

std::unique_ptr<COrderItemIdentifyIterator> CTheDocumentVOJ::CreateOrderItemIdentifyIterator(
    const COrderItemIdentifiyObject& identification) {
  switch (identification.Kind()) {
    case OBJECT_KIND_SUBJECT:
      // The subject candidates come with the job file's stored orders.
      _com_issue_error(E_NOTIMPL);
    // These kinds get no iterator at all, so a caller must test the result before stepping.
    case OBJECT_KIND_FAMILY:
    case OBJECT_KIND_FOLDER:
      return nullptr;
    default:
      return std::make_unique<CMyOrderItemIdentifyIterator>();
  }
}
