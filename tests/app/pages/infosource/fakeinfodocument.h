// A job held in plain maps, answering the record sources the way the document does.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/comdef.h"
#include "pages/infosource/infosourcedocument.h"

namespace fakejob {

// Stands in for a job when record sources are tested: a test fills the public maps, and the
// overridden calls look records up in them by id. An unknown id gives a blank value, not a
// failure. Detail records go out through Pair and come back to GetInfoValue, which casts them to
// Details and compares names in lower case. Picture calls write to a log, and CreateImageHolder
// notes its arguments in a request that the returned holder goes on filling with named values.
// That holder keeps a plain pointer to the request, so the document must outlive it.
inline CString Lower(const CString& text) {
  CString lower = text;
  lower.MakeLower();
  return lower;
}

// Detail values by name; a value set to empty text exists but answers nothing.
struct Details : CInfoDetails {
  // Code that fills this map directly has to lower-case the names itself, since GetInfoValue
  // lower-cases the name it is asked for and would not find "Grade".
  std::map<CString, CString> values;  // lower-case names
  Details() = default;
  // Names that differ only in case share one entry and the later one wins: "Grade" = "4" followed
  // by "GRADE" = "5" leaves "grade" = "5".
  Details(std::initializer_list<std::pair<CString, CString>> list) {
    for (const auto& [name, value] : list) values[Lower(name)] = value;
  }
};

// The linked lists hold ids of records that belong elsewhere. Records that live in the folder
// aren't listed here; they are found by their own folder field.
struct Folder {
  CString name, key, parent, image;
  Details details;
  std::vector<CString> linkedSubjects, linkedFamilies;
};
// Folder, family and image hold ids, and empty means none. The display and alternate names are
// plain stored texts, apart from the names formatted out of the details.
struct Subject {
  CString key, folder, family, image, display, alternate, height;
  Details details;
};
// The set is an id into the map of family set names, not a name itself.
struct Family {
  CString name, key, set, folder, image;
  Details details;
};
struct Image {
  // An image id that isn't in the map gives this -1 too, because Get answers it with a default
  // record.
  int index = -1;
  CString key, tag, file, path, folder, background;
  CColorCorrect corrections;
  std::vector<CString> poses;
  int type = 0;
  Details details;
};
// One object may have several of these, also within the same set. The joining and summing calls
// take in each match, while the paid flag and the comment come from the first.
struct PreOrder {
  CString set, codes, description, comment;
  COleCurrency price;
  bool paid = false;
};

// Carries the image id in place of crop numbers, so a test can tell whose crop reached the holder.
struct CropScale : CInfoCropScale {
  CString image;
};

// What BuildOrderItemImage handed to the holder.
struct HolderRequest {
  // Tells a call with null parts from no call at all.
  bool made = false;
  CComPtr<yvoImage::IRaster> raster;
  // Plain pointers that hold no reference, meant for comparing with the objects the document
  // handed out.
  IUnknown* mask = nullptr;
  IUnknown* background = nullptr;
  CString cropImage;
  // Starts as true, so a false found here must have been passed in.
  bool final = true;
  std::map<std::u16string, _variant_t> namedValues;
};

// An IImage that only keeps its named values.
class FakeHolder : public yvoImage::IImage {
 public:
  // The request belongs to the document and isn't freed with the holder.
  explicit FakeHolder(HolderRequest* request) : m_request(request) {}
  STDMETHOD(QueryInterface)(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  // The count starts at zero, so the first smart pointer to take the object brings it to one.
  STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
  STDMETHOD_(ULONG, Release)() override {
    // The count is copied first, because the member can't be read once the object has deleted
    // itself.
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
  }
  // Calls that the sources under test don't need answer E_NOTIMPL, so unexpected use shows as a
  // failed result.
  STDMETHOD(GetContentKey)(BYTE*) override { return E_NOTIMPL; }
  STDMETHOD(GetSize)(yvoImage::ImageSize*) override { return E_NOTIMPL; }
  STDMETHOD(SetSize)(const yvoImage::ImageSize*) override { return E_NOTIMPL; }
  STDMETHOD(Parse)(IUnknown*, LONG, const void*, const void*, const void*, LONG) override {
    return E_NOTIMPL;
  }
  STDMETHOD(Clone)(IImage**) override { return E_NOTIMPL; }
  STDMETHOD(Save)(IStream*, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHOD(Update)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(Draw)(HDC, const RECT*, const RECT*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Render)(HDC, void*, void*, void*, LONG) override { return E_NOTIMPL; }
  STDMETHOD(EnumNamedValues)(IUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(SetNamedValue)(BSTR name, VARIANT value) override {
    // The value is copied, so the caller may clear its own afterwards. Setting a name again
    // replaces the earlier value.
    m_request->namedValues[std::u16string(name)] = value;
    return S_OK;
  }
  STDMETHOD(GetNamedValue)(BSTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(Refresh)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(Prepare)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(ListItems)(IUnknown*, const void*, const void*, LONG) override { return E_NOTIMPL; }
  STDMETHOD(GetFillMode)(LONG*) override { return E_NOTIMPL; }
  STDMETHOD(SetFillMode)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(Reserved20)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved21)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved22)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved23)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved24)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved25)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved26)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved27)() override { return E_NOTIMPL; }
  STDMETHOD(DrawOnDevice)(HDC, void*, void*, void*) override { return E_NOTIMPL; }

 private:
  // Private, so the holder can't live on the stack or be deleted from outside; it goes away
  // through Release.
  virtual ~FakeHolder() = default;
  ULONG m_refs = 0;
  HolderRequest* m_request;
};

// The maps, switches and counters are public: a test sets up the job before it runs a source and
// reads the log and counters afterwards.
class Document : public CInfoSourceDocument {
 public:
  // Returns a copy, or a default-built record when the id is unknown. Callers can't tell an
  // unknown id from a blank record; Find is there for that.
  template <class T>
  static T Get(const std::map<CString, T>& map, const CString& id) {
    auto it = map.find(id);
    return it == map.end() ? T() : it->second;
  }
  // Returns a pointer into the map, valid until that entry is erased, or null when there is no
  // such id.
  template <class T>
  static const T* Find(const std::map<CString, T>& map, const CString& id) {
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
  }
  // Searches in id order, so the lowest id wins when two records share a key. An empty key finds
  // nothing, even though records without a key may exist.
  template <class T>
  static CString KeyOf(const std::map<CString, T>& map, const CString& key) {
    for (const auto& [id, record] : map)
      if (record.key == key && !key.IsEmpty()) return id;
    return CString();
  }
  // Pairs are copies, as the document's are snapshots; shared pairs point into the maps, for
  // measuring the sources rather than the copying.
  CInfoDetailsPtr Pair(const Details* details) const {
    // Static, because a shared pair that points to it may be kept after this call has returned.
    static const Details empty;
    // Built on an empty owner, this pointer frees nothing and keeps nothing alive. It is valid
    // only as long as the map entry it points to.
    if (sharePairs) return CInfoDetailsPtr(std::shared_ptr<void>(), details ? details : &empty);
    // Later changes to the maps don't reach this copy, and an unknown record gives an empty set of
    // details.
    return details ? std::make_shared<Details>(*details) : std::make_shared<Details>();
  }

  // Detail pairs, the document's fields.
  CInfoDetailsPtr GetJobDetailPair() override { return Pair(&job); }
  CInfoDetailsPtr GetFolderDetailPair(const CObjectID& id) override {
    // Counted for unknown folders as well, so a test can see how often a source asks for details.
    ++folderDetailCalls;
    auto* f = Find(folders, id);
    return Pair(f ? &f->details : nullptr);
  }
  CInfoDetailsPtr GetItemDetailPair(const CObjectID& id) override {
    auto* s = Find(subjects, id);
    return Pair(s ? &s->details : nullptr);
  }
  CInfoDetailsPtr GetFamilyDetailPair(const CObjectID& id) override {
    auto* f = Find(families, id);
    return Pair(f ? &f->details : nullptr);
  }
  CInfoDetailsPtr GetImageDetailPair(const CObjectID& id) override {
    auto* i = Find(images, id);
    return Pair(i ? &i->details : nullptr);
  }
  // The record must be one that Pair handed out, since it is cast without a check. Mode 0 gives
  // the text, and mode 1 puts "object:" before it: a value "a.jpg" comes back as "object:a.jpg".
  // Higher modes answer false, as a missing name does.
  bool GetInfoValue(const CInfoDetails& pair, LPCWSTR name, int, VARIANT* value, int mode) override {
    const auto& values = static_cast<const Details&>(pair).values;
    auto it = values.find(Lower(CString(name)));
    if (it == values.end() || mode > 1) return false;
    // The name exists, so the answer is true, but the caller's value is left as it was. This
    // differs from a missing name, which gives false.
    if (it->second.IsEmpty()) return true;
    // Pictures are named by text; the fake hands back the name marked as an object answer.
    _variant_t answer(_bstr_t((mode == 1 ? CString(u"object:") : CString()) + it->second));
    // Frees what the caller's variant held before it is overwritten. Detach then hands over the
    // string, so that the temporary doesn't free it too.
    VariantClear(value);
    *value = answer.Detach();
    return true;
  }
  CString FormatDisplayName(const CInfoDetails& pair) override {
    // Looks the name up directly, without GetInfoValue, so it relies on the map keeping lower-case
    // names.
    return Get(static_cast<const Details&>(pair).values, CString(u"firstname"));
  }
  CString FormatAlternateName(const CInfoDetails& pair) override {
    return Get(static_cast<const Details&>(pair).values, CString(u"lastname"));
  }
  bool LookupDocumentField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override {
    // Recorded before any answer is chosen, so refused questions are seen as well. A null
    // qualifier is written as "<null>" to keep it apart from an empty one.
    documentAsks.push_back({qualifier ? CString(qualifier) : CString(u"<null>"), CString(name), flags, mode});
    // One field is answered: "jobname" in any letter case, with a null qualifier and mode 0.
    if (qualifier || mode != 0 || Lower(CString(name)) != u"jobname") return false;
    VariantClear(value);
    *value = _variant_t(_bstr_t(u"Spring 26")).Detach();
    return true;
  }
  bool IsDatabaseJob() override { return database; }
  CString GetJobKey() override { return jobKey; }

  // Images.
  bool IsValidImage(const CObjectID& id) override { return Find(images, id) != nullptr; }
  CObjectID GetImageFolder(const CObjectID& id) override { return Get(images, id).folder; }
  int GetImageIndex(const CObjectID& id) override { return Get(images, id).index; }
  // Any selector but -2 gives -99, a count that stands out in a text if a source asks with the
  // wrong one.
  int GetImageCount(int selector) override { return selector == -2 ? imageCount : -99; }
  // Selector 0 gives the tag, and any other number gives the file name.
  CString GetImageText(const CObjectID& id, int which) override {
    return which == 0 ? Get(images, id).tag : Get(images, id).file;
  }
  CString GetImageName(const CObjectID& id) override { return Get(images, id).path; }
  CColorCorrect GetImageCorrections(const CObjectID& id) override { return Get(images, id).corrections; }
  std::vector<CString> GetImagePoses(const CObjectID& id) override { return Get(images, id).poses; }
  CObjectID FindImageByKey(const CString& key) override { return KeyOf(images, key); }
  int GetImageType(const CObjectID& id) override { return Get(images, id).type; }

  // Folders.
  bool IsValidFolder(const CObjectID& id) override { return Find(folders, id) != nullptr; }
  CString GetFolderName(const CObjectID& id) override { return Get(folders, id).name; }
  CString GetFolderKey(const CObjectID& id) override { return Get(folders, id).key; }
  CObjectID GetFolderParent(const CObjectID& id) override {
    // A walk that never ends fails the test instead of hanging it.
    if (++parentCalls > parentCallLimit && parentCallLimit) throw std::runtime_error("endless folder walk");
    return Get(folders, id).parent;
  }
  CObjectID GetFolderImage(const CObjectID& id) override { return Get(folders, id).image; }
  CObjectID FindFolderByKey(const CString& key) override { return KeyOf(folders, key); }
  // Lists the folder's own subjects first and the linked ones after them. A subject that both
  // lives here and is linked appears twice.
  std::vector<CObjectID> GetFolderItems(const CObjectID& id) override {
    std::vector<CObjectID> ids = GetItemsInFolder(id);
    for (const CString& s : Get(folders, id).linkedSubjects) ids.push_back(s);
    return ids;
  }
  // Goes by the subjects' own folder field and returns them in the order of their ids.
  std::vector<CObjectID> GetItemsInFolder(const CObjectID& id) override {
    std::vector<CObjectID> ids;
    for (const auto& [key, s] : subjects)
      if (s.folder == id) ids.push_back(key);
    return ids;
  }
  // Works as GetFolderItems does: the families that live here come first, then the linked ones,
  // with no check for repeats.
  std::vector<CObjectID> GetFolderFamilies(const CObjectID& id) override {
    std::vector<CObjectID> ids = GetFamiliesInFolder(id);
    for (const CString& f : Get(folders, id).linkedFamilies) ids.push_back(f);
    return ids;
  }
  std::vector<CObjectID> GetFamiliesInFolder(const CObjectID& id) override {
    std::vector<CObjectID> ids;
    for (const auto& [key, f] : families)
      if (f.folder == id) ids.push_back(key);
    return ids;
  }

  // Subjects.
  bool IsValidItem(const CObjectID& id) override { return Find(subjects, id) != nullptr; }
  CObjectID GetItemFolder(const CObjectID& id) override { return Get(subjects, id).folder; }
  CObjectID GetItemFamily(const CObjectID& id) override { return Get(subjects, id).family; }
  CObjectID GetItemImage(const CObjectID& id) override { return Get(subjects, id).image; }
  CString GetItemKey(const CObjectID& id) override { return Get(subjects, id).key; }
  CString GetItemHeight(const CObjectID& id) override { return Get(subjects, id).height; }
  CString GetItemDisplayName(const CObjectID& id) override { return Get(subjects, id).display; }
  CString GetItemAlternateName(const CObjectID& id) override { return Get(subjects, id).alternate; }
  CObjectID FindItemByKey(const CString& key) override { return KeyOf(subjects, key); }

  // Families.
  bool IsValidFamily(const CObjectID& id) override { return Find(families, id) != nullptr; }
  CObjectID GetFamilySet(const CObjectID& id) override { return Get(families, id).set; }
  CString GetFamilySetName(const CObjectID& id) override { return Get(familySets, id); }
  CObjectID GetFamilyFolder(const CObjectID& id) override { return Get(families, id).folder; }
  CObjectID GetFamilyImage(const CObjectID& id) override { return Get(families, id).image; }
  CString GetFamilyName(const CObjectID& id) override { return Get(families, id).name; }
  CString GetFamilyKey(const CObjectID& id) override { return Get(families, id).key; }
  CObjectID FindFamilyByKey(const CString& key) override { return KeyOf(families, key); }

  // Pre-orders, by "kind:id".
  static CString ObjectKey(const CTypedObjectID& object) {
    CString key;
    key.Format(u"%d:", int(object.kind));
    return key + object.id;
  }
  // The set "*" takes in each pre-order of the object, and other names must match exactly. The
  // order of entry is kept, which matters to the calls that use the first match.
  std::vector<PreOrder> PreOrders(const CTypedObjectID& object, const CString& set) {
    std::vector<PreOrder> found;
    auto it = preOrders.find(ObjectKey(object));
    if (it == preOrders.end()) return found;
    for (const PreOrder& p : it->second)
      if (set == u"*" || p.set == set) found.push_back(p);
    return found;
  }
  // The comma depends on whether any text has been gathered yet. "A" and "B" give "A,B", a leading
  // empty field adds no comma, and an empty one in the middle leaves two: "A,,B".
  template <class F>
  CString JoinPreOrders(const CTypedObjectID& object, const CString& set, F field) {
    CString text;
    for (const PreOrder& p : PreOrders(object, set))
      text += (text.IsEmpty() ? CString() : CString(u",")) + field(p);
    return text;
  }
  // The prefix "sql " here and "file " in the next call show which of the two a source chose; the
  // codes after it are the same.
  CString GetObjectOrdersText(const CTypedObjectID& o, const CString& set) override {
    return u"sql " + JoinPreOrders(o, set, [](const PreOrder& p) { return p.codes; });
  }
  CString BuildObjectOrdersText(const CTypedObjectID& o, const CString& set) override {
    return u"file " + JoinPreOrders(o, set, [](const PreOrder& p) { return p.codes; });
  }
  bool IsRetouchPending(const CTypedObjectID& o) override { return retouch.count(ObjectKey(o)) != 0; }
  CString GetPreOrderCodes(const CTypedObjectID& o, const CString& set) override {
    return JoinPreOrders(o, set, [](const PreOrder& p) { return p.codes; });
  }
  CString GetPreOrderDescription(const CTypedObjectID& o, const CString& set) override {
    return JoinPreOrders(o, set, [](const PreOrder& p) { return p.description; });
  }
  bool HasPreOrder(const CTypedObjectID& o, const CString& set) override {
    return !PreOrders(o, set).empty();
  }
  // Adds up the matching pre-orders; with none, the total stays at its default value.
  COleCurrency GetOrderItemPrice(const CTypedObjectID& o, const CString& set) override {
    COleCurrency total;
    for (const PreOrder& p : PreOrders(o, set)) total += p.price;
    return total;
  }
  // The first match decides, and an object without a pre-order counts as unpaid.
  bool IsPreOrderPaid(const CTypedObjectID& o, const CString& set) override {
    auto found = PreOrders(o, set);
    return !found.empty() && found.front().paid;
  }
  CString GetPreOrderComment(const CTypedObjectID& o, const CString& set) override {
    auto found = PreOrders(o, set);
    return found.empty() ? CString() : found.front().comment;
  }

  // Orders: ids are "o:" and "i:" followed by the key.
  CString GetOrderKey(const CObjectID& id) override { return id.Left(2) == u"o:" ? id.Mid(2) : CString(); }
  // An unknown order gives an empty id, unlike an item key, which gets its id without a look at
  // the orders.
  CObjectID GetOrderID(const CString& key) override {
    return orders.count(key) ? CObjectID(u"o:" + key) : CObjectID();
  }
  COrder GetOrder(const CString& key) override { return Get(orders, key); }
  // Any key that isn't empty gets an id. That the item doesn't exist shows later, when
  // FindOrderByItemKey returns a blank item.
  CObjectID GetOrderItemID(const CString& key) override {
    return key.IsEmpty() ? CObjectID() : CObjectID(u"i:" + key);
  }
  CString GetOrderItemKey(const CObjectID& id) override {
    return id.Left(2) == u"i:" ? id.Mid(2) : CString();
  }
  // Searches the items of each order and returns a copy of the first match. The counter lets a
  // test see how often a source reads the item again.
  COrderItem FindOrderByItemKey(const CString& key) override {
    ++itemReads;
    for (const auto& [orderKey, order] : orders)
      for (const COrderItem& item : order.m_items)
        if (item.OrderItemKey == key) return item;
    return COrderItem();
  }

  CObjectID FindBackgroundByKey(const CString& key) override { return KeyOf(backgrounds, key); }
  CString GetBackgroundCode(const CObjectID& id) override { return Get(backgrounds, id).name; }
  CObjectID FindCompositeByKey(const CString& key) override { return KeyOf(composites, key); }
  CString GetCompositeDescription(const CObjectID& id) override { return Get(composites, id).name; }
  CObjectID FindGroupByKey(const CString& key) override { return KeyOf(groups, key); }
  CString GetGroupName(const CObjectID& id) override { return Get(groups, id).name; }

  // The parts of a picture; every request is logged.
  CComPtr<yvoImage::IRaster> MakeRaster() {
    // Each call makes a new raster. If the class can't be created, for instance because it isn't
    // registered, the result is null.
    CComPtr<yvoImage::IRaster> raster;
    if (SUCCEEDED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                                   reinterpret_cast<void**>(&raster))))
      raster->Create(4, 3, 24, 0);
    return raster;
  }
  CComPtr<yvoImage::IRaster> OpenImage(const CObjectID& id) override {
    // Logged before the missing-picture switch is looked at, so a request that fails is in the log
    // too.
    log.push_back(u"open " + id);
    return pictureMissing ? nullptr : MakeRaster();
  }
  CComPtr<yvoImage::IRaster> GetImageRendition(const CObjectID& id, int code) override {
    CString entry;
    // The code goes in front of the id: code 3 for image "7" is logged as "rendition 3 7".
    entry.Format(u"rendition %d ", code);
    log.push_back(entry + id);
    return pictureMissing ? nullptr : MakeRaster();
  }
  CComPtr<IUnknown> GetImageMask(const CObjectID& id, bool final) override {
    // A final mask has its own wording in the log, though the same object is returned in both
    // cases.
    log.push_back(CString(final ? u"mask final " : u"mask ") + id);
    return mask;
  }
  CObjectID GetImageBackground(const CObjectID& id) override { return Get(images, id).background; }
  CComPtr<IUnknown> GetBackgroundBitmap(const CObjectID& id, CInfoErrorPolicy& onError) override {
    log.push_back(u"bitmap " + id);
    if (bitmapFails) {
      // The error goes to the caller's policy and its answer is kept for the test. Null is
      // returned whatever the policy says.
      policyAnswer = onError.OnErrorMessage(u"Cannot access background image file " + id);
      return nullptr;
    }
    return bitmap;
  }
  CComPtr<IUnknown> GetBackgroundImage(const CObjectID& id, int code) override {
    CString entry;
    entry.Format(u"background %d ", code);
    log.push_back(entry + id);
    return backgroundImage;
  }
  CInfoCropScalePtr GetImageCropScale(const CObjectID& id, const CString& view) override {
    // The quotes make an empty view visible in the log: image "7" without a view gives "crop 7
    // view ''".
    log.push_back(u"crop " + id + u" view '" + view + u"'");
    auto crop = std::make_shared<CropScale>();
    crop->image = id;
    return crop;
  }
  // Notes its arguments before the failure switch is looked at, so they can be examined even when
  // null is returned. The crop must be one from GetImageCropScale, as it is cast without a check.
  CComPtr<yvoImage::IImage> CreateImageHolder(yvoImage::IRaster* raster, IUnknown* maskObject,
                                              IUnknown* background, const CInfoCropScale* crop,
                                              bool final) override {
    holder.made = true;
    holder.raster = raster;
    holder.mask = maskObject;
    holder.background = background;
    holder.cropImage = crop ? static_cast<const CropScale*>(crop)->image : CString(u"<none>");
    holder.final = final;
    // The smart pointer takes the first reference, and the holder is deleted when the last one is
    // released.
    return holderFails ? nullptr : CComPtr<yvoImage::IImage>(new FakeHolder(&holder));
  }

  // One question put to LookupDocumentField, with its arguments as they came in.
  struct DocumentAsk {
    CString qualifier, name;
    int flags, mode;
  };
  // Enough of a record for backgrounds, composites and groups, which are found by key and answer
  // with a name.
  struct Named {
    CString key, name;
  };

  // Maps of records are keyed by id, and the id is not repeated inside the record.
  std::map<CString, Folder> folders;
  std::map<CString, Subject> subjects;
  std::map<CString, Family> families;
  std::map<CString, CString> familySets;
  std::map<CString, Image> images;
  // Keyed by the text from ObjectKey and not by a bare id, as is the retouch set below.
  std::map<CString, std::vector<PreOrder>> preOrders;
  std::set<CString> retouch;
  // Keyed by the order key without the "o:" that an order id starts with.
  std::map<CString, COrder> orders;
  std::map<CString, Named> backgrounds, composites, groups;
  Details job;
  CString jobKey = u"JOB-1";
  bool database = false;
  // While this is set, the pairs handed out point into the maps, so entries must not be erased as
  // long as a source holds one.
  bool sharePairs = false;
  int imageCount = 12;

  // Handed out as they are, so a test can check by pointer that the same object reached the
  // holder.
  CComPtr<IUnknown> mask, bitmap, backgroundImage;
  // The policy's answer starts as true, so a false after a failed bitmap shows that the policy was
  // asked and refused.
  bool bitmapFails = false, pictureMissing = false, holderFails = false, policyAnswer = true;
  // One request serves all holders: a later call overwrites the arguments, while named values set
  // earlier remain.
  HolderRequest holder;
  std::vector<CString> log;
  std::vector<DocumentAsk> documentAsks;
  // These only count up; a test that measures a single step has to set them back or compare before
  // and after.
  int parentCalls = 0, folderDetailCalls = 0, itemReads = 0;
  int parentCallLimit = 0;  // 0: no limit
};

}  // namespace fakejob
