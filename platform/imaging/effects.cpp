/*
 * Saves and loads effect objects and the ordered list that holds them. An effect exchanges its
 * property slots with the stream as one raw block, while the list writes a 32-bit count and passes
 * its effects in turn to detail::WriteObject. Both loads read into a temporary first, so a failed
 * read leaves the earlier values or list in place.
 */
#include "imaging/effects.h"

#include <cstring>

#include "imaging/designimage.h"

namespace yvoImage {

STDMETHODIMP CEffectBase::Save(IStream* stream, BOOL) {
  // Little-endian values, one per position from 1.
  return detail::WriteBytes(stream, &m_values[1], sizeof m_values - sizeof m_values[0]);
}

STDMETHODIMP CEffectBase::Load(IStream* stream) {
  // Positions 1 to 9 of the ten slots; slot 0 is not part of the saved form.
  uint32_t values[9];
  const HRESULT hr = detail::ReadBytes(stream, values, sizeof values);
  if (FAILED(hr)) return hr;
  std::memcpy(&m_values[1], values, sizeof values);
  return S_OK;
}

STDMETHODIMP CEffectBase::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = sizeof m_values - sizeof m_values[0];
  return S_OK;
}

HRESULT ItemEffects::GetCount(LONG* count) const {
  if (!count) return E_POINTER;
  *count = LONG(effects.size());
  return S_OK;
}

HRESULT ItemEffects::GetItem(LONG index, IUnknown** item) const {
  if (!item) return E_POINTER;
  *item = nullptr;
  if (index < 0 || size_t(index) >= effects.size()) return E_INVALIDARG;
  // QueryInterface takes a reference, which the caller must release.
  return effects[size_t(index)]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(item));
}

HRESULT ItemEffects::Clear() {
  effects.clear();
  return S_OK;
}

HRESULT ItemEffects::Add(IEffect* effect) {
  if (!effect) return E_POINTER;
  effects.emplace_back(effect);
  return S_OK;
}

HRESULT ItemEffects::Save(IStream* stream) const {
  const uint32_t count = uint32_t(effects.size());
  HRESULT hr = detail::WriteBytes(stream, &count, sizeof count);
  for (size_t i = 0; SUCCEEDED(hr) && i < effects.size(); ++i) hr = detail::WriteObject(stream, effects[i]);
  return hr;
}

HRESULT ItemEffects::Load(IStream* stream) {
  uint32_t count = 0;
  HRESULT hr = detail::ReadBytes(stream, &count, sizeof count);
  if (FAILED(hr)) return hr;
  // The count comes from the stream, so it is bounded before the loop relies on it; 4096 itself
  // still passes.
  if (count > 4096) return STG_E_DOCFILECORRUPT;
  std::vector<CComPtr<IEffect>> loaded;
  for (uint32_t i = 0; i < count; ++i) {
    CComPtr<IUnknown> object;
    hr = detail::ReadObject(stream, &object);
    if (FAILED(hr)) return hr;
    CComPtr<IEffect> effect;
    if (!object || FAILED(object.QueryInterface(&effect))) return STG_E_DOCFILECORRUPT;
    loaded.push_back(effect);
  }
  effects = std::move(loaded);
  return S_OK;
}

STDMETHODIMP CEffectList::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_EffectList;
  return S_OK;
}

STDMETHODIMP CEffectList::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // A 4-byte count, then 16 bytes of class identifier and 36 of values per effect: two effects
  // give 4 + 2 * 52 = 108.
  size->QuadPart = 4 + m_effects.effects.size() * (16 + 36);
  return S_OK;
}

}  // namespace yvoImage
