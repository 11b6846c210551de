// The pack page of one folder (a class, a team): the folder's pictures by pose.
#pragma once

#include "pages/packpageobject.h"

class CPackPageFolder : public CPackPageObject {
 public:
  CPackPageFolder(CPackPageDocument* document, const CObjectID& page, int imageSetKind);

  CPageDigest GetDigest() override;
  std::set<int32_t> GetKindSet() override { return {1}; }
  CTypedObjectID GetTypedKey() override;
  CTypedObjectID GetSourceKey() override { return CTypedObjectID(OBJECT_KIND_FOLDER, m_folderId); }
  CString GetTitle() override;

 protected:
  // Every pose of a folder page refers to the folder's images.
  int32_t FillKindOf(LONG) override { return OBJECT_KIND_FOLDER; }
  CObjectID FindPoseImage(int32_t fillKind, const CString& pose) override;
  bool OwnerFillImage(LONG fill, const CString& matched, const CString& matchedImage, bool posesGiven,
                      CString& image) override;
  bool NamedOwnerImage(LPCWSTR name, CObjectID& image) override;
  bool KeyedFillsUseLayoutItem() const override { return true; }
  std::shared_ptr<CInfoSource> MakeImageSource(const CObjectID& image) override;

 private:
  CObjectID m_folderId;
};
