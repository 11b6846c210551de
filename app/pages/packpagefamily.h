// The pack page of one family: the family's pictures by pose, its folder's pictures, and
// other families named in fields.
#pragma once

#include "pages/packpageobject.h"

// Answers picture and field requests for one family, held as m_familyId. The shared base drives
// the work: its GetValue, LayoutFill and LookupField call the protected overrides here for the
// family's own pictures and field sources. The source key is fixed to the family, while the typed
// key is worked out by a method of its own.
class CPackPageFamily : public CPackPageObject {
 public:
  CPackPageFamily(CPackPageDocument* document, const CObjectID& page, int imageSetKind);

  CPageDigest GetDigest() override;
  std::set<int32_t> GetKindSet() override { return {1}; }
  CTypedObjectID GetTypedKey() override;
  CTypedObjectID GetSourceKey() override { return CTypedObjectID(OBJECT_KIND_FAMILY, m_familyId); }
  CString GetTitle() override;

  bool LookupFamilyByText(const CString& text, const CString& field, int flags, VARIANT* value, int mode,
                          bool& answer);
  bool LookupOtherFamily(const CObjectID& family, const CString& field, int flags, VARIANT* value, int mode);

 protected:
  // A missing fill reaches this as -1 and so counts as the family's, as do 0, 1 and 2.
  int32_t FillKindOf(LONG fill) override { return fill == 3 ? OBJECT_KIND_FOLDER : OBJECT_KIND_FAMILY; }
  CObjectID FindPoseImage(int32_t fillKind, const CString& pose) override;
  bool OwnerFillImage(LONG fill, const CString& matched, const CString& matchedImage, bool posesGiven,
                      CString& image) override;
  bool NamedOwnerImage(LPCWSTR name, CObjectID& image) override;
  bool KeyedFillsUseLayoutItem() const override { return true; }
  std::shared_ptr<CInfoSource> MakeImageSource(const CObjectID& image) override;
  bool LookupOtherRecord(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

 private:
  CObjectID m_familyId;
};
