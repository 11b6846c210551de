// What the composite page needs of the rendering library above it: filling a design's texts
// from an info source and replacing an element by a copy of itself. The output library installs
// both at start-up; tests install them the same way.
#pragma once

#include "com/comptr.h"
#include "imaging/yvoimage.h"

class CInfoSource;

struct CompositePageRenderHooks {
  void (*applyInfoSource)(IUnknown* object, CInfoSource& source, bool imageSwitch, LONG flags) = nullptr;
  // Replaces object inside parent by a copy (keeping its identity digest when asked) and returns
  // the copy.
  CComPtr<IUnknown> (*replaceWithCopy)(IUnknown* parent, IUnknown* object, bool keepIdentity) = nullptr;
};

void SetCompositePageRenderHooks(const CompositePageRenderHooks& hooks);
const CompositePageRenderHooks& GetCompositePageRenderHooks();

// Each raises CMyException E_NOTIMPL while no hook is installed.
void CompositePageApplyInfoSource(IUnknown* object, CInfoSource& source, bool imageSwitch, LONG flags);
CComPtr<IUnknown> CompositePageReplaceWithCopy(IUnknown* parent, IUnknown* object, bool keepIdentity);
