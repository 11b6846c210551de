#include "pages/compositepagerender.h"

#include "core/myexception.h"

namespace {
CompositePageRenderHooks g_compositePageRenderHooks;
}

void SetCompositePageRenderHooks(const CompositePageRenderHooks& hooks) {
  g_compositePageRenderHooks = hooks;
}

const CompositePageRenderHooks& GetCompositePageRenderHooks() { return g_compositePageRenderHooks; }

void CompositePageApplyInfoSource(IUnknown* object, CInfoSource& source, bool imageSwitch, LONG flags) {
  if (!g_compositePageRenderHooks.applyInfoSource)
    throw CMyException(E_NOTIMPL, "E_NOTIMPL", "compositepage", __LINE__);
  g_compositePageRenderHooks.applyInfoSource(object, source, imageSwitch, flags);
}

CComPtr<IUnknown> CompositePageReplaceWithCopy(IUnknown* parent, IUnknown* object, bool keepIdentity) {
  if (!g_compositePageRenderHooks.replaceWithCopy)
    throw CMyException(E_NOTIMPL, "E_NOTIMPL", "compositepage", __LINE__);
  return g_compositePageRenderHooks.replaceWithCopy(parent, object, keepIdentity);
}
