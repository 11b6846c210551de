/*
 * Gives pack pages their shared behaviour, starting from a print-queue entry whose layout and item
 * names are resolved against the packs when the page is built. A name that can't be resolved
 * leaves a problem text, and GetImage then returns null. Otherwise GetImage picks plate and layout
 * designs by orientation, fills them with this page as the information source and keeps the result
 * in a render state per image kind. Field lookups answer from the queue entry, the image, the
 * layout or an order source built on first use. CollectImages walks the nested pages and fills
 * throwaway layouts to find the image ids used, with a registry keyed by page digest to avoid
 * repeated work.
 */
#include "pages/packpagecommon.h"

#include <algorithm>

#include "core/pathutils.h"
#include "core/stringutils.h"
#include "imaging/holderfaces.h"
#include "pages/infosource/orderinfosource.h"
#include "pages/infosource/orderiteminfosource.h"
#include "pages/pagedigest.h"
#include "win32/resources.h"

namespace {

constexpr UINT IDS_PACKPAGE_UNKNOWN_LAYOUT = 783;
// Registers the text during static initialisation, so that LoadString in the constructor can find
// it. The constructor still carries the same literal as a fallback for a failed load.
const ResourceTableRegistrar g_packPageStrings({{IDS_PACKPAGE_UNKNOWN_LAYOUT, u"unknown layout"}});

// Turns a failed HRESULT into a thrown _com_error, so callers need cleanup that survives an
// exception, such as the flag scope below or the catch block in CollectImages.
void PackCommonCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// Sets a flag for a scope and puts the earlier value back, also when filling throws.
class PackCommonFlagScope {
 public:
  PackCommonFlagScope(bool& flag, bool value) : m_flag(flag), m_saved(flag) { m_flag = value; }
  ~PackCommonFlagScope() { m_flag = m_saved; }

 private:
  // Refers to the caller's own flag, which therefore has to outlive the scope.
  bool& m_flag;
  bool m_saved;
};

bool PackCommonIs(LPCWSTR name, const char16_t* known) { return FieldNameEquals(name, known); }

// Code "A1" with name "Album" gives "[A1] Album". If one part is empty the other stands alone
// without a stray space, and two empty parts give an empty text.
CString PackCommonCodeAndName(const CString& code, const CString& name) {
  CString text;
  if (!code.IsEmpty()) text = u"[" + code + u"]";
  if (!name.IsEmpty()) {
    if (!text.IsEmpty()) text += u" ";
    text += name;
  }
  return text;
}

// Puts a plus sign on positive values, while zero stays bare: 5 gives "+5", 0 gives "0" and -3
// gives "-3".
CString PackCommonSigned(int32_t value) {
  CString text;
  text.Format(value > 0 ? u"+%d" : u"%d", value);
  return text;
}

}  // namespace

// ----- helpers -----------------------------------------------------------------------------------

bool PackAttributeText(const CPackAttributes* attributes, const char16_t* name, CString& text) {
  // A null map or a missing name returns false and leaves text as it was. A name that is present
  // returns true even when its value is empty, so callers can tell the two cases apart.
  if (!attributes) return false;
  auto it = attributes->find(CString(name));
  if (it == attributes->end()) return false;
  text = PageVariantText(it->second);
  // Strings, empty and null values keep the text from PageVariantText. Other types, numbers for
  // instance, go through VariantChangeType, which throws here if the value has no string form.
  if (it->second.vt != VT_BSTR && it->second.vt != VT_EMPTY && it->second.vt != VT_NULL) {
    _variant_t converted;
    PackCommonCheck(VariantChangeType(
        &converted, const_cast<VARIANT*>(static_cast<const VARIANT*>(&it->second)), 0, VT_BSTR));
    text = converted.bstrVal ? CString(converted.bstrVal) : CString();
  }
  return true;
}

// Returns false and leaves number alone when the map or the name is missing, but throws when the
// value can't be converted to the requested type.
bool PackAttributeInt(const CPackAttributes* attributes, const char16_t* name, VARTYPE type, LONG& number) {
  if (!attributes) return false;
  auto it = attributes->find(CString(name));
  if (it == attributes->end()) return false;
  _variant_t converted;
  PackCommonCheck(
      VariantChangeType(&converted, const_cast<VARIANT*>(static_cast<const VARIANT*>(&it->second)), 0, type));
  // The member read has to match the type converted to. Types other than VT_I2 and VT_BOOL are
  // read from lVal, so pass VT_I4 for a plain integer. A true VT_BOOL arrives as -1, not 1, so
  // test it against zero.
  number =
      type == VT_I2 ? LONG(converted.iVal) : (type == VT_BOOL ? LONG(converted.boolVal) : converted.lVal);
  return true;
}

// Splits at tabs, trims each field and drops blank ones, so "a", tab, tab, " b" gives two fields,
// "a" and "b". A field's position in the result therefore need not match its position in the text.
std::vector<CString> PackSplitList(const CString& text) {
  std::vector<CString> fields;
  CString rest = text;
  while (!rest.IsEmpty()) {
    const CString field = TrimSpaces(TakeDelimitedField(rest, u'\t'));
    if (!field.IsEmpty()) fields.push_back(field);
  }
  return fields;
}

// The VARIANT must be initialised before the call, because its old content is released first. The
// new string belongs to the VARIANT and is freed when the receiver clears it. The constant true
// lets lookups return the call directly.
bool PackAnswerText(VARIANT* value, const CString& text) {
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocString(text.GetString());
  return true;
}

// A null object means no answer: the result is false and value keeps its content. Otherwise the
// VARIANT gets a reference of its own, which clearing it releases.
bool PackAnswerObject(VARIANT* value, IUnknown* object) {
  if (!object) return false;
  VariantClear(value);
  value->vt = VT_UNKNOWN;
  value->punkVal = object;
  object->AddRef();
  return true;
}

// Decides landscape for the whole page code. A square image, say 100 by 100, counts as not wide,
// and so does a null image.
bool PackIsWide(yvoImage::IImage* image) {
  if (!image) return false;
  yvoImage::ImageSize size{};
  PackCommonCheck(image->GetSize(&size));
  return size.width > size.height;
}

// ----- construction ------------------------------------------------------------------------------

CPackPage_::CPackPage_(CPackPageDocument* document, const CObjectID& page, int imageSetKind)
    : CPage(document), m_imageSetKind(imageSetKind), m_packDocument(document) {
  if (!document) _com_issue_error(E_POINTER);
  m_entry = document->GetQueueEntry(page);
  m_owner = m_entry.Owner;
  CPacks* packs = Packs();
  // The lookups below go by name. An unknown name leaves m_pack or m_item at its default value, so
  // later code must cope with an empty m_pack.name or m_item.name.
  m_layoutName = m_entry.Layout;
  const PackRef layout{-1, m_layoutName};
  const bool knownLayout = packs && packs->HasPack(layout);
  if (knownLayout) m_pack = packs->GetPack(layout);
  m_itemName = m_entry.Item;
  const PackRef item{-1, m_itemName};
  const bool knownItem = packs && packs->HasNamedEntry(item);
  if (knownItem) m_item = packs->GetNamedEntry(item);

  // Kinds 1 and 2 ask for the preview or customer image set of the layout. If the layout has no
  // such set the page drops to kind 0, so the rest of the class can branch on m_imageSetKind
  // without checking again. The digest also sees the adjusted kind.
  if (m_imageSetKind == 1 || m_imageSetKind == 2) {
    CDesignSets* sets = GetDesignSets();
    const bool has = sets && sets->PackLayoutDesigns().Contains(m_layoutName) && packs &&
                     packs->GetDesigns() && packs->HasLayoutImageSet(m_layoutName, m_imageSetKind);
    if (!has) m_imageSetKind = 0;
  }
  m_layoutKeyCopy = m_pack.name;
  m_packTextCopy = m_pack.key;

  // An empty name is not a problem, but a name that can't be found is. When both are unknown the
  // layout is the one reported.
  CString unknown;
  if (!unknown.LoadString(IDS_PACKPAGE_UNKNOWN_LAYOUT)) unknown = u"unknown layout";
  if (!m_layoutName.IsEmpty() && !knownLayout)
    m_problem.Format(u"%s page: %s", unknown.GetString(), m_layoutName.GetString());
  else if (!m_itemName.IsEmpty() && !knownItem)
    m_problem.Format(u"%s item: %s", unknown.GetString(), m_itemName.GetString());
}

// m_current can point into m_renderStates, so it is cleared before the states go. The order
// sources are released here as well, ahead of the base class.
CPackPage_::~CPackPage_() {
  m_current = nullptr;
  m_renderStates.clear();
  m_orderItemSource.reset();
  m_orderSource.reset();
}

CInfoSourceDocument* CPackPage_::InfoDocument() const {
  return m_packDocument ? m_packDocument->GetInfoDocument() : nullptr;
}

CPacks* CPackPage_::Packs() const { return m_packDocument ? m_packDocument->GetPacks() : nullptr; }

// Returns the plate designs, the set in which m_item.name is looked up. The designs for
// m_pack.name come from PackLayoutDesigns instead. The pointer is borrowed from the design sets.
CDesignSet* CPackPage_::PackDesignSet() {
  CDesignSets* sets = GetDesignSets();
  return sets ? &sets->PlateDesigns() : nullptr;
}

// ----- simple answers ----------------------------------------------------------------------------

CString CPackPage_::GetImageNumberText() {
  CString text = u"0";
  if (CInfoSourceDocument* doc = InfoDocument()) text.Format(u"%d", doc->GetImageIndex(m_image));
  return text;
}

CString CPackPage_::GetImageTagText() {
  CInfoSourceDocument* doc = InfoDocument();
  return doc ? doc->GetImageText(m_image, 0) : CString();
}

// Lists the corrections in a fixed order, for example "I+5/C0/R-3/G0/B0/S0". Without a document
// the text is empty.
CString CPackPage_::GetCorrectionsText() {
  if (!GetDocument()) return CString();
  const CColorCorrect c = GetDocument()->GetImageCorrections(m_image);
  return u"I" + PackCommonSigned(c.intensity) + u"/C" + PackCommonSigned(c.contrast) + u"/R" +
         PackCommonSigned(c.red) + u"/G" + PackCommonSigned(c.green) + u"/B" + PackCommonSigned(c.blue) +
         u"/S" + PackCommonSigned(c.saturation);
}

CString CPackPage_::FormatTitle(const CString& label) {
  CString title;
  if (LayoutItemHasNoName())
    title.Format(u"%s %s", label.GetString(), m_pack.description.GetString());
  else
    title.Format(u"%s %s / %s", label.GetString(), m_pack.description.GetString(),
                 m_item.description.GetString());
  return title;
}

// Writes the 16 digest bytes as 32 upper-case hex digits in the field order of a GUID. The first
// three groups are read low byte first, so leading bytes 01 02 03 04 come out as "04030201", while
// the last eight bytes keep their order. CollectImages uses the result as its registry key.
CString CPackPage_::FormatPageKey(const CPageDigest& d) {
  const uint32_t first = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
  const uint32_t second = uint32_t(d[4]) | uint32_t(d[5]) << 8;
  const uint32_t third = uint32_t(d[6]) | uint32_t(d[7]) << 8;
  CString key;
  key.Format(u"%.8X%.4X%.4X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X", first, second, third, d[8], d[9], d[10], d[11],
             d[12], d[13], d[14], d[15]);
  return key;
}

// ----- nested pages ------------------------------------------------------------------------------

bool CPackPage_::HasLayout() {
  for (const auto& page : GetNestedPages())
    if (page->HasLayout()) return true;
  return false;
}

void CPackPage_::Layout() {
  for (const auto& page : GetNestedPages())
    if (page->HasLayout()) page->Layout();
}

// One nested page that has a layout but is not laid out makes the answer false. With no such pages
// the answer is true.
bool CPackPage_::IsLaidOut() {
  for (const auto& page : GetNestedPages())
    if (page->HasLayout() && !page->IsLaidOut()) return false;
  return true;
}

// Answers true when each nested page with a layout needs relayout, and also when there is none. A
// single page that doesn't need it turns the answer to false.
bool CPackPage_::NeedsRelayout() {
  for (const auto& page : GetNestedPages())
    if (page->HasLayout() && !page->NeedsRelayout()) return false;
  return true;
}

// Steps through the versions of the nested pages one page after another. m_nestedCursor keeps its
// place between calls and skips pages without a layout. When a page reports no further version the
// cursor moves on, yet this call still returns true; false comes once the cursor has passed the
// last page.
bool CPackPage_::NextVersion(int* subjectNumber) {
  const std::vector<std::shared_ptr<CPage>> pages = GetNestedPages();
  while (size_t(m_nestedCursor) < pages.size() && !pages[size_t(m_nestedCursor)]->HasLayout())
    ++m_nestedCursor;
  if (size_t(m_nestedCursor) >= pages.size()) return false;
  if (!pages[size_t(m_nestedCursor)]->NextVersion(nullptr)) ++m_nestedCursor;
  // A nested page's subject numbers mean nothing on the pack's own drawing: it is drawn whole.
  if (subjectNumber) *subjectNumber = 0;
  return true;
}

void CPackPage_::PrepareAll() {
  for (const auto& page : GetNestedPages())
    if (page->HasLayout()) page->PrepareAll();
}

CDesignOptions CPackPage_::GetDesignOptions() {
  CDesignOptions options;
  CDesignSets* sets = GetDesignSets();
  if (sets && !m_pack.name.IsEmpty() && sets->PackLayoutDesigns().Contains(m_pack.name)) {
    const CCutMarks marks = sets->PackLayoutDesigns().GetCutMarks(m_pack.name);
    options.second = marks.alongWidth ? 1 : 0;
    for (const CCutMark& mark : marks.marks) options.cuts->push_back(mark.offset);
  }
  const CDesignOptions nested = GetNestedCutOptions();
  if (nested.cuts) options.cuts->insert(options.cuts->end(), nested.cuts->begin(), nested.cuts->end());
  // The pack's own cuts and those of the nested pages are appended separately, so they are sorted
  // together: 5 and 1 from the pack with 3 from a nested page give 1, 3, 5. Equal offsets are all
  // kept.
  std::sort(options.cuts->begin(), options.cuts->end());
  return options;
}

// ----- design information and page images ---------------------------------------------------------

CString CPackPage_::FindViewID(const CString& view) {
  if (view.IsEmpty()) return CString();
  for (const CPackImageView& known : m_packDocument->GetImageViews())
    if (known.code.CompareNoCase(view.GetString()) == 0) return known.id;
  return CString();
}

CComPtr<yvoImage::IImage> CPackPage_::GetLayoutImage(RenderState& state, const CString& view,
                                                     bool withBackground) {
  auto& images = withBackground ? state.layoutImages : state.bareLayoutImages;
  // A null entry counts as not yet fetched. Such entries do occur, because GetImage creates one
  // with operator[] when it passes the slot for the empty view to IsLayoutLandscape.
  if (auto it = images.find(view); it != images.end() && it->second) return it->second;
  const CString viewId = FindViewID(view.IsEmpty() ? m_view : view);
  CComPtr<yvoImage::IImage> image =
      GetPageImage({m_image, viewId}, withBackground ? m_background : CString(), state.imageKind, true);
  if (image && m_packDocument->CorrectTemplateHolePlacement()) PackCommonCheck(image->Update(0));
  if (!m_image.IsEmpty()) AddUsedImage(m_image);
  // Stored under the view name as requested, so the empty name has an entry of its own even though
  // it is resolved through m_view.
  images[view] = image;
  return image;
}

// While the state holds a plate design, that design stands in for the image and the view is
// ignored.
CComPtr<yvoImage::IImage> CPackPage_::GetCurrentLayoutImage(RenderState& state, const CString& view) {
  if (state.packDesign) return state.packDesign;
  return GetLayoutImage(state, view, true);
}

// Both image parameters work in two directions: an image passed in is measured as it is, and one
// fetched here is handed back for reuse. A plate design takes precedence over the layout image. If
// the designs are missing, or the layout's flag for this image set is zero, the answer is false
// and nothing is fetched.
bool CPackPage_::IsLayoutLandscape(int kind, CComPtr<yvoImage::IImage>& packDesign,
                                   CComPtr<yvoImage::IImage>& layoutImage) {
  CPacks* packs = Packs();
  CDesignSets* sets = GetDesignSets();
  if (!packs || !sets || !packs->GetDesigns() || !sets->PackLayoutDesigns().Contains(m_pack.name))
    return false;
  if (packs->GetLayoutImageSetFlag(m_pack.name, m_imageSetKind) == 0) return false;
  if (!packDesign && !LayoutItemHasNoName() && sets->PlateDesigns().Contains(m_item.name))
    packDesign = packs->GetPlateImage(m_item.name, false, false);
  yvoImage::IImage* measured = packDesign;
  if (!measured) {
    if (!layoutImage) {
      auto& slot = m_renderStates[kind];
      if (!slot) {
        // States live on the heap behind a unique_ptr, so a reference or m_current stays valid
        // when further kinds are added to the map.
        slot = std::make_unique<RenderState>();
        slot->imageKind = kind;
      }
      layoutImage = GetLayoutImage(*slot, CString(), true);
    }
    measured = layoutImage;
  }
  return PackIsWide(measured);
}

// Reports the size in inches for the current image set. If the layout has no design, width and
// height stay 0.
CPageDesignInfo CPackPage_::GetDesignInfo() {
  CComPtr<yvoImage::IImage> packDesign, layoutImage;
  const bool landscape = IsLayoutLandscape(0, packDesign, layoutImage);
  float x = 0, y = 0, width = 0, height = 0;
  CPacks* packs = Packs();
  CDesignSets* sets = GetDesignSets();
  if (packs && packs->GetDesigns() && sets && sets->PackLayoutDesigns().Contains(m_pack.name)) {
    if (m_imageSetKind == 1)
      packs->GetPreviewLayoutSize(m_pack.name, landscape, x, y, width, height);
    else if (m_imageSetKind == 2)
      packs->GetCustomerLayoutSize(m_pack.name, landscape, x, y, width, height);
    else
      packs->GetLayoutSize(m_pack.name, x, y, width, height);
  }
  return CPageDesignInfo{yvoImage::Inch, double(width), double(height), 0.0};
}

void CPackPage_::FillFromPage(IUnknown* design, bool final, LONG flags) {
  m_packDocument->ApplyInfoSource(design, *this, final, flags);
}

// Builds the page image for a kind once and returns the stored one afterwards. Missing designs or
// a missing layout image set failed, and later calls for that kind then return null at once. An
// exception doesn't set it, so the next call tries again.
CComPtr<yvoImage::IImage> CPackPage_::GetImage(int kind) {
  auto& slot = m_renderStates[kind];
  if (!slot) {
    slot = std::make_unique<RenderState>();
    slot->imageKind = kind;
  }
  RenderState& state = *slot;
  if (!m_problem.IsEmpty() || state.failed) return nullptr;
  if (state.pageImage) return state.pageImage;

  CPacks* packs = Packs();
  CDesignSets* sets = GetDesignSets();
  if (!packs || !packs->GetDesigns() || !sets) {
    state.failed = true;
    return nullptr;
  }
  const bool final = kind == 2;
  if (!LayoutItemHasNoName() && sets->PlateDesigns().Contains(m_item.name)) {
    // The plate's orientation follows the layout image, which is fetched just for plates with a
    // nonzero image set flag. The pack layout's orientation is settled afterwards, because it
    // depends on the plate chosen here.
    bool landscape = false;
    if (packs->GetPlateImageSetFlag(m_item.name) != 0)
      landscape = PackIsWide(GetLayoutImage(state, CString(), true));
    state.packDesign = packs->GetPlateImage(m_item.name, landscape, final);
  }
  // Passing the state's own members lets the images fetched while measuring stay in the state for
  // the filling below.
  const bool landscape = IsLayoutLandscape(kind, state.packDesign, state.layoutImages[CString()]);
  CComPtr<yvoImage::IImage> packImage;
  if (m_imageSetKind == 1)
    packImage = packs->GetPreviewLayoutImage(m_pack.name, landscape, final);
  else if (m_imageSetKind == 2)
    packImage = packs->GetCustomerLayoutImage(m_pack.name, landscape, final);
  else
    packImage = packs->GetLayoutImage(m_pack.name, landscape, final);
  if (!packImage) {
    state.failed = true;
    return nullptr;
  }

  // Has to be set before filling, since ApplyInfoSource is given this page as its source. It still
  // points at this state after the return.
  m_current = &state;
  // The plate is filled before the layout, because GetCurrentLayoutImage hands out the plate as
  // the layout's image. nestedRender is raised for the plate alone and drops back even if filling
  // throws.
  if (state.packDesign) {
    PackCommonFlagScope nested(state.nestedRender, true);
    FillFromPage(state.packDesign, kind != 0, 0);
  }
  FillFromPage(packImage, kind != 0, 1);
  if (CComQIPtr<yvoImage::IImageIdentity> identity(packImage); identity) {
    const CPageDigest digest = GetDigest();
    PackCommonCheck(identity->SetDigest(digest.data()));
  }
  // Stored last, so that a page whose filling or digest failed with an exception is never returned
  // as finished.
  state.pageImage = packImage;
  return packImage;
}

// ----- images used -------------------------------------------------------------------------------

std::set<CString>& CPackPage_::CollectImages(std::set<CString>& ids, std::set<const CPage*>&) {
  CPageImageRegistry registry;
  return CollectImages(ids, registry);
}

std::set<CString>& CPackPage_::CollectImages(std::set<CString>& ids, CPageImageRegistry& registry) {
  const CString key = FormatPageKey(GetDigest());
  // A page with the same digest has already been collected, so its ids are copied without another
  // fill.
  if (auto found = registry.find(key); found != registry.end()) {
    ids.insert(found->second.begin(), found->second.end());
    return ids;
  }
  std::set<CString> collected;
  for (const std::shared_ptr<CPage>& nested : GetNestedPages()) {
    // Nested pages whose kind set is anything other than exactly {1} add nothing here.
    if (nested->GetKindSet() != std::set<int32_t>{1}) continue;
    const CString nestedKey = FormatPageKey(nested->GetDigest());
    if (!registry.count(nestedKey)) {
      std::set<CString> nestedIds;
      // Nested pack pages share the registry, so a page repeated deeper down is collected once.
      // Other page classes know just the visited set and get a new one each time.
      if (auto* pack = dynamic_cast<CPackPage_*>(nested.get())) {
        pack->CollectImages(nestedIds, registry);
      } else {
        std::set<const CPage*> visited;
        nested->CollectImages(nestedIds, visited);
      }
      registry[nestedKey].insert(nestedIds.begin(), nestedIds.end());
    }
    const std::set<CString>& nestedSet = registry[nestedKey];
    collected.insert(nestedSet.begin(), nestedSet.end());
  }

  // The layouts are filled to learn which images they ask for, not to be drawn. The separate state
  // keeps this pass out of the render states that GetImage reuses.
  RenderState throwAway;
  throwAway.imageKind = 0;
  throwAway.noImages = true;
  RenderState* saved = m_current;
  m_current = &throwAway;
  try {
    if (!m_image.IsEmpty()) collected.insert(m_image);
    CDesignSets* sets = GetDesignSets();
    std::vector<CComPtr<yvoImage::IImage>> layouts;
    if (sets) {
      bool imageLandscape = !m_image.IsEmpty() && m_packDocument->IsImageLandscape(m_image);
      CComPtr<yvoImage::IImage> plate;
      if (!m_item.name.IsEmpty() && sets->PlateDesigns().Contains(m_item.name))
        plate = sets->PlateDesigns().GetImage(m_item.name, imageLandscape, false);
      CDesignSet& layoutSet = sets->PackLayoutDesigns();
      if (!m_pack.name.IsEmpty() && layoutSet.Contains(m_pack.name)) {
        // Same precedence as in drawing: a plate decides the orientation, otherwise the image
        // does. A wide image on a tall plate thus uses the portrait layout.
        const bool landscape = plate ? PackIsWide(plate) : imageLandscape;
        if (m_imageSetKind == 1 && layoutSet.HasPreviewImages(m_pack.name))
          layouts.push_back(layoutSet.GetPreviewImage(m_pack.name, landscape, false));
        if (m_imageSetKind == 2 && layoutSet.HasCustomerImages(m_pack.name))
          layouts.push_back(layoutSet.GetCustomerImage(m_pack.name, landscape, false));
        // The standard layout is added even when a preview or customer layout was, so the ids of
        // both are collected.
        layouts.push_back(layoutSet.GetImage(m_pack.name, landscape, false));
      }
    }
    for (const auto& layout : layouts)
      if (layout) FillFromPage(layout, false, 2);
    GetImageIDs(collected);
  } catch (...) {
    // throwAway is a local, so m_current must be put back before it goes out of scope, on the
    // exception path too.
    m_current = saved;
    throw;
  }
  m_current = saved;
  std::set<CString>& stored = registry[key];
  stored.insert(collected.begin(), collected.end());
  ids.insert(stored.begin(), stored.end());
  return ids;
}

// ----- digests -----------------------------------------------------------------------------------

void CPackPage_::AddCommonDigest(CMD5& md5) {
  PageDigestInt(md5, m_owner.kind);
  PageDigestText(md5, m_owner.id);
  PageDigestByte(md5, ',');
  PageDigestText(md5, m_layoutName);
  PageDigestByte(md5, ',');
  PageDigestText(md5, m_itemName);
  PageDigestByte(md5, ',');
  PageDigestInt(md5, m_imageSetKind);
  PageDigestByte(md5, ',');
}

void CPackPage_::AddPoseNamesToDigest(CMD5& md5) {
  for (const auto& [kind, poses] : m_poseNames) {
    PageDigestInt(md5, kind);
    PageDigestByte(md5, ',');
    // The count goes in ahead of the names, so a kind without poses still leaves its mark on the
    // digest.
    PageDigestInt(md5, int32_t(poses.size()));
    for (const CString& pose : poses) {
      PageDigestText(md5, pose);
      PageDigestByte(md5, ',');
    }
    PageDigestByte(md5, ';');
  }
}

// ----- fields ------------------------------------------------------------------------------------

bool CPackPage_::LookupOrderQualified(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value) {
  CInfoSourceDocument* doc = InfoDocument();
  if (!doc) return false;
  if (PackCommonIs(qualifier, u"order")) {
    if (!m_orderSource && m_entry.OrderKey.IsEmpty()) return false;
    if (!m_orderSource)
      m_orderSource = std::make_unique<COrderInfoSource>(doc, doc->GetOrderID(m_entry.OrderKey));
    return m_orderSource->LookupField(nullptr, name, flags, value, 0);
  }
  if (!m_orderItemSource && m_entry.OrderItemKey.IsEmpty()) return false;
  if (!m_orderItemSource)
    m_orderItemSource =
        std::make_unique<COrderItemInfoSource>(doc, doc->GetOrderItemID(m_entry.OrderItemKey));
  return m_orderItemSource->LookupField(nullptr, name, flags, value, 0);
}

// True means the name is known, even if its text is empty; false is kept for unknown names and a
// malformed "order(". It uses the information document without a check, so the caller must make
// sure there is one.
bool CPackPage_::LookupPackName(LPCWSTR name, CString& text) {
  CInfoSourceDocument* doc = InfoDocument();
  if (PackCommonIs(name, u"package")) {
    text = PackCommonCodeAndName(m_entry.PackageCode, m_entry.PackageName);
  } else if (PackCommonIs(name, u"packagecode")) {
    text = m_entry.PackageCode;
  } else if (PackCommonIs(name, u"packagename") || PackCommonIs(name, u"packagedescription") ||
             PackCommonIs(name, u"packagetitle")) {
    text = m_entry.PackageName;
  } else if (PackCommonIs(name, u"product")) {
    text = PackCommonCodeAndName(m_entry.ProductCode, m_entry.ProductDescription);
  } else if (PackCommonIs(name, u"productcode")) {
    text = m_entry.ProductCode;
  } else if (PackCommonIs(name, u"productname") || PackCommonIs(name, u"productdescription") ||
             PackCommonIs(name, u"producttitle")) {
    text = m_entry.ProductDescription;
  } else if (PackCommonIs(name, u"orderkey")) {
    text = m_entry.OrderKey;
  } else if (PackCommonIs(name, u"customerkey")) {
    text = m_entry.CustomerID;
  } else if (PackCommonIs(name, u"ordersetname")) {
    text = m_packDocument->GetOrderSetName(m_entry.PreOrderSetID);
  } else if (PackCommonIs(name, u"order-thisorder")) {
    if (!m_entry.OrderKey.IsEmpty()) text = m_packDocument->GetOrderSummaryText(m_entry.OrderKey);
  } else if (PackCommonIs(name, u"order-thisset")) {
    if (!m_entry.OrderKey.IsEmpty()) text = doc->GetObjectOrdersText(m_entry.Object, m_entry.PreOrderSetID);
  } else if (PackCommonIs(name, u"order-defaultset")) {
    text = doc->GetObjectOrdersText(m_entry.Object, CString());
  } else {
    // "order(" set name ")": the prefix is compared with case.
    const CString whole(name ? name : u"");
    if (whole.Left(6) != u"order(") return false;
    // For "order(Spring)" the bracket is found at 12, so 6 characters from position 6 give
    // "Spring". Set names are compared without case, and sets sharing a name have their texts
    // joined with " / ". A name that matches no set still returns true with an empty text.
    const int close = whole.Find(u')', 6);
    if (close < 0) return false;
    const CString setName = whole.Mid(6, close - 6);
    for (const CObjectID& set : m_packDocument->GetOrderSets()) {
      if (m_packDocument->GetOrderSetName(set).CompareNoCase(setName.GetString()) != 0) continue;
      if (!text.IsEmpty()) text += u" / ";
      text += doc->GetObjectOrdersText(m_entry.Object, set);
    }
  }
  return true;
}

bool CPackPage_::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (mode != 0) return false;
  // A qualified name is settled in this block and never falls through to the entry texts or the
  // plain pack names.
  if (qualifier) {
    if (PackCommonIs(qualifier, u"product")) {
      if (PackCommonIs(name, u"code")) return PackAnswerText(value, m_entry.ProductCode);
      if (PackCommonIs(name, u"name") || PackCommonIs(name, u"description"))
        return PackAnswerText(value, m_entry.ProductDescription);
      return false;
    }
    if (PackCommonIs(qualifier, u"order") || PackCommonIs(qualifier, u"orderitem"))
      return LookupOrderQualified(qualifier, name, flags, value);
    return false;
  }
  // With the optional flag the entry's own texts come first and the child sources second, so
  // either can override a built-in name such as "product".
  if (flags & kFieldOptional) {
    if (auto it = m_entryText.find(CString(name ? name : u"")); it != m_entryText.end())
      return PackAnswerText(value, it->second);
    if (LookupChildSources(qualifier, name, flags, value, mode)) return true;
  }
  CInfoSourceDocument* doc = InfoDocument();
  // The built-in pack names are answered for database jobs alone.
  if (!doc || !doc->IsDatabaseJob()) return false;
  CString text;
  if (!LookupPackName(name, text)) return false;
  return PackAnswerText(value, text);
}

bool CPackPage_::LookupImageField(LPCWSTR name, VARIANT* value, int mode) {
  if (mode != 0) return false;
  CInfoSourceDocument* doc = InfoDocument();
  // Answered ahead of the document check, because GetImageNumberText has an answer, "0", without a
  // document.
  if (PackCommonIs(name, u"no") || PackCommonIs(name, u"imageno"))
    return PackAnswerText(value, GetImageNumberText());
  if (!doc) return false;
  if (PackCommonIs(name, u"tag") || PackCommonIs(name, u"imagetag"))
    return PackAnswerText(value, doc->GetImageText(m_image, 0));
  if (PackCommonIs(name, u"filename") || PackCommonIs(name, u"imagefilename"))
    return PackAnswerText(value, PathGetFileName(doc->GetImageText(m_image, 1)));
  if (PackCommonIs(name, u"pathfilename") || PackCommonIs(name, u"imagepathfilename"))
    return PackAnswerText(value, doc->GetImageName(m_image));
  if (PackCommonIs(name, u"corrections") || PackCommonIs(name, u"imagecorrections"))
    return PackAnswerText(value, GetCorrectionsText());
  return false;
}

bool CPackPage_::LookupLayoutField(LPCWSTR name, VARIANT* value, int mode) {
  if (mode != 0) return false;
  if (PackCommonIs(name, u"layout") || PackCommonIs(name, u"packlayout"))
    return PackAnswerText(value, m_pack.description);
  if (PackCommonIs(name, u"design") || PackCommonIs(name, u"packdesign"))
    return PackAnswerText(value, m_item.description);
  return false;
}

// Resolves a graphic named relative to the layout's design. With the design reference
// "D:\sets\a.x", the name ".\logo.png" becomes "D:\sets\logo.png" and is then looked up in the
// document. Other modes, names without the leading ".\" and layouts without a reference return
// false.
bool CPackPage_::LookupRelativeGraphic(LPCWSTR, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (mode != 1 || !name) return false;
  const CString text(name);
  CInfoSourceDocument* doc = InfoDocument();
  if (text.Left(2) != u".\\" || m_pack.designReference.IsEmpty() || !doc) return false;
  const CString folder = PathGetFolder(m_pack.designReference);
  CString path = folder;
  // A separator is added when the folder lacks one. An empty folder gets none, as that would turn
  // a relative path into one from the root.
  if (!path.IsEmpty() && path.Right(1) != u"/" && path.Right(1) != u"\\") path += u"\\";
  path += text.Mid(2);
  return doc->LookupDocumentField(nullptr, path.GetString(), flags, value, 1);
}
