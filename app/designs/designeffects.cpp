/*
 * Converts an item's engine effect list to editable records and back. LoadFrom offers each list
 * item to the records in turn; the one whose interface the item supports copies its values and is
 * switched on, and effects no record recognises go to foreign. ApplyTo turns the switched-on
 * records into new engine effects and refills the list with them, followed by the foreign ones.
 * The records are plain members reached through the effects vector, whose pointers must lead into
 * the same object. EditDesignEffects hands the set to whichever dialog has been installed.
 */
#include "designs/designeffects.h"

#include "com/comdef.h"

using namespace yvoImage;

namespace {

// With Millimetre a drop shadow starts with distance and size 4; a unit that is neither Logical
// nor Millimetre gets 0.16.
float L1(int32_t u) { return u == Logical ? 0.1f : u == Millimetre ? 4.0f : 0.16f; }
float L2(int32_t u) { return u == Logical ? 0.2f : u == Millimetre ? 8.0f : 0.16f; }

DesignEffectsDialog& Dialog() {
  // A local static is built on first use, so a dialog can be installed even from another file's
  // static initialiser. Until then it holds an empty function.
  static DesignEffectsDialog dialog;
  return dialog;
}

// A new engine effect of the class. A class the engine cannot make is reported: leaving the
// effect out would silently change the item.
template <class I>
CComPtr<I> CreateEffect(REFCLSID clsid) {
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  // A success code without an object is turned into a failure, so the steps below do not work on a
  // null pointer.
  if (SUCCEEDED(hr) && !unknown) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = OleRun(unknown);
  CComPtr<I> effect;
  if (SUCCEEDED(hr)) hr = unknown.QueryInterface(&effect);
  if (FAILED(hr)) _com_issue_error(hr);
  return effect;
}

template <class I>
CComPtr<IEffect> AsEffect(const CComPtr<I>& effect) {
  CComPtr<IEffect> result;
  const HRESULT hr = effect.QueryInterface(&result);
  // An effect without IEffect comes back as null, which ApplyTo skips; any other failure is
  // raised.
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  return result;
}

// The record's interface on the item, or null when the item is another kind of effect.
template <class I>
CComPtr<I> Query(IUnknown* item) {
  CComPtr<I> effect;
  if (!item) return effect;
  // Asking for the interface is how an item's kind is told. E_NOINTERFACE is the normal answer for
  // a different kind, so it yields null instead of an error.
  const HRESULT hr = item->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&effect));
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_errorex(hr, item, uuidof<I>());
  return effect;
}

}  // namespace

// ---- records ---------------------------------------------------------------------------
void CDesignEffects::DropShadowEffect::SetDefaults(int32_t u) {
  opacity = 0.5f;
  angle = -0.125f;
  color = 0;
  units = u;
  distance = size = L1(u);
  spread = 0;
}
CComPtr<IEffect> CDesignEffects::DropShadowEffect::CreateEngineEffect() {
  auto e = CreateEffect<IDropShadowEffect>(CLSID_DropShadowEffect);
  e->put_Opacity(opacity);
  e->put_Angle(angle);
  e->put_Color(color);
  e->put_Units(units);
  e->put_Distance(distance);
  e->put_Size(size);
  e->put_Spread(spread);
  return AsEffect(e);
}
// Returns false before touching a field when the item is another kind, so LoadFrom can try the
// records one after another without spoiling them.
bool CDesignEffects::DropShadowEffect::ReadEngineEffect(IUnknown* item) {
  auto e = Query<IDropShadowEffect>(item);
  if (!e) return false;
  e->get_Opacity(&opacity);
  e->get_Angle(&angle);
  e->get_Color(&color);
  e->get_Units(&units);
  e->get_Distance(&distance);
  e->get_Size(&size);
  e->get_Spread(&spread);
  return true;
}

void CDesignEffects::OuterGlowEffect::SetDefaults(int32_t u) {
  opacity = 0.8f;
  // COLORREF holds blue, green and red from the higher byte to the lowest, so this is red 255,
  // green 255, blue 224, a pale yellow.
  color = 0xE0FFFF;
  units = u;
  size = L1(u);
  spread = L2(u);
}
CComPtr<IEffect> CDesignEffects::OuterGlowEffect::CreateEngineEffect() {
  auto e = CreateEffect<IOuterGlowEffect>(CLSID_OuterGlowEffect);
  e->put_Opacity(opacity);
  e->put_Color(color);
  e->put_Units(units);
  e->put_Size(size);
  e->put_Spread(spread);
  return AsEffect(e);
}
bool CDesignEffects::OuterGlowEffect::ReadEngineEffect(IUnknown* item) {
  auto e = Query<IOuterGlowEffect>(item);
  if (!e) return false;
  e->get_Opacity(&opacity);
  e->get_Color(&color);
  e->get_Units(&units);
  e->get_Size(&size);
  e->get_Spread(&spread);
  return true;
}

// The mode has no control in the editor; 0 is the engine's first mode.
void CDesignEffects::InnerGlowEffect::SetDefaults(int32_t u) {
  mode = 0;
  opacity = 0.8f;
  color = 0xE0FFFF;
  units = u;
  size = L1(u);
  choke = L2(u);
}
CComPtr<IEffect> CDesignEffects::InnerGlowEffect::CreateEngineEffect() {
  auto e = CreateEffect<IInnerGlowEffect>(CLSID_InnerGlowEffect);
  e->put_Opacity(opacity);
  e->put_Color(color);
  e->put_Mode(mode);
  e->put_Units(units);
  e->put_Choke(choke);
  e->put_Size(size);
  return AsEffect(e);
}
bool CDesignEffects::InnerGlowEffect::ReadEngineEffect(IUnknown* item) {
  auto e = Query<IInnerGlowEffect>(item);
  if (!e) return false;
  e->get_Opacity(&opacity);
  e->get_Color(&color);
  e->get_Mode(&mode);
  e->get_Units(&units);
  e->get_Choke(&choke);
  e->get_Size(&size);
  return true;
}

void CDesignEffects::OutlineEffect::SetDefaults(int32_t u) {
  opacity = 1.0f;
  color = 0xE0FFFF;
  units = u;
  size = L1(u);
}
CComPtr<IEffect> CDesignEffects::OutlineEffect::CreateEngineEffect() {
  auto e = CreateEffect<IOutlineEffect>(CLSID_OutlineEffect);
  e->put_Opacity(opacity);
  e->put_Color(color);
  e->put_Units(units);
  e->put_Size(size);
  return AsEffect(e);
}
bool CDesignEffects::OutlineEffect::ReadEngineEffect(IUnknown* item) {
  auto e = Query<IOutlineEffect>(item);
  if (!e) return false;
  e->get_Opacity(&opacity);
  e->get_Color(&color);
  e->get_Units(&units);
  e->get_Size(&size);
  return true;
}

// The angle has no control in the editor; 0 until an item's bevel is read.
void CDesignEffects::BevelEmbossEffect::SetDefaults(int32_t u) {
  style = 0;
  opacity = 0.8f;
  highlight = 0xFFFFFF;
  shadow = 0;
  angle = 0;
  units = u;
  depth = size = L1(u);
  soften = 0;
}
CComPtr<IEffect> CDesignEffects::BevelEmbossEffect::CreateEngineEffect() {
  auto e = CreateEffect<IBevelEmbossEffect>(CLSID_BevelEmbossEffect);
  e->put_Style(style);
  e->put_Opacity(opacity);
  e->put_Angle(angle);
  e->put_Units(units);
  e->put_Depth(depth);
  e->put_Size(size);
  e->put_Soften(soften);
  e->put_Highlight(highlight);
  e->put_Shadow(shadow);
  return AsEffect(e);
}
bool CDesignEffects::BevelEmbossEffect::ReadEngineEffect(IUnknown* item) {
  auto e = Query<IBevelEmbossEffect>(item);
  if (!e) return false;
  e->get_Style(&style);
  e->get_Opacity(&opacity);
  e->get_Angle(&angle);
  e->get_Units(&units);
  e->get_Depth(&depth);
  e->get_Size(&size);
  e->get_Soften(&soften);
  e->get_Highlight(&highlight);
  e->get_Shadow(&shadow);
  return true;
}

// ---- the set ---------------------------------------------------------------------------
CDesignEffects::CDesignEffects(const TYvoSize& size) : pageSize(size) {
  // The loop below runs over these pointers, and the records' values are not set before it calls
  // SetDefaults.
  LinkEffects();
  for (Effect* e : effects) {
    e->on = false;
    e->SetDefaults(pageSize.units);
  }
}

CDesignEffects::CDesignEffects(const CDesignEffects& other)
    : pageSize(other.pageSize),
      DropShadow(other.DropShadow),
      OuterGlow(other.OuterGlow),
      InnerGlow(other.InnerGlow),
      Outline(other.Outline),
      BevelEmboss(other.BevelEmboss),
      foreign(other.foreign) {
  // The other object's effects vector is not copied, since its pointers lead to that object's
  // records. The foreign entries do share the same engine objects; ApplyTo tries to clone them.
  LinkEffects();
}

// The effects vector is left alone: its pointers already lead to this object's own records, whose
// contents are replaced.
CDesignEffects& CDesignEffects::operator=(const CDesignEffects& other) {
  pageSize = other.pageSize;
  DropShadow = other.DropShadow;
  OuterGlow = other.OuterGlow;
  InnerGlow = other.InnerGlow;
  Outline = other.Outline;
  BevelEmboss = other.BevelEmboss;
  foreign = other.foreign;
  return *this;
}

void CDesignEffects::LinkEffects() {
  // This order is also the order in which ApplyTo adds the effects.
  effects = {&DropShadow, &OuterGlow, &InnerGlow, &Outline, &BevelEmboss};
}

void CDesignEffects::LoadFrom(IEffectList* list) {
  if (!list) return;
  // Only the switches are reset: a kind absent from the list keeps its earlier values, for
  // instance the defaults, for when it is switched on.
  for (Effect* e : effects) e->on = false;
  foreign.clear();
  LONG count = 0;
  HRESULT hr = list->GetCount(&count);
  if (FAILED(hr)) _com_issue_errorex(hr, list, uuidof<IEffectList>());
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IUnknown> item;
    hr = list->GetItem(i, &item);
    if (FAILED(hr)) _com_issue_errorex(hr, list, uuidof<IEffectList>());
    bool known = false;
    for (Effect* e : effects) {
      // With two effects of one kind the later one overwrites the record, so a single one is
      // written back.
      if (e->ReadEngineEffect(item)) {
        e->on = true;
        known = true;
        break;
      }
    }
    if (!known) {
      CComPtr<IEffect> other;
      if (item && SUCCEEDED(item.QueryInterface(&other))) foreign.push_back(other);
    }
  }
}

void CDesignEffects::ApplyTo(IEffectList* list) {
  if (!list) return;
  // Made before the list is touched, so that a failure leaves the item's effects as they were.
  std::vector<CComPtr<IEffect>> made;
  for (Effect* e : effects)
    if (e->on)
      if (CComPtr<IEffect> engine = e->CreateEngineEffect()) made.push_back(engine);
  HRESULT hr = list->Clear();
  if (FAILED(hr)) _com_issue_errorex(hr, list, uuidof<IEffectList>());
  // Each item gets its own copy of a kept effect, so that editing one item leaves the others.
  for (const CComPtr<IEffect>& effect : foreign) {
    // The foreign vector holds its own references, so these effects outlive the Clear above. When
    // cloning fails the original object is added, shared rather than lost.
    CComPtr<IUnknown> copy;
    CComPtr<IEffect> own;
    if (SUCCEEDED(detail::CloneObject(effect, &copy)) && copy && SUCCEEDED(copy.QueryInterface(&own)))
      made.push_back(own);
    else
      made.push_back(effect);
  }
  // With DropShadow and Outline on and one foreign effect, the list ends up as shadow, outline,
  // foreign, wherever the foreign one stood before.
  for (const CComPtr<IEffect>& effect : made) {
    hr = list->Add(effect);
    if (FAILED(hr)) _com_issue_errorex(hr, list, uuidof<IEffectList>());
  }
}

// Replaces the previous dialog; an empty function takes it away, and EditDesignEffects then
// returns false.
void SetDesignEffectsDialog(DesignEffectsDialog dialog) { Dialog() = std::move(dialog); }

bool EditDesignEffects(CDesignEffects& effects, HWND parent, void (*changed)(void* data), void* data) {
  return Dialog() ? Dialog()(effects, parent, changed, data) : false;
}
