// Designs (page templates): the interface every design answers, the template class with one
// class per kind, references to where a design is read from and the design file's header.
#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "afx/document.h"
#include "com/comptr.h"
#include "core/cutmarks.h"
#include "core/eventbus.h"
#include "core/sql/value.h"
#include "imaging/designimage.h"
#include "imaging/yvoframe.h"
#include "storage/storage.h"
#include "win32/cstring.h"

namespace sql {
class Server;
}
class CWinAppProfile;

using yvoImage::TYvoSize;

// The numbers leave the program: SubjectStrip and FolderHeader form the profile keys Size8 and
// Size9, so renumbering would lose stored defaults. 3 is unassigned, and -1, which DesignHeader
// starts with, lies outside the enum.
enum DesignKind : int32_t {
  PackLayout = 0,
  PackPlate = 1,
  PackPlateSized = 2,
  Group = 4,
  CompositePage = 5,
  CompositeBlock = 6,
  CompositeBoard = 7,
  SubjectStrip = 8,
  FolderHeader = 9,
  SheetLayout = 10,
  OrderItemStrip = 11,
  OrderHeader = 12,
  Package = 13,
};

enum DesignSource : int32_t { None = 0, File = 1, Database = 2, Resource = 3, Memory = 4 };

// Key of CDesignTemplate::ImageSets, so the values also fix the order in which that map is walked,
// Default first.
enum ImageSetKind : int32_t { Default = 0, Preview = 1, Customer = 2 };

struct DesignReference;

// Gives the reference of another design by its name.
class DesignReferenceOwner {
 public:
  virtual ~DesignReferenceOwner() = default;
  // A compound layout that comes from a database calls this for each listed member, with its
  // folder plus the member's file name.
  virtual DesignReference GetReference(const CString& designName) = 0;
};

// A value type, copied for instance into a compound layout when it opens. Copies share server,
// module, owner and bytes. The struct does not free server or module, so both have to outlive the
// references used to read through them.
struct DesignReference {
  DesignSource source = None;
  CString path;
  sql::Server* server = nullptr;
  // The blob's table and column are quoted as identifiers. The condition is program text with
  // '?' placeholders, never outside input; its values travel bound, in order.
  CString table;
  CString condition;
  CString column;
  std::vector<sql::Value> conditionValues;
  HMODULE module = nullptr;
  CString resourceType;
  CString resourceName;
  // Shared ownership keeps the resolver alive as long as a copy of the reference exists, which
  // matters for compound layouts because they look up their members later than they open.
  std::shared_ptr<DesignReferenceOwner> owner;
  // Const and shared, so copying the reference neither duplicates the data nor lets one holder
  // change it under another.
  std::shared_ptr<const QByteArray> bytes;

  static DesignReference FromFile(const CString& path) {
    DesignReference r;
    r.source = File;
    r.path = path;
    return r;
  }
};

// A default-constructed header means that no design was recognised. Test kind against -1 before
// using the other fields.
struct DesignHeader {
  enum Flags : uint32_t { OrientationVersions = 0x01, NoTemplate = 0x02, Component = 0x10 };

  int32_t kind = -1;
  // For a compound layout flags, id and revision keep these defaults, since
  // ReadCompoundLayoutHeader fills just kind and the texts.
  uint32_t flags = 0;
  std::array<uint8_t, 16> id{};
  uint32_t revision = 0;
  CString Description;
  CString Key;
  CString PriceCode;
  CString SizeCode;
  CString LimitCode;
  CString DefaultItem;
};

// The modified flag of a document.
class CDirty {
 public:
  bool IsModified() const { return m_modified; }
  // Called without an argument it marks, and passing false clears. The document's SetModifiedFlag
  // and CDesignTemplate::SetCutMarks both end here, so there is one flag to reset.
  void SetModified(bool modified = true) { m_modified = modified; }

 private:
  bool m_modified = false;
};

// What callers may ask of a design of whatever kind. The pure virtuals have to be answered by the
// concrete classes; the defaults describe a design with a single image set, no orientation
// versions and nothing to add or remove.
class CDesign {
 public:
  virtual ~CDesign() = default;
  virtual DesignKind GetType() const = 0;
  virtual int RefusesBarcodes() const = 0;
  virtual int IsTraitB() const = 0;
  virtual bool IsPlate() const = 0;
  virtual bool IsPageLayout() const = 0;
  virtual bool CanHoldHoles() const { return true; }
  virtual bool SupportsOrientationVersions() const { return false; }
  virtual bool SupportsPreviewVersion() const { return false; }
  virtual bool SupportsCustomerVersion() const { return false; }
  virtual bool IsTraitG() const { return false; }
  virtual bool IsTraitH() const { return false; }
  // The base forwards from the set-specific question to the general one, while CDesignTemplate
  // overrides both and forwards the other way. A class that overrides just the general one with a
  // call back to this method would recurse without end.
  virtual bool GetImageSetFlag(ImageSetKind) { return GetDefaultImageSetFlag(); }
  virtual bool GetDefaultImageSetFlag() { return false; }
  // Images come with a new reference for the caller.
  virtual CComPtr<yvoImage::IImage> GetImage(bool privateCopy) = 0;
  // Ignores the kind: a design with one image gives that image for whichever set is asked. Check
  // HasImageSet first where the difference matters.
  virtual CComPtr<yvoImage::IImage> GetImageForKind(ImageSetKind, bool privateCopy) {
    return GetImage(privateCopy);
  }
  virtual CComPtr<yvoImage::IImage> GetImageAlt(bool privateCopy) { return GetImage(privateCopy); }
  virtual CComPtr<yvoImage::IImage> GetHorizontalImage(ImageSetKind, bool privateCopy) {
    return GetHorizontalImageEx(privateCopy);
  }
  // The base version raises E_FAIL, and the base GetHorizontalImage ends here too, so a class with
  // oriented images has to override at least this one.
  virtual CComPtr<yvoImage::IImage> GetHorizontalImageEx(bool privateCopy);
  virtual CComPtr<yvoImage::IImage> GetVerticalImage(ImageSetKind, bool privateCopy) {
    return GetVerticalImageEx(privateCopy);
  }
  virtual CComPtr<yvoImage::IImage> GetVerticalImageEx(bool privateCopy);
  virtual bool HasImageSet(ImageSetKind kind) { return kind == Default; }
  // Empty bodies, so a caller can send these to a design without such versions; nothing happens
  // then and nothing is reported.
  virtual void MakeOrientationVersions(ImageSetKind) {}
  virtual void KeepHorizontalVersion(ImageSetKind) {}
  virtual void KeepVerticalVersion(ImageSetKind) {}
  virtual void AddPreviewImageSet() {}
  virtual void RemovePreviewImageSet() {}
  virtual void AddCustomerImageSet() {}
  virtual void RemoveCustomerImageSet() {}
  // Not const, because a compound layout loads its members on the first call. The reference is
  // writable, but changes made through it bypass CDesignTemplate::SetCutMarks and so set neither
  // assigned nor the modified flag.
  virtual CCutMarks& GetCutMarks() = 0;
  virtual std::array<int32_t, 4> GetRect4() const { return {0, 0, 0, 0}; }
  // Empty unless the design is assembled from other files; a compound layout returns the folder
  // plus file name of each member.
  virtual std::vector<CString> GetLayoutList() const { return {}; }
  virtual std::array<uintptr_t, 3> GetTriple() const { return {0, 0, 0}; }
  struct SizeInfo {
    CString text;
    int32_t a = 0, b = 0, c = 0;
  };
  virtual SizeInfo GetSizeInfo() const { return {}; }

  bool HasPreviewImageSet() { return HasImageSet(Preview); }
  bool HasCustomerImageSet() { return HasImageSet(Customer); }
};

class CDesignInstance : public CDesign, public EventSource, public CDirty, public CDocument {
 public:
  // One modified flag: the document's answers are the template's.
  BOOL IsModified() override { return CDirty::IsModified(); }
  // CDirty and CDocument each have an IsModified, so without declarations in this class the name
  // would be ambiguous. This overload serves const callers, which the BOOL override cannot.
  bool IsModified() const { return CDirty::IsModified(); }
  void SetModifiedFlag(BOOL modified = TRUE) override { SetModified(modified != FALSE); }

  virtual bool IsTemplate() const { return false; }
  virtual bool IsEditableTemplate() const { return false; }
  virtual bool IsNew() const { return false; }
  virtual bool IsTraitI() const { return false; }
  // Does nothing by default: marks given to an instance are dropped silently unless its class
  // overrides this.
  virtual void SetCutMarks(const CCutMarks&) {}
  virtual void ReservedOperation(intptr_t) {}
  // Null for a set the kind does not have.
  virtual const char16_t* ImageSetName(ImageSetKind) const { return nullptr; }
  virtual const char16_t* HorizontalImageSetName(ImageSetKind) const { return nullptr; }
  virtual const char16_t* VerticalImageSetName(ImageSetKind) const { return nullptr; }
};

struct DesignFileNewEvent : Event {};
struct DesignFileOpenEvent : Event {};
struct DesignFileSaveEvent : Event {};
struct DesignFileCloseEvent : Event {};
// The design's own changes: its size, the edited layer, a layer switched on or off.
struct DesignSizeChanged : Event {};
struct DesignEditLayerChange : Event {};
struct DesignLayerOnChange : Event {};

// The shared implementation behind the kinds: it holds the image sets, the cut marks, the
// attributes and the open file. The kind classes further down add little more than fixed answers
// to the trait questions.
class CDesignTemplate : public CDesignInstance {
 public:
  struct ImageSetEntry {
    uint8_t orientation = 0;
    CComPtr<yvoImage::IImage> image;
    CComPtr<yvoImage::IImage> horizontal;
    CComPtr<yvoImage::IImage> vertical;
  };

  CDesignTemplate();
  ~CDesignTemplate() override;

  // CDesign
  CCutMarks& GetCutMarks() override { return m_cutMarks; }
  bool GetImageSetFlag(ImageSetKind kind) override;
  // Reverses the base's forwarding: here the set-specific method does the work. The getters
  // without a kind below likewise ask for the Default set.
  bool GetDefaultImageSetFlag() override { return GetImageSetFlag(Default); }
  CComPtr<yvoImage::IImage> GetImage(bool privateCopy) override {
    return GetImageForKind(Default, privateCopy);
  }
  CComPtr<yvoImage::IImage> GetImageForKind(ImageSetKind kind, bool privateCopy) override;
  CComPtr<yvoImage::IImage> GetHorizontalImage(ImageSetKind kind, bool privateCopy) override;
  CComPtr<yvoImage::IImage> GetHorizontalImageEx(bool privateCopy) override {
    return GetHorizontalImage(Default, privateCopy);
  }
  CComPtr<yvoImage::IImage> GetVerticalImage(ImageSetKind kind, bool privateCopy) override;
  CComPtr<yvoImage::IImage> GetVerticalImageEx(bool privateCopy) override {
    return GetVerticalImage(Default, privateCopy);
  }
  // Looks at the key alone, so an entry counts even while its image pointers are null.
  bool HasImageSet(ImageSetKind kind) override { return ImageSets.count(kind) != 0; }
  void MakeOrientationVersions(ImageSetKind kind) override;
  void KeepHorizontalVersion(ImageSetKind kind) override { KeepVersion(kind, true); }
  void KeepVerticalVersion(ImageSetKind kind) override { KeepVersion(kind, false); }
  void AddPreviewImageSet() override { CopyDefaultSet(Preview); }
  void RemovePreviewImageSet() override { RemoveSet(Preview); }
  void AddCustomerImageSet() override { CopyDefaultSet(Customer); }
  void RemoveCustomerImageSet() override { RemoveSet(Customer); }

  // CDesignInstance
  bool IsTemplate() const override { return true; }
  bool IsEditableTemplate() const override { return true; }
  bool IsNew() const override { return m_isNew; }
  void SetCutMarks(const CCutMarks& marks) override;
  const char16_t* ImageSetName(ImageSetKind kind) const override;
  const char16_t* HorizontalImageSetName(ImageSetKind kind) const override;
  const char16_t* VerticalImageSetName(ImageSetKind kind) const override;

  bool IsOpen() const { return m_isOpen; }
  const CString& GetPath() const { return m_reference.path; }
  bool IsReadOnly() const { return m_readOnly; }
  bool IsEditMode() const { return m_editMode; }
  const DesignReference& GetReference() const { return m_reference; }

  // The design file.
  void New();
  void Open(const DesignReference& reference, bool editMode);
  void Close();
  bool Save(HWND parent);
  bool SaveAs(HWND parent);
  void EnterStorage();
  void LeaveStorage();
  // Returned as a counted pointer, so the storage stays alive for the caller even if the template
  // lets go of it.
  CComPtr<IStorage> GetStorage() const { return m_storage; }

  // Image sets as the design file reads and writes them.
  void ReadImageSetIndex(IStorage* storage);
  CComPtr<yvoImage::IImage> LoadImageSetImage(const char16_t* name, bool privateCopy);
  void SaveImageSets(IStorage* storage);
  void SaveImageSetsAs(IStorage* newStorage, IStorage* oldStorage);

  DesignReference m_reference;
  std::array<uint8_t, 16> m_id{};
  CString m_description, m_key, m_priceCode, m_sizeCode, m_limitCode, m_defaultItem;
  bool m_isComponent = false;
  uint32_t m_revision = 0;
  bool m_isOpen = false;
  bool m_isNew = false;
  // A template fresh from CreateDesignTemplate reports edit mode although it is not open yet, so
  // ask IsOpen as well.
  bool m_editMode = true;
  bool m_readOnly = false;
  CCutMarks m_cutMarks;
  CComPtr<IStorage> m_storage;
  int32_t m_storageUseCount = 0;
  std::map<ImageSetKind, ImageSetEntry> ImageSets;

 protected:
  void LoadAttributes(IStorage* storage);
  void WriteTo(IStorage* storage);
  void WriteCopyTo(IStorage* newStorage, IStorage* oldStorage);
  void WriteHeader(IStorage* storage);
  void WriteAttributes(IStorage* storage);
  void LoadCutMarks(IStorage* storage);
  void SaveCutMarks(IStorage* storage, bool force);

 private:
  CComPtr<yvoImage::IImage> GetSetImage(ImageSetKind kind, bool privateCopy, const char16_t* name,
                                        CComPtr<yvoImage::IImage> ImageSetEntry::*member);
  void KeepVersion(ImageSetKind kind, bool horizontal);
  void CopyDefaultSet(ImageSetKind target);
  void RemoveSet(ImageSetKind kind);
  void SaveSets(IStorage* storage, IStorage* source);
};

// Starts a kind's class and leaves its body open, so that a kind can declare more members before
// VELMORA_DESIGN_KIND_END. The arguments are positional and several are plain true or false, so a
// swapped pair compiles without complaint; count them against this parameter list.
#define VELMORA_DESIGN_KIND(Class, Kind, Barcodes, TraitB, Plate, PageLayout, Holes, Orientation, Preview_, \
                            Customer_)                                                                      \
  class Class : public CDesignTemplate {                                                                    \
   public:                                                                                                  \
    DesignKind GetType() const override { return Kind; }                                                    \
    int RefusesBarcodes() const override { return Barcodes; }                                               \
    int IsTraitB() const override { return TraitB; }                                                        \
    bool IsPlate() const override { return Plate; }                                                         \
    bool IsPageLayout() const override { return PageLayout; }                                               \
    bool CanHoldHoles() const override { return Holes; }                                                    \
    bool SupportsOrientationVersions() const override { return Orientation; }                               \
    bool SupportsPreviewVersion() const override { return Preview_; }                                       \
    bool SupportsCustomerVersion() const override { return Customer_; }
// Closes the class body opened above; without it the next kind would be parsed as a nested class.
#define VELMORA_DESIGN_KIND_END \
  }                             \
  ;

// Read against the parameters: barcodes 0, trait B 1, not a plate, a page layout, holes allowed,
// no orientation versions, preview and customer versions. This is the one kind with the last two;
// CDesignPackPlate, CDesignPackPlateSized, CDesignGroup and CDesignCompositePage are those with
// orientation versions.
VELMORA_DESIGN_KIND(CDesignPackLayout, PackLayout, 0, 1, false, true, true, false, true, true)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignPackPlate, PackPlate, 1, 0, true, false, true, true, false, false)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignPackPlateSized, PackPlateSized, 0, 0, true, false, true, true, false, false)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignGroup, Group, 0, 0, false, true, true, true, false, false)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignCompositePage, CompositePage, 0, 0, false, true, true, true, false, false)
// Orientation versions of a composite page are its rotated and non-rotated layouts.
const char16_t* ImageSetName(ImageSetKind kind) const override;
const char16_t* HorizontalImageSetName(ImageSetKind kind) const override;
const char16_t* VerticalImageSetName(ImageSetKind kind) const override;
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignCompositeBlock, CompositeBlock, 1, 0, true, false, true, false, false, false)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignCompositeBoard, CompositeBoard, 1, 0, true, false, true, false, false, false)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignSubjectStrip, SubjectStrip, 0, 1, false, true, true, false, false, false)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignFolderHeader, FolderHeader, 0, 1, false, true, false, false, false, false)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignSheetLayout, SheetLayout, 0, 0, false, true, false, false, false, false)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignOrderItemStrip, OrderItemStrip, 0, 1, false, true, true, false, false, false)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignOrderHeader, OrderHeader, 0, 1, false, true, true, false, false, false)
VELMORA_DESIGN_KIND_END
VELMORA_DESIGN_KIND(CDesignPackage, Package, 1, 0, false, false, true, false, false, false)
VELMORA_DESIGN_KIND_END

// ---- the design model ------------------------------------------------------------------
// Null for 3 and for codes outside 0..13; the caller owns the result.
std::unique_ptr<CDesignTemplate> CreateDesignTemplate(int32_t kind);
// A template when the reference holds a design file, else a compound layout; throws otherwise.
std::unique_ptr<CDesign> OpenDesign(const DesignReference& reference);
// Tries both formats without building a design object. A file that is neither yields the default
// header, whose kind is -1.
DesignHeader ReadDesignFileHeader(const CString& path);

CComPtr<yvoImage::ITextObject> CreateTextObject(const CString& text);
// A null image raises E_POINTER. This and the next function return an object built for the caller,
// from the image's stored bytes or from a fallback, so editing it leaves the image as it was.
CComPtr<yvoImage::ITextObject> GetFeaturedTextObject(yvoImage::IImage* designImage);
CComPtr<yvoImage::ITextObject> GetUnfeaturedTextObject(yvoImage::IImage* designImage);

// Whether new designs measure in millimetres: the shell points this at the metric-units option.
void SetDesignMetricSource(std::function<bool()> source);
// The application's profile (default page sizes, the design file dialog's folder); the shell
// installs it at start-up.
void SetDesignProfile(CWinAppProfile* profile);
CWinAppProfile* GetDesignProfile();
// Where the design file dialog's folder is kept between runs: the program's remembered folders,
// which it saves at exit. Without a keeper the installed profile holds the folder.
void SetDesignFileFolderKeeper(std::function<CString()> read, std::function<void(const CString&)> write);
// Without a profile, the installed one.
void LoadDefaultDesignSizes(const CWinAppProfile* profile = nullptr);
void SaveDefaultDesignSizes(CWinAppProfile* profile = nullptr);
TYvoSize GetDefaultDesignSize(int32_t kind);
void SetDefaultDesignSize(int32_t kind, const TYvoSize& size);
// Does not touch the profile, so LoadDefaultDesignSizes brings the saved values back.
void ClearDefaultDesignSizes();
// {size, number}; the number is left as it was for an empty text.
TYvoSize ParseDesignSizeText(const CString& text, int32_t& number);

// ---- the design file -------------------------------------------------------------------
CComPtr<IStorage> OpenDesignStorage(const DesignReference& reference, bool writable, bool throwIfInvalid);
CComPtr<IStorage> CreateDesignStorageFile(const CString& path);
DesignHeader ReadDesignHeader(IStorage* storage, bool throwIfInvalid);
void WriteDesignHeader(IStorage* storage, const DesignHeader& header);
bool ReadDesignBlob(const DesignReference& reference, QByteArray& bytes);
// OpenDesign depends on a null result here when throwIfInvalid is false: a throw for a reference
// that is no design file would keep the compound layout from being tried.
std::unique_ptr<CDesignTemplate> OpenDesignTemplate(const DesignReference& reference, bool editMode,
                                                    bool throwIfInvalid);
std::unique_ptr<CDesignTemplate> CreateNewDesign(int32_t kind);
bool ShowDesignFileDialog(HWND parent, const CString& title, int32_t kind, bool save,
                          DesignReference& reference);
std::unique_ptr<CDesignTemplate> OpenDesignWithDialog(HWND parent, bool editMode);
std::unique_ptr<CDesignTemplate> OpenDesignOfKindWithDialog(int32_t kind, HWND parent, bool editMode);

// ---- image sets ------------------------------------------------------------------------
CComPtr<yvoImage::IImageSets> OpenImageSets(IStorage* storage, bool create);
CComPtr<yvoImage::IImage> GetImageFromSets(yvoImage::IImageSets* sets, const char16_t* name,
                                           bool privateCopy);
void PutImageInSets(yvoImage::IImageSets* sets, const char16_t* name, yvoImage::IImage* image);
void RemoveImageFromSets(yvoImage::IImageSets* sets, const char16_t* name);
