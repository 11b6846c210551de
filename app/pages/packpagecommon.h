// What every pack page shares: the queue entry, the pack layout and plate it names, the page's
// pose, view, image and background, a render state per image kind, and the product, package,
// order, image and layout fields. The kinds add their owner's fields and pictures.
#pragma once

#include <map>
#include <memory>
#include <set>

#include "document/recordlist.h"
#include "orders/packs.h"
#include "pages/packpagedocument.h"
#include "pages/page.h"

class COrderInfoSource;
class COrderItemInfoSource;

// Images used by pages, by the 32-character page key; shared by the caller across pages so a
// page seen twice is rendered for collection once.
using CPageImageRegistry = std::map<CString, std::set<CString>>;

class CPackPage_ : public CPage {
 public:
  // What one image kind of the page has built.
  struct RenderState {
    int32_t imageKind = 0;
    bool failed = false;
    bool noImages = false;
    CComPtr<yvoImage::IImage> pageImage;
    CComPtr<yvoImage::IImage> packDesign;
    std::map<CString, CComPtr<yvoImage::IImage>> layoutImages;
    std::map<CString, CComPtr<yvoImage::IImage>> bareLayoutImages;
    std::map<CString, CComPtr<yvoImage::IImage>> processedImages;
    std::map<CString, CComPtr<yvoImage::IImage>, NoCaseLess> renderedItems;
    bool nestedRender = false;
    std::set<CString> designsBeingRendered;
  };

  CPackPage_(CPackPageDocument* document, const CObjectID& page, int imageSetKind);
  ~CPackPage_() override;

  CPageDigest GetDigest() override = 0;
  std::set<int32_t> GetKindSet() override = 0;
  CTypedObjectID GetTypedKey() override { return m_owner; }
  CTypedObjectID GetSourceKey() override = 0;
  CString GetTitle() override = 0;
  CString GetProblemText() override { return m_problem; }
  CString GetImageNumberText() override;
  CString GetImageTagText() override;
  CString GetCorrectionsText() override;
  CString GetKey() override { return m_pack.name; }
  CString GetDesignName() override { return m_pack.description; }
  CString GetPackSixthText() override { return m_pack.sizeCode; }
  CString GetPackFifthText() override { return m_pack.priceCode; }
  CString GetKindTag() override { return m_layoutKeyCopy; }
  CString GetProductKeyText() override { return m_packTextCopy; }
  bool IsValid() override { return m_problem.IsEmpty(); }
  CPageDesignInfo GetDesignInfo() override;
  CComPtr<yvoImage::IImage> GetImage(int kind) override;
  bool HasLayout() override;
  void Layout() override;
  bool IsLaidOut() override;
  bool NeedsRelayout() override;
  bool NextVersion(int* subjectNumber) override;
  void PrepareAll() override;
  CDesignOptions GetDesignOptions() override;
  int GetImageSetKind() override { return m_imageSetKind; }
  std::set<CString>& CollectImages(std::set<CString>& ids, std::set<const CPage*>& visited) override;
  // The images the page uses, memoised by page key in the caller's registry.
  virtual std::set<CString>& CollectImages(std::set<CString>& ids, CPageImageRegistry& registry);
  virtual std::vector<std::shared_ptr<CPage>> GetNestedPages() { return {}; }
  virtual CDesignOptions GetNestedCutOptions() { return CDesignOptions{}; }

  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                int mode) override = 0;
  // The pack field lookup.
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

  // The 32-character key of a digest that the image registry files pages under.
  static CString FormatPageKey(const CPageDigest& digest);

  const CQueueEntry& GetEntry() const { return m_entry; }
  const CString& GetPose() const { return m_pose; }
  const CString& GetView() const { return m_view; }
  const CString& GetPageImageID() const { return m_image; }
  RenderState* GetCurrentRenderState() const { return m_current; }
  const std::set<CString>& GetUsedDesigns() const { return m_usedDesigns; }

 protected:
  CPackPageDocument* PackDocument() const { return m_packDocument; }
  CInfoSourceDocument* InfoDocument() const;
  CPacks* Packs() const;
  // The design set item designs and plates are found in; null without design sets.
  CDesignSet* PackDesignSet();

  bool LookupImageField(LPCWSTR name, VARIANT* value, int mode);
  bool LookupLayoutField(LPCWSTR name, VARIANT* value, int mode);
  bool LookupRelativeGraphic(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode);
  // The base lookup of the child sources.
  bool LookupChildSources(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
    return CPage::LookupField(qualifier, name, flags, value, mode);
  }

  CComPtr<yvoImage::IImage> GetLayoutImage(RenderState& state, const CString& view, bool withBackground);
  CComPtr<yvoImage::IImage> GetCurrentLayoutImage(RenderState& state, const CString& view);
  void AddCommonDigest(CMD5& md5);
  void AddPoseNamesToDigest(CMD5& md5);
  bool IsLayoutLandscape(int kind, CComPtr<yvoImage::IImage>& packDesign,
                         CComPtr<yvoImage::IImage>& layoutImage);
  // The view's identifier among the job's views (code compared without regard to case).
  CString FindViewID(const CString& view);
  // Fills a design from this page; the flag guards against a design filled inside itself.
  void FillFromPage(IUnknown* design, bool final, LONG flags);
  void AddUsedImage(const CString& image) { InsertImageKey(image); }
  void AddUsedDesign(const CString& design) { m_usedDesigns.insert(design); }
  // Copies the entry's page texts into the page (the image pack page leaves them empty).
  void TakeEntryTexts() { m_entryText = m_entry.Texts; }
  // "A:" or the page kind's title joined with the layout and plate display names.
  CString FormatTitle(const CString& label);
  bool LayoutItemHasNoName() const { return PackRefHasNoName(PackRef{-1, m_itemName}); }

  CString m_problem;
  int32_t m_nestedCursor = 0;
  CString m_layoutName;
  CString m_itemName;
  CQueueEntry m_entry;
  int32_t m_imageSetKind = 0;
  CTypedObjectID m_owner;
  CString m_layoutKeyCopy;
  CString m_packTextCopy;
  CPacks::Pack m_pack;
  CPacks::NamedEntry m_item;
  CString m_pose;
  CString m_view;
  CString m_image;
  CString m_background;
  CString m_folder;
  CString m_family;
  std::map<int32_t, std::set<CString>> m_poseNames;
  CQueueTexts m_entryText;
  std::unique_ptr<COrderInfoSource> m_orderSource;
  std::unique_ptr<COrderItemInfoSource> m_orderItemSource;
  std::map<int32_t, std::unique_ptr<RenderState>> m_renderStates;
  CInfoDetailsPtr m_details;
  bool m_detailsReady = false;
  RenderState* m_current = nullptr;
  std::set<CString> m_usedDesigns;

 private:
  bool LookupOrderQualified(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value);
  bool LookupPackName(LPCWSTR name, CString& text);

  CPackPageDocument* m_packDocument;
};

// Pack attribute helpers shared by the kinds' layout fills.
bool PackAttributeText(const CPackAttributes* attributes, const char16_t* name, CString& text);
// Raises the conversion's COM error when the value is no number.
bool PackAttributeInt(const CPackAttributes* attributes, const char16_t* name, VARTYPE type, LONG& number);
// The fields of a tab-separated list, each trimmed; empty fields dropped.
std::vector<CString> PackSplitList(const CString& text);
// Writes text as the value's BSTR answer.
bool PackAnswerText(VARIANT* value, const CString& text);
bool PackAnswerObject(VARIANT* value, IUnknown* object);
// Landscape when the image is wider than high; false without an image.
bool PackIsWide(yvoImage::IImage* image);
