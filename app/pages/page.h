// A printable page: a command target that exposes the engine's image-access sink, an info
// source that answers its design's fields from its own data and its child sources, and the
// owner of its pictures (final pictures shared per job, holders the engine fills on demand).
#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "afx/cmdtarget.h"
#include "com/comptr.h"
#include "core/md5.h"
#include "core/objectid.h"
#include "document/cropscale.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"
#include "pages/infosource/infosource.h"
#include "pages/pagedocument.h"

struct IStorage;
class CDesignSets;
class RenderDevice;
struct RenderClip;

using CPageDigest = std::array<BYTE, 16>;
// A page's size: unit kind, width, height and a fourth value (the frame's angle).
using CPageDesignInfo = yvoImage::ImageSize;

// Cut settings of a design: two flags (the second the cut direction) and shared cut positions.
struct CDesignOptions {
  BYTE first = 0;
  BYTE second = 1;
  std::shared_ptr<std::vector<double>> cuts = std::make_shared<std::vector<double>>();
};

class CPage : public CCmdTarget, public CInfoSource {
 public:
  class FinalImages;
  class FinalImageModeScope;

  // An image in one view (the empty view is the default one).
  struct ImageViewKey {
    CString image;
    CString view;
    friend bool operator<(const ImageViewKey& a, const ImageViewKey& b) {
      return a.image != b.image ? a.image < b.image : a.view < b.view;
    }
  };

  explicit CPage(CPageDocument* document);
  ~CPage() override;

  // The page's last owner is going (see AddOwner). Picture holders registered with the page hold
  // it through their connections while the page holds them; a page lets go here of what no one
  // else can draw any more, or it would outlive its owners. The base has nothing to let go.
  virtual void OnOwnersGone() {}

  virtual CPageDigest GetDigest();
  virtual std::set<int32_t> GetKindSet();
  virtual CTypedObjectID GetTypedKey();
  virtual CTypedObjectID GetSourceKey();
  virtual CString GetTitle();
  virtual CString GetProblemText();
  virtual CString GetImageNumberText();
  virtual CString GetImageTagText();
  virtual CString GetCollageName();
  virtual CString GetCorrectionsText();
  virtual CString GetKey();
  virtual CString GetDesignName();
  virtual CString GetPackSixthText();
  virtual CString GetPackFifthText();
  virtual CString GetKindTag();
  virtual CString GetProductKeyText();
  virtual bool HasVersions();
  virtual bool IsVersionSelected();
  virtual bool NeedsVersionChoice();
  virtual int GetVersionCount();
  virtual int GetVersionIndex();
  virtual void SelectVersion(int index);
  virtual void SelectVersionByName(const CString& name);
  virtual void ClearSubject();
  virtual void SetSubject(const CString& subject);
  virtual bool CanPrint();
  virtual bool IsValid();
  virtual CPageDesignInfo GetDesignInfo() = 0;
  // Image kinds 0 (processed), 1 (preview) and 2 (final output).
  virtual CComPtr<yvoImage::IImage> GetImage(int kind) = 0;
  virtual bool HasLayout();
  virtual void Layout();
  virtual bool IsLaidOut();
  virtual bool NeedsRelayout();
  // One step of loading a page that loads its pictures in steps; false when nothing is left.
  // subjectNumber (may be null) gets what the step changed: 0 the whole page, n the 1-based
  // subject whose pictures were just loaded.
  virtual bool NextVersion(int* subjectNumber);
  virtual void PrepareAll();
  virtual CDesignOptions GetDesignOptions();
  virtual bool IsComposite();
  virtual int GetImageSetKind();
  // Draws the picture of a kind through the mapping into the frame's place, clipped to the clip
  // when it has one; the flags go to the engine. subjectNumber is what NextVersion answered:
  // 0 paints the frame white and draws the whole page; n keeps what the device shows, and a page
  // that loads in steps redraws only subject n where the base draws the whole page over it.
  virtual void DrawPreview(RenderDevice& device, int kind, const yvoImage::TYvoFrameMapping& mapping,
                           const yvoImage::TYvoFrame<>& frame, const RenderClip* clip, LONG flags,
                           int subjectNumber);
  virtual std::set<CString>& GetImageIDs(std::set<CString>& ids);
  virtual std::set<CString>& GetImageIDSet(std::set<CString>& ids);
  virtual std::set<CString>& CollectImages(std::set<CString>& ids, std::set<const CPage*>& visited);
  virtual void AddInfoSource(std::shared_ptr<CInfoSource> source);
  virtual CDesignSets* GetDesignSets();

  // CInfoSource: the page's own fields first, then each child source in the order added.
  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  // The base answers from the child sources only; kinds fall back to it.
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  LONG LookupObject(LONG first, LONG second, LONG third) override;
  std::shared_ptr<CPage> LookupPage(LONG kind, LPCWSTR name,
                                    const std::map<CString, _variant_t>& namedValues) override;

  // An image of the job, asking the operator when its file is missing or unreadable; null for an
  // unknown image or when the operator chose Ignore.
  CComPtr<yvoImage::IRaster> LoadImage(const CString& image);
  // Final pictures are written into this storage once each, by image key.
  void SetImageStorage(IStorage* storage);
  IStorage* GetImageStorage() const { return m_imageStorage; }

  static void AddDetailsToDigest(CMD5& md5, const CDetailFields& fields, const CDetailValues& values);
  void AddFolderToDigest(CMD5& md5, const CString& folder);
  void AddItemToDigest(CMD5& md5, const CString& subject);
  void AddImageToDigest(CMD5& md5, const CString& image);
  bool AddFinalImageModesToDigest(CMD5& md5);

  // The photograph holder of a page element; null when there is no picture.
  CComPtr<yvoImage::IImage> GetPageImage(const ImageViewKey& key, const CString& background, int kind,
                                         bool source);
  // The document's processed picture of the image; null when it has none.
  CComPtr<yvoImage::IRaster> GetProcessedImage(const CString& image);
  // The holder of a background alone; null when there is no picture.
  CComPtr<yvoImage::IImage> GetBackgroundImage(const CString& background, int kind);

  // Engine elements filled only while the engine draws them. Level 0 shows picture, mask and
  // background, 1 picture and mask, 2 the picture alone.
  void WatchImageHolder(IUnknown* object, int kind, const ImageViewKey& key, int level);
  void ConnectImageHolder(IUnknown* object, int kind, const CString& image, const CCropScale& crop,
                          int level);
  void DisconnectImageHolder(IUnknown* object);
  // Owners of the page: the shared pointer MakePage hands out, and a print step that draws the
  // page after its caller let go. Each holds a reference; the last to let go tells the page first.
  void AddOwner();
  void ReleaseOwner();
  void FillImageHolder(IUnknown* object, const CString& image, const CCropScale& crop, int kind, int level);
  void ClearImageHolder(IUnknown* object);

  CPageDocument* GetDocument() const { return m_document; }
  const std::shared_ptr<FinalImages>& GetFinalImages() const { return m_finalImages; }
  size_t GetImageHolderCount() const { return m_imageHolders.size(); }

 protected:
  void InsertImageKey(const CString& image) { m_imageKeys.insert(image); }
  // Room for `count` image keys in all, made at once where a page knows about how many it will
  // insert (a class photo: its subjects' pictures); never less room than there is.
  void ReserveImageKeys(size_t count) {
    if (float(count) > float(m_imageKeys.bucket_count()) * m_imageKeys.max_load_factor())
      m_imageKeys.reserve(count);
  }
  bool HasChildSources() const { return !m_childSources.empty(); }
  // Writes a final picture into the image storage under the image key unless it is there.
  void StoreFinalPicture(IUnknown* picture, const CString& image);
  // The named values of a final holder: "id" and, outside mode 1, "reference".
  void SetFinalNamedValues(yvoImage::IImage* holder, const CString& image);

  BEGIN_INTERFACE_PART(ImageAccessEventsSink, yvoImage::IImageAccessEvents)
  STDMETHODIMP_(LONG) OnPictureNeeded(IUnknown* object) override;
  STDMETHODIMP_(void) OnPictureReleased(IUnknown* object) override;
  STDMETHODIMP_(LONG) OnReserved5(IUnknown* object) override;
  STDMETHODIMP_(void) OnReserved6(IUnknown* object) override;
  STDMETHODIMP_(LONG) OnFullPictureNeeded(IUnknown* object) override;
  STDMETHODIMP_(void) OnFullPictureReleased(IUnknown* object) override;
  END_INTERFACE_PART(ImageAccessEventsSink)

  DECLARE_INTERFACE_MAP()

 private:
  struct HolderEntry {
    CComPtr<IUnknown> object;
    int32_t kind = 0;
    CString image;
    CCropScale crop;
    int32_t level = 0;
    DWORD cookie = 0;
  };

  // Fills the registered object; false when it is unknown or filling failed.
  bool FillRegistered(IUnknown* object, bool everything);
  void ClearRegistered(IUnknown* object);

  CPageDocument* m_document;
  std::shared_ptr<FinalImages> m_finalImages;
  CComPtr<IStorage> m_imageStorage;
  // Final pictures as JPEG files: kept for a folder that no caller sets yet.
  CString m_finalImageFolder;
  // The pictures the page uses: asked for as a set, so kept unordered (a page of many subjects
  // adds one or two a subject).
  std::unordered_set<CString> m_imageKeys;
  std::vector<std::shared_ptr<CInfoSource>> m_childSources;
  std::map<IUnknown*, HolderEntry> m_imageHolders;
  // The creator is the first owner.
  std::atomic<int> m_owners = 1;
};

// The final-image state of one job, shared by its pages and its mode scopes.
class CPage::FinalImages : public QObject {
 public:
  explicit FinalImages(CPageDocument* document) : m_document(document) {}
  ~FinalImages() override;

  static std::shared_ptr<FinalImages> ForDocument(CPageDocument* document);

  // The mode for an image match kind: its own entry, else the entry of kind 0, else 0.
  int32_t GetMode(int32_t matchKind) const;
  // Under mode 2: the shared holder of the picture (may be null: known to have none).
  bool Find(const ImageViewKey& key, const CString& background, CComPtr<yvoImage::IImage>& holder);
  void Store(const ImageViewKey& key, const CString& background, yvoImage::IImage* holder);
  // The first final holder of a picture gives its identity to all later ones.
  void SetImageIdentity(const ImageViewKey& key, yvoImage::IImage* holder);

  const std::map<int32_t, int32_t>& GetModes() const { return m_modes; }
  bool IsStored() const { return m_stored; }
  CPageDocument* GetDocument() const { return m_document; }

  // Entries of the program-wide cache that belong to a job (for tests and diagnostics).
  static size_t CachedCount(const CPageDocument* document);

 private:
  friend class FinalImageModeScope;
  // Drops the job's cache entries and clears the stored flag.
  void DropCached();

  CPageDocument* m_document;
  int32_t m_activeScopes = 0;
  std::map<int32_t, int32_t> m_modes;
  bool m_stored = false;
  std::map<ImageViewKey, CPageDigest> m_identities;
};

class CPage::FinalImageModeScope {
 public:
  // One open mode setting; the modes in force before it return when it is destroyed.
  class Scope {
   public:
    Scope(std::shared_ptr<FinalImages> finalImages, int32_t mode);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    bool m_active;
    std::map<int32_t, int32_t> m_savedModes;
    std::shared_ptr<FinalImages> m_finalImages;
  };

  // Sets the job's modes to {0 -> mode} until the scope is destroyed.
  static std::shared_ptr<Scope> Begin(CPageDocument* document, int32_t mode);
};

// Pages are made through here: the page lives while a shared pointer, another owner or an engine
// connection holds it, since the deleter gives back the creator's hold.
template <class T, class... Args>
std::shared_ptr<T> MakePage(Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* page) { page->ReleaseOwner(); });
}
