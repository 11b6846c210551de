// The editable form of an item's effect list: one record per effect kind, read from an item's
// list, edited, and written back to one or more items.
#pragma once

#include <functional>
#include <vector>

#include "com/comptr.h"
#include "designs/design.h"
#include "imaging/effects.h"

class CDesignEffects {
 public:
  struct Effect {
    virtual ~Effect() = default;
    virtual void SetDefaults(int32_t units) = 0;
    // Null when the engine has no such effect class.
    virtual CComPtr<yvoImage::IEffect> CreateEngineEffect() = 0;
    virtual bool ReadEngineEffect(IUnknown* effect) = 0;
    bool on = false;
  };
  struct DropShadowEffect : Effect {
    void SetDefaults(int32_t units) override;
    CComPtr<yvoImage::IEffect> CreateEngineEffect() override;
    bool ReadEngineEffect(IUnknown* effect) override;
    float opacity, angle;
    COLORREF color;
    LONG units;
    float distance, size, spread;
  };
  struct OuterGlowEffect : Effect {
    void SetDefaults(int32_t units) override;
    CComPtr<yvoImage::IEffect> CreateEngineEffect() override;
    bool ReadEngineEffect(IUnknown* effect) override;
    float opacity;
    COLORREF color;
    LONG units;
    float size, spread;
  };
  struct InnerGlowEffect : Effect {
    void SetDefaults(int32_t units) override;
    CComPtr<yvoImage::IEffect> CreateEngineEffect() override;
    bool ReadEngineEffect(IUnknown* effect) override;
    SHORT mode;
    float opacity;
    COLORREF color;
    LONG units;
    float size, choke;
  };
  struct OutlineEffect : Effect {
    void SetDefaults(int32_t units) override;
    CComPtr<yvoImage::IEffect> CreateEngineEffect() override;
    bool ReadEngineEffect(IUnknown* effect) override;
    float opacity;
    COLORREF color;
    LONG units;
    float size;
  };
  struct BevelEmbossEffect : Effect {
    void SetDefaults(int32_t units) override;
    CComPtr<yvoImage::IEffect> CreateEngineEffect() override;
    bool ReadEngineEffect(IUnknown* effect) override;
    SHORT style;
    float opacity;
    COLORREF highlight, shadow;
    SHORT angle;
    LONG units;
    float depth, size, soften;
  };

  explicit CDesignEffects(const TYvoSize& pageSize);
  CDesignEffects(const CDesignEffects& other);
  CDesignEffects& operator=(const CDesignEffects& other);

  void LoadFrom(yvoImage::IEffectList* list);
  void ApplyTo(yvoImage::IEffectList* list);

  TYvoSize pageSize;
  DropShadowEffect DropShadow;
  OuterGlowEffect OuterGlow;
  InnerGlowEffect InnerGlow;
  OutlineEffect Outline;
  BevelEmbossEffect BevelEmboss;
  std::vector<Effect*> effects;
  // Effects of kinds the editor does not know, kept as read so that applying keeps them.
  std::vector<CComPtr<yvoImage::IEffect>> foreign;

 private:
  void LinkEffects();
};

// The design editor's effects dialog: edits the records in place, true on OK.
using DesignEffectsDialog =
    std::function<bool(CDesignEffects& effects, HWND parent, void (*changed)(void* data), void* data)>;
// The editor installs its dialog here; without one, editing is cancelled.
void SetDesignEffectsDialog(DesignEffectsDialog dialog);
bool EditDesignEffects(CDesignEffects& effects, HWND parent, void (*changed)(void* data), void* data);
