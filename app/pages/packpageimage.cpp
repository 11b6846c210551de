/*
 * Serves pictures and field values for a page whose object is one image. GetValue splits the
 * requests: mode 1 wants a picture, other modes go to LookupField, which asks a chain of sources
 * until one answers. ElementPicture handles picture requests without a name and may render an item
 * design, kept in the render state for later elements. It relies on m_current, which GetValue sets
 * up first.
 */
#include "pages/packpageimage.h"

#include "pages/infosource/folderinfosource.h"
#include "pages/infosource/imageinfosource.h"
#include "pages/pagedigest.h"

CPackPageImage::CPackPageImage(CPackPageDocument* document, const CObjectID& page, int imageSetKind)
    : CPackPage_(document, page, imageSetKind) {
  m_image = m_entry.Object.id;
  m_folder = InfoDocument()->GetImageFolder(m_image);
  if (!m_image.IsEmpty()) AddUsedImage(m_image);
}

CPageDigest CPackPageImage::GetDigest() {
  CMD5 md5;
  PageDigestPrefix(md5, "packpageimage/");
  AddCommonDigest(md5);
  for (const CString& text : {m_image, m_view, m_background}) {
    PageDigestText(md5, text);
    PageDigestByte(md5, ',');
  }
  CPageDigest digest{};
  md5.Final(digest.data());
  return digest;
}

CTypedObjectID CPackPageImage::GetTypedKey() {
  if (m_owner.kind != 0 && !m_owner.id.IsEmpty()) return m_owner;
  return CTypedObjectID(OBJECT_KIND_IMAGE, m_image);
}

CString CPackPageImage::GetTitle() {
  CString label = PackDocument()->GetImageLabel(m_image);
  // An unlabelled image is titled by its index without a colon: index 7 gives "#7", while the
  // label "Back" gives "Back:".
  if (label != PackDocument()->GetEmptyImageLabel())
    label += u":";
  else
    label.Format(u"#%d", InfoDocument()->GetImageIndex(m_image));
  return FormatTitle(label);
}

bool CPackPageImage::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  // The order decides which source wins when several know a name: the base page, then the image,
  // then its folder, and only then the details and document values.
  if (CPackPage_::LookupField(qualifier, name, flags, value, mode)) return true;
  CInfoSourceDocument* doc = InfoDocument();
  if (!doc || !GetDocument()) return false;
  if (CImageInfoSource(doc, m_image).LookupField(qualifier, name, flags, value, mode)) return true;
  if (!m_folder.IsEmpty() &&
      CFolderInfoSource(doc, m_folder).LookupField(qualifier, name, flags, value, mode))
    return true;
  // The flag, not the pair, records that the details were fetched, so an image without details is
  // asked about only once.
  if (!m_detailsReady) {
    m_details = doc->GetImageDetailPair(m_image);
    m_detailsReady = true;
  }
  if (qualifier) {
    if (doc->LookupDocumentField(qualifier, name, flags, value, mode)) return true;
    if (FieldNameEquals(qualifier, u"image")) return LookupImageField(name, value, mode);
    if (FieldNameEquals(qualifier, u"pack")) return LookupLayoutField(name, value, mode);
    return LookupChildSources(qualifier, name, flags, value, mode);
  }
  if (m_details && doc->GetInfoValue(*m_details, name, flags, value, mode)) return true;
  // This returns even with an empty text, so a plain name in mode 0 never reaches the sources
  // below. The space is added only after a non-empty display name.
  if (FieldNameEquals(name, u"name") && mode == 0) {
    CString text;
    if (m_details) {
      text = doc->FormatDisplayName(*m_details);
      if (!text.IsEmpty()) text += u" ";
      text += doc->FormatAlternateName(*m_details);
    }
    return PackAnswerText(value, text);
  }
  if (doc->LookupDocumentField(nullptr, name, flags, value, mode)) return true;
  if (LookupImageField(name, value, mode)) return true;
  if (LookupLayoutField(name, value, mode)) return true;
  if (LookupRelativeGraphic(qualifier, name, flags, value, mode)) return true;
  return LookupChildSources(qualifier, name, flags, value, mode);
}

bool CPackPageImage::GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                              int mode) {
  if (!GetDocument()) return false;
  if (mode != 1) return LookupField(qualifier, name, flags, value, mode);
  // Without a current render state, slot 0 is created on demand and stays current; m_current only
  // points into m_renderStates, which owns the state.
  if (!m_current) {
    auto& slot = m_renderStates[0];
    if (!slot) slot = std::make_unique<RenderState>();
    m_current = slot.get();
  }
  RenderState& state = *m_current;
  if (!qualifier && FieldNameEquals(name, u"folder")) {
    if (m_folder.IsEmpty()) return false;
    const CObjectID image = InfoDocument()->GetFolderImage(m_folder);
    if (image.IsEmpty()) return false;
    return PackAnswerObject(value, GetPageImage({image, CString()}, CString(), state.imageKind, true));
  }
  if (name && *name) return LookupField(qualifier, name, flags, value, 1);
  return PackAnswerObject(value, ElementPicture(static_cast<const CPackAttributes*>(context), flags));
}

CComPtr<yvoImage::IImage> CPackPageImage::ElementPicture(const CPackAttributes* attributes, int flags) {
  RenderState& state = *m_current;
  CString view;
  CString viewsText;
  if (PackAttributeText(attributes, u"views", viewsText)) {
    // The field at which the search ends: the first known view, else the last field.
    for (const CString& field : PackSplitList(viewsText)) {
      view = field;
      if (!FindViewID(field).IsEmpty()) break;
    }
  }
  // While a design is being filled, an element gets the layout image; going on to the fill cases
  // could start rendering another design inside it.
  if (state.nestedRender) return GetLayoutImage(state, view, true);
  LONG noBackgroundValue = 0;
  const bool noBackground =
      PackAttributeInt(attributes, u"no-background", VT_I2, noBackgroundValue) && noBackgroundValue != 0;
  LONG fill = -1;
  PackAttributeInt(attributes, u"fill", VT_I4, fill);
  if (fill == 1) return GetLayoutImage(state, view, !noBackground);
  if (fill != 2) return GetCurrentLayoutImage(state, view);

  // This picture is not returned: it must exist, and its shape decides which form of the design is
  // fetched.
  CComPtr<yvoImage::IImage> picture = GetLayoutImage(state, view, true);
  CString item;
  if (!picture || !PackAttributeText(attributes, u"item", item)) return nullptr;
  if (auto it = state.renderedItems.find(item); it != state.renderedItems.end()) return it->second;
  CDesignSet* set = PackDesignSet();
  if (!set) return nullptr;
  // The cache is keyed by the text as written, before tokens are expanded, because the lookup
  // above uses that form.
  const CString key = item;
  if (!set->Contains(item)) {
    item = ExpandTokens(item.GetString());
    if (!set->Contains(item)) return nullptr;
  }
  const bool final = (flags & kFieldObject) != 0;
  CComPtr<yvoImage::IImage> design = set->GetImage(item, PackIsWide(picture), final);
  if (!design) return nullptr;
  // The old value comes back even when filling throws, so later elements are not taken for nested
  // ones. The design is cached only after a complete fill.
  const bool saved = state.nestedRender;
  state.nestedRender = true;
  try {
    FillFromPage(design, final, 0);
  } catch (...) {
    state.nestedRender = saved;
    throw;
  }
  state.nestedRender = saved;
  state.renderedItems[key] = design;
  AddUsedDesign(item);
  return design;
}
