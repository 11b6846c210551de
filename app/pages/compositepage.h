// The printable page of one version of one composite (class photo): the portraits of the
// composite's subjects laid out in the block areas of the version's page design, with an optional
// board and optional featured versions in each of which one subject is the main picture.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/comdef.h"
#include "com/comptr.h"
#include "designs/composite.h"
#include "designs/compositearrangement.h"
#include "designs/compositearrangementcache.h"
#include "designs/rownames.h"
#include "document/details.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"
#include "pages/compositepagedocument.h"
#include "pages/infosource/iteminfosource.h"
#include "pages/infosource/repeatinginfosource.h"
#include "pages/page.h"

class CMD5;

// One subject placed in a row, with the pose and view of the picture that shows it.
struct RowSubject {
  CString subject;
  CString pose;  // may be a tab-separated list
  CString view;
  friend bool operator==(const RowSubject&, const RowSubject&) = default;
};

// The subjects of one group split into rows, each part in the version's sort order.
struct RowSplit {
  std::vector<RowSubject> top;
  std::vector<RowSubject> bottom;
  std::vector<RowSubject> rest;
};

class CCompositePage : public CPage {
 public:
  using ARRANGEMENT = CCompositeArrangement;
  using ARRANGEMENT_CACHE = CCompositeArrangementCache<CCompositePageDocument>;

  // {composite key, version key}; an empty version key is the composite's default version.
  struct KEYS {
    CString composite;
    CString version;
  };

  // A pose and a view, compared without regard to case, pose first.
  struct HOLDER_KEY {
    CString pose;
    CString view;
    friend bool operator<(const HOLDER_KEY& a, const HOLDER_KEY& b) {
      const int pose = a.pose.CompareNoCase(b.pose);
      return pose != 0 ? pose < 0 : a.view.CompareNoCase(b.view) < 0;
    }
  };
  using HOLDER_KEYS = std::set<HOLDER_KEY>;
  using HOLDERS = std::map<HOLDER_KEY, CComPtr<yvoImage::IImageHolder>>;

  // The picture chosen for a subject; all empty when the subject has none.
  struct PICTURE {
    CString image;
    CString view;
    CString poseUsed;
    CString viewCodeUsed;
  };

  // {id, the alternative that matched}; both empty when nothing matched.
  struct NAME_PAIR {
    CString id;
    CString matched;
  };

  // What one subject shows in one page image.
  struct SUBJECT_CONTENT {
    HOLDERS areaHolders;
    HOLDERS mainHolders;
    HOLDERS pageHolders;
    CComPtr<yvoImage::IImage> blockImage;
    // Null until shown when the main block design has nothing to fill.
    CComPtr<yvoImage::IImage> mainBlockImage;
    // What a later page of the job needs to take the content over (CCompositeContentStore): the
    // key it was filled under (none: it is not to be kept) and its block's default pair, the
    // pictures its staged loading put into the area holders and whether that loading ran;
    // `taken` while the taking page has not yet been told of those pictures.
    std::optional<CPageDigest> keptKey;
    HOLDER_KEY blockPair;
    std::vector<CString> loadedPictures;
    bool picturesLoaded = false;
    bool taken = false;
    // The build of its page image (PAGE_IMAGE::builds) that last put the block into a cell.
    unsigned builtIn = 0;
  };

  // What a build reads from the page templates (ReadTemplates): the arrangements' inputs and the
  // subjects in their placing order, per template kind, and what the reading found featured.
  struct ARRANGEMENT_INPUTS {
    std::shared_ptr<const CCompositeArrangement::INPUT> inputs[2];
    // The digest states of the inputs, kept with them: every page that takes the same reading
    // digests them once between them.
    std::shared_ptr<CCompositeArrangement::INPUT_DIGEST> digests[2];
  };
  struct TEMPLATE_READ {
    ARRANGEMENT_INPUTS arrangement;
    std::vector<RowSubject> subjects[2];
    bool hasFeatured = false;
    bool hasMainPicture = false;
  };

  struct SUBJECT_CELL {
    int cell = -1;
    int group = -1;
  };

  // The identifier order of SUBJECT_ID and SUBJECT_TEXT, in any mix.
  struct SUBJECT_ORDER {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      if (a.numeric && b.numeric) return a.value < b.value;
      if (a.numeric != b.numeric) return a.numeric;
      return a.View() < b.View();
    }
  };

  // A subject's id that keys the page image's maps, in the identifier order, with the number a
  // short decimal id stands for read once: a look-up compares the key it is given with a dozen
  // stored ones, which would otherwise each be parsed again.
  struct SUBJECT_ID : CObjectID {
    SUBJECT_ID(const CObjectID& id) : CObjectID(id) { numeric = GetNumericValue(value); }
    SUBJECT_ID(CObjectID&& id) : CObjectID(std::move(id)) { numeric = GetNumericValue(value); }
    bool numeric = false;
    uint32_t value = 0;
    friend bool operator<(const SUBJECT_ID& a, const SUBJECT_ID& b) { return SUBJECT_ORDER()(a, b); }
  };
  // A subject's id looked up without a copy of its text, which must outlive it.
  struct SUBJECT_TEXT {
    explicit SUBJECT_TEXT(const CString& id) : text(id.View()) {
      numeric = IsNumericObjectID(id.GetString(), id.GetLength(), value);
    }
    std::u16string_view View() const { return text; }
    std::u16string_view text;
    bool numeric = false;
    uint32_t value = 0;
  };
  using SUBJECT_CONTENTS = std::map<SUBJECT_ID, SUBJECT_CONTENT, SUBJECT_ORDER>;

  struct CELL_KEY {
    double y = 0;
    double x = 0;
    int index = 0;
    friend bool operator<(const CELL_KEY& a, const CELL_KEY& b) {
      if (a.y != b.y) return a.y < b.y;
      if (a.x != b.x) return a.x < b.x;
      return a.index < b.index;
    }
  };

  // One composed page image per image kind, with how far it is built: -1 nothing to draw,
  // 0 created, 1 prepared, 2 built.
  struct PAGE_IMAGE {
    explicit PAGE_IMAGE(int imageKind = 0) : kind(imageKind) {}
    // Moved, never copied: it owns the subjects' engine objects.
    PAGE_IMAGE(PAGE_IMAGE&&) = default;
    PAGE_IMAGE& operator=(PAGE_IMAGE&&) = default;
    PAGE_IMAGE(const PAGE_IMAGE&) = delete;
    PAGE_IMAGE& operator=(const PAGE_IMAGE&) = delete;

    int kind = 0;
    int stage = 0;
    CComPtr<yvoImage::IImageComposite> image;
    HOLDER_KEYS holderKeys;
    HOLDER_KEYS blockHolderKeys;
    HOLDER_KEYS mainBlockHolderKeys;
    std::map<CELL_KEY, CString> cellIndex;
    // The names the blocks went in under (FormatBlockName), by group and number, as the engine
    // is asked for them: each subject's block is put in by the name its cell was given.
    std::map<int, std::vector<_variant_t>> blockNames;
    std::map<CString, RowNameSettings> featuredRowNames;
    int mainBlockCount = 0;
    int boardCount = 0;
    int unfeaturedCount = 0;
    int featuredCount = 0;
    SUBJECT_CONTENTS subjectContents;
    std::map<SUBJECT_ID, SUBJECT_CELL> subjectCells;
    // Builds of this image so far: a content's block goes into one cell of a build.
    unsigned builds = 0;
    // The items the last BuildPageElements put in, the image's last ones after it.
    LONG madeItems = 0;
    // The key of the contents filled now (ContentKey), made again after a preparation or when
    // the selected version or the picture budget moved.
    std::optional<CPageDigest> contentKey;
    int contentKeyVersion = -1;
    int contentKeyBudget = -1;
  };

  // A point (x, y) of the template maps to (scaleX·x + offsetX, scaleY·y + offsetY).
  struct RESIZE_TRANSFORM {
    double scaleX = 1;
    double scaleY = 1;
    double offsetX = 0;
    double offsetY = 0;
    bool IsIdentity() const { return scaleX == 1 && scaleY == 1 && offsetX == 0 && offsetY == 0; }
  };

  // The form of the print run, the package output and the composite views. Raises CMyException
  // E_INVALIDARG when the composite holds no version under a non-empty version key.
  CCompositePage(CCompositePageDocument* document, const KEYS& keys, const CString& options, int unused);
  // The pack pages' form; the subject selection is not used.
  CCompositePage(CCompositePageDocument* document, const CTypedObjectID& subject, const KEYS& keys,
                 const CString& options, int unused);
  ~CCompositePage() override;
  // Releases the page images no caller holds (and with them the holders' connections) unless
  // someone besides those connections still holds the page.
  void OnOwnersGone() override;

  // The typed object key the page reports as its own; kind 0 or an empty id gives none.
  void SetObjectKey(const CTypedObjectID& key) {
    m_objectKind = key.kind;
    m_objectKey = key.id;
  }

  // ----- CPage ------------------------------------------------------------------------------
  CPageDigest GetDigest() override;
  std::set<int32_t> GetKindSet() override;
  CTypedObjectID GetTypedKey() override;
  CTypedObjectID GetSourceKey() override;
  CString GetTitle() override;
  CString GetKey() override;
  CString GetDesignName() override;
  CString GetKindTag() override;
  bool HasVersions() override { return true; }
  bool IsVersionSelected() override { return m_hasFeatured && m_versionIndex != -1; }
  bool NeedsVersionChoice() override { return !IsVersionSelected(); }
  int GetVersionCount() override;
  int GetVersionIndex() override;
  void SelectVersion(int index) override;
  // The name is a subject id, compared exactly with the featured subjects.
  void SelectVersionByName(const CString& name) override;
  void ClearSubject() override;
  void SetSubject(const CString& subject) override;
  CPageDesignInfo GetDesignInfo() override;
  // The page image of the kind, composed when due (waiting for the arrangements); null when an
  // arrangement failed.
  CComPtr<yvoImage::IImage> GetImage(int kind) override;
  // The page design's cut marks, moved with the page resize.
  CDesignOptions GetDesignOptions() override;
  // Every picture the composite may show; the working set is left alone.
  std::set<CString>& CollectImages(std::set<CString>& ids, std::set<const CPage*>& visited) override;
  bool HasLayout() override { return true; }
  // Staged preparation: the arrangement first, then the pictures one subject per step.
  void Layout() override;
  bool IsLaidOut() override;
  bool NeedsRelayout() override;
  // The picture loading below, one step per call.
  bool NextVersion(int* subjectNumber) override;
  void PrepareAll() override;
  // One step of the picture loading; subjectNumber gets 0 for the first (whole-page) step, else
  // the 1-based number of the subject just loaded. False when nothing is left.
  bool LoadNextStep(int* subjectNumber);
  // {finished, message}: the message of a failed arrangement, empty otherwise.
  std::pair<bool, CString> GetArrangementStatus();
  // The subject's block frame in the kind-0 page image; the unit frame when it has none.
  yvoImage::TYvoFrame<> GetSubjectFrame(const CString& subject);
  bool IsComposite() override { return true; }
  int GetQuantity() const { return 0; }
  // Subject n of the kind-0 image redrawn over what the device shows, in its cell only; subject 0
  // and the other kinds draw the whole page.
  void DrawPreview(RenderDevice& device, int kind, const yvoImage::TYvoFrameMapping& mapping,
                   const yvoImage::TYvoFrame<>& frame, const RenderClip* clip, LONG flags,
                   int subjectNumber) override;

  // ----- build ------------------------------------------------------------------------------
  // Reads the templates and starts the arrangements; false (or the exception, with rethrow)
  // when it failed, which leaves the page due for another build.
  bool Build(bool rethrow);
  void ReadTemplate(ARRANGEMENT::INPUT& input, unsigned char kind);
  // Both templates' readings, taken over from an earlier build of the same composite that the
  // job kept (CCompositeContentStore) or read afresh: the arrangements' inputs by template kind
  // with their digest states, the subject lists and flags set on the page.
  ARRANGEMENT_INPUTS ReadTemplates();
  // Everything of the page's own a template reading reads (the document's data aside).
  CPageDigest TemplateReadKey();
  // The shown subjects in their order, digested once for the keys that hold them.
  const CPageDigest& SubjectsDigest();
  bool HasFeatured();
  const std::vector<CString>& GetFeaturedSubjects() const { return m_featuredSubjects; }
  void WaitForArrangements();

  // ----- settings and subjects --------------------------------------------------------------
  void ApplySettings(const CCompositeVersion& version);
  void LoadSubjects(const CCompositeVersion& version);
  CIdSet GetRowGroupChoices(const CIdSet& candidates, const CString& name);
  RowSplit SplitRows(const CIdSet& members);

  // ----- pictures of subjects ---------------------------------------------------------------
  PICTURE ResolveSubjectImage(const CString& subject, std::span<const HOLDER_KEY> candidates);
  NAME_PAIR ResolvePose(const CString& subject, const CString& pose);
  NAME_PAIR ResolveView(const CString& view);

  // ----- design images ----------------------------------------------------------------------
  // Each returns a new reference; null when the design is missing.
  CComPtr<yvoImage::IImage> GetBlockImage(bool privateCopy);
  CComPtr<yvoImage::IImage> GetMainBlockImage(bool privateCopy);
  CComPtr<yvoImage::IImage> GetTemplateImage(bool resized, int kind, bool privateCopy);
  RESIZE_TRANSFORM GetResizeTransform(int kind);

  // ----- template items ---------------------------------------------------------------------
  bool IsItemUsed(yvoImage::IImage* item, int mode);
  // Names the template's unnamed items and drops its design-only ones; the last `made` items are
  // the page's own elements (BuildPageElements), named already, and left as they are.
  void AddMiscItems(yvoImage::IImageComposite* image, int mode, LONG made = 0);
  // The height of the block design's largest text line as a fraction of the block's height.
  double GetBlockTextHeight();

  // ----- page images and their elements -------------------------------------------------------
  // 0 without featured versions, 2 with them and none selected, 1 with one selected.
  int GetBuildMode() const;
  PAGE_IMAGE& GetPageImage(int kind);
  void PreparePageImage(PAGE_IMAGE& state, CInfoSource& source, int mode);
  // The subjects' blocks of a build in their placing order, each by its group and number in the
  // group: a block goes in as its cell is made; one that cannot (no such cell, or a block shown
  // in an earlier cell as well) is put in by its cell's name once the page's other items are.
  struct BLOCK_ENTRY {
    const CString* subject = nullptr;
    int group = -1;
    int n = 0;
    yvoImage::IImage* block = nullptr;
    bool placed = false;
  };
  struct BLOCK_FILL {
    std::vector<BLOCK_ENTRY> entries;
    // By group, the entry each number's cell takes (-1: none).
    std::map<int, std::vector<int>> cells;
  };
  // Makes the page's cells and items; the blocks makeBlocks puts into `blocks` (called when the
  // cells are about to be made) go into their cells.
  void BuildPageElements(PAGE_IMAGE& state, const ARRANGEMENT& arrangement, int mode, BLOCK_FILL& blocks,
                         const std::function<void()>& makeBlocks);
  void BuildPageImage(PAGE_IMAGE& state);
  // With same-size texts, gives each caption of the block the tightest height any subject needs.
  void FitCaptions(PAGE_IMAGE& state, int mode);
  // Completes the state as far as the arrangements allow; with wait it waits for them.
  CComPtr<yvoImage::IImage> Compose(PAGE_IMAGE& state, bool wait);
  void ReleaseImageState(PAGE_IMAGE& state);

  // ----- fills ------------------------------------------------------------------------------
  static CString FormatBlockName(int cell, int group);
  static CString FormatBitmapName(const HOLDER_KEY& key);
  static CString FormatFeaturedName(int n);
  // The (pose, view) pairs the image's holder items ask for.
  static HOLDER_KEYS CollectHolderKeys(yvoImage::IImage* image, const HOLDER_KEY& defaults);
  SUBJECT_CONTENT& GetSubjectContent(PAGE_IMAGE& state, const CString& subject, const HOLDER_KEY& pair);
  // Where the state's contents may be kept for, and taken from, other pages of the job; null when
  // they may not.
  CCompositeContentStore* ContentStore(const PAGE_IMAGE& state);
  // Everything of the page a subject's content depends on: the page's digest (composite, version,
  // resize, selected version), the image kind, the designs, poses and views, the settings the fill
  // and the picture loading read and every subject shown (relative heights and caption fitting
  // compare all of them). The document's own changes empty the store instead.
  const CPageDigest& ContentKey(PAGE_IMAGE& state);
  // The registrations and used pictures a content brings to the page that fills or takes it.
  void LoadSubjectHolders(PAGE_IMAGE& state, const CString& subject, SUBJECT_CONTENT& content);
  // Fills the subjects' contents in their placing order (the one given first ahead of them) into
  // the fill's entries.
  void MakeSubjectBlocks(PAGE_IMAGE& state, BLOCK_FILL& fill, const std::vector<RowSubject>& entries,
                         const ARRANGEMENT& arrangement, const CString& skip, const CString* first);
  // Notes each subject's cell and puts in by name the blocks their cells did not take.
  void FinishSubjectBlocks(PAGE_IMAGE& state, const BLOCK_FILL& fill);
  void FillBoards(PAGE_IMAGE& state, CInfoSource& source);
  void FillBitmapHolders(PAGE_IMAGE& state, const CString& subject);
  void FillMainBlocks(PAGE_IMAGE& state, const CString& subject);
  // The subject's copy of the main block design, filled.
  void FillMainBlockImage(PAGE_IMAGE& state, const CString& subject, SUBJECT_CONTENT& content);

  // ----- subject pictures -------------------------------------------------------------------
  HOLDERS MakeHolders(const CString& subject, const char* name, const HOLDER_KEYS& keys);
  void FillSubjectDesign(const CString& subject, const char* name, bool designFlag, yvoImage::IImage* image,
                         HOLDERS& holders, const HOLDER_KEY& defaults);
  void StampIdentity(IUnknown* element, const char* name, const CString& text, const HOLDER_KEY& key);
  void FinishIdentity(CMD5& md5, IUnknown* element, const char* name, const CString& text,
                      const HOLDER_KEY& key);
  // Loads the block pictures of one subject into the kind-0 page image; true when one was loaded.
  bool LoadSubjectPictures(const CString& subject, int budget);
  // The picture of the image through an engine raster limited to the budget (-1: none).
  CComPtr<yvoImage::IImage> MakePictureElement(const CString& image, const CCropScale& crop, bool draft,
                                               int budget);
  // The image type the renderer picks the colour transform by, and the identity of a picture
  // element: MD5 of the prefix with its terminator, the image id and two 32-bit values.
  void SetPictureType(yvoImage::IImage* element, const CString& image);
  static void SetPictureIdentity(yvoImage::IImage* element, const char* prefix, const CString& image,
                                 int first, int second);

  // ----- relative heights -------------------------------------------------------------------
  // The image's crop scaled by its subject's height among the page's subjects for the key, whose
  // subject-image list is made on first use and kept for the page's life.
  CCropScale GetRelativeHeightCrop(const CString& image, const HOLDER_KEY& key);
  bool UsesRelativeHeights() const { return m_relativeHeights; }

  // ----- state, read by the page's owners and tests -----------------------------------------
  const CString& GetCompositeKey() const { return m_compositeKey; }
  const CString& GetVersionKey() const { return m_versionKey; }
  const CCompositeVersion& GetVersion() const { return m_version; }
  const CString& GetPageResize() const { return m_pageResize; }
  const CString& GetFolderKey() const { return m_folderKey; }
  const std::vector<CString>& GetSubjects() const { return m_subjects; }
  const std::vector<CString>& GetUnmatchedSubjects() const { return m_unmatchedSubjects; }
  const std::map<CString, std::set<CString>, NoCaseLess>& GetSubjectsByFolderName() const {
    return m_subjectsByFolderName;
  }
  const std::map<unsigned char, std::vector<RowSubject>>& GetSubjectLists() const { return m_subjectLists; }
  int GetPixelBudget() const { return m_pixelBudget; }
  bool NeedsBuild() const { return m_needsBuild; }
  bool IsBuilt() const { return m_built; }
  bool HasMainPicture() const { return m_hasMainPicture; }
  uint16_t GetRowFlags() const { return m_rowFlags; }
  bool KeepsRotatedWithRest() const { return m_keepRotatedWithRest; }
  const ARRANGEMENT& GetArrangement() const { return m_arrangement; }
  const ARRANGEMENT& GetFeaturedArrangement() const { return m_featuredArrangement; }
  const std::map<int, std::unique_ptr<ARRANGEMENT>>& GetGroupArrangements() const {
    return m_groupArrangements;
  }
  CCompositePageDocument* GetCompositeDocument() const { return m_composites; }

  // ----- fields, picture fields and name lists ---------------------------------------------
  // One subject's fields first, then those of the source around it (the page).
  class CPageItemInfoSource : public CInfoSource {
   public:
    CPageItemInfoSource(CInfoSource* outer, CInfoSourceDocument* document, const CObjectID& subject)
        : m_outer(outer), m_item(document, subject) {}
    bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

   private:
    CInfoSource* m_outer;  // not owned
    CItemInfoSource m_item;
  };

  // A list of subjects walked row by row: an empty id ends a row, row r is captioned captions[r].
  class CMultipleItemsInfoSource : public CRepeatingInfoSource {
   public:
    CMultipleItemsInfoSource(CCompositePage* page, const std::vector<CString>& subjects,
                             std::vector<CString> captions);

   protected:
    std::unique_ptr<CInfoSource> MakeRecordSource(const CObjectID& key) override;
    bool IsBreakKey(const CObjectID& key) const override { return key.IsEmpty(); }
    CString GetCaptionOfRow(int row) override;
    bool LookupOutside(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

   private:
    CCompositePage* m_page;  // not owned
    std::vector<CString> m_captions;
  };

  // Subject names first, then folder, folder chain, job, document and child sources.
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  // True when the name found exactly one subject; answer then holds that subject's answer.
  bool LookupSubjectImage(const CString& subject, LPCWSTR field, int flags, VARIANT* value, int mode,
                          bool& answer);
  bool LookupObjectImage(const CString& subject, LPCWSTR field, int flags, VARIANT* value, int mode);
  // The image's picture holder as a VT_UNKNOWN; false for an empty id or no processed picture.
  bool MakeImageValue(const CString& image, bool variant, bool processed, VARIANT* value);
  void FillFeaturedLists(PAGE_IMAGE& state, int mode);
  void FillUnfeaturedLists(PAGE_IMAGE& state, int mode);
  // The subjects of the featured cells in reading order, an empty id between rows.
  std::vector<CString> GetFeaturedRowList(const PAGE_IMAGE& state, int& rows) const;

 private:
  bool LookupDetailPair(const CInfoDetailsPtr& pair, LPCWSTR name, int flags, VARIANT* value, int mode,
                        bool requireValue);
  bool LookupFolderChain(LPCWSTR name, int flags, VARIANT* value, int mode);
  ARRANGEMENT& GroupArrangement(int group);
  void StopArrangements();
  void ReleasePageImages();

  CCompositePageDocument* m_composites;  // not owned

  int m_objectKind = 0;
  CString m_objectKey;
  CString m_compositeKey;
  CString m_versionKey;
  int m_subjectKind = 0;
  CString m_subjectKey;
  CCompositeVersion m_version;
  CCompositeImageViews m_imageViews;
  CString m_imagePose, m_imageView, m_imagePoseMain, m_imageViewMain;
  bool m_built = false;
  CString m_folderKey;
  CInfoDetailsPtr m_folderDetails;
  CInfoDetailsPtr m_jobDetails;
  bool m_detailsLoaded = false;
  CString m_pageLayout;
  CString m_blockLayout;
  CString m_mainBlockLayout;
  CString m_boardLayout;
  CString m_pageResize;
  int m_boardPlace = 0;
  bool m_keepRotatedWithRest = false;
  bool m_placeBottomUp = false;
  bool m_noImageBackground = false;
  bool m_relativeHeights = false;
  bool m_randomize = false;
  uint16_t m_rowFlags = 0;
  double m_overlapX = 0;
  double m_overlapY = 0;
  double m_placeHead = 1;
  double m_placeFeet = 0;
  int m_randomizeSeed = 0;
  double m_randomizeMaxX = 0;
  double m_randomizeMaxY = 0;
  CComPtr<yvoImage::IImage> m_pageImages[2][2][2];  // [resized][template kind][private copy]
  CComPtr<yvoImage::IImage> m_blockImages[2];
  CComPtr<yvoImage::IImage> m_mainBlockImages[2];
  CComPtr<yvoImage::IImage> m_boardImages[2];
  CompositeItemLists m_items;
  std::vector<CString> m_subjects;
  std::optional<CPageDigest> m_subjectsDigest;  // of m_subjects, made when first asked
  std::vector<CString> m_unmatchedSubjects;
  std::vector<CString> m_featuredSubjects;
  std::map<CString, std::set<CString>, NoCaseLess> m_subjectsByFolderName;
  int m_nextSubject = -1;
  ARRANGEMENT_CACHE m_arrangementCache;
  ARRANGEMENT m_arrangement;
  ARRANGEMENT m_featuredArrangement;
  std::map<int, std::unique_ptr<ARRANGEMENT>> m_groupArrangements;
  bool m_needsBuild = true;
  bool m_hasFeatured = false;
  bool m_hasMainPicture = false;
  int m_versionIndex = -1;
  int m_pendingVersion = -1;
  int m_pixelBudget = -1;
  std::map<unsigned char, std::vector<RowSubject>> m_subjectLists;
  // m_subjects as a set, for the template reading: the document's set itself when every member
  // is shown.
  CSharedIDSet m_subjectSet;
  // A member of a group as the template reading and the row split walk it: its id as the group's
  // set holds it, its subject's place in m_subjectSet's order (-1 for a text that names no shown
  // subject), and whether the text is that subject's own.
  struct MEMBER {
    const CObjectID* id;
    int place;
    bool own;
  };
  // m_subjectSet's ids by place, and the places of the texts asked about them, made on first use
  // after the subjects loaded: a look-up in the set by id parses every id it compares.
  struct SUBJECT_PLACES {
    bool ready = false;
    std::vector<const CObjectID*> ids;
    // The places by their subjects' own texts, open addressing: each entry holds a place + 1, or 0.
    std::vector<int> table;
    // The place of the subject whose own text this is; -1 for none.
    int Own(std::u16string_view text) const;
    // Other texts asked: -2 - the place of the subject whose id they write another way, -1 for none.
    std::unordered_map<CString, int> other;
    // The places in the order of their texts' code units, the order of an arrangement's maps.
    std::vector<int> byText;
  };
  SUBJECT_PLACES m_subjectPlaces;
  const SUBJECT_PLACES& SubjectPlaces();
  // The place of the text's own subject; -2 - the place of the subject it writes another way; -1.
  int SubjectPlace(const CString& text);
  std::vector<MEMBER> MembersOf(const CIdSet& members);
  bool HasRowGroups() const;
  // A member in sort order with the part of the rows it goes to and its picture, which the build
  // memo keeps.
  enum ROW_PART { ROW_TOP, ROW_BOTTOM, ROW_REST };
  struct SPLIT_ENTRY {
    ROW_PART part;
    const CObjectID* id;
    const PICTURE* picture;
  };
  // SplitRows without row groups on the members walked in list, one per id of members.
  std::vector<SPLIT_ENTRY> SortMembers(const CIdSet& members, const std::vector<MEMBER>& list);
  // SplitRows of members already walked in list, one per id of members.
  RowSplit SplitRows(const CIdSet& members, const std::vector<MEMBER>& list);
  // SplitRows by the subjects' texts, as row groups need.
  RowSplit SplitRowsByText(const CIdSet& members);
  // What a build asks the document more than once: sorts of equal sets and the pictures the row
  // split chose, kept for one build; the subject loading's sort is kept to the end of the build
  // that follows it, whose main template usually splits that same set.
  struct BUILD_MEMO {
    // The members the document handed over, shared rather than copied.
    std::vector<std::pair<CSharedIDSet, CIdList>> loading;
    // Each sorted set kept as its members in the set's order, a list rather than a copy of the set.
    std::vector<std::pair<CIdList, CIdList>> sorts;
    // By the subject's exact text, the text the pictures were asked with; a look-up by id would
    // parse every id it compares.
    std::unordered_map<CString, PICTURE> rowPictures;
    // The same for the subjects' own texts, by their places.
    std::vector<std::optional<PICTURE>> placePictures;
  };
  BUILD_MEMO m_buildMemo;
  // The page's digest for the identities of the elements it composes, which all start with it:
  // worked out again only when the selected version or the resize text changed (the keys never
  // do). Used by the composition alone; GetDigest, which other threads may ask, keeps nothing.
  const CPageDigest& ElementDigest();
  struct DIGEST_CACHE {
    bool valid = false;
    int versionIndex = -1;
    CString pageResize;
    CPageDigest digest{};
  };
  DIGEST_CACHE m_digestCache;
  const CIdList& SortSubjects(const CIdSet& members);
  std::map<int, PAGE_IMAGE> m_pageImageStates;
  std::map<HOLDER_KEY, std::vector<std::pair<CString, CString>>> m_subjectImageLists;
  // Per key of m_subjectImageLists, the document's crops over that list for the head and feet
  // places they were asked with.
  struct RELATIVE_HEIGHT_CROPS {
    double head = 0;
    double feet = 0;
    CCompositePageDocument::RelativeHeightCrops crops;
  };
  std::map<HOLDER_KEY, RELATIVE_HEIGHT_CROPS> m_relativeHeightCrops;
};
