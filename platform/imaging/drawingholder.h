// The interfaces of a picture holder as the drawing asks for them.
#pragma once

#include <typeinfo>

#include "com/comptr.h"
#include "imaging/designitems.h"

namespace yvoImage {

// An interface of a picture holder, nearly every picture of a page, or null: known by its exact
// type, a holder is not asked through its interface map (it answers with these very bases).
// Anything else is asked as usual.
template <class I>
CComPtr<I> DrawingHolderInterface(IUnknown* object) {
  if (!object) return nullptr;
  using Holder = velmora::com::CComObject<CPictureHolder>;
  if (typeid(*object) == typeid(Holder))
    return CComPtr<I>(static_cast<I*>(static_cast<Holder*>(dynamic_cast<void*>(object))));
  CComPtr<I> found;
  object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&found));
  return found;
}

}  // namespace yvoImage
