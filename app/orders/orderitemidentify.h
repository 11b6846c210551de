// The free-text identification that an order item carries until it is bound to a subject,
// family or folder of the job.
#pragma once

#include <cstdint>
#include <memory>
#include <tuple>

#include "core/objectid.h"
#include "win32/cstring.h"

class COrderItemIdentifiyObject {
 public:
  virtual ~COrderItemIdentifiyObject() = default;
  // 0 none, 1 folder, 2 subject, 4 family: the document's object kinds.
  virtual int32_t Kind() const = 0;
  virtual bool HasData() const = 0;
  // 22 characters, equal for equal kinds and fields; empty without data.
  virtual CString IdentityKey() const = 0;
  virtual CString DisplayText() const = 0;
  virtual std::unique_ptr<COrderItemIdentifiyObject> Clone() const = 0;
};

class COrderItemIdentifiyNone : public COrderItemIdentifiyObject {
 public:
  int32_t Kind() const override { return OBJECT_KIND_NONE; }
  bool HasData() const override { return false; }
  CString IdentityKey() const override { return CString(); }
  CString DisplayText() const override { return CString(); }
  std::unique_ptr<COrderItemIdentifiyObject> Clone() const override;

  // Stands for "no identification" wherever an item holds none.
  static const COrderItemIdentifiyNone& Shared();
};

class COrderItemIdentifiyFolder : public COrderItemIdentifiyObject {
 public:
  COrderItemIdentifiyFolder(const CString& name, const CString& id, const CString& folder,
                            const CString& extra)
      : Name(name), ID(id), Folder(folder), Extra(extra) {}
  int32_t Kind() const override { return OBJECT_KIND_FOLDER; }
  bool HasData() const override;
  CString IdentityKey() const override;
  CString DisplayText() const override;
  std::unique_ptr<COrderItemIdentifiyObject> Clone() const override;

  auto Fields() const { return std::tie(Name, ID, Folder, Extra); }

  CString Name, ID, Folder, Extra;
};

class COrderItemIdentifiySubject : public COrderItemIdentifiyObject {
 public:
  COrderItemIdentifiySubject(const CString& lastname, const CString& firstname, const CString& id,
                             const CString& folder, const CString& extra)
      : Lastname(lastname), Firstname(firstname), ID(id), Folder(folder), Extra(extra) {}
  int32_t Kind() const override { return OBJECT_KIND_SUBJECT; }
  bool HasData() const override;
  CString IdentityKey() const override;
  CString DisplayText() const override;
  std::unique_ptr<COrderItemIdentifiyObject> Clone() const override;

  auto Fields() const { return std::tie(Lastname, Firstname, ID, Folder, Extra); }

  CString Lastname, Firstname, ID, Folder, Extra;
};

class COrderItemIdentifiyFamily : public COrderItemIdentifiyObject {
 public:
  COrderItemIdentifiyFamily(const CString& name, const CString& members, const CString& id,
                            const CString& folder, const CString& extra)
      : Name(name), Members(members), ID(id), Folder(folder), Extra(extra) {}
  int32_t Kind() const override { return OBJECT_KIND_FAMILY; }
  bool HasData() const override;
  CString IdentityKey() const override;
  CString DisplayText() const override;
  std::unique_ptr<COrderItemIdentifiyObject> Clone() const override;

  auto Fields() const { return std::tie(Name, Members, ID, Folder, Extra); }

  CString Name, Members, ID, Folder, Extra;
};

// Items share their identification; nothing changes it once made.
using COrderItemIdentifiyPtr = std::shared_ptr<const COrderItemIdentifiyObject>;

// The item's identification, or the shared None object for an empty pointer.
inline const COrderItemIdentifiyObject& IdentificationOf(const COrderItemIdentifiyPtr& p) {
  return p ? *p : COrderItemIdentifiyNone::Shared();
}

// The candidates of the job for one identification. It starts before the first candidate: the
// accessors may be used only after Next answered true.
class COrderItemIdentifyIterator {
 public:
  virtual ~COrderItemIdentifyIterator() = default;
  virtual bool Next() = 0;
  virtual CTypedObjectID Current() const = 0;
  virtual CString Description() const = 0;
};

// Same kind and same fields.
bool SameIdentification(const COrderItemIdentifiyPtr& a, const COrderItemIdentifiyPtr& b);
