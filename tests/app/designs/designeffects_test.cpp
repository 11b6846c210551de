/*
 * Checks the editor's model of the effects on a design item. CDesignEffects takes its defaults
 * from the page's unit, LoadFrom fills it from an engine effect list, and ApplyTo creates engine
 * effects and writes them to a list in a fixed order. Effects it does not know are carried along
 * in foreign. Further tests cover the replaceable edit dialog, the effects on cloned items and the
 * size a list announces before saving. The engine classes must be registered before an effect or
 * list can be created.
 */
#include "designs/designeffects.h"

#include <gtest/gtest.h>

#include "com/comdef.h"
#include "com/streams.h"

namespace {

using namespace yvoImage;

class DesignEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, RegisterEngineClasses()); }

  static CComPtr<IEffectList> NewList() {
    CComPtr<IEffectList> list;
    // The fatal ASSERT macros return without a value and so cannot be used in a function that
    // returns one. This helper and New use EXPECT instead, while Add returns nothing and can stop
    // at once.
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_EffectList, nullptr, CLSCTX_ALL, uuidof<IEffectList>(),
                                     reinterpret_cast<void**>(&list)));
    return list;
  }
  template <class I>
  static CComPtr<I> New(REFCLSID clsid) {
    CComPtr<I> effect;
    EXPECT_EQ(S_OK,
              CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<I>(), reinterpret_cast<void**>(&effect)));
    return effect;
  }
  template <class I>
  static void Add(IEffectList* list, const CComPtr<I>& effect) {
    CComPtr<IEffect> e;
    ASSERT_EQ(S_OK, effect.QueryInterface(&e));
    ASSERT_EQ(S_OK, list->Add(e));
  }
  // The class of each effect in the list, in order.
  static std::vector<CLSID> Classes(IEffectList* list) {
    std::vector<CLSID> classes;
    LONG count = 0;
    list->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IUnknown> item;
      list->GetItem(i, &item);
      CComPtr<IPersist> persist;
      item.QueryInterface(&persist);
      CLSID clsid{};
      persist->GetClassID(&clsid);
      classes.push_back(clsid);
    }
    return classes;
  }
};

TEST_F(DesignEffectsTest, DefaultsFollowThePageUnit) {
  const struct {
    int32_t units;
    // l1 is the default for distance, size and depth, and l2 for spread and choke. Twips get the
    // same numbers as inches, so the defaults are not converted to the page's unit.
    float l1, l2;
  } cases[] = {{Millimetre, 4, 8}, {Inch, 0.16f, 0.16f}, {Logical, 0.1f, 0.2f}, {Twip, 0.16f, 0.16f}};
  for (const auto& c : cases) {
    CDesignEffects effects({c.units, 100, 100, 0});
    EXPECT_EQ(effects.DropShadow.distance, c.l1);
    EXPECT_EQ(effects.DropShadow.size, c.l1);
    EXPECT_EQ(effects.OuterGlow.size, c.l1);
    EXPECT_EQ(effects.OuterGlow.spread, c.l2);
    EXPECT_EQ(effects.InnerGlow.choke, c.l2);
    EXPECT_EQ(effects.BevelEmboss.depth, c.l1);
    EXPECT_EQ(effects.DropShadow.units, c.units);
    EXPECT_EQ(effects.InnerGlow.mode, 0);  // defined even before an item was read
    EXPECT_EQ(effects.BevelEmboss.angle, 0);
    // Defaults are filled in while every effect is still off, so switching one on gives usable
    // values at once.
    for (auto* e : effects.effects) EXPECT_FALSE(e->on);
  }
}

TEST_F(DesignEffectsTest, WrittenBackInFixedOrderKeepingForeignEffects) {
  // The source holds bevel, shadow, shadow and glow in that order. The target must come out as
  // shadow, glow and bevel: sorted, and with the two shadows merged into one.
  CComPtr<IEffectList> list = NewList();
  auto bevel = New<IBevelEmbossEffect>(CLSID_BevelEmbossEffect);
  bevel->put_Angle(135);
  bevel->put_Style(2);
  Add(list, bevel);
  auto first = New<IDropShadowEffect>(CLSID_DropShadowEffect);
  first->put_Distance(1);
  Add(list, first);
  CComPtr<IEffectList> other = NewList();
  auto second = New<IDropShadowEffect>(CLSID_DropShadowEffect);
  second->put_Distance(2);
  Add(list, second);
  Add(list, New<IOuterGlowEffect>(CLSID_OuterGlowEffect));

  CDesignEffects effects({Millimetre, 100, 100, 0});
  effects.LoadFrom(list);
  EXPECT_TRUE(effects.DropShadow.on);
  EXPECT_EQ(effects.DropShadow.distance, 2);  // the later one wins
  EXPECT_TRUE(effects.BevelEmboss.on);
  EXPECT_FALSE(effects.InnerGlow.on);

  effects.ApplyTo(other);
  EXPECT_EQ(Classes(other),
            (std::vector<CLSID>{CLSID_DropShadowEffect, CLSID_OuterGlowEffect, CLSID_BevelEmbossEffect}));
  // The bevel passes through unchanged, angle included.
  CComPtr<IUnknown> last;
  ASSERT_EQ(S_OK, other->GetItem(2, &last));
  CComPtr<IBevelEmbossEffect> copied;
  // The bevel is compared through its engine interface, so this covers the way through LoadFrom
  // and ApplyTo and not just the model's fields.
  ASSERT_EQ(S_OK, last.QueryInterface(&copied));
  SHORT angle = 0, style = 0;
  copied->get_Angle(&angle);
  copied->get_Style(&style);
  EXPECT_EQ(angle, 135);
  EXPECT_EQ(style, 2);
}

// An effect object of a kind the editor does not know.
class StrangeEffect : public IEffect {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, uuidof<IEffect>())) {
      *object = static_cast<IEffect*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // The object lives on the test's stack, so Release counts but does not delete. Whoever holds a
  // reference has to let go before the test function ends.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  ULONG refs = 1;
};

TEST_F(DesignEffectsTest, ForeignEffectsSurviveAndMissingClassesAreReported) {
  CComPtr<IEffectList> list = NewList();
  StrangeEffect strange;
  ASSERT_EQ(S_OK, list->Add(&strange));
  Add(list, New<IOutlineEffect>(CLSID_OutlineEffect));
  CDesignEffects effects({Inch, 8, 10, 0});
  effects.LoadFrom(list);
  EXPECT_TRUE(effects.Outline.on);
  ASSERT_EQ(effects.foreign.size(), 1u);
  CComPtr<IEffectList> target = NewList();
  effects.ApplyTo(target);
  LONG count = 0;
  target->GetCount(&count);
  ASSERT_EQ(count, 2);
  CComPtr<IUnknown> kept;
  // The unknown effect was added first but comes back second, after the outline: known effects are
  // written before foreign ones.
  ASSERT_EQ(S_OK, target->GetItem(1, &kept));
  CComPtr<IUnknown> strangeId;
  // COM guarantees one IUnknown pointer per object, so comparing these pointers proves that the
  // same object was kept and not a copy.
  strange.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&strangeId));
  EXPECT_EQ(kept.p, strangeId.p);

  // A class the engine cannot create fails the apply and leaves the target as it was.
  struct Broken : CDesignEffects::OutlineEffect {
    CComPtr<IEffect> CreateEngineEffect() override { _com_issue_error(REGDB_E_CLASSNOTREG); }
  };
  CDesignEffects broken({Inch, 8, 10, 0});
  Broken outline;
  outline.on = true;
  // This outline stands outside the model and was not set up by its constructor, so it gets its
  // defaults by hand.
  outline.SetDefaults(Inch);
  // The model works through this array of pointers, so replacing an entry is enough to make
  // ApplyTo use the failing class.
  broken.effects[3] = &outline;
  try {
    broken.ApplyTo(target);
    ADD_FAILURE() << "a missing effect class was passed over";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), REGDB_E_CLASSNOTREG);
  }
  // The target still holds its two effects from before. ApplyTo must therefore create its effects
  // before it changes the list.
  target->GetCount(&count);
  EXPECT_EQ(count, 2);
  target.Release();
  // The list was declared before strange and would be destroyed after it. Releasing it here drops
  // its reference while the object still exists.
  list.Release();
  effects.foreign.clear();
}

TEST_F(DesignEffectsTest, DialogSeam) {
  CDesignEffects effects({Inch, 8, 10, 0});
  EXPECT_FALSE(EditDesignEffects(effects, nullptr, nullptr, nullptr));  // no editor: cancelled
  // This stands in for the user: it switches on one effect, reports the change and accepts. The
  // callback may be null, so it is tested before the call.
  SetDesignEffectsDialog([](CDesignEffects& e, HWND, void (*changed)(void*), void* data) {
    e.InnerGlow.on = true;
    if (changed) changed(data);
    return true;
  });
  int calls = 0;
  EXPECT_TRUE(EditDesignEffects(
      effects, nullptr, [](void* d) { ++*static_cast<int*>(d); }, &calls));
  EXPECT_TRUE(effects.InnerGlow.on);
  EXPECT_EQ(calls, 1);
  // The dialog is shared by the whole program, so it is removed again for the tests that follow.
  SetDesignEffectsDialog(nullptr);
}

TEST_F(DesignEffectsTest, ItemsKeepTheirEffectsThroughSaves) {
  CComPtr<yvoImage::ITextObject> text = CreateTextObject(u"caption");
  CComPtr<IEffectList> list;
  // The text object is itself an effect list, as is the fill below, so effects are applied to the
  // item directly.
  ASSERT_EQ(S_OK, text.QueryInterface(&list));
  CDesignEffects effects({Millimetre, 100, 100, 0});
  effects.OuterGlow.on = true;
  effects.OuterGlow.color = RGB(9, 8, 7);
  effects.Outline.on = true;
  effects.ApplyTo(list);

  CComPtr<IUnknown> fill;
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_Fill, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&fill)));
  CComPtr<IEffectList> fillEffects;
  ASSERT_EQ(S_OK, fill.QueryInterface(&fillEffects));
  effects.ApplyTo(fillEffects);

  for (IUnknown* item : {static_cast<IUnknown*>(text.p), fill.p}) {
    CComPtr<IUnknown> copy;
    ASSERT_EQ(S_OK, detail::CloneObject(item, &copy));
    CComPtr<IEffectList> copied;
    ASSERT_EQ(S_OK, copy.QueryInterface(&copied));
    EXPECT_EQ(Classes(copied), (std::vector<CLSID>{CLSID_OuterGlowEffect, CLSID_OutlineEffect}));
    // The reader starts with inch defaults, where spread would be 0.16. Finding 8 below shows that
    // the value came from the clone.
    CDesignEffects read({Inch, 1, 1, 0});
    read.LoadFrom(copied);
    EXPECT_TRUE(read.OuterGlow.on);
    EXPECT_EQ(read.OuterGlow.color, RGB(9, 8, 7));
    EXPECT_EQ(read.OuterGlow.spread, 8);  // the millimetre default that was applied
    EXPECT_FALSE(read.DropShadow.on);
  }
}

// A list announces at least the bytes it saves, whatever it holds: a caller sizes its buffer by it.
TEST_F(DesignEffectsTest, AListSavesNoMoreBytesThanItAnnounces) {
  CComPtr<IEffectList> list = NewList();
  const std::vector<CLSID> kinds = {CLSID_DropShadowEffect, CLSID_OuterGlowEffect, CLSID_InnerGlowEffect,
                                    CLSID_OutlineEffect, CLSID_BevelEmbossEffect};
  // The list grows by one effect per pass, starting with none, so the empty list and each length
  // up to five are measured.
  for (size_t count = 0; count <= kinds.size(); ++count) {
    SCOPED_TRACE(count);
    if (count > 0) Add(list, New<IEffect>(kinds[count - 1]));
    CComPtr<IPersistStream> persist;
    ASSERT_EQ(S_OK, list.QueryInterface(&persist));
    ULARGE_INTEGER announced{};
    ASSERT_EQ(S_OK, persist->GetSizeMax(&announced));
    // A new stream for each pass makes its size equal to the bytes of this one save.
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    ASSERT_EQ(S_OK, persist->Save(stream, TRUE));
    STATSTG stat{};
    ASSERT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
    EXPECT_GE(announced.QuadPart, stat.cbSize.QuadPart);
  }
}

}  // namespace
