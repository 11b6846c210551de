// A collage: one page of a pack showing the pictures of several objects of one queue entry (a
// family's subjects in family order, a folder's members or a list of images) on one design.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "pages/grouppagedocument.h"
#include "pages/page.h"

// The fields of a collage's pictures: their common fields, the folder they share with its
// parents, the lists of their numbers, tags and file names, and the job.
class CCollageInfoSource : public CInfoSource {
 public:
  CCollageInfoSource(CGroupPageDocument* document, std::vector<CString> images);

  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

  const CString& GetCommonFolder() const { return m_folder; }

 private:
  void Load();
  CString JoinImages(int which);

  CGroupPageDocument* m_document;
  std::vector<CString> m_images;
  CString m_folder;
  CInfoDetailsPtr m_folderDetails;
  CInfoDetailsPtr m_jobDetails;
  bool m_loaded = false;
};

class CPacksPageCollage : public CPage {
 public:
  struct ImageSet {
    int32_t kind = 0;
    CComPtr<yvoImage::IImage> design;
    std::vector<CComPtr<IUnknown>> images;
    CComPtr<IUnknown> mainImage;
    bool failed = false;
    int32_t nextIndex = 0;
  };

  // entry: the key of the print-queue entry. Throws std::invalid_argument for an object kind
  // no collage can show.
  CPacksPageCollage(CGroupPageDocument* document, const CString& entry);
  ~CPacksPageCollage() override;

  CPageDigest GetDigest() override;
  std::set<int32_t> GetKindSet() override { return {1}; }
  CTypedObjectID GetTypedKey() override { return m_object; }
  CString GetTitle() override;
  CString GetImageNumberText() override { return m_code; }
  CString GetImageTagText() override { return m_code; }
  CString GetCollageName() override;
  CString GetKindTag() override;
  CString GetProductKeyText() override;
  CPageDesignInfo GetDesignInfo() override;
  CComPtr<yvoImage::IImage> GetImage(int kind) override;
  CDesignOptions GetDesignOptions() override;

  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

  // The image that stands for an object; throws std::invalid_argument for an unknown kind.
  static CString idImage(CGroupPageDocument* document, int32_t kind, const CString& key, const CString& pose);
  // A collage number in base 32, digits 0-9 then A-V; 0 gives the empty text and a negative
  // number is written as its unsigned 32-bit value.
  static CString FormatCollageCode(int32_t number);

  const std::vector<CString>& GetObjects() const { return m_objects; }
  const std::vector<CString>& GetImageIdList() const { return m_imageIds; }
  const CString& GetCommonFolder() const { return m_commonFolder; }

 private:
  void SortFamily();
  int CompareFamilyMembers(const CString& family, const CString& a, const CString& b);
  void LoadImageSet(ImageSet& set);
  CComPtr<IUnknown> LoadOne(const CString& image, int kind);
  bool AnswerImage(IUnknown* image, VARIANT* value);
  bool LookupObject(int number, LPCWSTR name, int flags, VARIANT* value, int mode);
  std::shared_ptr<CInfoSource> SourceFor(int32_t kind, const CString& key);
  bool LookupPackField(LPCWSTR name, VARIANT* value, int mode);

  CGroupPageDocument* m_groupDocument;
  CTypedObjectID m_object;
  int32_t m_objectsKind = 0;
  std::vector<CString> m_objects;
  CString m_mainImage;
  CString m_pose;
  std::vector<CString> m_imageIds;
  CString m_commonFolder;
  CString m_code;
  CTypedObjectID m_owner;
  std::vector<CString> m_pack;
  std::vector<CString> m_item;
  std::shared_ptr<CInfoSource> m_ownerSource;
  bool m_ownerSourceMade = false;
  std::map<std::pair<int32_t, CString>, std::shared_ptr<CInfoSource>> m_objectSources;
  std::map<int32_t, ImageSet> m_imageSets;
  ImageSet* m_current = nullptr;
};
