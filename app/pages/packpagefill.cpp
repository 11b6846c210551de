// The layout fill: the picture of one image element of a pack layout, chosen by the element's
// poses, views, fill and no-background, with item designs rendered into the element.
#include "pages/packpageobject.h"

namespace {

// The page's pose, view and image and the render state's plate design are the element's while
// it is filled and the entry's again afterwards, whatever the outcome; so is the layout image
// that an item design was offered under the page's view. Layout images made meanwhile stay,
// being the page's own.
class PackFillRestore {
 public:
  PackFillRestore(CPackPage_::RenderState& state, CString& pose, CString& view, CString& image)
      : m_state(state),
        m_packDesign(state.packDesign),
        m_pose(pose),
        m_view(view),
        m_image(image),
        m_savedPose(pose),
        m_savedView(view),
        m_savedImage(image) {}
  ~PackFillRestore() {
    if (m_entered) {
      if (m_hadEntry)
        m_state.layoutImages[m_enteredView] = m_previous;
      else
        m_state.layoutImages.erase(m_enteredView);
    }
    m_state.packDesign = m_packDesign;
    m_pose = m_savedPose;
    m_view = m_savedView;
    m_image = m_savedImage;
  }
  PackFillRestore(const PackFillRestore&) = delete;
  PackFillRestore& operator=(const PackFillRestore&) = delete;

  // Offers the picture as the layout image of the view for the item design about to be filled.
  void Enter(const CString& view, yvoImage::IImage* picture) {
    if (!m_entered) {
      auto it = m_state.layoutImages.find(view);
      m_hadEntry = it != m_state.layoutImages.end();
      if (m_hadEntry) m_previous = it->second;
      m_enteredView = view;
      m_entered = true;
    }
    m_state.layoutImages[view] = picture;
  }

 private:
  CPackPage_::RenderState& m_state;
  CComPtr<yvoImage::IImage> m_packDesign;
  CString& m_pose;
  CString& m_view;
  CString& m_image;
  CString m_savedPose, m_savedView, m_savedImage;
  bool m_entered = false;
  bool m_hadEntry = false;
  CString m_enteredView;
  CComPtr<yvoImage::IImage> m_previous;
};

}  // namespace

CComPtr<yvoImage::IImage> CPackPageObject::LayoutFill(const CPackAttributes* attributes, int flags) {
  RenderState& state = CurrentState();
  LONG fill = -1;
  PackAttributeInt(attributes, u"fill", VT_I4, fill);
  const int32_t fillKind = FillKindOf(fill);
  PackFillRestore restore(state, m_pose, m_view, m_image);

  LONG noBackgroundValue = 0;
  const bool noBackground =
      PackAttributeInt(attributes, u"no-background", VT_I2, noBackgroundValue) && noBackgroundValue != 0;

  CString posesText;
  const bool posesGiven = PackAttributeText(attributes, u"poses", posesText);
  CString matched;
  CObjectID matchedImage;
  if (posesGiven) {
    const std::set<CString>& known = m_poseNames[fillKind];
    for (const CString& pose : PackSplitList(posesText)) {
      if (!known.count(pose)) continue;
      const CObjectID image = GetPoseImage(fillKind, pose);
      if (image.IsEmpty()) continue;
      matched = pose;
      matchedImage = image;
      break;
    }
  }
  if (state.noImages) return nullptr;

  CString viewName, viewId;
  CString viewsText;
  if (PackAttributeText(attributes, u"views", viewsText)) {
    for (const CString& view : PackSplitList(viewsText)) {
      const CString id = FindViewID(view);
      if (id.IsEmpty()) continue;
      viewName = view;
      viewId = id;
      break;
    }
  }

  CString ownerImage;
  if (OwnerFillImage(fill, matched, matchedImage, posesGiven, ownerImage)) {
    m_image = ownerImage;
    if (ownerImage.IsEmpty()) return nullptr;
    CComPtr<yvoImage::IImage> object =
        GetPageImage({ownerImage, viewId}, m_background, state.imageKind, true);
    AddUsedImage(ownerImage);
    return object;
  }

  CString key;
  if (posesGiven || !viewName.IsEmpty() || noBackground)
    key = matched + u"\t" + viewName + u"\t" + (noBackground ? u"-" : u"+");
  if (!key.IsEmpty() && !state.processedImages.count(key)) {
    const CString image = posesGiven ? CString(matchedImage) : m_image;
    const CString background = noBackground ? CString(u"-") : m_background;
    state.processedImages[key] = GetPageImage({image, viewId}, background, state.imageKind, true);
  }

  if (state.nestedRender)
    return key.IsEmpty() ? GetLayoutImage(state, CString(), true) : state.processedImages[key];
  if (fill == -1 || (fill == 0 && key.IsEmpty())) return GetCurrentLayoutImage(state, CString());
  if (fill == 1 && key.IsEmpty()) return GetLayoutImage(state, CString(), true);

  CString design;
  bool useDesign = false;
  if (KeyedFillsUseLayoutItem() && !key.IsEmpty() && !LayoutItemHasNoName()) {
    design = m_item.name;
    useDesign = fill == 0 || fill == 2;
  } else if (fill == 2) {
    PackAttributeText(attributes, u"item", design);
    useDesign = true;
  } else if (fill == 0 && !m_item.name.IsEmpty()) {
    design = m_item.name;
    useDesign = true;
  }
  if (!useDesign) {
    if (auto it = state.processedImages.find(key); it != state.processedImages.end() && it->second)
      return it->second;
  }
  const CString cacheKey = design + u"\t" + key;
  if (auto it = state.renderedItems.find(cacheKey); it != state.renderedItems.end()) return it->second;
  CComPtr<yvoImage::IImage> offered;
  if (key.IsEmpty()) {
    offered = GetLayoutImage(state, CString(), true);
  } else {
    if (!matched.IsEmpty()) {
      m_pose = matched;
      m_image = matchedImage;
    }
    if (!viewName.IsEmpty()) m_view = viewName;
    offered = state.processedImages[key];
    restore.Enter(m_view, offered);
  }
  return RenderDesign(state, design, flags, PackIsWide(offered), cacheKey);
}
