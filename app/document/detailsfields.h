// A job's definitions of the detail fields of one kind of record, shared copy-on-write.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/objectid.h"
#include "win32/cstring.h"

class Archive;

enum DetailFieldType {
  DETAIL_TYPE_TEXT = 0,
  DETAIL_TYPE_INTEGER = 1,
  DETAIL_TYPE_NUMBER = 2,
  DETAIL_TYPE_DATE = 3,
  DETAIL_TYPE_CURRENCY = 4,
  DETAIL_TYPE_YESNO = 5,
  DETAIL_TYPE_GID = 6,
};

enum DetailSpecial {
  DETAIL_SPECIAL_NONE = 0,
  DETAIL_SPECIAL_FULLNAME = 1,
  DETAIL_SPECIAL_FIRSTNAME = 2,
  DETAIL_SPECIAL_LASTNAME = 3,
  DETAIL_SPECIAL_MIDDLENAME = 4,
  DETAIL_SPECIAL_BIRTHDATE = 5,
  DETAIL_SPECIAL_UNIQUE = 6,
  DETAIL_SPECIAL_ORDER = 7,
  DETAIL_SPECIAL_PASSWORD = 8,
  DETAIL_SPECIAL_EMAIL = 9,
  DETAIL_SPECIAL_HEIGHT = 10,
  DETAIL_SPECIAL_SORT = 11,
};

struct CDetailField {
  int32_t Scope = 2;  // 0 global, 1 account, season or workspace, 2 the job
  CObjectID ID;
  CString Name;  // unique within a set, case ignored
  int32_t Type = DETAIL_TYPE_TEXT;
  CString Aux1;
  CString Aux2;
  int32_t Special = DETAIL_SPECIAL_NONE;  // unique within a set when not 0
  CString Value;                          // from the job database only; never stored here
};

class CDetailFields {
 public:
  CDetailFields();

  int GetCount() const;
  // std::out_of_range past the end.
  const CDetailField& GetAt(int index) const;
  bool Exists(const CString& id) const;
  const CDetailField& Lookup(const CString& id) const;
  bool HasField(const CString& name) const;
  const CDetailField& GetField(const CString& name) const;
  bool HasSpecial(int32_t special) const;
  const CDetailField& GetBySpecial(int32_t special) const;
  // The indexes of the fields in identifier order, the order a record's detail values are kept in,
  // so that one walk over both finds each field's value; fields of one identifier keep their order.
  const std::vector<int>& IndexesById() const;

  void Add(const CDetailField& field);
  void Remove(const CString& id);
  void RemoveAt(int index);
  // New empty data; other handles keep the old.
  void Clear();
  // The other's definitions replace those of the same identifier or name.
  void Merge(const CDetailFields& other);
  // Shares this data; the field is added (to the new handle only) when neither its name nor
  // its special code is present.
  CDetailFields WithField(const CDetailField& field) const;

  // Value is not compared.
  bool operator==(const CDetailFields& other) const;
  bool SharesDataWith(const CDetailFields& other) const { return m_data == other.m_data; }

 private:
  struct Data {
    std::vector<std::unique_ptr<CDetailField>> fields;
    std::map<CObjectID, CDetailField*> byId;
    std::map<CString, CDetailField*> byName;  // upper-cased names
    std::map<int32_t, CDetailField*> bySpecial;
    // IndexesById, made on first use after a change; readers on several threads may share data.
    mutable std::mutex idOrderLock;
    mutable std::atomic<bool> idOrderMade{false};
    mutable std::vector<int> idOrder;
    std::unique_ptr<Data> Clone() const;
    void Enter(CDetailField* field);
  };
  void Detach();

  std::shared_ptr<Data> m_data;
};

// Readers give the target new data and add each definition with Scope 2 through Add.
Archive& ReadDetailFields(Archive& ar, CDetailFields& fields);
Archive& WriteDetailFields(Archive& ar, const CDetailFields& fields);
