// A page delivered digitally: it wraps another page, answers almost everything by asking it,
// and shows the inner page's image on a page-sized canvas with the "Download" badge.
#pragma once

#include <QByteArray>

#include "pages/page.h"

// Keeps no page state of its own: the forwarders pass each call straight to m_inner, so the
// subject, the selected version and the layout live in the inner page and change for whoever else
// holds it. Only the image side is separate, with GetImage working from the canvases and the badge
// kept here. The forwarders use m_inner without a test, so it has to be non-null for the wrapper's
// whole life. A virtual that CPage gains later needs a forwarder here too, or the base class
// answers for the wrapper instead of the inner page.
class CDownloadPage : public CPage {
 public:
  CDownloadPage(CPageDocument* document, std::shared_ptr<CPage> inner);
  ~CDownloadPage() override;

  // Returned by reference: copy the pointer to keep the inner page alive longer than this wrapper.
  const std::shared_ptr<CPage>& GetInnerPage() const { return m_inner; }

  CComPtr<yvoImage::IImage> GetImage(int kind) override;

  // The wrapper adds nothing to the digest, so it and its inner page have equal digests and cannot
  // be told apart by them.
  CPageDigest GetDigest() override { return m_inner->GetDigest(); }
  std::set<int32_t> GetKindSet() override { return m_inner->GetKindSet(); }
  CTypedObjectID GetTypedKey() override { return m_inner->GetTypedKey(); }
  CTypedObjectID GetSourceKey() override { return m_inner->GetSourceKey(); }
  CString GetTitle() override { return m_inner->GetTitle(); }
  CString GetProblemText() override { return m_inner->GetProblemText(); }
  CString GetImageNumberText() override { return m_inner->GetImageNumberText(); }
  CString GetImageTagText() override { return m_inner->GetImageTagText(); }
  CString GetCollageName() override { return m_inner->GetCollageName(); }
  CString GetCorrectionsText() override { return m_inner->GetCorrectionsText(); }
  CString GetKey() override { return m_inner->GetKey(); }
  CString GetDesignName() override { return m_inner->GetDesignName(); }
  CString GetPackSixthText() override { return m_inner->GetPackSixthText(); }
  CString GetPackFifthText() override { return m_inner->GetPackFifthText(); }
  CString GetKindTag() override { return m_inner->GetKindTag(); }
  CString GetProductKeyText() override { return m_inner->GetProductKeyText(); }
  bool HasVersions() override { return m_inner->HasVersions(); }
  bool IsVersionSelected() override { return m_inner->IsVersionSelected(); }
  bool NeedsVersionChoice() override { return m_inner->NeedsVersionChoice(); }
  int GetVersionCount() override { return m_inner->GetVersionCount(); }
  int GetVersionIndex() override { return m_inner->GetVersionIndex(); }
  void SelectVersion(int index) override { m_inner->SelectVersion(index); }
  void SelectVersionByName(const CString& name) override { m_inner->SelectVersionByName(name); }
  void ClearSubject() override { m_inner->ClearSubject(); }
  void SetSubject(const CString& subject) override { m_inner->SetSubject(subject); }
  bool CanPrint() override { return m_inner->CanPrint(); }
  bool IsValid() override { return m_inner->IsValid(); }
  CPageDesignInfo GetDesignInfo() override { return m_inner->GetDesignInfo(); }
  bool HasLayout() override { return m_inner->HasLayout(); }
  void Layout() override { m_inner->Layout(); }
  bool IsLaidOut() override { return m_inner->IsLaidOut(); }
  bool NeedsRelayout() override { return m_inner->NeedsRelayout(); }
  bool NextVersion(int* subjectNumber) override { return m_inner->NextVersion(subjectNumber); }
  void PrepareAll() override { m_inner->PrepareAll(); }
  bool IsComposite() override { return m_inner->IsComposite(); }
  int GetImageSetKind() override { return m_inner->GetImageSetKind(); }
  std::set<CString>& GetImageIDs(std::set<CString>& ids) override { return m_inner->GetImageIDs(ids); }
  // The wrapper does not enter itself in visited; what is recorded there is left to the inner
  // page.
  std::set<CString>& CollectImages(std::set<CString>& ids, std::set<const CPage*>& visited) override {
    return m_inner->CollectImages(ids, visited);
  }
  void AddInfoSource(std::shared_ptr<CInfoSource> source) override {
    m_inner->AddInfoSource(std::move(source));
  }

 protected:
  // The bytes of the program's "Download" resource of type "IMAGE"; empty when it is missing.
  virtual QByteArray LoadBadgeBytes();

 private:
  // An image together with the kind it belongs to, which starts as 0 with a null image.
  struct Canvas {
    int32_t kind = 0;
    CComPtr<yvoImage::IImage> image;
  };

  // The badge holder, made once; null when the engine has no holder class.
  CComPtr<yvoImage::IImage> GetBadge();

  std::shared_ptr<CPage> m_inner;
  CComPtr<yvoImage::IImage> m_badge;
  // Kept apart from m_badge because null is a valid outcome: the pointer alone could not tell "not
  // tried yet" from "tried, no holder class".
  bool m_badgeMade = false;
  Canvas m_canvases[3];
};
