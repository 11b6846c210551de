// Paid states and comments of a job's subjects, families and folders.
#pragma once

#include <map>

#include "core/objectid.h"
#include "orders/objectidless.h"
#include "win32/cstring.h"

class Archive;

// Keeps one job-wide default and only the paid states that differ from it.
class CPayments {
 public:
  void Clear();
  bool IsPrePaid() const { return m_prePaid; }
  // Recorded states stay as they are.
  void SetPrePaid(bool prePaid) { m_prePaid = prePaid; }
  bool IsPaid(const CObjectID& id) const;
  void SetPaid(const CObjectID& id, bool paid);
  CString GetComment(const CObjectID& id) const;
  // An absent or empty comment removes the entry.
  void SetComment(const CObjectID& id, const CString* comment);
  void SetComment(const CObjectID& id, const CString& comment) { SetComment(id, &comment); }

  const std::map<CObjectID, bool, CObjectIDLess>& PaidStates() const { return m_paid; }
  const std::map<CObjectID, CString, CObjectIDLess>& Comments() const { return m_comments; }
  friend bool operator==(const CPayments&, const CPayments&) = default;

 private:
  friend void ReadPayments(Archive& ar, CPayments& payments);

  bool m_prePaid = false;
  std::map<CObjectID, bool, CObjectIDLess> m_paid;
  std::map<CObjectID, CString, CObjectIDLess> m_comments;
};

// Entries equal to the default are kept as stored.
void ReadPayments(Archive& ar, CPayments& payments);
void WritePayments(Archive& ar, const CPayments& payments);
