// The composite page's page images: the element build on the arranged template, the fills that
// put blocks, boards, main blocks and subject pictures into the elements, and the composition
// that drives them stage by stage.
#include <algorithm>
#include <cstring>

#include "afx/gdi.h"
#include "com/comdef.h"
#include "com/queryornull.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "designs/designs.h"
#include "imaging/designitems.h"
#include "imaging/holderfaces.h"
#include "imaging/textcontent.h"
#include "imaging/textitem.h"
#include "pages/compositecontentstore.h"
#include "pages/compositepage.h"
#include "pages/compositepagerender.h"
#include "pages/pagedigest.h"
#include "pages/renderimageholder.h"
#include "win32/misc.h"

using yvoImage::IImage;
using yvoImage::IImageComposite;
using yvoImage::IImageHolder;
using yvoImage::IImageParseItem;
using yvoImage::IItemCollector;
using ElementFrame = yvoImage::TYvoFrame<>;

namespace {

// A failed result becomes a _com_error, with the object's own error description when it offers one
// for the interface named by iid, so pass the interface the call was made on. Success codes other
// than S_OK, such as S_FALSE, pass through without a throw.
void CompositeElementsCheck(HRESULT hr, IUnknown* object, const IID& iid) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, iid);
}

// No reference is added for the variant, so it must not be cleared or kept beyond the call it is
// passed to. The image composites take it as a key that names an item by its object instead of by
// index or name.
VARIANT CompositeElementsObject(IUnknown* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = object;  // borrowed: the caller holds the object
  return v;
}

// The items of the whole image, each owned by its enclosing item.
CComPtr<IItemCollector> CompositeElementsItems(IImage* image) {
  // A null image throws here, so callers that accept a missing design, such as CollectHolderKeys,
  // test for it first.
  if (!image) _com_issue_error(E_POINTER);
  yvoImage::ImageSize size{};
  CompositeElementsCheck(image->GetSize(&size), image, uuidof<IImage>());
  CComPtr<IItemCollector> list;
  const HRESULT hr = CoCreateInstance(yvoImage::CLSID_ItemList, nullptr, CLSCTX_ALL, uuidof<IItemCollector>(),
                                      reinterpret_cast<void**>(&list));
  if (FAILED(hr) || !list) throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", "compositepage", __LINE__);
  // The page frame starts from its middle point: an image 200 wide and 300 high is listed with the
  // position 100, 150 and the size 200 by 300, at angle 0.
  const ElementFrame page{size.units, size.width / 2, size.height / 2, size.width, size.height, 0};
  const RECT whole{0, 0, 1, 1};
  CompositeElementsCheck(image->ListItems(list, &whole, &page, 0), image, uuidof<IImage>());
  return list;
}

LONG CompositeElementsCount(IItemCollector* list) {
  LONG count = 0;
  CompositeElementsCheck(list->GetCount(&count), list, uuidof<IItemCollector>());
  return count;
}

// One listed item's object and its parent's object (null for an item without parent).
struct CompositeElementsEntry {
  CComPtr<IUnknown> object;
  CComPtr<IUnknown> parent;
  bool hasParent = false;
};

// Callers use hasParent to pass over an item at the top of the listing, which has no enclosing
// item to be replaced in or removed from. An item that cannot report its object and parent throws,
// as does a failing call, so the returned entry is complete.
CompositeElementsEntry CompositeElementsAt(IItemCollector* list, LONG index) {
  CComPtr<IUnknown> item;
  CompositeElementsCheck(list->GetItem(_variant_t(index), &item), list, uuidof<IItemCollector>());
  CComPtr<IImageParseItem> parse = QueryOrNull<IImageParseItem>(item);
  if (!parse) _com_issue_error(E_POINTER);
  CompositeElementsEntry entry;
  CompositeElementsCheck(parse->GetObject(&entry.object), parse, uuidof<IImageParseItem>());
  CComPtr<IImageParseItem> parent;
  CompositeElementsCheck(parse->GetParent(&parent), parse, uuidof<IImageParseItem>());
  if (parent) {
    entry.hasParent = true;
    CompositeElementsCheck(parent->GetObject(&entry.parent), parent, uuidof<IImageParseItem>());
  }
  return entry;
}

// The names of the holder properties that give a holder's key: every holder of every subject's
// block is asked for both.
const _bstr_t& CompositeElementsPosesKey() {
  // The key is made once, on the first call, and shared afterwards, so the many attribute look-ups
  // do not each allocate a string. The cast is good because both character types are 16 bits wide
  // on Windows.
  static const _bstr_t key(reinterpret_cast<const WCHAR*>(u"poses"));
  return key;
}
const _bstr_t& CompositeElementsViewsKey() {
  static const _bstr_t key(reinterpret_cast<const WCHAR*>(u"views"));
  return key;
}

// The attribute as a text; false when it holds no text.
bool CompositeElementsText(IUnknown* object, const _bstr_t& key, CString& text) {
  // On false the text is left as it was. Callers rely on this: they put the default pose or view
  // into the key first and let the attribute overwrite it. An attribute that holds a null string
  // still counts as text, so it replaces the default with an empty one.
  CComPtr<IImage> image = QueryOrNull<IImage>(object);
  if (!image) return false;
  _variant_t value;
  if (FAILED(image->GetProperty(key, &value)) || value.vt != VT_BSTR) return false;
  text = CString(value.bstrVal ? reinterpret_cast<const char16_t*>(value.bstrVal) : u"");
  return true;
}

// A holder whose fill only sets the picture it shows: no text, code, label or page reference.
bool CompositeElementsIsPlainHolder(IUnknown* object) {
  // When the item's faces are known as bits, the mask keeps the holder bit and the excluding ones,
  // and the result must equal the holder bit alone. A holder that is also a text leaves two bits
  // and fails; a text alone leaves one bit, but the wrong one. Other items are asked for each
  // interface in turn, which must test the same list.
  if (uint32_t faces = 0; yvoImage::KnownItemFaces(object, &faces))
    return (faces & (yvoImage::ItemFaceImageHolder | yvoImage::ItemFaceAttribute |
                     yvoImage::ItemFaceTextContent | yvoImage::ItemFaceBarcode | yvoImage::ItemFaceBarcode2D |
                     yvoImage::ItemFaceLabelledHolder | yvoImage::ItemFacePageReference)) ==
           yvoImage::ItemFaceImageHolder;
  return object && QueryOrNull<IImageHolder>(object) && !QueryOrNull<yvoImage::IAttributeItem>(object) &&
         !QueryOrNull<yvoImage::ITextContent>(object) && !QueryOrNull<yvoImage::IBarcode>(object) &&
         !QueryOrNull<yvoImage::IBarcode2D>(object) && !QueryOrNull<yvoImage::ILabelledHolder>(object) &&
         !QueryOrNull<yvoImage::IPageReference>(object);
}

// A design whose fill finds nothing to fill: none of its items is a text, a code, a holder of any
// kind or a colour fill, the only items a fill looks at (it does not look into nested designs).
bool CompositeElementsFillsNothing(IImage* design) {
  // False is the answer that makes GetSubjectContent fill the main block at once, so a design
  // whose items cannot be counted is treated as one that may have something to fill.
  CComPtr<IImageComposite> composite = QueryOrNull<IImageComposite>(design);
  if (!composite) return false;
  LONG count = 0;
  CompositeElementsCheck(composite->GetItemCount(&count), composite, uuidof<IImageComposite>());
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IUnknown> object;
    CompositeElementsCheck(composite->GetItem(_variant_t(i), &object), composite, uuidof<IImageComposite>());
    if (!object) continue;
    if (uint32_t faces = 0; yvoImage::KnownItemFaces(object, &faces)) {
      if (faces & (yvoImage::ItemFaceImageHolder | yvoImage::ItemFaceTextContent | yvoImage::ItemFaceBarcode |
                   yvoImage::ItemFaceBarcode2D | yvoImage::ItemFaceLabelledHolder |
                   yvoImage::ItemFacePageReference | yvoImage::ItemFaceFill))
        return false;
      // Known faces settle the item by themselves. The interface queries below are for items whose
      // faces are not known, and the two lists have to stay the same for both routes to agree.
      continue;
    }
    if (QueryOrNull<IImageHolder>(object) || QueryOrNull<yvoImage::ITextContent>(object) ||
        QueryOrNull<yvoImage::IBarcode>(object) || QueryOrNull<yvoImage::IBarcode2D>(object) ||
        QueryOrNull<yvoImage::ILabelledHolder>(object) || QueryOrNull<yvoImage::IPageReference>(object) ||
        QueryOrNull<yvoImage::IFill>(object))
      return false;
  }
  return true;
}

// Null comes back when creation reports E_NOINTERFACE or when the created object is no image
// holder; other creation failures throw. Use CompositeElementsRequireHolder where a missing holder
// has to stop the build.
CComPtr<IImageHolder> CompositeElementsNewHolder() {
  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_ImageHolder, nullptr, CLSCTX_ALL, uuidof<IUnknown>(),
                                reinterpret_cast<void**>(&object));
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(object);
  if (FAILED(hr)) _com_issue_error(hr);
  return QueryOrNull<IImageHolder>(object);
}

CComPtr<IImageHolder> CompositeElementsRequireHolder() {
  CComPtr<IImageHolder> holder = CompositeElementsNewHolder();
  if (!holder) throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", "compositepage", __LINE__);
  return holder;
}

// The area tells the image where the new item belongs, so BuildPageElements makes all the
// insertions that refer to an area first and removes the area afterwards. The record carries the
// same frame that the item is inserted with.
void CompositeElementsInsert(IImageComposite* image, IUnknown* area, const VARIANT& key,
                             const ElementFrame& frame, IUnknown* content) {
  yvoImage::ItemFrameRecord record;
  record.kind = 1;
  record.frame = frame;
  CompositeElementsCheck(image->InsertItem(CompositeElementsObject(area), key, 0, &frame, &record, content),
                         image, uuidof<IImageComposite>());
}

void CompositeElementsInsert(IImageComposite* image, IUnknown* area, const CString& name,
                             const ElementFrame& frame, IUnknown* content) {
  CompositeElementsInsert(image, area, _variant_t(reinterpret_cast<const WCHAR*>(name.GetString())), frame,
                          content);
}

void CompositeElementsRemove(IImageComposite* image, IUnknown* area) {
  CompositeElementsCheck(image->RemoveItem(CompositeElementsObject(area)), image, uuidof<IImageComposite>());
}

ElementFrame CompositeElementsFrame(IImageComposite* image, IUnknown* area) {
  ElementFrame frame;
  CompositeElementsCheck(image->GetItemFrame(CompositeElementsObject(area), &frame), image,
                         uuidof<IImageComposite>());
  return frame;
}

// This look-up goes by the element's name, so it finds a cell whatever has been put into it since.
// A failed look-up throws, which GetSubjectFrame turns into its unit frame.
ElementFrame CompositeElementsFrame(IImageComposite* image, IUnknown*, const CString& name) {
  ElementFrame frame;
  const _variant_t key(reinterpret_cast<const WCHAR*>(name.GetString()));
  CompositeElementsCheck(image->GetItemFrame(key, &frame), image, uuidof<IImageComposite>());
  return frame;
}

void CompositeElementsReplace(IImageComposite* image, const VARIANT& key, IUnknown* replacement) {
  if (!image) _com_issue_error(E_POINTER);
  CompositeElementsCheck(image->ReplaceItem(key, replacement), image, uuidof<IImageComposite>());
}

void CompositeElementsReplace(IImageComposite* image, const CString& name, IUnknown* replacement) {
  CompositeElementsReplace(image, _variant_t(reinterpret_cast<const WCHAR*>(name.GetString())), replacement);
}

CString CompositeElementsFormat(const char16_t* format, int n) {
  CString text;
  text.Format(format, n);
  return text;
}

// Only the characters go into the digest, without terminator or length. Callers add a separator
// byte after the text, or else "ab" followed by "c" would digest the same as "a" followed by "bc".
void CompositeElementsAddBytes(CMD5& md5, const char* text) {
  md5.Update(reinterpret_cast<const BYTE*>(text), std::strlen(text));
}

// A raster of its own holding the picture within the pixel budget, so a page of many subjects
// keeps a bounded amount of pixels however large the pictures are.
CComPtr<yvoImage::IRaster> CompositeElementsLimitedRaster(yvoImage::IRaster* picture, int budget) {
  // The pixel limit is applied to the newly created raster after the assignment, not to the one
  // handed in, which belongs to the document's rendition. An unavailable raster class is reported
  // as CMyException, other creation failures as _com_error.
  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IUnknown>(),
                                reinterpret_cast<void**>(&object));
  if (hr == E_NOINTERFACE || hr == REGDB_E_CLASSNOTREG)
    throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", "compositepage", __LINE__);
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(object);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<yvoImage::IRaster> raster = QueryOrNull<yvoImage::IRaster>(object);
  if (!raster) throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", "compositepage", __LINE__);
  CompositeElementsCheck(raster->Assign(picture), raster, uuidof<yvoImage::IRaster>());
  CompositeElementsCheck(raster->LimitPixels(budget, 24), raster, uuidof<yvoImage::IRaster>());
  return raster;
}

}  // namespace

// ----- names ------------------------------------------------------------------------------------

CString CCompositePage::FormatBlockName(int cell, int group) {
  // Written out as %d writes the numbers: every subject's cell is named twice per composition.
  char16_t text[32] = u"block";
  // Cell 3 without a group (-1) is named "block/3", and cell 3 of group 2 is "block2/3", so
  // numbers can repeat between groups. The buffer suffices for any pair: 5 letters, a slash and
  // two numbers of at most 11 characters make 28 of its 32 places.
  char16_t* out = text + 5;
  const auto put = [&out](int n) {
    char16_t digits[10];
    int count = 0;
    // Taking the magnitude in unsigned arithmetic also works for the smallest int, whose positive
    // value does not fit an int. Digits come out last first, so 120 is collected as 0, 2, 1 and
    // then written backwards.
    unsigned value = n < 0 ? 0u - unsigned(n) : unsigned(n);
    do {
      digits[count++] = char16_t(u'0' + value % 10);
      value /= 10;
    } while (value != 0);
    if (n < 0) *out++ = u'-';
    while (count > 0) *out++ = digits[--count];
  };
  if (group != -1) put(group);
  *out++ = u'/';
  put(cell);
  return CString(text, int(out - text));
}

// This name is the link between two steps: BuildPageElements publishes the shared holder of a key
// under it, and FillBitmapHolders finds the holder again by it. Pose "a" and view "b" give
// "bitmap(a,b)".
CString CCompositePage::FormatBitmapName(const HOLDER_KEY& key) {
  CString name;
  name.Format(u"bitmap(%s,%s)", key.pose.GetString(), key.view.GetString());
  return name;
}

CString CCompositePage::FormatFeaturedName(int n) { return CompositeElementsFormat(u"featured/%d", n); }

// Gathers the different pose and view pairs that the holders of a design ask for, each pair once.
// The two defaults apply separately: with defaults p1 and v1, a holder that states only the view
// v2 yields p1 with v2. A missing design gives an empty set.
CCompositePage::HOLDER_KEYS CCompositePage::CollectHolderKeys(IImage* image, const HOLDER_KEY& defaults) {
  HOLDER_KEYS keys;
  if (!image) return keys;
  CComPtr<IItemCollector> list = CompositeElementsItems(image);
  for (LONG i = 0; i < CompositeElementsCount(list); ++i) {
    const CompositeElementsEntry entry = CompositeElementsAt(list, i);
    if (!entry.hasParent || !entry.object) continue;
    // Only holders that stand directly in a composite count. A holder inside another kind of item
    // is passed over, and so are attribute items, even when they can also act as holders.
    if (!QueryOrNull<IImageComposite>(entry.parent)) continue;
    if (QueryOrNull<yvoImage::IAttributeItem>(entry.object)) continue;
    if (!QueryOrNull<IImageHolder>(entry.object)) continue;
    HOLDER_KEY key = defaults;
    CompositeElementsText(entry.object, CompositeElementsPosesKey(), key.pose);
    CompositeElementsText(entry.object, CompositeElementsViewsKey(), key.view);
    keys.insert(key);
  }
  return keys;
}

// ----- page images ------------------------------------------------------------------------------

int CCompositePage::GetBuildMode() const {
  // 0 is a page without featured subjects, 1 a version that shows one featured subject, and 2 a
  // page that has featured subjects while no version is chosen. Mode 1 therefore implies that
  // m_versionIndex is not -1, which BuildPageImage needs when it indexes the featured subjects.
  if (!m_hasFeatured) return 0;
  return m_versionIndex == -1 ? 2 : 1;
}

// The state is made when a kind is first asked for, so callers need no set-up. Kind 0 is the one
// that layout and the stepwise picture loading work on; kind 2 selects the other form of the
// designs and gets its pictures connected while the contents are made.
CCompositePage::PAGE_IMAGE& CCompositePage::GetPageImage(int kind) {
  auto it = m_pageImageStates.find(kind);
  if (it == m_pageImageStates.end()) it = m_pageImageStates.emplace(kind, PAGE_IMAGE(kind)).first;
  return it->second;
}

// Makes a fresh working copy of the template, drops the items this page does not need, fills its
// texts and notes which holder keys the designs ask for. It has to run before BuildPageElements,
// and again before each further build, because the build replaces the areas it finds in the copy.
void CCompositePage::PreparePageImage(PAGE_IMAGE& state, CInfoSource& source, int mode) {
  const bool flag = state.kind == 2;
  CComPtr<IImage> templateImage = GetTemplateImage(true, mode == 1 ? 1 : 0, flag);
  if (!templateImage) throw CMyException(E_FAIL, "E_FAIL", "compositepage", __LINE__);
  CComPtr<IImage> copy;
  CompositeElementsCheck(templateImage->Clone(&copy), templateImage, uuidof<IImage>());
  state.image = QueryOrNull<IImageComposite>(copy);
  // The cached key covers the holder keys, which are gathered anew below. ContentKey itself checks
  // only the version and the pixel budget, so without this reset it would hand out a key made from
  // the old set.
  state.contentKey.reset();
  if (!state.image) _com_issue_error(E_POINTER);

  CComPtr<IItemCollector> list = CompositeElementsItems(copy);
  for (LONG i = 0; i < CompositeElementsCount(list); ++i) {
    const CompositeElementsEntry entry = CompositeElementsAt(list, i);
    if (!entry.hasParent) continue;
    bool remove;
    // An area for a list of subjects goes when its list is empty; what is left is decided by
    // IsItemUsed for this mode. This happens before the texts are filled, so the fill no longer
    // meets the dropped items.
    if (QueryOrNull<yvoImage::IUnfeaturedArea>(entry.object) && m_unmatchedSubjects.empty())
      remove = true;
    else if (QueryOrNull<yvoImage::IFeaturedArea>(entry.object) && m_subjects.empty())
      remove = true;
    else
      remove = !IsItemUsed(QueryOrNull<IImage>(entry.object), mode);
    if (remove) CompositeElementsRemove(state.image, entry.object);
  }
  CompositePageApplyInfoSource(state.image, source, flag, 0);
  state.blockHolderKeys = CollectHolderKeys(GetBlockImage(flag), {m_imagePose, m_imageView});
  state.mainBlockHolderKeys = CollectHolderKeys(GetMainBlockImage(flag), {m_imagePoseMain, m_imageViewMain});
  // The keys of both templates are joined, whichever one is being built. GetSubjectContent returns
  // an existing content without adding holders to it, so a content made for one template must
  // already have the holders that the other asks for.
  HOLDER_KEYS keys = CollectHolderKeys(GetTemplateImage(true, 1, flag), {m_imagePoseMain, m_imageViewMain});
  keys.merge(CollectHolderKeys(GetTemplateImage(true, 0, flag), {m_imagePoseMain, m_imageViewMain}));
  state.holderKeys = std::move(keys);
}

// Turns the template's areas into named elements: cells, boards, main blocks and lists, mostly
// empty until the fill steps put contents in by name. The block areas of the image and the
// placements of the arrangement must match one to one, in listing order. makeBlocks runs once,
// just before the cells are made, and fills the block list that the cells draw from.
void CCompositePage::BuildPageElements(PAGE_IMAGE& state, const ARRANGEMENT& arrangement, int mode,
                                       BLOCK_FILL& blocks, const std::function<void()>& makeBlocks) {
  IImageComposite* image = state.image;
  if (!image) _com_issue_error(E_POINTER);
  CComPtr<IImage> pageImage = QueryOrNull<IImage>(image);
  CComPtr<IItemCollector> list = CompositeElementsItems(pageImage);
  state.madeItems = 0;

  // One empty holder serves all elements that have no content yet. Nothing may be loaded into it,
  // since that would show in every such element; the fills replace the element's content instead.
  CComPtr<IImageHolder> emptyHolder = CompositeElementsRequireHolder();
  StampIdentity(emptyHolder, "empty-holder", CString(), {});

  std::vector<CComPtr<IUnknown>> blockAreas, mainBlockAreas, unfeaturedAreas, featuredAreas;
  HOLDERS shared;
  int bitmaps = 0;
  CComPtr<yvoImage::IImageItemNames> names = QueryOrNull<yvoImage::IImageItemNames>(image);
  for (LONG i = 0; i < CompositeElementsCount(list); ++i) {
    const CompositeElementsEntry entry = CompositeElementsAt(list, i);
    if (!entry.hasParent) continue;
    IUnknown* object = entry.object;
    if (QueryOrNull<yvoImage::IBlockArea>(object)) {
      blockAreas.push_back(entry.object);
    } else if (QueryOrNull<yvoImage::IMainBlockArea>(object)) {
      mainBlockAreas.push_back(entry.object);
    } else if (QueryOrNull<yvoImage::IUnfeaturedArea>(object)) {
      unfeaturedAreas.push_back(entry.object);
    } else if (QueryOrNull<yvoImage::IFeaturedArea>(object)) {
      featuredAreas.push_back(entry.object);
    } else if (QueryOrNull<yvoImage::IAttributeItem>(object)) {
    } else if (mode == 1 && QueryOrNull<IImageHolder>(object)) {
      // All template holders with the same key show one shared holder through copies of their own.
      // Three holders with one key become "bitmap/0" to "bitmap/2" around a single holder, so
      // FillBitmapHolders sets a picture once and all three show it. The key is also added to the
      // state here, before makeBlocks creates the subjects' holders from that set.
      HOLDER_KEY key{m_imagePoseMain, m_imageViewMain};
      CompositeElementsText(object, CompositeElementsPosesKey(), key.pose);
      CompositeElementsText(object, CompositeElementsViewsKey(), key.view);
      state.holderKeys.insert(key);
      CComPtr<IImageHolder>& holder = shared[key];
      if (!holder) {
        holder = CompositeElementsRequireHolder();
        StampIdentity(holder, "bitmap-holder", CString(), key);
      }
      CComPtr<IUnknown> copy = CompositePageReplaceWithCopy(entry.parent, object, true);
      CComPtr<IImageHolder> copyHolder = QueryOrNull<IImageHolder>(copy);
      if (!copyHolder) _com_issue_error(E_POINTER);
      CompositeElementsCheck(copyHolder->SetContent(holder), copyHolder, uuidof<IImageHolder>());
      if (names) {
        const _variant_t name(
            reinterpret_cast<const WCHAR*>(CompositeElementsFormat(u"bitmap/%d", bitmaps++).GetString()));
        CompositeElementsCheck(names->SetItemName(CompositeElementsObject(copy), name), names,
                               uuidof<yvoImage::IImageItemNames>());
      }
    }
  }
  if (blockAreas.empty()) throw CMyException(E_FAIL, "E_FAIL", "compositepage", __LINE__);
  // Seeding once per build makes the shifts repeatable: the same seed and the same cells give the
  // same page again, instead of blocks that jump with every rebuild.
  if (m_randomize) ms_srand(unsigned(m_randomizeSeed));

  if (mode == 1) {
    // Keys that came only from the other template have no shared holder here and are published as
    // null. FillBitmapHolders finds no holder under such a name and skips it.
    for (const HOLDER_KEY& key : state.holderKeys) {
      auto it = shared.find(key);
      CComPtr<IImage> published = it == shared.end() ? nullptr : QueryOrNull<IImage>(it->second);
      const _variant_t name(reinterpret_cast<const WCHAR*>(FormatBitmapName(key).GetString()));
      CompositeElementsCheck(image->SetNamedImage(name, 0, published), image, uuidof<IImageComposite>());
    }
  }

  if (!mainBlockAreas.empty()) {
    if (mode == 1) {
      CComPtr<IImage> mainBlock = GetMainBlockImage(false);
      if (!mainBlock) _com_issue_error(E_POINTER);
      yvoImage::ImageSize size{};
      CompositeElementsCheck(mainBlock->GetSize(&size), mainBlock, uuidof<IImage>());
      CComPtr<IImageHolder> mainHolder = CompositeElementsRequireHolder();
      StampIdentity(mainHolder, "main-block", CString(), {});
      for (size_t n = 0; n < mainBlockAreas.size(); ++n) {
        const ElementFrame areaFrame = CompositeElementsFrame(image, mainBlockAreas[n]);
        yvoImage::ItemFrameRecord record;
        record.kind = 1;
        record.frame = areaFrame;
        // The element takes the largest form of the main block's size that Fit allows in the area,
        // while the record keeps the area's own, unfitted frame.
        const ElementFrame fitted = areaFrame.Fit(size);
        const _variant_t name(
            reinterpret_cast<const WCHAR*>(CompositeElementsFormat(u"main-block/%d", int(n)).GetString()));
        CompositeElementsCheck(image->InsertItem(CompositeElementsObject(mainBlockAreas[n]), name, 0, &fitted,
                                                 &record, emptyHolder),
                               image, uuidof<IImageComposite>());
        ++state.madeItems;
      }
      state.mainBlockCount = int(mainBlockAreas.size());
    }
    // The areas are only markers for a place, so they leave the image in every mode, even where no
    // main block was put in for them.
    for (const auto& area : mainBlockAreas) CompositeElementsRemove(image, area);
  }

  // The placements are indexed below with the number of the block area, so a different count would
  // pair areas with the wrong cells or read past the end.
  if (blockAreas.size() != arrangement.placements.size())
    throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", "compositepage", __LINE__);
  // Both conditions of this call are met only now: the holder keys of the template are complete,
  // and the cell loop that reads the filled list has not begun.
  makeBlocks();
  state.cellIndex.clear();
  state.blockNames.clear();
  // Boards are numbered per build: a later build (another version) replaces the earlier elements,
  // and numbering on from the last build would name boards the fills never look for.
  state.boardCount = 0;
  // Cell numbers run on within a group from one area to the next. Two ungrouped areas with 6 and 4
  // cells get block/0 to block/5 and block/6 to block/9, which is the numbering MakeSubjectBlocks
  // gives the subjects.
  std::map<int, int> counts;
  for (size_t i = 0; i < blockAreas.size(); ++i) {
    const auto groupIt = arrangement.GetInput().areaGroupIds.find(int(i));
    const int group = groupIt == arrangement.GetInput().areaGroupIds.end() ? -1 : groupIt->second;
    const ARRANGEMENT::PLACEMENT& placement = arrangement.placements[i];
    const int base = counts[group];
    const int n = int(placement.blockFrames.size());
    std::vector<int> order = placement.order;
    if (order.empty())
      for (int k = 0; k < n; ++k) order.push_back(k);
    const int fill = i < arrangement.GetInput().areas.size() ? arrangement.GetInput().areas[i].directionB : 0;
    std::vector<CString> cellNames(static_cast<size_t>(n));
    // Where each cell's name is kept as the engine takes it; none for a cell left without one.
    std::vector<_variant_t>& names = state.blockNames[group];
    // The vector gets its full size for this area before any pointer into it is taken. Growing it
    // inside the loop could move the names and leave the pointers in cellKeys dangling.
    names.resize(size_t(base + n));
    std::vector<const _variant_t*> cellKeys(static_cast<size_t>(n), nullptr);
    // The fill's entry each cell takes its block from (-1: none, the cell starts empty).
    std::vector<int> cellEntries(static_cast<size_t>(n), -1);
    const auto groupCells = blocks.cells.find(group);
    for (int k = 0; k < n; ++k) {
      int cell;
      // Here k is the running number of the subject and cell the place it lands in. With three
      // cells and the order 2, 0, 1, case 0 fills the cells 2, 0, 1, case 1 reads the order from
      // its end and fills 1, 0, 2, case 2 ignores it and fills 2, 1, 0, and the default fills 0,
      // 1, 2.
      switch (fill) {
        case 0:
          cell = k < int(order.size()) ? order[size_t(k)] : -1;
          break;
        case 1:
          cell = n - 1 - k < int(order.size()) ? order[size_t(n - 1 - k)] : -1;
          break;
        case 2:
          cell = n - 1 - k;
          break;
        default:
          cell = k;
          break;
      }
      // An order may be shorter than the number of cells or name a cell that does not exist; such
      // a number is skipped. A cell that no number reaches keeps an empty name and gets the empty
      // holder below.
      if (cell >= 0 && cell < n) {
        cellNames[size_t(cell)] = FormatBlockName(base + k, group);
        _variant_t& key = names[size_t(base + k)];
        key = reinterpret_cast<const WCHAR*>(cellNames[size_t(cell)].GetString());
        cellKeys[size_t(cell)] = &key;
        // The fill may hold fewer subjects than the group has cells, and it marks gaps with -1. In
        // both cases the cell starts out empty.
        if (groupCells != blocks.cells.end() && size_t(base + k) < groupCells->second.size())
          cellEntries[size_t(cell)] = groupCells->second[size_t(base + k)];
      }
    }
    for (int L = 0; L < n; ++L) {
      ElementFrame frame = placement.blockFrames[size_t(L)];
      // The key is taken before the random shift, so the index keeps the arranged positions
      // however far the blocks are moved. The cell number tells apart cells with the same
      // position.
      const CELL_KEY cellKey{frame.y, frame.x, L};
      if (m_randomize) {
        // Two numbers are drawn for each cell, even if one of the allowed shifts is 0. This keeps
        // the sequence in step, so changing one limit does not alter the random numbers used for
        // the other direction.
        const double r1 = ms_rand();
        const double r2 = ms_rand();
        // Centred on the cell, so blocks move both ways by up to half the allowed width.
        frame.x += frame.width * m_randomizeMaxX * (0.5 - r1 / 32766.0);
        frame.y -= frame.height * m_randomizeMaxY * r2 / 32766.0;
      }
      if (const _variant_t* key = cellKeys[size_t(L)]) {
        IUnknown* content = emptyHolder;
        // The block goes in together with its cell, which saves a later replacement. The mark
        // tells FinishSubjectBlocks to leave this entry alone.
        if (const int entry = cellEntries[size_t(L)]; entry >= 0) {
          content = blocks.entries[size_t(entry)].block;
          blocks.entries[size_t(entry)].placed = true;
        }
        CompositeElementsInsert(image, blockAreas[i], *key, frame, content);
      } else {
        CompositeElementsInsert(image, blockAreas[i], cellNames[size_t(L)], frame, emptyHolder);
      }
      ++state.madeItems;
      // Cells mostly come in the index's order: the end is tried first.
      state.cellIndex.insert_or_assign(state.cellIndex.end(), cellKey, std::move(cellNames[size_t(L)]));
    }
    // Counts all cells of the area, including those left without a name, so the next area of the
    // group starts after them.
    counts[group] = base + n;
    if (m_boardPlace != 0 && placement.board) {
      CompositeElementsInsert(image, blockAreas[i], CompositeElementsFormat(u"board/%d", state.boardCount),
                              placement.boardFrame, emptyHolder);
      ++state.madeItems;
      ++state.boardCount;
    }
    CompositeElementsRemove(image, blockAreas[i]);
  }

  for (size_t n = 0; n < unfeaturedAreas.size(); ++n) {
    if (!m_unmatchedSubjects.empty()) {
      const ElementFrame frame = CompositeElementsFrame(image, unfeaturedAreas[n]);
      CompositeElementsInsert(image, unfeaturedAreas[n], CompositeElementsFormat(u"unfeatured/%d", int(n)),
                              frame, emptyHolder);
      ++state.madeItems;
      state.unfeaturedCount = int(unfeaturedAreas.size());
    }
    CompositeElementsRemove(image, unfeaturedAreas[n]);
  }
  for (size_t n = 0; n < featuredAreas.size(); ++n) {
    if (!m_subjects.empty()) {
      const ElementFrame frame = CompositeElementsFrame(image, featuredAreas[n]);
      const CString name = FormatFeaturedName(int(n));
      // The row names are read from the area itself, so this has to happen before the area is
      // removed at the end of the loop. They are kept under the element's name for the later fill
      // of the list.
      ImageRowNames rows(QueryOrNull<IImage>(featuredAreas[n]));
      state.featuredRowNames[name] = rows.GetRows();
      CompositeElementsInsert(image, featuredAreas[n], name, frame, emptyHolder);
      ++state.madeItems;
      state.featuredCount = int(featuredAreas.size());
    }
    CompositeElementsRemove(image, featuredAreas[n]);
  }
}

// ----- identities -------------------------------------------------------------------------------

void CCompositePage::StampIdentity(IUnknown* element, const char* name, const CString& text,
                                   const HOLDER_KEY& key) {
  // The identity starts from the page's own element digest, so the same kind of element on a page
  // with another digest gets another identity. FinishIdentity adds the rest and closes the digest.
  CMD5 md5;
  const CPageDigest page = ElementDigest();
  md5.Update(page.data(), page.size());
  FinishIdentity(md5, element, name, text, key);
}

// Completes a digest that the caller has begun with whatever its element depends on; afterwards
// the MD5 object is used up and a new one is needed. An element that cannot take an identity is
// left without one, and a null element is accepted too.
void CCompositePage::FinishIdentity(CMD5& md5, IUnknown* element, const char* name, const CString& text,
                                    const HOLDER_KEY& key) {
  CompositeElementsAddBytes(md5, name);
  PageDigestByte(md5, '/');
  PageDigestText(md5, text);
  PageDigestByte(md5, '/');
  PageDigestText(md5, key.pose);
  PageDigestByte(md5, ',');
  PageDigestText(md5, key.view);
  PageDigestByte(md5, '/');
  AddFinalImageModesToDigest(md5);
  CString image;
  // The picture for the key's pose is preferred, and the subject's general picture stands in when
  // there is none. With neither, a 0 is added in place of the image data.
  if (!key.pose.IsEmpty()) image = m_composites->GetItemImageByPose(text, key.pose);
  if (image.IsEmpty()) image = m_composites->GetItemImage(text);
  if (!image.IsEmpty())
    AddImageToDigest(md5, image);
  else
    PageDigestInt(md5, 0);
  BYTE digest[16];
  md5.Final(digest);
  if (!element) return;
  CComPtr<yvoImage::IImageIdentity> identity = QueryOrNull<yvoImage::IImageIdentity>(element);
  if (identity)
    CompositeElementsCheck(identity->SetDigest(digest), identity, uuidof<yvoImage::IImageIdentity>());
}

// ----- subject pictures -------------------------------------------------------------------------

CCompositePage::HOLDERS CCompositePage::MakeHolders(const CString& subject, const char* name,
                                                    const HOLDER_KEYS& keys) {
  HOLDERS holders;
  // Most designs ask for no holders of a kind; their name is not made for nothing.
  if (keys.empty()) return holders;
  const std::string identity = std::string(name) + "-holder";
  // Each key gets a holder and a digest of its own. The digest covers the page, the subject, its
  // folders, the kind of holder and the key, so a change in any of them gives the holder a new
  // identity. The holders start empty; LoadSubjectHolders or LoadSubjectPictures gives them their
  // pictures later.
  for (const HOLDER_KEY& key : keys) {
    CComPtr<IImageHolder> holder = CompositeElementsNewHolder();
    holders[key] = holder;
    CMD5 md5;
    const CPageDigest page = ElementDigest();
    md5.Update(page.data(), page.size());
    AddItemToDigest(md5, subject);
    // Every folder that holds the subject: a folder's change shows in the subject's pictures.
    for (const CObjectID& folder : m_composites->GetItemFolderList(subject)) {
      PageDigestText(md5, folder);
      AddFolderToDigest(md5, folder);
    }
    FinishIdentity(md5, holder, identity.c_str(), subject, key);
    CComPtr<IImage> image = QueryOrNull<IImage>(holder);
    if (!image) _com_issue_error(E_POINTER);
    image->Refresh(0);
  }
  return holders;
}

// Fills a design for one subject and then hooks its picture holders to the subject's shared
// holders. The image is changed in place, so callers pass a clone of the design. The holders map
// may grow: a key that the filled design asks for and the map lacks gets a new holder.
void CCompositePage::FillSubjectDesign(const CString& subject, const char* name, bool designFlag,
                                       IImage* image, HOLDERS& holders, const HOLDER_KEY& defaults) {
  if (!image) _com_issue_error(E_POINTER);
  // The subject's own fields first, then the page's.
  CPageItemInfoSource source(this, &m_composites->GetInfoDocument(), CObjectID(subject));
  // The design's plain picture holders end up showing the subject's holders, whatever their fill
  // set into them: each is filled where it stands (its look-up still asks what the fill asks)
  // and kept out of the design's fill, which would only copy it first; it then stays in the
  // design in place of the copy the other holders are replaced by.
  std::vector<std::pair<LONG, CComPtr<IUnknown>>> keptOut;
  CComPtr<IImageComposite> composite = QueryOrNull<IImageComposite>(image);
  if (composite) {
    LONG count = 0;
    CompositeElementsCheck(composite->GetItemCount(&count), composite, uuidof<IImageComposite>());
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IUnknown> object;
      CompositeElementsCheck(composite->GetItem(_variant_t(i), &object), composite,
                             uuidof<IImageComposite>());
      if (!CompositeElementsIsPlainHolder(object)) continue;
      CompositePageApplyInfoSource(object, source, designFlag, 0);
      // The slot is emptied but not removed, since the loop, its count and the index noted for
      // putting the holder back all depend on the positions staying as they are.
      CompositeElementsCheck(composite->ReplaceItem(_variant_t(i), nullptr), composite,
                             uuidof<IImageComposite>());
      keptOut.emplace_back(i, object);
    }
  }
  CompositePageApplyInfoSource(image, source, designFlag, 0);
  for (const auto& [index, object] : keptOut)
    CompositeElementsCheck(composite->ReplaceItem(_variant_t(index), object), composite,
                           uuidof<IImageComposite>());
  // The design's own items, as a listing of it gives them (a design that is no composite lists
  // none).
  LONG count = 0;
  if (composite)
    CompositeElementsCheck(composite->GetItemCount(&count), composite, uuidof<IImageComposite>());
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IUnknown> object;
    CompositeElementsCheck(composite->GetItem(_variant_t(i), &object), composite, uuidof<IImageComposite>());
    if (!object) continue;
    if (uint32_t faces = 0; yvoImage::KnownItemFaces(object, &faces)) {
      if ((faces & (yvoImage::ItemFaceAttribute | yvoImage::ItemFaceImageHolder)) !=
          yvoImage::ItemFaceImageHolder)
        continue;
    } else if (QueryOrNull<yvoImage::IAttributeItem>(object) || !QueryOrNull<IImageHolder>(object)) {
      continue;
    }
    // The key is read after the fill and in the same way as in CollectHolderKeys, so it matches
    // the holders made beforehand unless the fill has changed the attributes.
    HOLDER_KEY key = defaults;
    CompositeElementsText(object, CompositeElementsPosesKey(), key.pose);
    CompositeElementsText(object, CompositeElementsViewsKey(), key.view);
    const bool kept =
        std::any_of(keptOut.begin(), keptOut.end(), [&](const auto& held) { return held.second == object; });
    CComPtr<IUnknown> copy = kept ? object : CompositePageReplaceWithCopy(composite, object, false);
    CComPtr<IImageHolder> copyHolder = QueryOrNull<IImageHolder>(copy);
    if (!copyHolder) _com_issue_error(E_POINTER);
    {
      // The holder in the design gets an identity for the subject and the kind of design. Setting
      // it is optional here: an item without this interface, or one that refuses the digest, is
      // still used.
      CMD5 md5;
      const CPageDigest page = ElementDigest();
      md5.Update(page.data(), page.size());
      PageDigestText(md5, subject);
      PageDigestByte(md5, '/');
      CompositeElementsAddBytes(md5, name);
      PageDigestByte(md5, '/');
      AddFinalImageModesToDigest(md5);
      BYTE digest[16];
      md5.Final(digest);
      if (CComPtr<yvoImage::IImageIdentity> identity = QueryOrNull<yvoImage::IImageIdentity>(copy))
        identity->SetDigest(digest);
    }
    // All holders of the design with this key show the same inner holder, so a picture loaded into
    // that one appears in each of them. A key that was not foreseen gets its holder now.
    CComPtr<IImageHolder>& holder = holders[key];
    if (!holder) {
      holder = CompositeElementsRequireHolder();
      StampIdentity(holder, "bitmap-holder", CString(), key);
      if (CComPtr<IImage> refreshed = QueryOrNull<IImage>(holder)) refreshed->Refresh(0);
    }
    CompositeElementsCheck(copyHolder->SetContent(holder), copyHolder, uuidof<IImageHolder>());
  }
}

// Gives the subject's one content for this page image, from the map, from the store or newly made.
// Only the first request decides the block's default picture: once a content exists, it is
// returned whatever pair is passed. Callers with a particular pair must therefore ask before
// anyone asks with an empty one.
CCompositePage::SUBJECT_CONTENT& CCompositePage::GetSubjectContent(PAGE_IMAGE& state, const CString& subject,
                                                                   const HOLDER_KEY& pair) {
  const SUBJECT_TEXT id(subject);
  // Where the subject's content goes, if it has none yet.
  const auto place = state.subjectContents.lower_bound(id);
  if (place != state.subjectContents.end() && !SUBJECT_ORDER()(id, place->first)) return place->second;
  const bool flag = state.kind == 2;
  // An empty pair stands for the page's own pose and view. If just one half is given, the pair is
  // used as it is and the other half stays empty.
  const HOLDER_KEY blockPair =
      pair.pose.IsEmpty() && pair.view.IsEmpty() ? HOLDER_KEY{m_imagePose, m_imageView} : pair;
  CCompositeContentStore* store = ContentStore(state);
  // The first request of a subject's content names the default picture of its block: a content
  // made for another one is of no use here. A taken content comes in the node its former page
  // kept it in, and goes into this page's map as it is.
  if (CCompositeContentStore::NODE node = store ? store->Take(ContentKey(state), subject)
                                                : CCompositeContentStore::NODE();
      node && node.mapped().blockPair.pose == blockPair.pose && node.mapped().blockPair.view == blockPair.view) {
    // The mark lets LoadSubjectPictures reuse the pictures already in the holders. The build
    // number is that of the former page: if it happened to equal this page's current one,
    // MakeSubjectBlocks would take the block for one already placed and give it no cell.
    node.mapped().taken = true;
    node.mapped().builtIn = 0;
    LoadSubjectHolders(state, subject, node.mapped());
    return state.subjectContents.insert(place, std::move(node))->second;
  }
  // The order matters: the holders for the known keys come first, then the block is cloned and its
  // items are connected to them, and the pictures are looked up last, when all holders exist.
  SUBJECT_CONTENT content;
  content.areaHolders = MakeHolders(subject, "bitmap-area", state.blockHolderKeys);
  content.mainHolders = MakeHolders(subject, "main-bitmap", state.mainBlockHolderKeys);
  content.pageHolders = MakeHolders(subject, "page-bitmap", state.holderKeys);
  CComPtr<IImage> block = GetBlockImage(flag);
  if (!block) throw CMyException(E_FAIL, "E_FAIL", "compositepage", __LINE__);
  CompositeElementsCheck(block->Clone(&content.blockImage), block, uuidof<IImage>());
  FillSubjectDesign(subject, "area-block", flag, content.blockImage, content.areaHolders, blockPair);
  // A main block whose fill would find nothing in it is the same plain copy for every subject:
  // it is made when a featured version shows it, where others would only throw it away.
  if (m_hasMainPicture && !CompositeElementsFillsNothing(GetMainBlockImage(flag)))
    FillMainBlockImage(state, subject, content);
  // A content without a kept key is never handed to the store by ReleaseImageState, so the key is
  // set only when there is a store to take it.
  if (store) {
    content.keptKey = ContentKey(state);
    content.blockPair = blockPair;
  }
  LoadSubjectHolders(state, subject, content);
  return state.subjectContents.emplace_hint(place, CObjectID(subject), std::move(content))->second;
}

// Looks up the subject's picture for each holder and records its image key, so the page knows
// which images it depends on. Area holders are connected here for kind 2 only; for the page image
// of kind 0, LoadSubjectPictures loads them later, one subject at a time.
void CCompositePage::LoadSubjectHolders(PAGE_IMAGE& state, const CString& subject, SUBJECT_CONTENT& content) {
  const auto load = [&](const HOLDERS& holders, const HOLDER_KEY& defaults, bool cropped) {
    for (const auto& [key, holder] : holders) {
      // The defaults apply only when pose and view are both empty. A key with an empty pose and
      // the view "v" is looked up just like that.
      const HOLDER_KEY candidate = key.pose.IsEmpty() && key.view.IsEmpty() ? defaults : key;
      const PICTURE picture = ResolveSubjectImage(subject, {&candidate, 1});
      InsertImageKey(picture.image);
      if (picture.image.IsEmpty() || !holder) continue;
      const int level = m_noImageBackground ? 1 : 0;
      const HOLDER_KEY used{picture.poseUsed, picture.viewCodeUsed};
      if (cropped)
        ConnectImageHolder(holder, state.kind, picture.image,
                           m_relativeHeights ? GetRelativeHeightCrop(picture.image, used)
                                             : GetDocument()->GetImageCropScale(picture.image, picture.view),
                           level);
      else
        WatchImageHolder(holder, state.kind, {picture.image, picture.view}, level);
    }
  };
  load(content.pageHolders, {m_imagePose, m_imageView}, false);
  if (m_hasMainPicture) load(content.mainHolders, {m_imagePoseMain, m_imageViewMain}, false);
  if (state.kind == 2) load(content.areaHolders, {m_imagePose, m_imageView}, true);
}

// Null means that contents are neither taken from earlier pages nor kept for later ones.
// GetSubjectContent and ReleaseImageState both ask here, so making and releasing follow the same
// rule.
CCompositeContentStore* CCompositePage::ContentStore(const PAGE_IMAGE& state) {
  // Final pictures are written into the page's own storage as they are drawn; a page given
  // further sources may fill a block's texts from them.
  if (state.kind == 2 || HasChildSources()) return nullptr;
  return m_composites->GetContentStore();
}

// Names everything a subject's content depends on apart from the subject itself, so two pages with
// equal keys can exchange contents. A new setting that a fill reads has to be added to this
// digest; otherwise a page could take a content filled under another value of it.
const CPageDigest& CCompositePage::ContentKey(PAGE_IMAGE& state) {
  if (state.contentKey && state.contentKeyVersion == m_versionIndex && state.contentKeyBudget == m_pixelBudget)
    return *state.contentKey;
  CMD5 md5;
  PageDigestPrefix(md5, "compositepage/contents/");
  const CPageDigest page = ElementDigest();
  md5.Update(page.data(), page.size());
  PageDigestInt(md5, state.kind);
  for (const CString* text : {&m_blockLayout, &m_mainBlockLayout, &m_imagePose, &m_imageView, &m_imagePoseMain,
                              &m_imageViewMain}) {
    PageDigestText(md5, *text);
    PageDigestByte(md5, ',');
  }
  // The three switches share one number, each with its own bit: a main picture together with
  // relative heights gives 1 + 4 = 5.
  PageDigestInt(md5, (m_hasMainPicture ? 1 : 0) | (m_noImageBackground ? 2 : 0) | (m_relativeHeights ? 4 : 0));
  PageDigestInt(md5, m_rowFlags);
  PageDigestInt(md5, m_pixelBudget);
  PageDigestDouble(md5, m_placeHead);
  PageDigestDouble(md5, m_placeFeet);
  // The designs as the engine knows them: a design changed under the same key is another one.
  for (IImage* design : {GetBlockImage(state.kind == 2).p, GetMainBlockImage(state.kind == 2).p}) {
    BYTE digest[16] = {};
    if (design) design->GetDigest(digest);
    md5.Update(digest, sizeof digest);
  }
  // The different separators keep the sets apart. Without the closing byte, a key in the first set
  // and none in the second would digest the same as the reverse.
  for (const HOLDER_KEYS* keys : {&state.holderKeys, &state.blockHolderKeys, &state.mainBlockHolderKeys}) {
    for (const HOLDER_KEY& key : *keys) {
      PageDigestText(md5, key.pose);
      PageDigestByte(md5, ',');
      PageDigestText(md5, key.view);
      PageDigestByte(md5, '/');
    }
    PageDigestByte(md5, ';');
  }
  AddFinalImageModesToDigest(md5);
  const CPageDigest& subjects = SubjectsDigest();
  md5.Update(subjects.data(), subjects.size());
  CPageDigest key;
  md5.Final(key.data());
  state.contentKey = key;
  state.contentKeyVersion = m_versionIndex;
  state.contentKeyBudget = m_pixelBudget;
  return *state.contentKey;
}

// Fills the contents in list order and decides which entry each cell takes. Entries are numbered
// from 0 within their group: for subjects A, B and C, with A and C in group 1 and B in none, A
// gets 0, B gets 0 and C gets 1. These numbers must agree with the cell numbers BuildPageElements
// hands out.
void CCompositePage::MakeSubjectBlocks(PAGE_IMAGE& state, BLOCK_FILL& fill, const std::vector<RowSubject>& entries,
                                       const ARRANGEMENT& arrangement, const CString& skip, const CString* first) {
  // The version's own subject is asked for first, for its pictures and main block, with its
  // block's default picture.
  if (first) GetSubjectContent(state, *first, {});
  // Each build has its own number. A content that carries the current one has already given its
  // block to a cell in this build.
  const unsigned build = ++state.builds;
  fill.entries.reserve(entries.size());
  const auto& groups = arrangement.GetInput().subjectGroups;
  std::map<int, int> counters;
  // An empty skip subject means that nothing is left out. Otherwise just its first occurrence is
  // dropped, and it takes no number: the list A, B, A without A leaves B as 0 and the second A as
  // 1.
  bool skipped = skip.IsEmpty();
  for (const RowSubject& entry : entries) {
    if (!skipped && entry.subject == skip) {
      skipped = true;
      continue;
    }
    SUBJECT_CONTENT& content = GetSubjectContent(state, entry.subject, {entry.pose, entry.view});
    const auto groupIt = groups.find(entry.subject.GetStdString());
    const int group = groupIt == groups.end() ? -1 : groupIt->second;
    const int n = counters[group]++;
    // The entry keeps a pointer to the subject in the caller's list and does not copy it. That
    // list must stay unchanged until FinishSubjectBlocks has read the entries.
    fill.entries.push_back({&entry.subject, group, n, content.blockImage, false});
    // A block a subject listed twice shows goes in by name, in the order of the list, as often
    // as it is listed after the first time.
    if (!content.blockImage || content.builtIn == build) continue;
    content.builtIn = build;
    std::vector<int>& cells = fill.cells[group];
    if (cells.empty()) cells.reserve(entries.size());
    // Numbers without a block of their own are filled with -1. If entry 0 is listed again as
    // number 1 and another subject follows as number 2, the cells read 0, -1, 2, and cell 1 starts
    // empty.
    if (cells.size() <= size_t(n)) cells.resize(size_t(n) + 1, -1);
    cells[size_t(n)] = int(fill.entries.size()) - 1;
  }
}

// Puts in the blocks that no cell took while it was made, such as the further places of a subject
// listed twice, and notes the cell of each subject. The cells must exist by now, because the
// blocks go in by cell name.
void CCompositePage::FinishSubjectBlocks(PAGE_IMAGE& state, const BLOCK_FILL& fill) {
  for (const BLOCK_ENTRY& entry : fill.entries) {
    if (!entry.placed) {
      // By the name its cell went in under, made once when the cells were.
      const auto names = state.blockNames.find(entry.group);
      if (names != state.blockNames.end() && size_t(entry.n) < names->second.size() &&
          names->second[size_t(entry.n)].vt == VT_BSTR)
        CompositeElementsReplace(state.image, names->second[size_t(entry.n)], entry.block);
      else
        CompositeElementsReplace(state.image, FormatBlockName(entry.n, entry.group), entry.block);
    }
    // A subject listed more than once ends up with its last cell here, and that is the one
    // GetSubjectFrame reports.
    state.subjectCells[CObjectID(*entry.subject)] = {entry.n, entry.group};
  }
}

// The board is filled once and the same image goes into all board elements, so they show the same
// texts. An unknown board design stops the build, which is why callers come here only when boards
// are switched on.
void CCompositePage::FillBoards(PAGE_IMAGE& state, CInfoSource& source) {
  CDesignSets* designs = GetDesignSets();
  if (!designs || !designs->CompositeBoardDesigns().Contains(m_boardLayout))
    throw CMyException(E_FAIL, "E_FAIL", "compositepage", __LINE__);
  const bool flag = state.kind == 2;
  CComPtr<IImage> board = designs->CompositeBoardDesigns().GetDesignImage(m_boardLayout, flag);
  CompositePageApplyInfoSource(board, source, flag, 0);
  for (int n = 0; n < state.boardCount; ++n)
    CompositeElementsReplace(state.image, CompositeElementsFormat(u"board/%d", n), board);
}

// Works on a clone, so the design stays unfilled for the next subject. The result stays in the
// subject's content and is shared by all main block elements that show this subject.
void CCompositePage::FillMainBlockImage(PAGE_IMAGE& state, const CString& subject, SUBJECT_CONTENT& content) {
  const bool flag = state.kind == 2;
  CComPtr<IImage> mainBlock = GetMainBlockImage(flag);
  if (!mainBlock) throw CMyException(E_FAIL, "E_FAIL", "compositepage", __LINE__);
  CompositeElementsCheck(mainBlock->Clone(&content.mainBlockImage), mainBlock, uuidof<IImage>());
  FillSubjectDesign(subject, "main-block", flag, content.mainBlockImage, content.mainHolders,
                    {m_imagePoseMain, m_imageViewMain});
}

void CCompositePage::FillMainBlocks(PAGE_IMAGE& state, const CString& subject) {
  // The pair -1, -1 marks a subject that has no cell of its own. This must come before
  // FinishSubjectBlocks, which overwrites the mark when the subject also stands among the rest.
  state.subjectCells[CObjectID(subject)] = {-1, -1};
  if (!m_hasMainPicture) return;
  SUBJECT_CONTENT& content = GetSubjectContent(state, subject, {});
  // GetSubjectContent leaves the main block out when its design has nothing to fill, so it may
  // have to be made now that a version shows it.
  if (!content.mainBlockImage) FillMainBlockImage(state, subject, content);
  for (int n = 0; n < state.mainBlockCount; ++n)
    CompositeElementsReplace(state.image, CompositeElementsFormat(u"main-block/%d", n),
                             content.mainBlockImage);
}

// Connects the version's subject to the picture holders on the template. Only the published shared
// holders are touched; the copies in the image show them and follow by themselves.
void CCompositePage::FillBitmapHolders(PAGE_IMAGE& state, const CString& subject) {
  SUBJECT_CONTENT& content = GetSubjectContent(state, subject, {});
  if (!state.image) _com_issue_error(E_POINTER);
  for (const HOLDER_KEY& key : state.holderKeys) {
    auto it = content.pageHolders.find(key);
    CComPtr<IImage> holder = it == content.pageHolders.end() ? nullptr : QueryOrNull<IImage>(it->second);
    CComPtr<IUnknown> published;
    const _variant_t name(reinterpret_cast<const WCHAR*>(FormatBitmapName(key).GetString()));
    // Keys that do not occur on this template were published as null, so a missing holder is
    // normal and skipped without an error.
    if (FAILED(state.image->GetNamedImage(name, &published))) continue;
    CComPtr<IImageHolder> target = QueryOrNull<IImageHolder>(published);
    if (!target) continue;
    CompositeElementsCheck(target->SetContent(holder), target, uuidof<IImageHolder>());
  }
}

// Loads the draft pictures of one subject into its area holders and tells whether there was
// anything to show. The blocks already contain these holders, so the pictures appear without a new
// build. A false result lets LoadNextStep go straight on to the next subject.
bool CCompositePage::LoadSubjectPictures(const CString& subject, int budget) {
  SUBJECT_CONTENT& content = GetSubjectContent(GetPageImage(0), subject, {});
  if (content.taken) {
    // Taken from a closed page: its holders show what they showed there, which is what this
    // page would load into them.
    content.taken = false;
    // The pictures are already in place, but this page has not recorded their image keys yet. If
    // the former page had not finished loading, the normal path below fills whatever is still
    // empty.
    if (content.picturesLoaded) {
      for (const CString& image : content.loadedPictures) InsertImageKey(image);
      return !content.loadedPictures.empty();
    }
  }
  bool loaded = false;
  for (const auto& [key, holder] : content.areaHolders) {
    if (!holder) _com_issue_error(E_POINTER);
    CComPtr<IUnknown> shown;
    CompositeElementsCheck(holder->GetContent(&shown), holder, uuidof<IImageHolder>());
    // A holder that already shows something is left alone, so a repeated call after an
    // interruption loads only what is missing.
    if (shown) continue;
    const PICTURE choice = ResolveSubjectImage(subject, {&key, 1});
    if (!GetDocument()->IsValidImage(choice.image)) continue;
    const bool refresh = GetDocument()->GetImageCropScale(choice.image, choice.viewCodeUsed).Flag;
    const CCropScale crop = m_relativeHeights
                                ? GetRelativeHeightCrop(choice.image, {choice.poseUsed, choice.viewCodeUsed})
                                : GetDocument()->GetImageCropScale(choice.image, choice.view);
    CComPtr<IImage> element = MakePictureElement(choice.image, crop, true, budget);
    if (!element) continue;
    if (refresh) element->Refresh(0);
    CompositeElementsCheck(holder->SetContent(element), holder, uuidof<IImageHolder>());
    InsertImageKey(choice.image);
    content.loadedPictures.push_back(choice.image);
    loaded = true;
  }
  // This is set only when the loop has run through. After an exception it stays false, and
  // ReleaseImageState then does not pass on a newly made content that is only partly loaded.
  content.picturesLoaded = true;
  return loaded;
}

// Builds the element that shows one image with its mask, background and crop. Null means that the
// document has no rendition or that no element could be made; the caller then leaves the holder
// empty.
CComPtr<IImage> CCompositePage::MakePictureElement(const CString& image, const CCropScale& crop, bool draft,
                                                   int budget) {
  CPageDocument* document = GetDocument();
  CComPtr<yvoImage::IRaster> picture = document->GetImageRendition(image, draft ? 4 : 2);
  if (!picture) return nullptr;
  // A budget of -1 means no limit, and the document's rendition is then used directly. Any other
  // value gives the element a raster of its own.
  if (budget != -1) picture = CompositeElementsLimitedRaster(picture, budget);
  CComPtr<IUnknown> mask = document->GetImageMask(image, false);
  CComPtr<IUnknown> background;
  if (!m_noImageBackground) {
    const CString name = document->GetImageBackground(image);
    if (!name.IsEmpty()) background = document->GetBackgroundImage(name, 0);
  }
  CComPtr<IImage> element = RenderCreateImageHolder(picture, mask, background, crop, false);
  if (!element) return nullptr;
  SetPictureType(element, image);
  // Draft state and budget are part of the identity, so the same image limited to a different
  // number of pixels does not pass for this one.
  SetPictureIdentity(element, "image/draft/", image, draft ? 1 : 0, budget);
  return element;
}

void CCompositePage::SetPictureType(IImage* element, const CString& image) {
  // The renderer picks the picture's colour transform by its image type.
  static const _bstr_t typeName(reinterpret_cast<const WCHAR*>(u"_Orlenth_IcmTransform"));
  CompositeElementsCheck(
      element->SetNamedValue(typeName, _variant_t(LONG(GetDocument()->GetImageType(image)))), element,
      uuidof<IImage>());
}

// In contrast to FinishIdentity, an element that cannot carry an identity is an error here.
void CCompositePage::SetPictureIdentity(IImage* element, const char* prefix, const CString& image, int first,
                                        int second) {
  CComPtr<yvoImage::IImageIdentity> identity = QueryOrNull<yvoImage::IImageIdentity>(element);
  if (!identity) _com_issue_error(E_POINTER);
  CMD5 md5;
  PageDigestPrefix(md5, prefix);
  PageDigestText(md5, image);
  PageDigestInt(md5, first);
  PageDigestInt(md5, second);
  BYTE digest[16];
  md5.Final(digest);
  CompositeElementsCheck(identity->SetDigest(digest), identity, uuidof<yvoImage::IImageIdentity>());
}

// ----- composition ------------------------------------------------------------------------------

void CCompositePage::BuildPageImage(PAGE_IMAGE& state) {
  // All routes run in the same order: prepare the template, make the cells with their blocks, add
  // the other items, apply the stored moves, then fill boards, remaining blocks, lists and
  // captions. The fills find their elements by name, so they cannot come before BuildPageElements,
  // and the captions come last because they are measured on the filled blocks.
  const int mode = GetBuildMode();
  // Each subject's block goes into its cell as the cells are made: the contents are filled in
  // the subjects' order just before, and what no cell took is put in by name at the end.
  BLOCK_FILL blocks;
  // A missing list gives a static empty one, so the returned reference stays good for the whole
  // build; the block entries point into the list.
  const auto subjectList = [&](unsigned char kind) -> const std::vector<RowSubject>& {
    static const std::vector<RowSubject> none;
    auto it = m_subjectLists.find(kind);
    return it == m_subjectLists.end() ? none : it->second;
  };
  // The operator's stored moves; the featured template takes them as its rotated layout.
  const auto applyTweaks = [&](bool featuredLayout) {
    if (!QueryOrNull<yvoImage::IImageItemNames>(state.image)) return;
    IUnknown* layout = state.image;
    const CCompositeVersionRef version{CObjectID(m_compositeKey), m_versionKey};
    m_composites->ApplyCompositeTweaks(version, featuredLayout ? nullptr : layout,
                                       featuredLayout ? layout : nullptr);
  };
  const auto fillNames = [&](int unfeaturedMode, int featuredMode) {
    if (!m_unmatchedSubjects.empty()) FillUnfeaturedLists(state, unfeaturedMode);
    if (!m_subjects.empty()) FillFeaturedLists(state, featuredMode);
  };
  if (mode != 1) {
    PreparePageImage(state, *this, mode);
    BuildPageElements(state, m_arrangement, mode, blocks, [&] {
      MakeSubjectBlocks(state, blocks, subjectList(mode == 0 ? 0 : 1), m_arrangement, CString(), nullptr);
    });
    AddMiscItems(state.image, mode, state.madeItems);
    applyTweaks(false);
    if (m_boardPlace != 0) FillBoards(state, *this);
    FinishSubjectBlocks(state, blocks);
    fillNames(mode, 0);
    FitCaptions(state, mode);
    return;
  }
  // Mode 1 guarantees a chosen version, so the index is not -1 here.
  const CString subject = m_featuredSubjects[size_t(m_versionIndex)];
  // The version's subject answers the page's texts before the page itself.
  CPageItemInfoSource subjectSource(this, &m_composites->GetInfoDocument(), CObjectID(subject));
  const std::vector<RowSubject>& featured = subjectList(1);
  const bool listed = std::any_of(featured.begin(), featured.end(),
                                  [&](const RowSubject& entry) { return entry.subject == subject; });
  // The version's subject has no entry in the featured list, so the page is built like one without
  // a chosen version. Its texts still come from that subject first, and its lists are filled in
  // the way of a featured version.
  if (!listed) {
    PreparePageImage(state, subjectSource, 2);
    BuildPageElements(state, m_arrangement, 2, blocks,
                      [&] { MakeSubjectBlocks(state, blocks, featured, m_arrangement, CString(), nullptr); });
    AddMiscItems(state.image, 2, state.madeItems);
    applyTweaks(false);
    if (m_boardPlace != 0) FillBoards(state, subjectSource);
    FinishSubjectBlocks(state, blocks);
    fillNames(1, 1);
    FitCaptions(state, 2);
    return;
  }
  const ARRANGEMENT* arrangement = &m_featuredArrangement;
  const std::u16string key(subject.GetString(), size_t(subject.GetLength()));
  // A subject that belongs to a group is shown with that group's own arrangement. It stays with
  // the common featured arrangement when it has no group or when m_keepRotatedWithRest is set.
  if (auto it = m_featuredArrangement.GetInput().subjectGroups.find(key);
      it != m_featuredArrangement.GetInput().subjectGroups.end() && it->second != -1 &&
      !m_keepRotatedWithRest)
    arrangement = &GroupArrangement(it->second);
  PreparePageImage(state, subjectSource, 1);
  // The featured subject is left out of the cells unless it is to stay with the rest. It is passed
  // as the first subject in either case, since its content supplies the main block and the page
  // pictures.
  BuildPageElements(state, *arrangement, 1, blocks, [&] {
    MakeSubjectBlocks(state, blocks, featured, *arrangement, m_keepRotatedWithRest ? CString() : subject, &subject);
  });
  AddMiscItems(state.image, 1, state.madeItems);
  applyTweaks(true);
  if (m_boardPlace != 0) FillBoards(state, subjectSource);
  // FillMainBlocks marks the subject as having no cell, and FinishSubjectBlocks then records the
  // real cells. The other way round, a subject kept with the rest would lose its cell.
  FillBitmapHolders(state, subject);
  FillMainBlocks(state, subject);
  FinishSubjectBlocks(state, blocks);
  fillNames(1, 1);
  FitCaptions(state, 1);
}

// Gives the same caption in all blocks one common text height, so a long name does not stand
// smaller than its neighbours. The first pass measures what fits in each block and keeps the
// smallest height, the second sets it everywhere. Captions are matched by their position in the
// listing, which works because the blocks are clones of one design.
void CCompositePage::FitCaptions(PAGE_IMAGE& state, int mode) {
  if ((m_rowFlags & 0x1000) == 0) return;
  const ARRANGEMENT& arrangement = mode == 1 ? m_featuredArrangement : m_arrangement;
  if (arrangement.placements.empty() || state.subjectContents.empty()) return;
  struct Reference {
    ElementFrame frame;
    RECT device;
  };
  const auto walk = [](IImage* block, const auto& visit) {
    CComPtr<IImageComposite> composite = QueryOrNull<IImageComposite>(block);
    if (!composite) return;
    CComPtr<IItemCollector> list = CompositeElementsItems(block);
    for (LONG i = 0; i < CompositeElementsCount(list); ++i) {
      const CompositeElementsEntry entry = CompositeElementsAt(list, i);
      CComPtr<yvoImage::IImageTextFit> fit = QueryOrNull<yvoImage::IImageTextFit>(entry.object);
      if (fit) visit(composite, i, entry.object, fit);
    }
  };
  std::map<LONG, Reference> references;
  walk(state.subjectContents.begin()->second.blockImage,
       [&](IImageComposite* composite, LONG i, IUnknown* object, yvoImage::IImageTextFit*) {
         const ElementFrame frame = CompositeElementsFrame(composite, object);
         if (frame.width == 0 || frame.height == 0) return;
         // The frame is scaled up until its longer side measures 100000 units, so whole numbers
         // lose little in the measuring. A frame of 0.5 by 0.25 gives the factor 200000 and a
         // rectangle of 100000 by 50000.
         const double s = std::min(100000 / frame.width, 100000 / frame.height);
         references[i] = {frame, RECT{0, 0, LONG(s * frame.width), LONG(s * frame.height)}};
       });
  // An information context is enough for measuring text, as nothing is drawn. It must be released
  // on both ways out, hence the catch that frees it and throws again.
  HDC context = CreateICW(u"DISPLAY", nullptr, nullptr, nullptr);
  std::map<LONG, double> heights;
  try {
    for (auto& [subject, content] : state.subjectContents)
      walk(content.blockImage, [&](IImageComposite*, LONG i, IUnknown*, yvoImage::IImageTextFit* fit) {
        auto it = references.find(i);
        if (it == references.end()) return;
        // Measuring handles only upright frames; a turned caption ends the build with this
        // exception.
        if (it->second.frame.angle != 0) throw yvoImage::IllegalMappingParameter();
        double height = 0;
        if (FAILED(fit->MeasureFit(context, &it->second.device, &it->second.frame, 0, &height))) return;
        // A stored 0 means that nothing has been measured yet. Measured heights of 800, 600 and
        // 700 leave 600, the largest size that fits all three.
        double& fitted = heights[i];
        fitted = fitted == 0 ? height : std::min(fitted, height);
      });
    for (auto& [subject, content] : state.subjectContents)
      walk(content.blockImage, [&](IImageComposite*, LONG i, IUnknown*, yvoImage::IImageTextFit* fit) {
        auto reference = references.find(i);
        auto fitted = heights.find(i);
        // A caption no subject could measure keeps the size its fill gave it.
        if (reference == references.end() || fitted == heights.end() || reference->second.device.bottom == 0)
          return;
        // The height is turned back into a share of the caption's frame: 600 measured in a
        // rectangle 50000 high becomes 0.012. The setting is thus independent of the units used
        // for measuring.
        const yvoImage::TextSizeUnit height{yvoImage::Relative,
                                            fitted->second / reference->second.device.bottom};
        fit->SetTextHeight(&height);
        fit->SetSizeMode(0);
        fit->SetScale(0.0);
      });
  } catch (...) {
    DeleteDC(context);
    throw;
  }
  DeleteDC(context);
}

// The stage says how far the image is: 0 not begun, 1 template prepared, 2 complete, -1 failed.
// Without waiting, a caller may receive the prepared template while the arrangements are still
// being worked out, so a non-null result does not prove that the page is complete. At stage 2 the
// finished image is returned as it is.
CComPtr<IImage> CCompositePage::Compose(PAGE_IMAGE& state, bool wait) {
  if (state.stage == -1) return nullptr;
  if (m_needsBuild) Build(false);
  if (state.stage == 2) return QueryOrNull<IImage>(state.image);
  if (!GetArrangementStatus().first) {
    if (!wait) {
      // The template is prepared once for the interim view; later calls in stage 1 return the same
      // image until the arrangements are done.
      if (state.stage == 0) {
        PreparePageImage(state, *this, GetBuildMode());
        state.stage = 1;
      }
      return QueryOrNull<IImage>(state.image);
    }
    WaitForArrangements();
  }
  // A message means that an arrangement failed. The stage of -1 makes later calls return null at
  // once instead of trying again.
  if (!GetArrangementStatus().second.IsEmpty()) {
    state.stage = -1;
    return nullptr;
  }
  // The stage moves to 2 only after the build has succeeded. If the build throws, the state stays
  // at 1 and the next call builds again from a fresh copy of the template.
  if (state.stage == 0) state.stage = 1;
  BuildPageImage(state);
  state.stage = 2;
  if (CComPtr<yvoImage::IImageIdentity> identity = QueryOrNull<yvoImage::IImageIdentity>(state.image)) {
    const CPageDigest digest = ElementDigest();
    identity->SetDigest(digest.data());
  }
  return QueryOrNull<IImage>(state.image);
}

namespace {

// Nothing but the caller's own reference holds the object (or there is none).
bool HeldOnlyHere(IUnknown* object) {
  if (!object) return true;
  // Release returns the number of references left. After the extra reference is given back, 1
  // means that only the caller's remains.
  object->AddRef();
  return object->Release() == 1;
}

}  // namespace

// The expected count is one for the owners plus one for each connected holder: with 3 holders it
// is 4, and a fifth reference means that someone still uses the page. Nothing is released in that
// case, nor for a page that is part of an outer object.
void CCompositePage::OnOwnersGone() {
  // Held by more than its owners' reference and its holders' connections: a print step that
  // draws the page later holds it, and the page answers its holders until that step lets go.
  if (m_pOuterUnknown || m_dwRef != LONG(1 + GetImageHolderCount())) return;
  // An image a caller still holds may still be drawn; the page answers its holders until then.
  for (auto& [kind, state] : m_pageImageStates)
    if (HeldOnlyHere(state.image)) ReleaseImageState(state);
}

// Holders are disconnected first, so that none goes on reporting to this page after its contents
// have moved to the store or been dropped. With a store, the contents that are still whole go
// there; the remaining ones are destroyed with the map.
void CCompositePage::ReleaseImageState(PAGE_IMAGE& state) {
  for (auto& [subject, content] : state.subjectContents) {
    for (auto* holders : {&content.pageHolders, &content.mainHolders, &content.areaHolders})
      for (auto& [key, holder] : *holders) DisconnectImageHolder(holder);
  }
  if (CCompositeContentStore* store = ContentStore(state)) {
    // The page image goes first: a content is kept only when nothing but the content itself
    // still holds its blocks (a caller may keep the page image, and with it the blocks, alive).
    state.image.Release();
    const auto unloaded = [](const HOLDERS& holders) {
      for (const auto& [key, holder] : holders) {
        CComPtr<IUnknown> shown;
        if (!holder || FAILED(holder->GetContent(&shown)) || shown) return false;
      }
      return true;
    };
    // Contents are grouped by the key each was made under, because one page image can hold
    // contents from several versions or pixel budgets.
    std::map<CPageDigest, std::vector<CCompositeContentStore::NODE>> kept;
    for (auto it = state.subjectContents.begin(); it != state.subjectContents.end();) {
      const SUBJECT_CONTENT& content = it->second;
      if (!content.keptKey || !HeldOnlyHere(content.blockImage) || !HeldOnlyHere(content.mainBlockImage) ||
          // A loading broken off halfway left holders that a taking page could not tell apart.
          (!content.picturesLoaded && !content.taken && !unloaded(content.areaHolders))) {
        ++it;
        continue;
      }
      // The iterator moves on before the node is taken out, as it would no longer be usable for
      // the map afterwards. Extracting hands over the content itself, with no copy of its holders
      // and images.
      kept[*content.keptKey].push_back(state.subjectContents.extract(it++));
    }
    state.subjectContents.clear();
    for (auto& [key, contents] : kept) store->Keep(key, std::move(contents));
    return;
  }
  state.subjectContents.clear();
}

// ----- staged preparation -----------------------------------------------------------------------

std::pair<bool, CString> CCompositePage::GetArrangementStatus() {
  // The first value says whether all needed arrangements have finished, the second gives the
  // message of a failure. A failed main arrangement is reported at once, without looking at the
  // featured ones.
  if (!m_arrangement.IsDone()) return {false, CString()};
  if (!m_arrangement.Succeeded()) return {true, m_arrangement.GetMessage()};
  if (!m_hasFeatured) return {true, CString()};
  if (!m_featuredArrangement.IsDone()) return {false, CString()};
  if (!m_featuredArrangement.Succeeded()) return {true, m_featuredArrangement.GetMessage()};
  bool failed = false;
  // All groups must be done before a failure among them is reported, so the flag is only noted
  // here and the message is looked up afterwards.
  for (auto& entry : m_groupArrangements) {
    if (!entry.second->IsDone()) return {false, CString()};
    failed = failed || !entry.second->Succeeded();
  }
  if (failed)
    for (auto& entry : m_groupArrangements)
      if (!entry.second->GetMessage().IsEmpty()) return {true, entry.second->GetMessage()};
  return {true, CString()};
}

// Takes the page as far as it can go without waiting for arrangements. A page that has already
// failed is left alone. Build stands outside the try block, so what it throws reaches the caller.
void CCompositePage::Layout() {
  if (GetPageImage(0).stage == -1) return;
  if (m_needsBuild) Build(false);
  try {
    Compose(GetPageImage(0), false);
  } catch (...) {
    // The page stays pending; the next look at it tries again.
  }
}

// An image alone is not enough, because Compose also returns the bare prepared template; the
// arrangements must be done as well. The second look at m_needsBuild catches a page that was
// marked for a new build in the meantime.
bool CCompositePage::IsLaidOut() {
  if (GetPageImage(0).stage == -1) return false;
  if (m_needsBuild) Build(false);
  try {
    if (!Compose(GetPageImage(0), false) || m_needsBuild) return false;
    return GetArrangementStatus().first;
  } catch (...) {
    return false;
  }
}

// True as long as the stepwise loading has not reached the end of the subjects, that is, until
// LoadNextStep has moved m_nextSubject up to their number.
bool CCompositePage::NeedsRelayout() {
  if (GetPageImage(0).stage == -1) return false;
  if (m_needsBuild) Build(false);
  try {
    if (!Compose(GetPageImage(0), false)) return false;
  } catch (...) {
    return false;
  }
  return m_nextSubject != int(m_subjects.size());
}

bool CCompositePage::NextVersion(int* subjectNumber) { return LoadNextStep(subjectNumber); }

// The first call loads nothing and reports 0. Each later call loads the next subject that has a
// picture to show and reports its number counted from 1. With three subjects of which the second
// has no picture, the calls report 0, 1 and 3, and then return false.
bool CCompositePage::LoadNextStep(int* subjectNumber) {
  const int count = int(m_subjects.size());
  if (count == 0 || m_nextSubject == count) return false;
  if (m_nextSubject == -1) {
    if (subjectNumber) *subjectNumber = 0;
    m_nextSubject = 0;
    // Each subject's loading keys a picture or more.
    ReserveImageKeys(size_t(count));
    return true;
  }
  try {
    // Subjects without anything to load are passed over within one call. If loading throws,
    // m_nextSubject still points at that subject, so the next call tries it again.
    while (m_nextSubject < count && !LoadSubjectPictures(m_subjects[size_t(m_nextSubject)], m_pixelBudget))
      ++m_nextSubject;
  } catch (...) {
    return false;
  }
  if (m_nextSubject >= count) return false;
  if (subjectNumber) *subjectNumber = m_nextSubject + 1;
  ++m_nextSubject;
  return true;
}

void CCompositePage::PrepareAll() {
  // The print run reports why a page could not be built; a quiet build would send it blank.
  if (m_needsBuild) Build(true);
  // Waiting first means that GetImage does not meet unfinished arrangements. The loop then runs
  // the loading steps until one returns false, so the pictures are in place before printing.
  WaitForArrangements();
  if (GetImage(0))
    while (LoadNextStep(nullptr)) {
    }
}

// Finds the subject's cell on the page image of kind 0 by rebuilding the name it was inserted
// under. A subject shown only in the main block, a page without an image and a failed look-up all
// give the unit frame, so callers get a usable frame in every case.
ElementFrame CCompositePage::GetSubjectFrame(const CString& subject) {
  const ElementFrame unit{yvoImage::Relative, 0, 0, 1, 1, 0};
  PAGE_IMAGE& state = GetPageImage(0);
  const SUBJECT_CELL cell = state.subjectCells[CObjectID(subject)];
  if ((cell.cell == -1 && cell.group == -1) || !state.image) return unit;
  try {
    return CompositeElementsFrame(state.image, nullptr, FormatBlockName(cell.cell, cell.group));
  } catch (...) {
    return unit;
  }
}

// ----- queries ----------------------------------------------------------------------------------

CDesignOptions CCompositePage::GetDesignOptions() {
  CDesignOptions options;
  CDesignSets* designs = GetDesignSets();
  if (!designs || !designs->CompositePageDesigns().Contains(m_pageLayout)) return options;
  const CCutMarks marks = designs->CompositePageDesigns().GetCutMarks(m_pageLayout);
  options.second = marks.alongWidth ? 1 : 0;
  for (const CCutMark& mark : marks.marks) options.cuts->push_back(mark.offset);
  if (options.cuts->empty() || m_pageResize.IsEmpty()) return options;
  // Cuts along the width follow the horizontal scale and offset, others the vertical ones. With a
  // scale of 0.5 and an offset of 0.25, a cut at 0.5 moves to 0.5.
  const RESIZE_TRANSFORM t = GetResizeTransform(0);
  for (double& p : *options.cuts) p = options.second ? p * t.scaleX + t.offsetX : p * t.scaleY + t.offsetY;
  return options;
}

// Adds to the set it is given and returns the same set. It covers both templates, the main block
// and the block, whichever version is shown, so the result does not depend on the current version.
// Missing designs add no keys.
std::set<CString>& CCompositePage::CollectImages(std::set<CString>& ids, std::set<const CPage*>&) {
  const HOLDER_KEY mainPair{m_imagePoseMain, m_imageViewMain};
  HOLDER_KEYS keys = CollectHolderKeys(GetTemplateImage(false, 0, false), mainPair);
  keys.merge(CollectHolderKeys(GetTemplateImage(false, 1, false), mainPair));
  keys.merge(CollectHolderKeys(GetMainBlockImage(false), mainPair));
  keys.merge(CollectHolderKeys(GetBlockImage(false), {m_imagePose, m_imageView}));
  const CCompositeSubjectSets sets = m_composites->GetCompositeSubjectSets(m_compositeKey);
  const CIdList members(sets.members.Get().begin(), sets.members.Get().end());
  // Every key is looked up for every member, so 4 keys and 50 members mean 200 look-ups; the set
  // drops images found more than once.
  for (const HOLDER_KEY& key : keys)
    for (const CObjectID& subject : members) ids.insert(ResolveSubjectImage(subject, {&key, 1}).image);
  return ids;
}
