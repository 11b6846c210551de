// Replacing an element of a composite image by a copy of itself, so that the copy can be bound
// to other content without touching the template the element came from.
#pragma once

#include "com/comptr.h"
#include "imaging/yvoimage.h"

// Replaces object inside parent (an IImageComposite) by a clone; with keepIdentity the clone
// takes the original's identity digest. Returns the clone, or null for a null object. Raises
// CMyException E_UNEXPECTED without parent, E_POINTER for objects of other kinds and engine
// failures as COM errors.
CComPtr<IUnknown> RenderReplaceWithCopy(IUnknown* parent, IUnknown* object, bool keepIdentity);

// Installs this library's design filling and copying into the composite page.
void RenderInstallCompositePageHooks();
