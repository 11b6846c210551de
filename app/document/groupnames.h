// The rows of names printed on a group page, shared copy-on-write between handles.
#pragma once

#include <memory>
#include <vector>

#include "core/objectid.h"

class Archive;

class CGroupNames {
 public:
  enum { NAME_TEXT = 1, NAME_SUBJECT = 2 };

  struct Name {
    int32_t Type = 0;
    CString Text;       // type 1
    CObjectID Subject;  // type 2
    CString Prefix;
    CString Suffix;
    friend bool operator==(const Name&, const Name&) = default;
  };
  struct Row {
    CString Description;
    int32_t Type = 0;
    std::vector<Name> Names;
    friend bool operator==(const Row&, const Row&) = default;
  };
  using DATA = std::vector<Row>;

  int GetRowCount() const;
  const Row& GetRow(int row) const;
  int GetNameCount(int row) const;
  const Name& GetName(int row, int name) const;
  int AddRow(const CString& description, int32_t type);
  int AddName(int row, const Name& name);
  void SetRow(int row, const CString& description, int32_t type);
  void SetName(int row, int index, const Name& name);

  // A private copy when the rows are shared; empty rows when there are none.
  DATA& MutableData();
  bool SharesDataWith(const CGroupNames& other) const { return m_data && m_data == other.m_data; }

 private:
  std::shared_ptr<DATA> m_data;
};

// The reader drops the old rows.
Archive& ReadGroupNames(Archive& ar, CGroupNames& names);
Archive& WriteGroupNames(Archive& ar, const CGroupNames& names);
