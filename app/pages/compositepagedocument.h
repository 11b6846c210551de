// What a composite page reads of the open job besides what every page reads: the composite's
// versions, item selection, texts and subject sets, the subject look-ups that split the
// composite into rows and groups, and the stored arrangements. The document answers it through
// an adapter; tests answer it with a small fixed job.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/itemssort.h"
#include "core/objectid.h"
#include "document/compositerecords.h"
#include "document/composites/compositetypes.h"
#include "document/recordlist.h"
#include "document/subjectrecords.h"
#include "pages/infosource/infosourcedocument.h"
#include "pages/pagedocument.h"

// View codes to view ids; codes compare without regard to case.
using CCompositeImageViews = std::map<CString, CString, NoCaseLess>;

class CCompositeContentStore;

class CCompositePageDocument {
 public:
  virtual ~CCompositePageDocument() = default;

  // The seam every page reads; the same object for every page of the job.
  virtual CPageDocument* GetPageDocument() = 0;

  // ----- composites ------------------------------------------------------------------------
  virtual CCompositeVersions GetCompositeVersions(const CString& composite) = 0;
  virtual CompositeItemLists GetCompositeItems(const CString& composite) = 0;
  virtual CCompositeDescription GetCompositeDescription(const CString& composite) = 0;
  // Members, then the members without a usable picture, then those kept out of versions.
  virtual CCompositeSubjectSets GetCompositeSubjectSets(const CString& composite) = 0;
  virtual CString GetCompositeArrangement(const CString& key) = 0;
  virtual void SetCompositeArrangement(const CString& key, const CString& text) = 0;

  // ----- subjects, folders and images -------------------------------------------------------
  virtual CIdList SortItems(const CIdSet& subjects, const CItemsSort& sort) = 0;
  virtual CString GetItemImage(const CString& subject) = 0;
  virtual CString GetItemImageByPose(const CString& subject, const CString& pose) = 0;
  virtual bool HasItemFolder(const CString& subject) = 0;
  virtual CString GetItemFolder(const CString& subject) = 0;
  // The subject's own folder first, then its further folders.
  virtual CIdList GetItemFolderList(const CString& subject) = 0;
  virtual CString GetItemLabel(const CString& subject) = 0;
  virtual CString GetFolderName(const CString& folder) = 0;
  virtual CIdList FindItems(const CString& folder, const CString& text) = 0;
  virtual CIdList FindItemsByLabel(const CString& label) = 0;
  virtual CString GetObjectString(const CTypedObjectID& object) = 0;
  virtual CCompositeImageViews GetImageViews() = 0;

  // ----- relative heights ---------------------------------------------------------------------
  // The crop that shows the image's subject at its recorded height relative to the tallest
  // subject of the list (subject id, image id), its head and feet marks placed on the head and
  // feet positions (fractions of the hole's height from its bottom). An image without both
  // marks, or whose subject has no recorded height, keeps its plain crop.
  virtual CCropScale GetRelativeHeightCrop(const CString& image, double head, double feet,
                                           const std::vector<std::pair<CString, CString>>& subjects) = 0;
  // GetRelativeHeightCrop for many images over one list; a document that reads the list's
  // heights once answers it itself.
  using RelativeHeightCrops = std::function<CCropScale(const CString& image)>;
  virtual RelativeHeightCrops GetRelativeHeightCrops(double head, double feet,
                                                     std::vector<std::pair<CString, CString>> subjects) {
    auto list = std::make_shared<const std::vector<std::pair<CString, CString>>>(std::move(subjects));
    return [this, head, feet, list](const CString& image) {
      return GetRelativeHeightCrop(image, head, feet, *list);
    };
  }

  // ----- fields and tweaks -------------------------------------------------------------------
  // The record sources' seam of the same job: detail pairs, folders and the job's own fields.
  virtual CInfoSourceDocument& GetInfoDocument() = 0;
  // The operator's stored moves of the version's elements, applied to either layout (or null).
  virtual void ApplyCompositeTweaks(const CCompositeVersionRef& version, IUnknown* staticLayout,
                                    IUnknown* rotatedLayout) = 0;

  // Where the job's pages leave their filled subject contents for its next pages; none keeps
  // nothing. Whoever answers one empties it on every change of what a fill reads.
  virtual CCompositeContentStore* GetContentStore() { return nullptr; }
};

class CTheDocument;

// The open job's answers. One adapter per document, living as long as the program, like the
// page seam it hands on.
class CCompositePageDocumentAdapter final : public CCompositePageDocument {
 public:
  static CCompositePageDocumentAdapter& Of(CTheDocument& document);
  explicit CCompositePageDocumentAdapter(CTheDocument& document);
  ~CCompositePageDocumentAdapter() override;

  CPageDocument* GetPageDocument() override;
  CCompositeVersions GetCompositeVersions(const CString& composite) override;
  CompositeItemLists GetCompositeItems(const CString& composite) override;
  CCompositeDescription GetCompositeDescription(const CString& composite) override;
  CCompositeSubjectSets GetCompositeSubjectSets(const CString& composite) override;
  CString GetCompositeArrangement(const CString& key) override;
  void SetCompositeArrangement(const CString& key, const CString& text) override;
  CIdList SortItems(const CIdSet& subjects, const CItemsSort& sort) override;
  CString GetItemImage(const CString& subject) override;
  CString GetItemImageByPose(const CString& subject, const CString& pose) override;
  bool HasItemFolder(const CString& subject) override;
  CString GetItemFolder(const CString& subject) override;
  CIdList GetItemFolderList(const CString& subject) override;
  CString GetItemLabel(const CString& subject) override;
  CString GetFolderName(const CString& folder) override;
  CIdList FindItems(const CString& folder, const CString& text) override;
  CIdList FindItemsByLabel(const CString& label) override;
  CString GetObjectString(const CTypedObjectID& object) override;
  CCompositeImageViews GetImageViews() override;

  // ----- relative heights ---------------------------------------------------------------------
  CCropScale GetRelativeHeightCrop(const CString& image, double head, double feet,
                                   const std::vector<std::pair<CString, CString>>& subjects) override;
  RelativeHeightCrops GetRelativeHeightCrops(double head, double feet,
                                             std::vector<std::pair<CString, CString>> subjects) override;

  // ----- fields and tweaks -------------------------------------------------------------------
  CInfoSourceDocument& GetInfoDocument() override;
  void ApplyCompositeTweaks(const CCompositeVersionRef& version, IUnknown* staticLayout,
                            IUnknown* rotatedLayout) override;
  // Follows the document's events: whatever it announces empties the store.
  CCompositeContentStore* GetContentStore() override { return m_contents.get(); }

 private:
  CTheDocument& m_document;
  std::unique_ptr<CCompositeContentStore> m_contents;
  std::shared_ptr<CInfoSourceDocument> m_infos;  // made on first use
};
