// The standard component categories manager (CLSID_StdComponentCategoriesMgr), built
// into the runtime. Layout in HKEY_CLASSES_ROOT: "Component Categories\{catid}" holds one
// value per locale (hexadecimal LCID) with the description; a class that implements a
// category has "CLSID\{clsid}\Implemented Categories\{catid}", one that requires it
// "CLSID\{clsid}\Required Categories\{catid}".
#pragma once

#include "com/combase.h"

#define CAT_E_CATIDNOEXIST ((HRESULT)0x80040160L)
#define CAT_E_NODESCRIPTION ((HRESULT)0x80040161L)

namespace velmora::com {
// The manager's class object (an IClassFactory).
HRESULT GetCategoriesManagerClassObject(REFIID riid, void** ppv);
// An IEnumGUID over a copy of the list.
HRESULT CreateGuidEnumerator(const GUID* guids, ULONG count, IEnumGUID** out);
}  // namespace velmora::com
