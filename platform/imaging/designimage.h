// The engine's design side: the composite image that holds a design's items, the item lists a
// parse fills and the named image sets kept in a storage (text objects are in textobject.h).
// Every object saves to deterministic bytes: the same design gives the same stream, and digests
// are taken over it.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/atlbase.h"
#include "com/comdef.h"
#include "com/comptr.h"
#include "com/connpt.h"
#include "imaging/effects.h"
#include "imaging/textitem.h"
#include "imaging/yvoframe.h"
#include "imaging/yvoimage.h"
#include "storage/storage.h"

#ifndef YVO_RESERVED
#define YVO_RESERVED(n) \
  STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }
#endif

namespace yvoImage {

// An item's frame record: a kind, a frame, then up to eight more frames.
#pragma pack(push, 4)
struct ItemFrameRecord {
  int32_t kind = 0;
  int32_t reserved = 0;
  TYvoFrame<> frame;
  uint16_t count = 0;
  uint8_t padding[6] = {};
  TYvoFrame<> frames[8];
};
#pragma pack(pop)
static_assert(sizeof(TYvoFrame<>) == 48, "frames are stored as 48-byte records");
static_assert(sizeof(ItemFrameRecord) == 448, "the engine's item record is 448 bytes");

namespace detail {
// Little-endian primitives over a COM stream; readers fail with STG_E_READFAULT at a short read.
HRESULT WriteBytes(IStream* stream, const void* data, ULONG size);
HRESULT ReadBytes(IStream* stream, void* data, ULONG size);
HRESULT WriteText(IStream* stream, const std::u16string& text);
HRESULT ReadText(IStream* stream, std::u16string* text);
// Empty, integers, reals, booleans, texts and currency/dates; other types give DISP_E_BADVARTYPE.
// StorableVariantType tells the stored types from the others.
bool StorableVariantType(VARTYPE vt);
HRESULT WriteVariant(IStream* stream, const VARIANT& value);
HRESULT ReadVariant(IStream* stream, VARIANT* value);
// The object's persisted form (class identifier and its IPersistStream bytes), CLSID_NULL for none.
HRESULT WriteObject(IStream* stream, IUnknown* object);
HRESULT ReadObject(IStream* stream, IUnknown** object);
// A new object of the same class loaded from the saved bytes.
HRESULT CloneObject(IUnknown* object, IUnknown** copy);
// The same copy as CloneObject gives: the engine's design pages and items are copied member by
// member, other objects (and any whose direct copy fails) through their saved bytes.
HRESULT CopyObject(IUnknown* object, IUnknown** copy);
// Writes with one function into a scratch stream and reads it back with the other.
HRESULT RoundTrip(const std::function<HRESULT(IStream*)>& save, const std::function<HRESULT(IStream*)>& load);
// MD5 of the object's persisted form; a raster's of its pixels or waiting JPEG bytes instead.
HRESULT DigestObject(IUnknown* object, BYTE digest[16]);
std::u16string ToText(BSTR text);
}  // namespace detail

class CDesignImage : public velmora::com::CComObjectRootEx,
                     public IImage,
                     public IImageItemNames,
                     public IPersistStream,
                     public IImageIdentity,
                     public IContentKey,
                     public IRenderWithCallback {
 public:
  BEGIN_COM_MAP(CDesignImage)
  COM_INTERFACE_ENTRY2(IUnknown, IImage)
  COM_INTERFACE_ENTRY(IImage)
  COM_INTERFACE_ENTRY(IRenderWithCallback)
  COM_INTERFACE_ENTRY2(IImageComposite, IImageItemNames)
  COM_INTERFACE_ENTRY(IImageItemNames)
  COM_INTERFACE_ENTRY(IPersistStream)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
  COM_INTERFACE_ENTRY(IImageIdentity)
  COM_INTERFACE_ENTRY(IContentKey)
  END_COM_MAP()

  struct Item {
    bool named = false;
    std::u16string name;
    ItemFrameRecord record;
    CComPtr<IUnknown> object;
  };

  // IImage
  STDMETHODIMP GetContentKey(BYTE key[16]) override;
  STDMETHODIMP GetSize(ImageSize* size) override;
  STDMETHODIMP SetSize(const ImageSize* size) override;
  STDMETHODIMP Parse(IUnknown* collector, LONG reserved, const void* mapping, const void* frame,
                     const void* clip, LONG flags) override;
  STDMETHODIMP Clone(IImage** copy) override;
  STDMETHODIMP Save(IStream* stream, LONG format, LONG reserved, LONG flags) override;
  STDMETHODIMP Update(LONG) override { return S_OK; }
  // Drawing (drawing.cpp): the target rectangle, the source rectangle (null: all of the image),
  // the raster operation and, where given, the draw flags (0x20 mirrors).
  STDMETHODIMP Draw(HDC dc, const RECT* target, const RECT* source, DWORD rop) override;
  STDMETHODIMP Render(HDC dc, void* target, void* source, void* rop, LONG flags) override;
  STDMETHODIMP EnumNamedValues(IUnknown** names) override;
  STDMETHODIMP SetNamedValue(BSTR name, VARIANT value) override;
  STDMETHODIMP GetNamedValue(BSTR name, VARIANT* value) override;
  STDMETHODIMP Refresh(LONG) override { return S_OK; }
  STDMETHODIMP Prepare(LONG) override { return S_OK; }
  STDMETHODIMP ListItems(IUnknown* list, const void* rectangle, const void* frame, LONG flags) override;
  // The composite has no fill mode of its own; its items have (CDesignItem).
  STDMETHODIMP GetFillMode(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetFillMode(LONG) override { return E_NOTIMPL; }
  YVO_RESERVED(20)
  YVO_RESERVED(21)
  YVO_RESERVED(22)
  YVO_RESERVED(23)
  YVO_RESERVED(24)
  YVO_RESERVED(25)
  YVO_RESERVED(26)
  YVO_RESERVED(27)
  STDMETHODIMP DrawOnDevice(HDC dc, void* target, void* source, void* rop) override;
  // IRenderWithCallback: the callback sets up each picture's colour just before it lands.
  YVO_RESERVED(3)
  YVO_RESERVED(4)
  YVO_RESERVED(5)
  YVO_RESERVED(6)
  YVO_RESERVED(7)
  YVO_RESERVED(8)
  YVO_RESERVED(9)
  YVO_RESERVED(10)
  YVO_RESERVED(11)
  YVO_RESERVED(12)
  YVO_RESERVED(13)
  YVO_RESERVED(17)
  STDMETHODIMP Draw(HDC dc, const RECT* target, const RECT* source, DWORD rop, LONG flags,
                    IRenderIcmCallback* callback) override;

  // IImageComposite
  STDMETHODIMP AddItem(VARIANT position, BSTR name, const void* frame, const void* record,
                       IUnknown* object) override;
  STDMETHODIMP InsertItem(VARIANT templateItem, VARIANT name, LONG reserved, const void* frame,
                          const void* record, IUnknown* content) override;
  STDMETHODIMP RemoveItem(VARIANT item) override;
  STDMETHODIMP RemoveAllItems() override;
  STDMETHODIMP GetItem(VARIANT item, IUnknown** object) override;
  STDMETHODIMP ReplaceItem(VARIANT item, IUnknown* replacement) override;
  STDMETHODIMP SetNamedImage(VARIANT name, LONG reserved, IUnknown* image) override;
  STDMETHODIMP GetNamedImage(VARIANT name, IUnknown** image) override;
  // Gives the layout object the named image published under that name (designlayouts.cpp).
  STDMETHODIMP FillLayout(BSTR name, IUnknown* layout) override;
  STDMETHODIMP GetItemCount(LONG* count) override;
  STDMETHODIMP get_ItemName(VARIANT item, BSTR* name) override;
  STDMETHODIMP MoveItem(VARIANT item, LONG order) override;
  YVO_RESERVED(14)
  YVO_RESERVED(15)
  YVO_RESERVED(16)
  STDMETHODIMP GetItemFrame(VARIANT item, void* frame) override;
  STDMETHODIMP SetItemFrame(VARIANT item, const void* frame) override;
  STDMETHODIMP GetItemRecord(VARIANT item, void* record) override;
  STDMETHODIMP SetItemRecord(VARIANT item, const void* record) override;
  // IImageItemNames
  YVO_RESERVED(28)
  STDMETHODIMP GetItemName(VARIANT item, VARIANT* name) override;
  STDMETHODIMP SetItemName(VARIANT item, VARIANT name) override;

  // IPersistStream
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override { return S_OK; }
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

  // IImageIdentity
  STDMETHODIMP SetDigest(const BYTE digest[16]) override;
  // IContentKey: the key fillers renew is the identity the engine keeps.
  STDMETHODIMP SetContentKey(const BYTE key[16]) override { return SetDigest(key); }

  const std::vector<Item>& Items() const { return m_items; }

 protected:
  // After each change of the image's own content: its items added, removed or replaced, an
  // item's frame or record, its size.
  virtual void FireChanged() {}
  // A new object equal to one loaded from this image's saved bytes, made member by member; S_OK
  // with the copy, anything else when this class makes none (its saved bytes are the way then).
  virtual HRESULT CopyDirect(IUnknown** copy) const;
  // Sets what loading the design image part of another's saved bytes sets: size, named values,
  // items (their objects copied as CopyObject does) and named images.
  HRESULT CopySavedMembers(const CDesignImage& from);
  friend HRESULT detail::CopyObject(IUnknown* object, IUnknown** copy);

 private:
  // The index of an item addressed by index, object or name; -1 when there is none.
  int Find(const VARIANT& item) const;
  // Gives the hole items (all, or the one at an index) their frames on this page.
  void PlaceHoles(int only = -1) const;
  // After the items changed in any way other than one appended at the end.
  void DropNameIndex();
  // After an item was appended at the end.
  void NoteAppendedName();

  ImageSize m_size{Device, 0, 0, 0};
  std::map<std::u16string, _variant_t, std::less<>> m_values;  // found by views of callers' names
  std::vector<Item> m_items;
  // Names of a long item list to the index of the first item of that name: a page of hundreds of
  // blocks fills each block by name. Made at the first search that needs it; appending keeps it,
  // any other change drops it. The lock lets threads that share the image search it at once.
  mutable std::mutex m_nameIndexLock;
  // Searched by the caller's text as it stands, without a copy of it.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view name) const { return std::hash<std::u16string_view>()(name); }
  };
  mutable std::unordered_map<std::u16string, int, NameHash, std::equal_to<>> m_nameIndex;
  mutable bool m_nameIndexMade = false;
  std::map<std::u16string, CComPtr<IUnknown>> m_namedImages;
  // A digest given from outside replaces the content digest; it lives with this object only
  // and is neither saved nor cloned, so copies get their own.
  std::optional<std::array<BYTE, 16>> m_identity;
};

// The composite image of a design page (the design template class). Sinks of IImageEvents hear
// OnChanged once after each change of its own content, while the call that made it still runs.
class CCompositeImage : public CDesignImage, public IConnectionPointContainerImpl<CCompositeImage> {
 public:
  CCompositeImage();

  BEGIN_COM_MAP(CCompositeImage)
  COM_INTERFACE_ENTRY2(IUnknown, IImage)
  COM_INTERFACE_ENTRY(IImage)
  COM_INTERFACE_ENTRY(IRenderWithCallback)
  COM_INTERFACE_ENTRY2(IImageComposite, IImageItemNames)
  COM_INTERFACE_ENTRY(IImageItemNames)
  COM_INTERFACE_ENTRY(IPersistStream)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
  COM_INTERFACE_ENTRY(IImageIdentity)
  COM_INTERFACE_ENTRY(IContentKey)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

 protected:
  void FireChanged() override;

 private:
  // Every change fires here; the point lives as long as the object, so it is found once.
  velmora::com::CConnectionPoint* m_changed = nullptr;
};

// What a parse or an item listing collects.
class CItemList : public velmora::com::CComObjectRootEx, public IItemCollector {
 public:
  BEGIN_COM_MAP(CItemList)
  COM_INTERFACE_ENTRY(IItemCollector)
  END_COM_MAP()

  STDMETHODIMP get_Count(LONG* count) override;
  STDMETHODIMP Item(VARIANT index, IUnknown** item) override;
  STDMETHODIMP RemoveAt(VARIANT index) override;

  void Append(IUnknown* item) { m_items.emplace_back(item); }

 private:
  std::vector<CComPtr<IUnknown>> m_items;
};

class CParseItem : public velmora::com::CComObjectRootEx, public IImageParseItem {
 public:
  BEGIN_COM_MAP(CParseItem)
  COM_INTERFACE_ENTRY(IImageParseItem)
  END_COM_MAP()

  STDMETHODIMP GetOwner(IImageParseItem** owner) override;
  STDMETHODIMP GetObject(IUnknown** object) override;
  STDMETHODIMP GetFrame(void* frame) override;
  STDMETHODIMP GetPlacement(void* frame) override;
  STDMETHODIMP GetClip(void* clip) override;

  CComPtr<IImageParseItem> m_owner;
  CComPtr<IUnknown> m_object;
  TYvoFrame<> m_frame;      // in the parent's terms
  TYvoFrame<> m_placement;  // on the page
  ItemFrameRecord m_record;
};

// Named images in a storage, one stream each holding the image's persisted form.
class CImageSets : public velmora::com::CComObjectRootEx, public IImageSets, public IImageSetsEx {
 public:
  BEGIN_COM_MAP(CImageSets)
  COM_INTERFACE_ENTRY2(IUnknown, IImageSets)
  COM_INTERFACE_ENTRY(IImageSets)
  COM_INTERFACE_ENTRY(IImageSetsEx)
  END_COM_MAP()

  STDMETHODIMP Load(IStorage* storage) override;
  STDMETHODIMP Contains(VARIANT name) override;
  STDMETHODIMP Item(VARIANT name, IUnknown** image) override;
  STDMETHODIMP Add(VARIANT name, IUnknown* image, IUnknown* preview) override;
  STDMETHODIMP Remove(VARIANT name) override;
  // shared 1: the image the collection keeps for every such caller.
  STDMETHODIMP ItemEx(VARIANT name, LONG shared, LONG flags, IUnknown** image) override;
  STDMETHODIMP Preview(VARIANT name, IUnknown** preview) override;

 private:
  CComPtr<IStorage> m_storage;
  std::map<std::u16string, CComPtr<IUnknown>> m_shared;
};

}  // namespace yvoImage
