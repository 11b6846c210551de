/*
 * Builds the page state of one subject, with its folder and family, and adds the pages that its
 * plate design nests. Picture requests arrive through the base's LayoutFill and GetValue, which
 * call the hooks here to choose between subject, folder and family. Nested pages are found or made
 * by GetNestedPage and kept in one map, whether asked for by LookupPage or by PrepareNestedPages,
 * which reads the design once. Kind sets and cut positions are gathered from nested pages, so
 * asking for either can trigger that reading.
 */
#include "pages/packpageitem.h"

#include "pages/infosource/iteminfosource.h"
#include "pages/packpage.h"
#include "pages/pagedigest.h"

namespace {

void PackItemCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

// The text serves as a sort key in NestedNodeLess, so values of different types that convert alike
// count as equal: the number 1 and the text "1" under static both give "static=1|". A value that
// cannot be converted to text raises a COM error.
CString FormatNodeAttributes(const CPackAttributes& attributes) {
  CString text;
  for (const auto& [name, value] : attributes) {
    CString shown;
    if (value.vt == VT_BSTR) {
      shown = value.bstrVal ? CString(value.bstrVal) : CString();
    } else {
      _variant_t converted;
      PackItemCheck(VariantChangeType(&converted, const_cast<VARIANT*>(static_cast<const VARIANT*>(&value)),
                                      0, VT_BSTR));
      shown = converted.bstrVal ? CString(converted.bstrVal) : CString();
    }
    text += name + u"=" + shown + u"|";
  }
  return text;
}

bool CPackPageItem::NestedNodeLess::operator()(const NodeRecord& a, const NodeRecord& b) const {
  // Kind and name are compared first, so the attribute texts are built only for nodes that agree
  // in both.
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.name != b.name) return a.name < b.name;
  return FormatNodeAttributes(a.attributes) < FormatNodeAttributes(b.attributes);
}

CPackPageItem::CPackPageItem(CPackPageDocument* document, const CObjectID& page, int imageSetKind)
    : CPackPageObject(document, page, imageSetKind) {
  CInfoSourceDocument* doc = InfoDocument();
  m_subject = m_entry.Object.id;
  m_pose = m_entry.Pose;
  m_view = m_entry.View;
  // Folder and family come first because the pose placeholders and the pose name sets below are
  // looked up through them.
  m_folder = doc->GetItemFolder(m_subject);
  m_family = doc->GetItemFamily(m_subject);
  // An image in the entry wins over any pose. The poses {folder} and {family} borrow the owner's
  // picture instead of a pose picture of the subject.
  if (!m_entry.ImageID.IsEmpty())
    m_image = m_entry.ImageID;
  else if (m_pose.IsEmpty())
    m_image = doc->GetItemImage(m_subject);
  else if (m_pose == u"{folder}")
    m_image = doc->GetFolderImage(m_folder);
  else if (m_pose == u"{family}")
    m_image = doc->GetFamilyImage(m_family);
  else
    m_image = document->GetItemPoseImage(m_subject, m_pose);
  m_background = m_entry.BackgroundID;
  m_poseNames[OBJECT_KIND_SUBJECT] = document->GetItemPoses(m_subject);
  m_poseNames[OBJECT_KIND_FOLDER] = document->GetFolderPoses(m_folder);
  m_poseNames[OBJECT_KIND_FAMILY] = document->GetFamilyPoses(m_family);
  TakeEntryTexts();
}

CPackPageItem::~CPackPageItem() {
  // The members of this class would otherwise be gone before the base destructor clears the render
  // states, so the states are released here while the nested pages still exist.
  m_renderStates.clear();
  m_current = nullptr;
  m_placed.clear();
  m_nestedPages.clear();
}

CPageDigest CPackPageItem::GetDigest() {
  CMD5 md5;
  PageDigestPrefix(md5, "packpageitem/");
  AddCommonDigest(md5);
  for (const CString& text : {CString(m_subject), m_image, m_view, m_background, m_folder, m_family}) {
    PageDigestText(md5, text);
    PageDigestByte(md5, ',');
  }
  AddPoseNamesToDigest(md5);
  CPageDigest digest{};
  md5.Final(digest.data());
  return digest;
}

std::set<int32_t> CPackPageItem::GetKindSet() {
  std::set<int32_t> kinds{1};
  for (const auto& page : GetNestedPages()) {
    const std::set<int32_t> nested = page->GetKindSet();
    kinds.insert(nested.begin(), nested.end());
  }
  return kinds;
}

CTypedObjectID CPackPageItem::GetTypedKey() {
  if (m_owner.kind != 0 && !m_owner.id.IsEmpty()) return m_owner;
  return CTypedObjectID(OBJECT_KIND_SUBJECT, m_subject);
}

CString CPackPageItem::GetTitle() { return FormatTitle(PackDocument()->GetItemLabel(m_subject) + u":"); }

// ----- pictures ----------------------------------------------------------------------------------

int32_t CPackPageItem::FillKindOf(LONG fill) {
  if (fill == 3) return OBJECT_KIND_FOLDER;
  if (fill == 4) return OBJECT_KIND_FAMILY;
  return OBJECT_KIND_SUBJECT;
}

CObjectID CPackPageItem::FindPoseImage(int32_t fillKind, const CString& pose) {
  CInfoSourceDocument* doc = InfoDocument();
  // The placeholders are tested before the kind, so {family} gives the family's picture even for a
  // folder fill.
  if (pose == u"{folder}") return doc->GetFolderImage(m_folder);
  if (pose == u"{family}") return doc->GetFamilyImage(m_family);
  if (fillKind == OBJECT_KIND_FOLDER) return PackDocument()->GetFolderPoseImage(m_folder, pose);
  if (fillKind == OBJECT_KIND_FAMILY) return PackDocument()->GetFamilyPoseImage(m_family, pose);
  return PackDocument()->GetItemPoseImage(m_subject, pose);
}

bool CPackPageItem::OwnerFillImage(LONG fill, const CString& matched, const CString& matchedImage,
                                   bool posesGiven, CString& image) {
  if (fill != 3 && fill != 4) return false;
  const CString& owner = fill == 3 ? m_folder : m_family;
  // Without poses the folder's or family's own picture is used. With poses of which none matched,
  // the image is emptied and LayoutFill returns no picture.
  if (!matched.IsEmpty())
    image = matchedImage;
  else if (!posesGiven)
    image = fill == 3 ? InfoDocument()->GetFolderImage(owner) : InfoDocument()->GetFamilyImage(owner);
  else
    image.Empty();
  return true;
}

bool CPackPageItem::NamedOwnerImage(LPCWSTR name, CObjectID& image) {
  // True means that the name is taken, even if the image is empty; GetValue then fails the request
  // without trying ordinary fields.
  if (FieldNameEquals(name, u"folder")) {
    image = InfoDocument()->GetFolderImage(m_folder);
    return true;
  }
  if (FieldNameEquals(name, u"family")) {
    image = InfoDocument()->GetFamilyImage(m_family);
    return true;
  }
  return false;
}

// ----- texts -------------------------------------------------------------------------------------

std::shared_ptr<CInfoSource> CPackPageItem::MakeImageSource(const CObjectID& image) {
  return std::make_shared<CItemInfoSource>(InfoDocument(), m_subject, image);
}

bool CPackPageItem::LookupOtherRecord(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  // A qualifier names the other subject and the name its field; without a qualifier the name is
  // the subject. So A12 with height gives text "A12" and field "height", while plain A12 gives
  // text "A12" and an empty field.
  const CString text(qualifier ? qualifier : (name ? name : u""));
  const CString field(qualifier ? (name ? name : u"") : u"");
  bool answer = false;
  if (text.IsEmpty()) return false;
  return LookupSubjectByText(text, field, flags, value, mode, answer) && answer;
}

bool CPackPageItem::LookupSubjectByText(const CString& text, const CString& field, int flags, VARIANT* value,
                                        int mode, bool& answer) {
  const std::vector<CObjectID> found =
      m_folder.IsEmpty() ? PackDocument()->FindItemsByLabel(text) : PackDocument()->FindItems(m_folder, text);
  answer = false;
  // Exactly one match is required: no hit and an ambiguous label both end here. The return value
  // reports the unique match, while answer tells whether that subject could supply the field.
  if (found.size() != 1) return false;
  answer = LookupOtherSubject(found.front(), field, flags, value, mode);
  return true;
}

bool CPackPageItem::LookupOtherSubject(const CObjectID& subject, const CString& field, int flags,
                                       VARIANT* value, int mode) {
  if (mode == 1) {
    if (!field.IsEmpty() && !FieldNameEquals(field.GetString(), u"image")) return false;
    return AnswerOtherImage(InfoDocument()->GetItemImage(subject), flags, value);
  }
  CItemInfoSource source(InfoDocument(), subject);
  return source.LookupField(nullptr, field.GetString(), flags, value, mode);
}

// ----- nested pages ------------------------------------------------------------------------------

std::shared_ptr<CPage> CPackPageItem::LookupPage(LONG kind, LPCWSTR name,
                                                 const std::map<CString, _variant_t>& namedValues) {
  return GetNestedPage(NodeRecord{int32_t(kind), CString(name ? name : u""), namedValues});
}

std::shared_ptr<CPage> CPackPageItem::GetNestedPage(const NodeRecord& node) {
  // A null page is a cached answer too, so a node that led to no page is not searched for again.
  if (auto it = m_nestedPages.find(node); it != m_nestedPages.end()) return it->second;
  LONG isStatic = 0;
  const bool staticNode = PackAttributeInt(&node.attributes, u"static", VT_BOOL, isStatic) && isStatic != 0;
  CString version;
  PackAttributeText(&node.attributes, u"version", version);
  std::shared_ptr<CPage> page;
  CPackPageDocument* doc = PackDocument();
  if (node.kind == 1) {
    const std::vector<CObjectID> composites = doc->GetItemComposites(m_subject, node.name);
    if (!composites.empty()) {
      const CString key =
          version.IsEmpty() ? CString() : doc->GetCompositeVersionKey(composites.front(), version);
      page = PackPageMakers().composite(doc, CTypedObjectID(), composites.front(), key, CString());
    }
  } else if (node.kind == 2) {
    const std::vector<CObjectID> groups = doc->GetItemGroups(m_subject, node.name);
    if (!groups.empty()) {
      const int32_t index = version.IsEmpty() ? 0 : doc->GetGroupVersionIndex(groups.front(), version);
      page = PackPageMakers().group(doc, CTypedObjectID(), groups.front(), index, CString());
    }
  }
  if (page) {
    if (staticNode)
      page->ClearSubject();
    else
      page->SelectVersionByName(m_subject);
  }
  m_nestedPages[node] = page;
  return page;
}

void CPackPageItem::PrepareNestedPages() {
  if (m_nestedPrepared) return;
  // Set before the work, so an early return counts as well: a missing item name or design is not
  // tried again later.
  m_nestedPrepared = true;
  CDesignSet* set = PackDesignSet();
  if (m_item.name.IsEmpty() || !set || !set->Contains(m_item.name)) return;
  const bool landscape = !m_image.IsEmpty() && PackDocument()->IsImageLandscape(m_image);
  CComPtr<yvoImage::IImage> design = set->GetImage(m_item.name, landscape, false);
  if (!design) return;
  for (const CPackNestedNode& node : PackDocument()->ReadNestedNodes(design)) {
    Placement placed;
    // Equal nodes share one page but keep a placement each. A null page is stored too and is
    // passed over when cuts are gathered.
    placed.page = GetNestedPage(NodeRecord{node.kind, node.name, node.attributes});
    placed.geometry = node.geometry;
    if (auto it = node.attributes.find(CString(u"ignore-cutmarks")); it != node.attributes.end()) {
      _variant_t flag;
      PackItemCheck(VariantChangeType(&flag, const_cast<VARIANT*>(static_cast<const VARIANT*>(&it->second)),
                                      0, VT_BOOL));
      placed.ignoreCutmarks = flag.boolVal == VARIANT_TRUE;
    }
    m_placed.push_back(std::move(placed));
  }
}

std::vector<std::shared_ptr<CPage>> CPackPageItem::GetNestedPages() {
  PrepareNestedPages();
  std::vector<std::shared_ptr<CPage>> pages;
  // The map also holds pages made through LookupPage and null entries from searches without
  // result. The pages come in key order, not in the order of the design.
  for (const auto& [node, page] : m_nestedPages)
    if (page) pages.push_back(page);
  return pages;
}

CDesignOptions CPackPageItem::GetNestedCutOptions() {
  // A call that comes back in while the first is still running gets default options, which ends
  // the recursion. The guard clears the flag also when something throws.
  if (m_inCutOptions) return CDesignOptions{};
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(m_inCutOptions);

  const CDesignOptions own = GetDesignOptions();
  const bool alongFirst = own.second != 0;
  PrepareNestedPages();
  CDesignOptions answer;
  for (const Placement& placed : m_placed) {
    if (!placed.page) continue;
    const CDesignOptions nested = placed.page->GetDesignOptions();
    // A placement is left out when it is flagged, stands at an angle, or when its page and this
    // one differ in whether second is zero.
    if (placed.ignoreCutmarks || (nested.second != 0) != alongFirst || placed.geometry.angle != 0) continue;
    const CPageDesignInfo info = placed.page->GetDesignInfo();
    const int32_t units = placed.geometry.units;
    double nestedWidth = info.width, nestedHeight = info.height;
    if (yvoImage::detail::IsPhysical(info.units) && yvoImage::detail::IsPhysical(units)) {
      nestedWidth = yvoImage::ConvertFrameUnits(info.width, info.units, units);
      nestedHeight = yvoImage::ConvertFrameUnits(info.height, info.units, units);
    }
    double left = placed.geometry.left, top = placed.geometry.top;
    double width = placed.geometry.width, height = placed.geometry.height;
    if (placed.geometry.rotation == 1 || placed.geometry.rotation == 2) {
      // A quarter turn about the centre swaps the extents.
      const double cx = left + width / 2, cy = top + height / 2;
      // For left 0, top 0, width 40 and height 20 the centre is (20, 10), so the turned box has
      // width 20, height 40, left 10 and top -10.
      std::swap(width, height);
      left = cx - width / 2;
      top = cy - height / 2;
    }
    const double start = alongFirst ? left : top;
    const double size = alongFirst ? width : height;
    const double extent = alongFirst ? nestedWidth : nestedHeight;
    answer.cuts->push_back(start);
    // Inner cuts are scaled from the nested page to its placement: start 10, size 50, extent 100
    // and p 20 give 10 + 50 * 20 / 100 = 20. The test for 0 keeps the division defined.
    if (nested.cuts && extent != 0)
      for (const double p : *nested.cuts) answer.cuts->push_back(start + size * p / extent);
    answer.cuts->push_back(start + extent);
  }
  return answer;
}
