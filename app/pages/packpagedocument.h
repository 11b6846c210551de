// What pack pages read of the open job beyond the page seam: queue entries, packs, poses,
// labels, lookups of other subjects and families, nested composites and group pages, the
// program options they depend on, and the two design-filling steps that live with the output.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "com/comdef.h"
#include "core/objectid.h"
#include "document/queues/queueentry.h"
#include "imaging/yvoimage.h"
#include "pages/infosource/infosourcedocument.h"
#include "pages/pagedocument.h"

class CCompositePageDocument;
class CGroupPageDocument;
class CInfoSource;
class CPacks;

// An element's attribute table as the design filling hands it over (names compare exactly).
using CPackAttributes = std::map<CString, _variant_t>;

// One image view of the job: the code designs name it by and its identifier.
struct CPackImageView {
  CString code;
  CString id;
};

// Where a nested node sits on its layout: the rectangle from its top-left corner, in units,
// the angle it is drawn at and its quarter-turn rotation (0 none, 1 and 2 the two directions).
struct CPackNodeGeometry {
  int32_t units = 0;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double angle = 0;
  int32_t rotation = 0;
};

// A page reference of a layout: kind (1 composite, 2 group page), name, attribute table and place.
struct CPackNestedNode {
  int32_t kind = 0;
  CString name;
  CPackAttributes attributes;
  CPackNodeGeometry geometry;
};

class CPackPageDocument : public CPageDocument {
 public:
  // The seam of the record info sources, also used for the fields the pages read themselves.
  virtual CInfoSourceDocument* GetInfoDocument() = 0;

  // Raises for an unknown page.
  virtual CQueueEntry GetQueueEntry(const CObjectID& page) = 0;
  // The job's packs; null when the job has no design collection.
  virtual CPacks* GetPacks() = 0;

  virtual std::vector<CObjectID> GetOrderSets() = 0;
  virtual CString GetOrderSetName(const CObjectID& set) = 0;
  virtual CString GetOrderSummaryText(const CString& orderKey) = 0;

  virtual std::vector<CPackImageView> GetImageViews() = 0;
  virtual bool IsImageLandscape(const CObjectID& image) = 0;
  virtual CString GetImageLabel(const CObjectID& image) = 0;
  // The label an image without values gets.
  virtual CString GetEmptyImageLabel() = 0;
  virtual CObjectID GetImageForObject(const CTypedObjectID& object, const CString& pose) = 0;
  virtual CString GetObjectString(const CTypedObjectID& object) = 0;

  virtual CString GetItemLabel(const CObjectID& subject) = 0;
  virtual CString GetFamilyLabel(const CObjectID& family) = 0;
  virtual CString GetFolderLabel(const CObjectID& folder) = 0;

  // The poses the owner's images carry.
  virtual std::set<CString> GetItemPoses(const CObjectID& subject) = 0;
  virtual std::set<CString> GetFolderPoses(const CObjectID& folder) = 0;
  virtual std::set<CString> GetFamilyPoses(const CObjectID& family) = 0;
  // The first of the owner's images that carries the pose; empty when none.
  virtual CObjectID GetItemPoseImage(const CObjectID& subject, const CString& pose) = 0;
  virtual CObjectID GetFolderPoseImage(const CObjectID& folder, const CString& pose) = 0;
  virtual CObjectID GetFamilyPoseImage(const CObjectID& family, const CString& pose) = 0;

  // Subjects and families a text names, within a folder or by label.
  virtual std::vector<CObjectID> FindItems(const CObjectID& folder, const CString& text) = 0;
  virtual std::vector<CObjectID> FindItemsByLabel(const CString& text) = 0;
  virtual std::vector<CObjectID> FindFamilies(const CObjectID& folder, const CString& text) = 0;
  virtual std::vector<CObjectID> FindFamiliesByLabel(const CString& text) = 0;

  // The subject's composites and group pages of a name.
  virtual std::vector<CObjectID> GetItemComposites(const CObjectID& subject, const CString& name) = 0;
  virtual std::vector<CObjectID> GetItemGroups(const CObjectID& subject, const CString& name) = 0;
  // A version named in a group's or composite's versions: its index (0 when not found) and key
  // (empty when not found).
  virtual int32_t GetGroupVersionIndex(const CObjectID& group, const CString& version) = 0;
  virtual CString GetCompositeVersionKey(const CObjectID& composite, const CString& version) = 0;

  // The program options "ViewSizeWidth" and "ViewSizeHeight" (inches) and
  // "CorrectTemplateHolePlacement", read each time they are needed.
  virtual void GetViewSize(double& width, double& height) = 0;
  virtual bool CorrectTemplateHolePlacement() = 0;

  // What group pages, collages and composite pages read of the job; null when the job offers
  // none, and then pages of those kinds cannot be made.
  virtual CGroupPageDocument* GetGroupPageDocument() = 0;
  virtual CCompositePageDocument* GetCompositePageDocument() = 0;

  // Fills a design's texts and pictures from the source (the output's design filling).
  virtual void ApplyInfoSource(IUnknown* design, CInfoSource& source, bool final, LONG flags) = 0;
  // The page references of a design, in layout order.
  virtual std::vector<CPackNestedNode> ReadNestedNodes(yvoImage::IImage* design) = 0;
};
