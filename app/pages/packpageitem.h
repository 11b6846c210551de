// The pack page of one subject: the subject's pictures by pose, its folder's and family's
// pictures, other subjects named in fields, and the composites and group pages of the subject
// that the plate design nests, with the cut positions they add.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "pages/packpageobject.h"

class CPackPageItem : public CPackPageObject {
 public:
  // A nested node of the plate design: 1 composite, 2 group page.
  struct NodeRecord {
    int32_t kind = 0;
    CString name;
    CPackAttributes attributes;
  };
  struct NestedNodeLess {
    bool operator()(const NodeRecord& a, const NodeRecord& b) const;
  };

  CPackPageItem(CPackPageDocument* document, const CObjectID& page, int imageSetKind);
  ~CPackPageItem() override;

  CPageDigest GetDigest() override;
  std::set<int32_t> GetKindSet() override;
  CTypedObjectID GetTypedKey() override;
  CTypedObjectID GetSourceKey() override { return CTypedObjectID(OBJECT_KIND_SUBJECT, m_subject); }
  CString GetTitle() override;
  std::vector<std::shared_ptr<CPage>> GetNestedPages() override;
  CDesignOptions GetNestedCutOptions() override;

  std::shared_ptr<CPage> LookupPage(LONG kind, LPCWSTR name,
                                    const std::map<CString, _variant_t>& namedValues) override;

  std::shared_ptr<CPage> GetNestedPage(const NodeRecord& node);
  void PrepareNestedPages();
  bool LookupSubjectByText(const CString& text, const CString& field, int flags, VARIANT* value, int mode,
                           bool& answer);
  bool LookupOtherSubject(const CObjectID& subject, const CString& field, int flags, VARIANT* value,
                          int mode);

 protected:
  int32_t FillKindOf(LONG fill) override;
  CObjectID FindPoseImage(int32_t fillKind, const CString& pose) override;
  bool OwnerFillImage(LONG fill, const CString& matched, const CString& matchedImage, bool posesGiven,
                      CString& image) override;
  bool NamedOwnerImage(LPCWSTR name, CObjectID& image) override;
  std::shared_ptr<CInfoSource> MakeImageSource(const CObjectID& image) override;
  bool LookupOtherRecord(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

 private:
  struct Placement {
    std::shared_ptr<CPage> page;
    CPackNodeGeometry geometry;
    bool ignoreCutmarks = false;
  };

  CObjectID m_subject;
  bool m_nestedPrepared = false;
  std::map<NodeRecord, std::shared_ptr<CPage>, NestedNodeLess> m_nestedPages;
  std::vector<Placement> m_placed;
  bool m_inCutOptions = false;
};

// "name=value|" for every attribute in map order; values converted to text.
CString FormatNodeAttributes(const CPackAttributes& attributes);
