// The engine's five effect classes and the effect list an item keeps them in. Each property has
// a setter and a getter at the position its kind gives it; values are kept as the caller set them.
#pragma once

#include <vector>

#include "com/atlbase.h"
#include "com/comptr.h"
#include "imaging/yvoimage.h"

namespace yvoImage {

DEFINE_GUID_TEXT(CLSID_DropShadowEffect, "3FA1B890-D79D-4B09-8840-1D8C3B0F678A");
DEFINE_GUID_TEXT(CLSID_OuterGlowEffect, "793D9F50-8F5A-47E0-A971-7EF59629BED9");
DEFINE_GUID_TEXT(CLSID_InnerGlowEffect, "9A8F09C0-9BF6-46C6-A4CC-6841BEC31258");
DEFINE_GUID_TEXT(CLSID_OutlineEffect, "89D2FD00-9CC0-4A39-92A4-FBA6E1A76E89");
DEFINE_GUID_TEXT(CLSID_BevelEmbossEffect, "2CDDB490-3654-4801-8B15-E2336DDD8115");
// The engine's own choice: callers reach effect lists only through the items that keep them.
DEFINE_GUID_TEXT(CLSID_EffectList, "6A0D1F2E-5B7C-4E1B-9D43-2C8E7F1A0B55");

#define YVO_EFFECT_PROPERTY(Name, Type)   \
  STDMETHOD(put_##Name)(Type value) PURE; \
  STDMETHOD(get_##Name)(Type * value) PURE;

struct IDropShadowEffect : public IUnknown {
  YVO_EFFECT_PROPERTY(Opacity, float)   // 1: slots 3, 4
  YVO_EFFECT_PROPERTY(Angle, float)     // 2: in turns
  YVO_EFFECT_PROPERTY(Color, COLORREF)  // 3
  YVO_EFFECT_PROPERTY(Units, LONG)      // 4
  YVO_EFFECT_PROPERTY(Distance, float)  // 5
  YVO_EFFECT_PROPERTY(Size, float)      // 6
  YVO_EFFECT_PROPERTY(Spread, float)    // 7
 protected:
  ~IDropShadowEffect() = default;
};
VELMORA_INTERFACE_IID(IDropShadowEffect, "3FA1B891-D79D-4B09-8840-1D8C3B0F678A");

struct IOuterGlowEffect : public IUnknown {
  YVO_EFFECT_PROPERTY(Opacity, float)   // 1
  YVO_EFFECT_PROPERTY(Color, COLORREF)  // 2
  YVO_EFFECT_PROPERTY(Units, LONG)      // 3
  YVO_EFFECT_PROPERTY(Size, float)      // 4
  YVO_EFFECT_PROPERTY(Spread, float)    // 5
 protected:
  ~IOuterGlowEffect() = default;
};
VELMORA_INTERFACE_IID(IOuterGlowEffect, "793D9F51-8F5A-47E0-A971-7EF59629BED9");

struct IInnerGlowEffect : public IUnknown {
  YVO_EFFECT_PROPERTY(Opacity, float)   // 1
  YVO_EFFECT_PROPERTY(Color, COLORREF)  // 2
  YVO_EFFECT_PROPERTY(Mode, SHORT)      // 3
  YVO_EFFECT_PROPERTY(Units, LONG)      // 4
  YVO_EFFECT_PROPERTY(Choke, float)     // 5
  YVO_EFFECT_PROPERTY(Size, float)      // 6
 protected:
  ~IInnerGlowEffect() = default;
};
VELMORA_INTERFACE_IID(IInnerGlowEffect, "9A8F09C1-9BF6-46C6-A4CC-6841BEC31258");

struct IOutlineEffect : public IUnknown {
  YVO_EFFECT_PROPERTY(Position, LONG)   // 1: where the line lies against the edge
  YVO_EFFECT_PROPERTY(Opacity, float)   // 2
  YVO_EFFECT_PROPERTY(Color, COLORREF)  // 3
  YVO_EFFECT_PROPERTY(Units, LONG)      // 4
  YVO_EFFECT_PROPERTY(Size, float)      // 5
 protected:
  ~IOutlineEffect() = default;
};
VELMORA_INTERFACE_IID(IOutlineEffect, "89D2FD01-9CC0-4A39-92A4-FBA6E1A76E89");

struct IBevelEmbossEffect : public IUnknown {
  YVO_EFFECT_PROPERTY(Style, SHORT)         // 1
  YVO_EFFECT_PROPERTY(Opacity, float)       // 2
  YVO_EFFECT_PROPERTY(Angle, SHORT)         // 3
  YVO_EFFECT_PROPERTY(Units, LONG)          // 4
  YVO_EFFECT_PROPERTY(Depth, float)         // 5
  YVO_EFFECT_PROPERTY(Size, float)          // 6
  YVO_EFFECT_PROPERTY(Soften, float)        // 7
  YVO_EFFECT_PROPERTY(Highlight, COLORREF)  // 8
  YVO_EFFECT_PROPERTY(Shadow, COLORREF)     // 9
 protected:
  ~IBevelEmbossEffect() = default;
};
VELMORA_INTERFACE_IID(IBevelEmbossEffect, "2CDDB491-3654-4801-8B15-E2336DDD8115");

// Property values by position, four bytes each, saved in that order after the class identifier.
class CEffectBase : public IPersistStream {
 public:
  STDMETHODIMP IsDirty() override { return S_OK; }
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

 protected:
  template <class T>
  HRESULT Put(int position, T value) {
    static_assert(sizeof(T) <= 4);
    uint32_t raw = 0;
    std::memcpy(&raw, &value, sizeof value);
    m_values[size_t(position)] = raw;
    return S_OK;
  }
  template <class T>
  HRESULT Get(int position, T* value) const {
    if (!value) return E_POINTER;
    std::memcpy(value, &m_values[size_t(position)], sizeof *value);
    return S_OK;
  }
  uint32_t m_values[10] = {};
};

#define YVO_EFFECT_IMPL(Name, Type, Position)                                   \
  STDMETHODIMP put_##Name(Type value) override { return Put(Position, value); } \
  STDMETHODIMP get_##Name(Type* value) override { return Get(Position, value); }

#define YVO_EFFECT_CLASS_BEGIN(Class, Interface, Clsid) \
  class Class : public velmora::com::CComObjectRootEx,  \
                public Interface,                       \
                public IEffect,                         \
                public CEffectBase {                    \
   public:                                              \
    BEGIN_COM_MAP(Class)                                \
    COM_INTERFACE_ENTRY2(IUnknown, Interface)           \
    COM_INTERFACE_ENTRY(Interface)                      \
    COM_INTERFACE_ENTRY(IEffect)                        \
    COM_INTERFACE_ENTRY(IPersistStream)                 \
    COM_INTERFACE_ENTRY2(IPersist, IPersistStream)      \
    END_COM_MAP()                                       \
    STDMETHODIMP GetClassID(CLSID* clsid) override {    \
      if (!clsid) return E_POINTER;                     \
      *clsid = Clsid;                                   \
      return S_OK;                                      \
    }

YVO_EFFECT_CLASS_BEGIN(CDropShadowEffect, IDropShadowEffect, CLSID_DropShadowEffect)
YVO_EFFECT_IMPL(Opacity, float, 1)
YVO_EFFECT_IMPL(Angle, float, 2)
YVO_EFFECT_IMPL(Color, COLORREF, 3)
YVO_EFFECT_IMPL(Units, LONG, 4)
YVO_EFFECT_IMPL(Distance, float, 5)
YVO_EFFECT_IMPL(Size, float, 6)
YVO_EFFECT_IMPL(Spread, float, 7)
};

YVO_EFFECT_CLASS_BEGIN(COuterGlowEffect, IOuterGlowEffect, CLSID_OuterGlowEffect)
YVO_EFFECT_IMPL(Opacity, float, 1)
YVO_EFFECT_IMPL(Color, COLORREF, 2)
YVO_EFFECT_IMPL(Units, LONG, 3)
YVO_EFFECT_IMPL(Size, float, 4)
YVO_EFFECT_IMPL(Spread, float, 5)
}
;

YVO_EFFECT_CLASS_BEGIN(CInnerGlowEffect, IInnerGlowEffect, CLSID_InnerGlowEffect)
YVO_EFFECT_IMPL(Opacity, float, 1)
YVO_EFFECT_IMPL(Color, COLORREF, 2)
YVO_EFFECT_IMPL(Mode, SHORT, 3)
YVO_EFFECT_IMPL(Units, LONG, 4)
YVO_EFFECT_IMPL(Choke, float, 5)
YVO_EFFECT_IMPL(Size, float, 6)
}
;

YVO_EFFECT_CLASS_BEGIN(COutlineEffect, IOutlineEffect, CLSID_OutlineEffect)
YVO_EFFECT_IMPL(Position, LONG, 1)
YVO_EFFECT_IMPL(Opacity, float, 2)
YVO_EFFECT_IMPL(Color, COLORREF, 3)
YVO_EFFECT_IMPL(Units, LONG, 4)
YVO_EFFECT_IMPL(Size, float, 5)
}
;

YVO_EFFECT_CLASS_BEGIN(CBevelEmbossEffect, IBevelEmbossEffect, CLSID_BevelEmbossEffect)
YVO_EFFECT_IMPL(Style, SHORT, 1)
YVO_EFFECT_IMPL(Opacity, float, 2)
YVO_EFFECT_IMPL(Angle, SHORT, 3)
YVO_EFFECT_IMPL(Units, LONG, 4)
YVO_EFFECT_IMPL(Depth, float, 5)
YVO_EFFECT_IMPL(Size, float, 6)
YVO_EFFECT_IMPL(Soften, float, 7)
YVO_EFFECT_IMPL(Highlight, COLORREF, 8)
YVO_EFFECT_IMPL(Shadow, COLORREF, 9)
}
;

// The effects an item keeps, in the order they are drawn; saved as a count and each effect's
// persisted form.
struct ItemEffects {
  HRESULT GetCount(LONG* count) const;
  HRESULT GetItem(LONG index, IUnknown** item) const;
  HRESULT Clear();
  HRESULT Add(IEffect* effect);
  HRESULT Save(IStream* stream) const;
  HRESULT Load(IStream* stream);

  std::vector<CComPtr<IEffect>> effects;
};

#define YVO_ITEM_EFFECT_LIST(member)                                                                 \
  STDMETHODIMP GetCount(LONG* count) override { return member.GetCount(count); }                     \
  STDMETHODIMP GetItem(LONG index, IUnknown** item) override { return member.GetItem(index, item); } \
  STDMETHODIMP Clear() override { return member.Clear(); }                                           \
  STDMETHODIMP Add(IEffect* effect) override { return member.Add(effect); }

// An item's effects, in the order they are drawn.
class CEffectList : public velmora::com::CComObjectRootEx, public IEffectList, public IPersistStream {
 public:
  BEGIN_COM_MAP(CEffectList)
  COM_INTERFACE_ENTRY2(IUnknown, IEffectList)
  COM_INTERFACE_ENTRY(IEffectList)
  COM_INTERFACE_ENTRY(IPersistStream)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
  END_COM_MAP()

  YVO_ITEM_EFFECT_LIST(m_effects)

  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override { return S_OK; }
  STDMETHODIMP Load(IStream* stream) override { return m_effects.Load(stream); }
  STDMETHODIMP Save(IStream* stream, BOOL) override { return m_effects.Save(stream); }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

 private:
  ItemEffects m_effects;
};

}  // namespace yvoImage
