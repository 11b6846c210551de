/*
 * Reads the frames of a layout's named items into a map and puts such a map back onto a layout.
 * Both directions ask the layout for its item-names interface, then walk the items by index from 0
 * and match them by name, so a map can be applied to another layout whose items are numbered
 * differently. Failed engine calls are raised as _com_error, and items placed before a failure
 * stay moved.
 */
#include "document/composites/compositetweakframes.h"

#include <cstring>

#include "com/comdef.h"
#include "imaging/designimage.h"
#include "imaging/yvoimage.h"
#include "oleaut/oleauto.h"

namespace {

using yvoImage::IImageItemNames;
using yvoImage::ItemFrameRecord;

CComPtr<IImageItemNames> TweakLayoutNames(IUnknown* layout) {
  CComPtr<IImageItemNames> names;
  HRESULT hr = layout->QueryInterface(uuidof<IImageItemNames>(), reinterpret_cast<void**>(&names));
  // A call that succeeds but hands back no interface is raised as E_NOINTERFACE, so callers can
  // use the result without a null test.
  if (FAILED(hr) || !names)
    _com_issue_errorex(FAILED(hr) ? hr : E_NOINTERFACE, layout, uuidof<IImageItemNames>());
  return names;
}

void TweakCheck(HRESULT hr, IImageItemNames* names, REFIID iid) {
  if (FAILED(hr)) _com_issue_errorex(hr, names, iid);
}

LONG TweakItemCount(IImageItemNames* names) {
  LONG count = 0;
  TweakCheck(names->GetItemCount(&count), names, uuidof<yvoImage::IImageComposite>());
  return count;
}

CString TweakItemName(IImageItemNames* names, LONG index) {
  _variant_t name;
  TweakCheck(names->GetItemName(_variant_t(index), &name), names, uuidof<IImageItemNames>());
  // The engine may return the name as another variant type; it is converted in place to text.
  if (V_VT(&name) != VT_BSTR) {
    HRESULT hr = VariantChangeType(&name, &name, 0, VT_BSTR);
    if (FAILED(hr)) _com_issue_error(hr);
  }
  // A null BSTR is a valid empty string in COM and becomes an empty name, which both callers skip.
  return V_BSTR(&name) ? CString(V_BSTR(&name)) : CString();
}

}  // namespace

CTweakMap BuildTweakFrameMap(IUnknown* layout) {
  CTweakMap map;
  if (!layout) return map;
  CComPtr<IImageItemNames> names = TweakLayoutNames(layout);
  const LONG count = TweakItemCount(names);
  for (LONG i = 0; i < count; ++i) {
    const CString name = TweakItemName(names, i);
    if (name.IsEmpty()) continue;
    CTweakFrame frame;
    TweakCheck(names->GetItemFrame(_variant_t(i), &frame), names, uuidof<yvoImage::IImageComposite>());
    map.emplace(name, frame);
  }
  return map;
}

void ApplyTweakFrames(const CTweakMap& map, IUnknown* layout) {
  if (!layout || map.empty()) return;
  CComPtr<IImageItemNames> names = TweakLayoutNames(layout);
  const IID& iid = uuidof<yvoImage::IImageComposite>();
  const LONG count = TweakItemCount(names);
  for (LONG i = 0; i < count; ++i) {
    const CString name = TweakItemName(names, i);
    if (name.IsEmpty()) continue;
    // The map is looked up once per item, so if several items share a name, each of them gets the
    // same frame.
    auto it = map.find(name);
    if (it == map.end()) continue;
    TweakCheck(names->SetItemFrame(_variant_t(i), &it->second), names, iid);
    // The record is read after the frame has been set, so the test below sees the item as it now
    // stands.
    ItemFrameRecord record;
    TweakCheck(names->GetItemRecord(_variant_t(i), &record), names, iid);
    // Only a plain placed item (kind 1) whose own frame is not relative follows its new frame.
    if (record.kind == 1 && record.frame.units != 2) {
      ItemFrameRecord moved;
      std::memset(static_cast<void*>(&moved), 0, sizeof moved);  // padding and spare frames too
      moved.kind = 1;
      moved.frame = it->second;
      TweakCheck(names->SetItemRecord(_variant_t(i), &moved), names, iid);
    }
  }
}
