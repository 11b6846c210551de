/*
 * Answers picture and field requests for pages built around one object and leaves the owner's own
 * choices to virtual hooks. GetValue is the way in: mode 1 asks for a picture, by owner name,
 * field, design name or, without a name, through LayoutFill; other modes go straight to
 * LookupField. Designs are rendered by RenderDesign, which fills them from this same page, so the
 * render state carries marks that keep nested requests from recursing. Pose images and field
 * sources are cached for the life of the page.
 */
#include "pages/packpageobject.h"

#include "core/myexception.h"
#include "pages/renderimageholder.h"

namespace {

void PackObjectCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

CPackPageObject::CPackPageObject(CPackPageDocument* document, const CObjectID& page, int imageSetKind)
    : CPackPage_(document, page, imageSetKind) {}

CPackPageObject::~CPackPageObject() {
  // The page images go first: their engine objects may call back into the caches below.
  m_renderStates.clear();
  // This pointed into the states just destroyed, so it is reset before the other caches go.
  m_current = nullptr;
  m_poseImages.clear();
  m_imageSources.clear();
}

CPackPage_::RenderState& CPackPageObject::CurrentState() {
  if (!m_current) {
    auto& slot = m_renderStates[0];
    if (!slot) slot = std::make_unique<RenderState>();
    m_current = slot.get();
  }
  return *m_current;
}

CObjectID CPackPageObject::GetPoseImage(int32_t fillKind, const CString& pose) {
  auto& cache = m_poseImages[fillKind];
  // Empty results are cached too, so a pose without a picture is looked up only once for each fill
  // kind.
  if (auto it = cache.find(pose); it != cache.end()) return it->second;
  ++m_poseLookups;
  CObjectID image;
  if (pose == u"*")
    image = m_image;
  else
    image = FindPoseImage(fillKind, pose);
  cache[pose] = image;
  if (!image.IsEmpty()) AddUsedImage(image);
  return image;
}

bool CPackPageObject::GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                               int mode) {
  if (!GetDocument()) return false;
  if (mode != 1) return LookupField(qualifier, name, flags, value, mode);
  RenderState& state = CurrentState();
  const bool emptyName = !name || !*name;
  if (!emptyName && !qualifier) {
    CObjectID image;
    if (NamedOwnerImage(name, image)) {
      if (image.IsEmpty() || state.noImages) return false;
      CComPtr<yvoImage::IImage> object =
          GetPageImage({image, CString()}, m_background, state.imageKind, true);
      AddUsedImage(image);
      return PackAnswerObject(value, object);
    }
  }
  if (!emptyName) {
    if (LookupField(qualifier, name, flags, value, 1)) return true;
    if (qualifier) return false;
    // An unqualified name that no source answers is tried as a design name. A design "Back" is
    // cached here as "Back", while LayoutFill appends a tab and its pose key, which keeps the two
    // entries apart.
    return PackAnswerObject(
        value, RenderDesign(state, CString(name), flags, PackIsWide(GetLayoutImage(state, CString(), true)),
                            CString(name)));
  }
  return PackAnswerObject(value, LayoutFill(static_cast<const CPackAttributes*>(context), flags));
}

CComPtr<yvoImage::IImage> CPackPageObject::RenderDesign(RenderState& state, CString name, int flags,
                                                        bool landscape, const CString& cacheKey) {
  CDesignSet* set = PackDesignSet();
  if (!set) return nullptr;
  // Tokens are expanded only when the set lacks the name as written; the cache key keeps the
  // caller's form.
  if (!set->Contains(name)) {
    name = ExpandTokens(name.GetString());
    if (!set->Contains(name)) return nullptr;
  }
  // If design A draws B and B asks for A again, the inner request gets no picture instead of
  // recursing without end.
  if (state.designsBeingRendered.count(name)) return nullptr;
  const bool final = (flags & kFieldObject) != 0;
  CComPtr<yvoImage::IImage> design = set->GetImage(name, landscape, final);
  if (!design) return nullptr;
  // The former value is put back rather than false, because this design may itself be rendered
  // inside another.
  const bool savedNested = state.nestedRender;
  state.nestedRender = true;
  state.designsBeingRendered.insert(name);
  try {
    FillFromPage(design, final, 0);
  } catch (...) {
    state.designsBeingRendered.erase(name);
    state.nestedRender = savedNested;
    throw;
  }
  state.designsBeingRendered.erase(name);
  state.nestedRender = savedNested;
  // Reached only after a complete fill, so a failed rendering leaves no entry and can be tried
  // again.
  state.renderedItems[cacheKey] = design;
  AddUsedDesign(name);
  return design;
}

bool CPackPageObject::AnswerOtherImage(const CObjectID& image, int flags, VARIANT* value) {
  if (image.IsEmpty()) return false;
  CPageDocument* doc = GetDocument();
  // The image is recorded as used before loading, so it counts even if no picture comes back.
  AddUsedImage(image);
  const bool final = (flags & kFieldObject) != 0;
  CComPtr<yvoImage::IRaster> picture = final ? LoadImage(image) : doc->GetImageRendition(image, 2);
  if (!picture) return false;
  CComPtr<IUnknown> mask = doc->GetImageMask(image, final);
  CComPtr<IUnknown> background;
  const CString backgroundId = doc->GetImageBackground(image);
  if (!backgroundId.IsEmpty()) {
    if (final) {
      OnErrorAbortRetryIgnore ask;
      background = doc->GetBackgroundBitmap(backgroundId, ask);
    } else {
      background = doc->GetBackgroundImage(backgroundId, 2);
    }
  }
  // The crop follows this page's current view, although the image belongs to another object.
  const CCropScale crop = doc->GetImageCropScale(image, FindViewID(m_view));
  CComPtr<yvoImage::IImage> holder = RenderCreateImageHolder(picture, mask, background, crop, final);
  if (!holder) _com_issue_error(E_NOINTERFACE);
  PackObjectCheck(
      holder->SetNamedValue(_bstr_t(u"_Orlenth_IcmTransform"), _variant_t(LONG(doc->GetImageType(image)))));
  PackObjectCheck(holder->Update(0));
  return PackAnswerObject(value, holder);
}

bool CPackPageObject::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (CPackPage_::LookupField(qualifier, name, flags, value, mode)) return true;
  CInfoSourceDocument* doc = InfoDocument();
  if (!doc || !GetDocument()) return false;
  // LayoutFill can switch m_image while an element is filled, so sources are kept per image and
  // fields then come from the source of the picture shown.
  std::shared_ptr<CInfoSource>& source = m_imageSources[m_image];
  if (!source) source = MakeImageSource(m_image);
  if (source && source->LookupField(qualifier, name, flags, value, mode)) return true;
  // Other records are asked only after the page's own sources, so an own field wins over a record
  // of the same name.
  if (LookupOtherRecord(qualifier, name, flags, value, mode)) return true;
  m_detailsReady = true;
  if (qualifier) {
    if (doc->LookupDocumentField(qualifier, name, flags, value, mode)) return true;
    if (FieldNameEquals(qualifier, u"image")) return LookupImageField(name, value, mode);
    if (FieldNameEquals(qualifier, u"pack")) return LookupLayoutField(name, value, mode);
    if (FieldNameEquals(name, u"customer")) return false;
    return LookupChildSources(qualifier, name, flags, value, mode);
  }
  if (FieldNameEquals(name, u"pose")) return PackAnswerText(value, m_pose);
  if (FieldNameEquals(name, u"view")) return PackAnswerText(value, m_view);
  // Both names give the text of the typed key, not of the source key.
  if (FieldNameEquals(name, u"owner") || FieldNameEquals(name, u"customer"))
    return PackAnswerText(value, PackDocument()->GetObjectString(GetTypedKey()));
  if (m_details && doc->GetInfoValue(*m_details, name, flags, value, mode)) return true;
  if (doc->LookupDocumentField(nullptr, name, flags, value, mode)) return true;
  if (LookupImageField(name, value, mode)) return true;
  if (LookupLayoutField(name, value, mode)) return true;
  return LookupChildSources(qualifier, name, flags, value, mode);
}
