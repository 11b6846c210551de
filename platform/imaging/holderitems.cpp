// Image holders' faces, their filters, and the holes that pages fill by label or page reference.
#include <QCryptographicHash>
#include <cstring>

#include "imaging/designitems.h"
#include "imaging/holderfilters.h"

namespace yvoImage {

namespace {

// Writes the value's bytes as they lie in memory, so T must be a plain type without pointers. The
// types and order of these calls make up the saved format.
template <class T>
HRESULT HolderItemsWrite(IStream* stream, const T& value) {
  return detail::WriteBytes(stream, &value, sizeof value);
}
// Counterpart of HolderItemsWrite. Both sides must use the same type: a wider field here would
// shift everything read after it.
template <class T>
HRESULT HolderItemsRead(IStream* stream, T* value) {
  return detail::ReadBytes(stream, value, sizeof *value);
}
// Body shared by the simple getters, so that their null test is in one place.
template <class T>
HRESULT HolderItemsGet(T* out, const T& value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Evaluates the call once and returns its error from the enclosing function. The do-while makes it
// a single statement, which lets it stand as the body of a for loop.
#define HOLDER_CHECKED(expr)     \
  do {                           \
    const HRESULT hr_ = (expr);  \
    if (FAILED(hr_)) return hr_; \
  } while (0)

// The reference taken here passes to the caller, who has to release it or hand it on.
template <class T>
HRESULT HolderItemsCreate(T** object) {
  velmora::com::CComObject<T>* created = nullptr;
  HOLDER_CHECKED(velmora::com::CComObject<T>::CreateInstance(&created));
  created->AddRef();
  *object = created;
  return S_OK;
}

// The content key of a part: an engine image's own key, otherwise its persisted form's digest.
HRESULT HolderItemsPartKey(IUnknown* part, BYTE key[16]) {
  CComPtr<IImage> image;
  if (SUCCEEDED(part->QueryInterface(uuidof<IImage>(), reinterpret_cast<void**>(&image))) && image)
    return image->GetContentKey(key);
  return detail::DigestObject(part, key);
}

// A filter's kind code and its factors in the order its interface hands them out.
struct HolderFilterValues {
  // 1 is black and white, 2 sepia, 3 cross processing; 0 stands for no filter or one of another
  // kind. The code goes into saved designs and content keys, so renumbering would change both.
  uint8_t kind = 0;
  // Filled for kind 2; the other kinds leave it 0.
  SHORT hue = 0;
  // Density and contrast for kinds 1 and 2, with the third left 0; saturation, contrast and
  // density for kind 3.
  float factors[3] = {};
};

// Finds the kind by asking for the filter interfaces in turn; the first one answered decides. A
// null filter gives kind 0 and zeros.
HolderFilterValues HolderItemsFilterValues(IUnknown* filter) {
  HolderFilterValues v;
  if (!filter) return v;
  CComPtr<IBlackWhiteFilter> bw;
  CComPtr<ISepiaFilter> sepia;
  CComPtr<ICrossProcessFilter> e6;
  if (SUCCEEDED(filter->QueryInterface(uuidof<IBlackWhiteFilter>(), reinterpret_cast<void**>(&bw))) && bw) {
    v.kind = 1;
    bw->get_Density(&v.factors[0]);
    bw->get_Contrast(&v.factors[1]);
  } else if (SUCCEEDED(filter->QueryInterface(uuidof<ISepiaFilter>(), reinterpret_cast<void**>(&sepia))) &&
             sepia) {
    v.kind = 2;
    sepia->get_Density(&v.factors[0]);
    sepia->get_Contrast(&v.factors[1]);
    // The hue has its own interface; a sepia filter that does not answer it is recorded with hue
    // 0.
    CComPtr<ISepiaHue> hue;
    if (SUCCEEDED(filter->QueryInterface(uuidof<ISepiaHue>(), reinterpret_cast<void**>(&hue))) && hue)
      hue->get_Hue(&v.hue);
  } else if (SUCCEEDED(
                 filter->QueryInterface(uuidof<ICrossProcessFilter>(), reinterpret_cast<void**>(&e6))) &&
             e6) {
    v.kind = 3;
    e6->get_Saturation(&v.factors[0]);
    e6->get_Contrast(&v.factors[1]);
    e6->get_Density(&v.factors[2]);
  }
  return v;
}

// Reverse of HolderItemsFilterValues: builds a new filter from the record. The caller receives the
// one reference taken by HolderItemsCreate.
HRESULT HolderItemsMakeFilter(const HolderFilterValues& v, IUnknown** filter) {
  *filter = nullptr;
  switch (v.kind) {
    case 1: {
      CBlackWhiteFilter* f = nullptr;
      HOLDER_CHECKED(HolderItemsCreate(&f));
      // The factors must go back in the order they were read. The cast after them names one
      // interface, because this class has two IUnknown bases and a direct conversion would be
      // ambiguous.
      f->put_Density(v.factors[0]);
      f->put_Contrast(v.factors[1]);
      *filter = static_cast<IBlackWhiteFilter*>(f);
      return S_OK;
    }
    case 2: {
      CSepiaFilter* f = nullptr;
      HOLDER_CHECKED(HolderItemsCreate(&f));
      f->put_Hue(USHORT(v.hue));
      f->put_Density(v.factors[0]);
      f->put_Contrast(v.factors[1]);
      *filter = static_cast<ISepiaFilter*>(f);
      return S_OK;
    }
    case 3: {
      CCrossProcessFilter* f = nullptr;
      HOLDER_CHECKED(HolderItemsCreate(&f));
      // Saturation comes first here, unlike the other two kinds, where factors[0] is the density.
      f->put_Saturation(v.factors[0]);
      f->put_Contrast(v.factors[1]);
      f->put_Density(v.factors[2]);
      *filter = static_cast<ICrossProcessFilter*>(f);
      return S_OK;
    }
    // Kind 0 succeeds with a null filter, so a hole without a filter survives a save and load or a
    // copy.
    default:
      return S_OK;
  }
}

// Treats out as uninitialised: VariantInit does not free what it held before. VariantCopy
// duplicates a string, so callers may pass a temporary, and the receiver must clear the result.
HRESULT HolderItemsGetVariant(VARIANT* out, const VARIANT& value) {
  if (!out) return E_POINTER;
  VariantInit(out);
  return VariantCopy(out, &value);
}

}  // namespace

// ---- filters ---------------------------------------------------------------------------
STDMETHODIMP CBlackWhiteFilter::get_Density(float* density) { return HolderItemsGet(density, m_density); }
STDMETHODIMP CBlackWhiteFilter::put_Density(float density) {
  m_density = density;
  return S_OK;
}
STDMETHODIMP CBlackWhiteFilter::get_Contrast(float* contrast) { return HolderItemsGet(contrast, m_contrast); }
STDMETHODIMP CBlackWhiteFilter::put_Contrast(float contrast) {
  m_contrast = contrast;
  return S_OK;
}

STDMETHODIMP CSepiaFilter::get_Hue(SHORT* hue) { return HolderItemsGet(hue, m_hue); }
STDMETHODIMP CSepiaFilter::put_Hue(USHORT hue) {
  // Stored without wrapping it round the circle: 390 stays 390.
  m_hue = SHORT(hue);
  return S_OK;
}
STDMETHODIMP CSepiaFilter::get_Density(float* density) { return HolderItemsGet(density, m_density); }
STDMETHODIMP CSepiaFilter::put_Density(float density) {
  m_density = density;
  return S_OK;
}
STDMETHODIMP CSepiaFilter::get_Contrast(float* contrast) { return HolderItemsGet(contrast, m_contrast); }
STDMETHODIMP CSepiaFilter::put_Contrast(float contrast) {
  m_contrast = contrast;
  return S_OK;
}

STDMETHODIMP CCrossProcessFilter::get_Saturation(float* saturation) {
  return HolderItemsGet(saturation, m_saturation);
}
STDMETHODIMP CCrossProcessFilter::put_Saturation(float saturation) {
  m_saturation = saturation;
  return S_OK;
}
STDMETHODIMP CCrossProcessFilter::get_Contrast(float* contrast) {
  return HolderItemsGet(contrast, m_contrast);
}
STDMETHODIMP CCrossProcessFilter::put_Contrast(float contrast) {
  m_contrast = contrast;
  return S_OK;
}
STDMETHODIMP CCrossProcessFilter::get_Density(float* density) { return HolderItemsGet(density, m_density); }
STDMETHODIMP CCrossProcessFilter::put_Density(float density) {
  m_density = density;
  return S_OK;
}

// ---- a hole's filter -------------------------------------------------------------------
STDMETHODIMP CHoleFilter::get_Filter(IUnknown** filter) {
  if (!filter) return E_POINTER;
  // The caller gets a reference of its own, or null when the hole has no filter.
  return m_filter.CopyTo(filter);
}
STDMETHODIMP CHoleFilter::put_Filter(IUnknown* filter) {
  // Shares the caller's object, so factors changed on it later also show in this hole. CopyFilter,
  // by contrast, makes a separate filter.
  m_filter = filter;
  return S_OK;
}

// Kind, hue and three factors; a filter of another kind is not kept.
HRESULT CHoleFilter::SaveFilter(IStream* stream) const {
  // The record has the same size for each kind, 1 + 2 + 3 * 4 = 15 bytes, so LoadFilter can read
  // it before it looks at the kind.
  const HolderFilterValues v = HolderItemsFilterValues(m_filter);
  HOLDER_CHECKED(HolderItemsWrite(stream, v.kind));
  HOLDER_CHECKED(HolderItemsWrite(stream, v.hue));
  for (float f : v.factors) HOLDER_CHECKED(HolderItemsWrite(stream, f));
  return S_OK;
}
HRESULT CHoleFilter::LoadFilter(IStream* stream) {
  HolderFilterValues v;
  HOLDER_CHECKED(HolderItemsRead(stream, &v.kind));
  HOLDER_CHECKED(HolderItemsRead(stream, &v.hue));
  for (float& f : v.factors) HOLDER_CHECKED(HolderItemsRead(stream, &f));
  // HolderItemsMakeFilter would answer an unknown kind with null and success, and the filter would
  // vanish unnoticed; this test reports the damage instead.
  if (v.kind > 3) return STG_E_DOCFILECORRUPT;
  CComPtr<IUnknown> filter;
  HOLDER_CHECKED(HolderItemsMakeFilter(v, &filter));
  // Assigned last, so a failed load keeps the filter the hole had. Kind 0 clears it.
  m_filter = filter;
  return S_OK;
}

// Rebuilds the filter from its values, so that the two holes do not share one object and a later
// change to one leaves the other alone. A filter of an unrecognised kind is copied as none.
HRESULT CHoleFilter::CopyFilter(const CHoleFilter& from) {
  CComPtr<IUnknown> filter;
  HOLDER_CHECKED(HolderItemsMakeFilter(HolderItemsFilterValues(from.m_filter), &filter));
  m_filter = filter;
  return S_OK;
}

// ---- image holder faces ----------------------------------------------------------------
STDMETHODIMP CPictureHolder::put_CropX(double x) {
  // The crop is set as a whole record, so the present one is read first; otherwise the other crop
  // values, the flag and the ratio in it would be lost.
  HolderCrop crop;
  GetCrop(&crop);
  crop.x = x;
  return SetCrop(&crop);
}
STDMETHODIMP CPictureHolder::put_CropY(double y) {
  HolderCrop crop;
  GetCrop(&crop);
  crop.y = y;
  return SetCrop(&crop);
}
STDMETHODIMP CPictureHolder::put_Scale(double scale) {
  HolderCrop crop;
  GetCrop(&crop);
  crop.scale = scale;
  return SetCrop(&crop);
}
STDMETHODIMP CPictureHolder::get_CropX(double* x) {
  // Read from the same record that SetCrop takes; HolderItemsGet tests the pointer afterwards.
  HolderCrop crop;
  GetCrop(&crop);
  return HolderItemsGet(x, crop.x);
}
STDMETHODIMP CPictureHolder::get_CropY(double* y) {
  HolderCrop crop;
  GetCrop(&crop);
  return HolderItemsGet(y, crop.y);
}
STDMETHODIMP CPictureHolder::get_Scale(double* scale) {
  HolderCrop crop;
  GetCrop(&crop);
  return HolderItemsGet(scale, crop.scale);
}
// Kept apart from the crop record. The terms count once put_Enabled is given a non-zero value;
// until then EffectiveAspect may answer with the crop record's ratio.
STDMETHODIMP CPictureHolder::put_First(ULONG term) {
  m_aspectFirst = term;
  return S_OK;
}
STDMETHODIMP CPictureHolder::put_Second(ULONG term) {
  m_aspectSecond = term;
  return S_OK;
}
STDMETHODIMP CPictureHolder::put_Enabled(LONG enabled) {
  // Setting 0 does not force get_Enabled to answer 0: a flagged crop record over a raster still
  // supplies a ratio.
  m_aspectEnabled = enabled;
  return S_OK;
}
// Holders built through the parts interface carry the ratio unturned in their crop record;
// those answer it turned to their raster's orientation, as the aspect face would have set it.
void CPictureHolder::EffectiveAspect(ULONG* first, ULONG* second, LONG* enabled) {
  *first = m_aspectFirst;
  *second = m_aspectSecond;
  *enabled = m_aspectEnabled;
  // A ratio set through the aspect face wins. The outputs are already filled, so the early returns
  // here leave the stored terms with enabled at 0.
  if (m_aspectEnabled) return;
  HolderCrop crop;
  GetCrop(&crop);
  CComPtr<IRaster> raster;
  // The fallback needs the flag, a source and a source that is a raster, since the orientation is
  // taken from its size.
  if (!crop.flag || !m_source ||
      FAILED(m_source->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&raster))) || !raster)
    return;
  LONG width = 0, height = 0;
  raster->get_Width(&width);
  raster->get_Height(&height);
  // The larger term goes with the longer side: terms 2 and 3 give 3:2 for a 600 x 400 raster and
  // 2:3 for 400 x 600. A square raster counts as upright and also gives 2:3.
  const ULONG a = ULONG(crop.value1), b = ULONG(crop.value2);
  const ULONG hi = a > b ? a : b, lo = a > b ? b : a;
  *first = width > height ? hi : lo;
  *second = width > height ? lo : hi;
  *enabled = 1;
}
STDMETHODIMP CPictureHolder::get_First(ULONG* term) {
  if (!term) return E_POINTER;
  ULONG second = 0;
  LONG enabled = 0;
  // The three aspect getters share EffectiveAspect, so the terms and the switch they report belong
  // to the same ratio; the values not asked for are dropped.
  EffectiveAspect(term, &second, &enabled);
  return S_OK;
}
STDMETHODIMP CPictureHolder::get_Second(ULONG* term) {
  if (!term) return E_POINTER;
  ULONG first = 0;
  LONG enabled = 0;
  EffectiveAspect(&first, term, &enabled);
  return S_OK;
}
STDMETHODIMP CPictureHolder::get_Enabled(LONG* enabled) {
  if (!enabled) return E_POINTER;
  ULONG first = 0, second = 0;
  EffectiveAspect(&first, &second, enabled);
  return S_OK;
}

// Engine images answer their keys cheaply and may renew them, so only other parts (rasters,
// whose pixels do not change once shown) are kept.
HRESULT CPictureHolder::KeyOfPart(IUnknown* part, PartKey& cache, BYTE key[16]) {
  CComPtr<IImage> image;
  if (SUCCEEDED(part->QueryInterface(uuidof<IImage>(), reinterpret_cast<void**>(&image))) && image)
    return image->GetContentKey(key);
  // The digest is reused while the same object is set, judged by its pointer.
  if (cache.part != part) {
    HOLDER_CHECKED(HolderItemsPartKey(part, cache.key));
    // Recorded after the digest has succeeded, so a failure for a new part is tried again on the
    // next call.
    cache.part = part;
  }
  std::memcpy(key, cache.key, 16);
  return S_OK;
}

// The picture's own key, and, when the holder shows anything besides it, an MD5 over that key
// and the parts, each under a tag, so a holder without parts keeps its picture's key.
STDMETHODIMP CPictureHolder::GetContentKey(BYTE key[16]) {
  if (!key) return E_POINTER;
  // Puts the picture's key into the caller's buffer, which serves below as the first input of the
  // digest and at the end as its output.
  HOLDER_CHECKED(CDesignItem::GetContentKey(key));
  CComPtr<IUnknown> mask, background, filter;
  GetMask(&mask);
  GetBackground(&background);
  get_Filter(&filter);
  HolderCrop crop;
  GetCrop(&crop);
  // Offsets of 0 and a scale of 1 are the neutral crop; a scale of 1.2 alone is enough to change
  // the key.
  const bool cropped = crop.x != 0 || crop.y != 0 || crop.scale != 1;
  ULONG aspectFirst = 0, aspectSecond = 0;
  LONG aspectEnabled = 0;
  // Uses the resolved ratio, so one that comes from the crop record changes the key as well.
  EffectiveAspect(&aspectFirst, &aspectSecond, &aspectEnabled);
  if (!mask && !background && !filter && !cropped && !aspectEnabled) return S_OK;
  QCryptographicHash md5(QCryptographicHash::Md5);
  auto feed = [&md5](const void* data, size_t size) {
    md5.addData(static_cast<const char*>(data), int(size));
  };
  feed(key, 16);
  BYTE part[16];
  if (mask) {
    HOLDER_CHECKED(KeyOfPart(mask, m_maskKey, part));
    // The lengths count the closing zero byte: four letters and the zero make 5. The tag keeps a
    // raster used as mask from giving the same digest as that raster used as background.
    feed("mask", 5);
    feed(part, 16);
  }
  if (background) {
    HOLDER_CHECKED(KeyOfPart(background, m_backgroundKey, part));
    feed("background", 11);
    feed(part, 16);
  }
  // Fed even when neutral, once another part has led here. The order and the tags define the key,
  // so changing either gives such holders new keys.
  feed("crop", 5);
  for (double v : {crop.x, crop.y, crop.scale}) feed(&v, sizeof v);
  if (aspectEnabled) {
    feed("aspect", 7);
    // Order matters: 3:2 and 2:3 give different keys.
    feed(&aspectFirst, 4);
    feed(&aspectSecond, 4);
  }
  if (filter) {
    const HolderFilterValues v = HolderItemsFilterValues(filter);
    feed("filter", 7);
    // Fed field by field, 15 bytes in total, because the struct may hold padding whose content is
    // not defined.
    feed(&v.kind, 1);
    feed(&v.hue, 2);
    feed(v.factors, sizeof v.factors);
  }
  const QByteArray digest = md5.result();
  // An MD5 digest is 16 bytes, the size of the key.
  std::memcpy(key, digest.constData(), 16);
  return S_OK;
}

// ---- page reference --------------------------------------------------------------------
STDMETHODIMP CPageReference::get_Kind(VARIANT* kind) {
  return HolderItemsGetVariant(kind, _variant_t(m_kind));
}
STDMETHODIMP CPageReference::put_Kind(VARIANT kind) {
  _variant_t value;
  // Converts what the caller passed, so the text "7" is stored as 7. If the conversion fails, the
  // old kind stays.
  HOLDER_CHECKED(VariantChangeType(&value, &kind, 0, VT_I4));
  m_kind = value.lVal;
  return S_OK;
}
STDMETHODIMP CPageReference::get_Name(VARIANT* name) {
  return HolderItemsGetVariant(name, _variant_t(_bstr_t(m_name.c_str())));
}
STDMETHODIMP CPageReference::put_Name(VARIANT name) {
  _variant_t value;
  // A name given as a number is turned into text, 12 into "12"; a failed conversion leaves the old
  // name.
  HOLDER_CHECKED(VariantChangeType(&value, &name, 0, VT_BSTR));
  m_name = detail::ToText(value.bstrVal);
  return S_OK;
}
STDMETHODIMP CPageReference::GetContent(IUnknown** content) {
  if (!content) return E_POINTER;
  return m_content.CopyTo(content);
}
STDMETHODIMP CPageReference::SetContent(IUnknown* content) {
  // Replaces the content shown before; null empties the hole. It is not part of what SaveOwn
  // writes.
  m_content = content;
  return S_OK;
}
STDMETHODIMP CPageReference::GetPlacement(void* placement) {
  ImageSize size{};
  GetSize(&size);
  return PlacementOr(size, m_content, placement);
}
// The page shown is the filling page's; a design stores the kind, the name and the filter.
HRESULT CPageReference::SaveOwn(IStream* stream) const {
  // LoadOwn reads in this same order: kind, name, filter.
  HOLDER_CHECKED(HolderItemsWrite(stream, m_kind));
  HOLDER_CHECKED(detail::WriteText(stream, m_name));
  return SaveFilter(stream);
}
HRESULT CPageReference::CopyOwn(const CDesignItem& from) {
  // The cast is unchecked, so the caller must pass an item of this same class.
  const auto& other = static_cast<const CPageReference&>(from);
  // Content belongs to the page that filled the hole, so a copy starts empty and waits to be
  // filled itself.
  m_content.Release();
  m_kind = other.m_kind;
  m_name = other.m_name;
  return CopyFilter(other);
}
HRESULT CPageReference::LoadOwn(IStream* stream) {
  // What was shown belonged to the reference being replaced, so it is dropped before the new one
  // is read.
  m_content.Release();
  HOLDER_CHECKED(HolderItemsRead(stream, &m_kind));
  HOLDER_CHECKED(detail::ReadText(stream, &m_name));
  return LoadFilter(stream);
}

// ---- labelled holder -------------------------------------------------------------------
STDMETHODIMP CLabelledHolder::get_Label(VARIANT* label) {
  return HolderItemsGetVariant(label, _variant_t(_bstr_t(m_label.c_str())));
}
STDMETHODIMP CLabelledHolder::put_Label(VARIANT label) {
  _variant_t value;
  // Accepts what converts to text; put_LabelText takes a string directly and skips this step.
  HOLDER_CHECKED(VariantChangeType(&value, &label, 0, VT_BSTR));
  m_label = detail::ToText(value.bstrVal);
  return S_OK;
}
STDMETHODIMP CLabelledHolder::put_LabelText(BSTR label) {
  m_label = detail::ToText(label);
  return S_OK;
}
STDMETHODIMP CLabelledHolder::GetContent(IUnknown** content) {
  if (!content) return E_POINTER;
  return m_content.CopyTo(content);
}
STDMETHODIMP CLabelledHolder::SetContent(IUnknown* content) {
  m_content = content;
  return S_OK;
}
STDMETHODIMP CLabelledHolder::GetPlacement(void* placement) {
  ImageSize size{};
  GetSize(&size);
  return PlacementOr(size, m_content, placement);
}
HRESULT CLabelledHolder::SaveOwn(IStream* stream) const {
  // The label comes before the filter record, as LoadOwn expects; the content shown is not saved.
  HOLDER_CHECKED(detail::WriteText(stream, m_label));
  return SaveFilter(stream);
}
HRESULT CLabelledHolder::CopyOwn(const CDesignItem& from) {
  // As with page references, from must be of this class.
  const auto& other = static_cast<const CLabelledHolder&>(from);
  m_content.Release();
  m_label = other.m_label;
  return CopyFilter(other);
}
HRESULT CLabelledHolder::LoadOwn(IStream* stream) {
  // The old picture answered the old label, so it goes before the new label is read.
  m_content.Release();
  HOLDER_CHECKED(detail::ReadText(stream, &m_label));
  return LoadFilter(stream);
}

}  // namespace yvoImage
