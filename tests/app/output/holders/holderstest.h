// Shared pieces of the holder, item-list and digest tests: engine objects, a page that hands
// out one picture, an info source answering fixed fields, and byte streams built by hand.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "com/comdef.h"
#include "core/md5.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/holderfaces.h"
#include "imaging/yvoimage.h"
#include "pages/infosource/infosource.h"
#include "pages/page.h"

namespace holderstest {

using namespace yvoImage;

inline QApplication& Gui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gui();
    ASSERT_EQ(S_OK, RegisterEngineClasses());
  }
};

template <class I>
CComPtr<I> As(IUnknown* object) {
  CComPtr<I> result;
  if (object) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
  return result;
}

inline bool SameObject(IUnknown* a, IUnknown* b) { return a && b && As<IUnknown>(a).p == As<IUnknown>(b).p; }

template <class I>
CComPtr<I> Create(REFCLSID clsid) {
  CComPtr<I> result;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<I>(), reinterpret_cast<void**>(&result)));
  return result;
}

inline CComPtr<IRaster> Raster(LONG width, LONG height) {
  auto raster = Create<IRaster>(CLSID_Raster);
  EXPECT_EQ(S_OK, raster->Create(width, height, 24, 0));
  return raster;
}

inline void SetKey(IUnknown* object, BYTE fill) {
  BYTE key[16];
  std::memset(key, fill, 16);
  ASSERT_EQ(S_OK, As<IImageIdentity>(object)->SetDigest(key));
}

inline std::vector<BYTE> KeyOf(IUnknown* object) {
  std::vector<BYTE> key(16);
  EXPECT_EQ(S_OK, As<IImage>(object)->GetContentKey(key.data()));
  return key;
}

inline CComPtr<IImage> Page(double width, double height, FrameUnits units = Inch) {
  auto page = Create<IImage>(CLSID_DesignTemplate);
  const ImageSize size{units, width, height, 0};
  EXPECT_EQ(S_OK, page->SetSize(&size));
  return page;
}

// An item record of kind 1 (confined to its own frame) unless other frames are given (kind 2).
inline ItemFrameRecord Record(const TYvoFrame<>& frame, std::vector<TYvoFrame<>> clipFrames = {}) {
  ItemFrameRecord record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  record.kind = clipFrames.empty() ? 1 : 2;
  record.count = uint16_t(clipFrames.size());
  // Frame by frame with their reserved bytes zero, as the engine hands records out.
  auto put = [&record](size_t offset, const TYvoFrame<>& f) {
    const ItemFrame48 bytes{f.units, 0, f.x, f.y, f.width, f.height, f.angle};
    std::memcpy(reinterpret_cast<BYTE*>(&record) + offset, &bytes, sizeof bytes);
  };
  put(offsetof(ItemFrameRecord, frame), frame);
  for (size_t i = 0; i < clipFrames.size() && i < 8; ++i)
    put(offsetof(ItemFrameRecord, frames) + i * sizeof(ItemFrame48), clipFrames[i]);
  return record;
}

inline void Add(IImage* page, IUnknown* object, const TYvoFrame<>& frame,
                std::vector<TYvoFrame<>> clip = {}) {
  const ItemFrameRecord record = Record(frame, std::move(clip));
  VARIANT end;
  VariantInit(&end);
  ASSERT_EQ(S_OK, As<IImageComposite>(page)->AddItem(end, nullptr, &frame, &record, object));
}

// Bytes appended in the digest's order.
class Stream {
 public:
  Stream& Tag(const char* text) { return Bytes(text, std::strlen(text) + 1); }
  Stream& I32(int32_t v) { return Bytes(&v, 4); }
  Stream& U16(uint16_t v) { return Bytes(&v, 2); }
  Stream& F32(float v) { return Bytes(&v, 4); }
  Stream& F64(double v) { return Bytes(&v, 8); }
  Stream& Key(const std::vector<BYTE>& key) { return Bytes(key.data(), key.size()); }
  // The 44-byte frame: units and five doubles.
  Stream& Frame(int32_t units, double x, double y, double w, double h, double a = 0) {
    I32(units);
    for (double v : {x, y, w, h, a}) F64(v);
    return *this;
  }
  // The 48-byte frame record: units, 4 zero bytes, five doubles.
  Stream& Record48(const TYvoFrame<>& f) {
    I32(f.units).I32(0);
    for (double v : {f.x, f.y, f.width, f.height, f.angle}) F64(v);
    return *this;
  }
  Stream& Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return *this;
  }
  CPageDigest Md5() const {
    CPageDigest digest{};
    MD5Digest(digest.data(), bytes.data(), bytes.size());
    return digest;
  }

  std::vector<BYTE> bytes;
};

// A page that hands out one picture.
class PicturePage : public CPage {
 public:
  explicit PicturePage(IImage* image) : CPage(nullptr), m_image(image) {}
  CPageDesignInfo GetDesignInfo() override { return {}; }
  CComPtr<IImage> GetImage(int) override { return m_image; }

 private:
  CComPtr<IImage> m_image;
};

// Answers fields by name (case ignored) and counts the questions.
class FixedSource : public CInfoSource {
 public:
  bool LookupField(LPCWSTR, LPCWSTR name, int, VARIANT* value, int) override {
    ++asked;
    for (const auto& [known, answer] : fields)
      if (FieldNameEquals(name, known.GetString())) {
        VariantCopy(value, &answer);
        return true;
      }
    return false;
  }

  std::map<CString, _variant_t> fields;
  int asked = 0;
};

}  // namespace holderstest
