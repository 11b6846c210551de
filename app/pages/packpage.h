// The page of one print-queue entry: reads the entry, builds the page of its kind (pack page of
// a subject, family, folder or image, collage, group page, composite page or image product),
// wraps it for digital delivery when the entry asks for that, and forwards to it.
#pragma once

#include <functional>
#include <memory>

#include "pages/packpagecommon.h"

// How the pages of other kinds are made: the factory and the subject pack page's nested nodes
// go through here.
struct CPackPageMakers {
  using Group = std::function<std::shared_ptr<CPage>(CPackPageDocument*, const CTypedObjectID& owner,
                                                     const CObjectID& group, int32_t versionIndex,
                                                     const CString& specialize)>;
  using Composite = std::function<std::shared_ptr<CPage>(
      CPackPageDocument*, const CTypedObjectID& owner, const CObjectID& composite, const CString& versionKey,
      const CString& specialize)>;
  using Collage = std::function<std::shared_ptr<CPage>(CPackPageDocument*, const CObjectID& page)>;
  Group group;
  Composite composite;
  Collage collage;
};
// The program's makers; tests may replace them.
CPackPageMakers& PackPageMakers();

class CPackPage : public CPage {
 public:
  CPackPage(CPackPageDocument* document, const CObjectID& page, int imageSetKind);
  ~CPackPage() override;

  const std::shared_ptr<CPage>& GetInnerPage() const { return m_inner; }

  CPageDigest GetDigest() override { return Inner().GetDigest(); }
  std::set<int32_t> GetKindSet() override { return Inner().GetKindSet(); }
  CTypedObjectID GetTypedKey() override { return Inner().GetTypedKey(); }
  CTypedObjectID GetSourceKey() override { return Inner().GetSourceKey(); }
  CString GetTitle() override { return Inner().GetTitle(); }
  CString GetProblemText() override { return Inner().GetProblemText(); }
  CString GetImageNumberText() override { return Inner().GetImageNumberText(); }
  CString GetImageTagText() override { return Inner().GetImageTagText(); }
  CString GetCollageName() override { return Inner().GetCollageName(); }
  CString GetCorrectionsText() override { return Inner().GetCorrectionsText(); }
  CString GetKey() override { return Inner().GetKey(); }
  CString GetDesignName() override { return Inner().GetDesignName(); }
  CString GetPackSixthText() override { return Inner().GetPackSixthText(); }
  CString GetPackFifthText() override { return Inner().GetPackFifthText(); }
  CString GetKindTag() override { return Inner().GetKindTag(); }
  CString GetProductKeyText() override { return Inner().GetProductKeyText(); }
  bool HasVersions() override { return Inner().HasVersions(); }
  bool IsVersionSelected() override { return Inner().IsVersionSelected(); }
  int GetVersionCount() override { return Inner().GetVersionCount(); }
  int GetVersionIndex() override { return Inner().GetVersionIndex(); }
  void SelectVersion(int index) override { Inner().SelectVersion(index); }
  void SelectVersionByName(const CString& name) override { Inner().SelectVersionByName(name); }
  void ClearSubject() override { Inner().ClearSubject(); }
  bool CanPrint() override { return Inner().CanPrint(); }
  bool IsValid() override { return Inner().IsValid(); }
  CPageDesignInfo GetDesignInfo() override { return Inner().GetDesignInfo(); }
  CComPtr<yvoImage::IImage> GetImage(int kind) override { return Inner().GetImage(kind); }
  bool HasLayout() override { return Inner().HasLayout(); }
  void Layout() override { Inner().Layout(); }
  bool IsLaidOut() override { return Inner().IsLaidOut(); }
  bool NeedsRelayout() override { return Inner().NeedsRelayout(); }
  bool NextVersion(int* subjectNumber) override { return Inner().NextVersion(subjectNumber); }
  void PrepareAll() override { Inner().PrepareAll(); }
  CDesignOptions GetDesignOptions() override { return Inner().GetDesignOptions(); }
  bool IsComposite() override { return Inner().IsComposite(); }
  int GetImageSetKind() override { return Inner().GetImageSetKind(); }
  void DrawPreview(RenderDevice& device, int kind, const yvoImage::TYvoFrameMapping& mapping,
                   const yvoImage::TYvoFrame<>& frame, const RenderClip* clip, LONG flags,
                   int subjectNumber) override {
    Inner().DrawPreview(device, kind, mapping, frame, clip, flags, subjectNumber);
  }
  std::set<CString>& GetImageIDs(std::set<CString>& ids) override { return Inner().GetImageIDs(ids); }
  std::set<CString>& CollectImages(std::set<CString>& ids, std::set<const CPage*>& visited) override {
    return Inner().CollectImages(ids, visited);
  }
  // The images of the inner page, memoised by page key in the caller's registry.
  std::set<CString>& CollectImages(std::set<CString>& ids, CPageImageRegistry& registry);
  void AddInfoSource(std::shared_ptr<CInfoSource> source) override { Inner().AddInfoSource(source); }

  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                int mode) override {
    return Inner().GetValue(context, qualifier, name, flags, value, mode);
  }
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override {
    return Inner().LookupField(qualifier, name, flags, value, mode);
  }
  bool IsMultiple() override { return Inner().IsMultiple(); }
  void MoveFirst() override { Inner().MoveFirst(); }
  bool MoveNext() override { return Inner().MoveNext(); }
  void ReleaseCurrent() override { Inner().ReleaseCurrent(); }

 protected:
  // A handle made without an inner page, for the checks of a handle that lost it.
  explicit CPackPage(CPackPageDocument* document) : CPage(document) {}
  CPage& Inner();

  std::shared_ptr<CPage> m_inner;
};
