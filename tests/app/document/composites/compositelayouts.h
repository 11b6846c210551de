// Engine layout objects with named items, for the composite tweak tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "com/comdef.h"
#include "imaging/designimage.h"
#include "imaging/yvoimage.h"

namespace comptest {

using Frame = yvoImage::TYvoFrame<>;

struct LayoutItem {
  const char16_t* name;  // null: an unnamed item
  Frame frame;
  int32_t kind = 1;
};

inline CComPtr<IUnknown> MakeLayout(const std::vector<LayoutItem>& items) {
  EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  CComPtr<yvoImage::IImageItemNames> layout;
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_DesignTemplate, nullptr, CLSCTX_ALL,
                                   uuidof<yvoImage::IImageItemNames>(), reinterpret_cast<void**>(&layout)));
  for (const LayoutItem& item : items) {
    yvoImage::ItemFrameRecord record;
    record.kind = item.kind;
    record.frame = item.frame;
    record.count = 3;  // a field that a moved item's new record no longer carries
    BSTR name = item.name ? SysAllocString(item.name) : nullptr;
    EXPECT_EQ(S_OK, layout->AddItem(_variant_t(), name, nullptr, &record, nullptr));
    if (name) SysFreeString(name);
  }
  CComPtr<IUnknown> unknown;
  layout->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  return unknown;
}

inline yvoImage::ItemFrameRecord RecordOf(IUnknown* layout, const char16_t* name) {
  CComPtr<yvoImage::IImageItemNames> names;
  layout->QueryInterface(uuidof<yvoImage::IImageItemNames>(), reinterpret_cast<void**>(&names));
  yvoImage::ItemFrameRecord record;
  EXPECT_EQ(S_OK, names->GetItemRecord(_variant_t(name), &record));
  return record;
}

inline bool SameFrame(const Frame& a, const Frame& b) {
  return a.units == b.units && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.angle == b.angle;
}

}  // namespace comptest
