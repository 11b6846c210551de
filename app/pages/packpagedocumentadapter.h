// The open job as pack pages read it: the document's answers behind the pack pages' seam, with
// the program options and the output's design filling reached through what the shell and the
// output install at start-up.
#pragma once

#include <functional>
#include <memory>

#include "pages/packpagedocument.h"

// Declarations are enough here, since the class holds these types only by reference and
// unique_ptr. Code that needs their members belongs in the source file, which includes the full
// definitions.
class CTheDocument;
class CDocumentInfoSourceAdapter;

// The program options pack pages read.
struct CPackPageOptions {
  // In inches, as GetViewSize hands them to the pages. These initialisers are also the fallback
  // when no options source is installed, so changing them changes what such a program does.
  double viewWidth = 11;
  double viewHeight = 11;
  bool correctTemplateHolePlacement = false;
};
// Installed by the shell (empty: the defaults above).
void SetPackPageOptionsSource(std::function<CPackPageOptions()> source);
// Installed by the output, which reads a design's page references (empty: none are read).
void SetPackPageNestedNodeReader(std::function<std::vector<CPackNestedNode>(yvoImage::IImage*)> reader);

// Joins two seams in one object. The CPageDocument half forwards inline to the page adapter in
// m_pages, so pack pages get the same image, folder and design set answers as pages using that
// adapter directly. The CPackPageDocument half is defined in the source file and mostly asks
// m_document. A new virtual in either seam needs an override here, or the class turns abstract and
// Of no longer compiles.
class CPackPageDocumentAdapter final : public CPackPageDocument {
 public:
  // The one adapter of a document; it lives as long as the program.
  static CPackPageDocumentAdapter& Of(CTheDocument& document);

  // Public because make_unique in Of has to reach it. Calling it directly gives a separate adapter
  // with its own info source adapter, and the caller must then keep it alive for as long as a page
  // holds its address.
  explicit CPackPageDocumentAdapter(CTheDocument& document);
  ~CPackPageDocumentAdapter() override;

  // ----- CPageDocument: the document's page seam ------------------------------------------
  bool IsValidImage(const CString& image) override { return m_pages.IsValidImage(image); }
  CString GetImageName(const CString& image) override { return m_pages.GetImageName(image); }
  int32_t GetImageType(const CString& image) override { return m_pages.GetImageType(image); }
  int32_t GetImageMatchKind(const CString& image) override { return m_pages.GetImageMatchKind(image); }
  bool IsImageReference(const CString& image) override { return m_pages.IsImageReference(image); }
  CString GetImageReference(const CString& image) override { return m_pages.GetImageReference(image); }
  CComPtr<yvoImage::IRaster> OpenImage(const CString& image) override { return m_pages.OpenImage(image); }
  // The rendition code passes through unchanged; its meaning is settled by the page adapter, here
  // and in the cached variant below.
  CComPtr<yvoImage::IRaster> GetImageRendition(const CString& image, int code) override {
    return m_pages.GetImageRendition(image, code);
  }
  CComPtr<yvoImage::IRaster> GetCachedImageRendition(const CString& image, int code) override {
    return m_pages.GetCachedImageRendition(image, code);
  }
  CComPtr<IUnknown> GetImageMask(const CString& image, bool final) override {
    return m_pages.GetImageMask(image, final);
  }
  CString GetImageBackground(const CString& image) override { return m_pages.GetImageBackground(image); }
  CCropScale GetImageCropScale(const CString& image, const CString& view) override {
    return m_pages.GetImageCropScale(image, view);
  }
  CPageImageRecord GetImageRecord(const CString& image) override { return m_pages.GetImageRecord(image); }
  int32_t GetImageRecordValue(const CString& image) override { return m_pages.GetImageRecordValue(image); }
  CColorCorrect GetImageCorrections(const CString& image) override {
    return m_pages.GetImageCorrections(image);
  }
  CPageChromaKey GetImageChromaKey(const CString& image) override { return m_pages.GetImageChromaKey(image); }
  CComPtr<IUnknown> GetBackgroundImage(const CString& background, int code) override {
    return m_pages.GetBackgroundImage(background, code);
  }
  // The handler goes on by reference, so the page adapter works on the caller's own object and not
  // on a copy.
  CComPtr<IUnknown> GetBackgroundBitmap(const CString& background, OnError& onError) override {
    return m_pages.GetBackgroundBitmap(background, onError);
  }
  bool IsValidFolder(const CString& folder) override { return m_pages.IsValidFolder(folder); }
  CString GetFolderName(const CString& folder) override { return m_pages.GetFolderName(folder); }
  bool IsValidItem(const CString& subject) override { return m_pages.IsValidItem(subject); }
  // The three field sets are passed on as references, without a copy, so they last only as long as
  // the objects the page adapter refers to.
  const CDetailFields& GetFolderFieldSet() override { return m_pages.GetFolderFieldSet(); }
  const CDetailFields& GetSubjectFieldSet() override { return m_pages.GetSubjectFieldSet(); }
  const CDetailFields& GetImageFieldSet() override { return m_pages.GetImageFieldSet(); }
  CDetailValues GetFolderDetails(const CString& folder) override { return m_pages.GetFolderDetails(folder); }
  CDetailValues GetItemDetails(const CString& subject) override { return m_pages.GetItemDetails(subject); }
  CDetailValues GetImageDetails(const CString& image) override { return m_pages.GetImageDetails(image); }
  // The pointer is passed on unchecked; callers have to allow for null, which stands for a job
  // without design sets.
  CDesignSets* GetDesignSets() override { return m_pages.GetDesignSets(); }
  // The caller owns the space returned; no pointer to it is kept here.
  std::unique_ptr<IcmSourceSpace> MakeImageSourceSpace() override { return m_pages.MakeImageSourceSpace(); }
  // Unlike its neighbours this does not forward the call: it names the wrapped page adapter itself
  // as the owner, not this object.
  CPageDocument* GetFinalImagesOwner() override { return &m_pages; }

  // ----- CPackPageDocument ----------------------------------------------------------------
  CInfoSourceDocument* GetInfoDocument() override;
  // No check is made here, so the error the seam requires for an unknown page has to come from the
  // document.
  CQueueEntry GetQueueEntry(const CObjectID& page) override;
  CPacks* GetPacks() override;
  std::vector<CObjectID> GetOrderSets() override;
  CString GetOrderSetName(const CObjectID& set) override;
  CString GetOrderSummaryText(const CString& orderKey) override;
  // Returns a fresh list of code and identifier pairs in the order the document lists them;
  // changing it does not touch the document.
  std::vector<CPackImageView> GetImageViews() override;
  bool IsImageLandscape(const CObjectID& image) override;
  CString GetImageLabel(const CObjectID& image) override;
  CString GetEmptyImageLabel() override;
  CObjectID GetImageForObject(const CTypedObjectID& object, const CString& pose) override;
  CString GetObjectString(const CTypedObjectID& object) override;
  CString GetItemLabel(const CObjectID& subject) override;
  CString GetFamilyLabel(const CObjectID& family) override;
  CString GetFolderLabel(const CObjectID& folder) override;
  // The three pose queries return copies, so a page can keep its set after the document's images
  // change.
  std::set<CString> GetItemPoses(const CObjectID& subject) override;
  std::set<CString> GetFolderPoses(const CObjectID& folder) override;
  std::set<CString> GetFamilyPoses(const CObjectID& family) override;
  CObjectID GetItemPoseImage(const CObjectID& subject, const CString& pose) override;
  CObjectID GetFolderPoseImage(const CObjectID& folder, const CString& pose) override;
  CObjectID GetFamilyPoseImage(const CObjectID& family, const CString& pose) override;
  std::vector<CObjectID> FindItems(const CObjectID& folder, const CString& text) override;
  std::vector<CObjectID> FindItemsByLabel(const CString& text) override;
  std::vector<CObjectID> FindFamilies(const CObjectID& folder, const CString& text) override;
  std::vector<CObjectID> FindFamiliesByLabel(const CString& text) override;
  std::vector<CObjectID> GetItemComposites(const CObjectID& subject, const CString& name) override;
  std::vector<CObjectID> GetItemGroups(const CObjectID& subject, const CString& name) override;
  // A caller must test for 0 before using the result as a version, since 0 is the answer when no
  // code matches.
  int32_t GetGroupVersionIndex(const CObjectID& group, const CString& version) override;
  CString GetCompositeVersionKey(const CObjectID& composite, const CString& version) override;
  void GetViewSize(double& width, double& height) override;
  bool CorrectTemplateHolePlacement() override;
  // This and the composite getter return addresses of shared adapters. The caller does not own
  // them and must not delete them.
  CGroupPageDocument* GetGroupPageDocument() override;
  CCompositePageDocument* GetCompositePageDocument() override;
  // The source is lent by reference for the call; design, final and flags reach the group page
  // code unaltered.
  void ApplyInfoSource(IUnknown* design, CInfoSource& source, bool final, LONG flags) override;
  std::vector<CPackNestedNode> ReadNestedNodes(yvoImage::IImage* design) override;

 private:
  // Not owned: the document has to outlive every use of this adapter, which does not check that it
  // is still there.
  CTheDocument& m_document;
  // Bound once in the constructor, before m_info, because members initialise in the order declared
  // here.
  CPageDocument& m_pages;
  // Owned, and handed out by GetInfoDocument as a bare pointer that is good only while this
  // adapter lives.
  std::unique_ptr<CDocumentInfoSourceAdapter> m_info;
};
