// A source that stands for an ordered list of records and is walked row by row.
#pragma once

#include <memory>
#include <vector>

#include "pages/infosource/infosource.h"

class CRepeatingInfoSource : public CInfoSource {
 public:
  ~CRepeatingInfoSource() override;

  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  bool IsMultiple() override;
  void MoveFirst() override;
  bool MoveNext() override;
  bool IsRowBreak() override;
  CString GetRowCaption() override;
  void ReleaseCurrent() override;

 protected:
  explicit CRepeatingInfoSource(std::vector<CObjectID> keys);

  // The nested source of the record under the cursor; null when the record is gone.
  virtual std::unique_ptr<CInfoSource> MakeRecordSource(const CObjectID& key) = 0;
  // Whether an entry of the list separates rows instead of naming a record.
  virtual bool IsBreakKey(const CObjectID& key) const;
  // The caption of a row by its number; empty past the owner's captions.
  virtual CString GetCaptionOfRow(int row);
  // The answer while the cursor is on no record.
  virtual bool LookupOutside(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode);

  const std::vector<CObjectID>& Keys() const { return m_keys; }
  int Row() const { return m_row; }

 private:
  bool OnEntry() const { return m_cursor >= 0 && m_cursor < int(m_keys.size()); }

  std::vector<CObjectID> m_keys;
  int m_cursor = -1;  // -1 before the first entry, the count of entries after the last
  // Counts breaks and ends of the list over the source's life: a new walk continues the count.
  int m_row = 0;
  std::unique_ptr<CInfoSource> m_current;
};
