/*
 * Answers whether an object is paid by looking for its own record and falling back to one default,
 * and keeps comments by object beside that. ReadPayments and WritePayments carry the default, the
 * counted states and the counted comments in this fixed order, so a change to one needs the same
 * change to the other.
 */
#include "orders/payments.h"

#include "core/archive.h"

void CPayments::Clear() {
  m_prePaid = false;
  m_paid.clear();
  m_comments.clear();
}

bool CPayments::IsPaid(const CObjectID& id) const {
  const auto at = m_paid.find(id);
  return at == m_paid.end() ? m_prePaid : at->second;
}

void CPayments::SetPaid(const CObjectID& id, bool paid) {
  // With the default false, setting true stores a record and setting false removes it; with the
  // default true it is the other way round.
  if (paid != m_prePaid)
    m_paid[id] = paid;
  else
    m_paid.erase(id);
}

CString CPayments::GetComment(const CObjectID& id) const {
  const auto at = m_comments.find(id);
  return at == m_comments.end() ? CString() : at->second;
}

void CPayments::SetComment(const CObjectID& id, const CString* comment) {
  if (comment && !comment->IsEmpty())
    m_comments[id] = *comment;
  else
    m_comments.erase(id);
}

void ReadPayments(Archive& ar, CPayments& payments) {
  // Clearing comes before the schema check, so a wrong schema throws and leaves the payments
  // empty.
  payments.Clear();
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  bool prePaid;
  ar.ReadByte(prePaid);
  payments.m_prePaid = prePaid;
  LONG count;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CObjectID id;
    ReadObjectID(ar, id);
    bool paid;
    ar.ReadByte(paid);
    payments.m_paid[id] = paid;
  }
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CObjectID id;
    ReadObjectID(ar, id);
    CString comment;
    ar.ReadString(comment);
    payments.m_comments[id] = comment;
  }
}

void WritePayments(Archive& ar, const CPayments& payments) {
  ar.WriteSchema(0x0100);
  ar.WriteBool(payments.IsPrePaid());
  ar.WriteLong(LONG(payments.PaidStates().size()));
  for (const auto& [id, paid] : payments.PaidStates()) {
    WriteObjectID(ar, id);
    ar.WriteBool(paid);
  }
  ar.WriteLong(LONG(payments.Comments().size()));
  for (const auto& [id, comment] : payments.Comments()) {
    WriteObjectID(ar, id);
    ar.WriteString(comment);
  }
}
