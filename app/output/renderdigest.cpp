#include "output/renderdigest.h"

#include <cmath>
#include <cstring>

#include "core/md5.h"
#include "imaging/holderfaces.h"
#include "output/renderholdersengine.h"

using yvoImage::IImage;
using yvoImage::TYvoFrame;

namespace {

// A composite that holds itself would otherwise be walked until the stack runs out.
constexpr int kDigestMaxDepth = 16;

void DigestTag(CMD5& md5, const char* tag) { md5.Update(tag, std::strlen(tag) + 1); }

template <class T>
void DigestValue(CMD5& md5, const T& value) {
  md5.Update(&value, sizeof value);
}

// The key of an engine image, or for another object the digest of its persisted form.
void DigestKeyOf(IUnknown* object, BYTE key[16]) {
  if (auto image = RenderHoldersQuery<IImage>(object)) {
    RenderHoldersCheck(image->GetContentKey(key));
    return;
  }
  RenderHoldersCheck(yvoImage::detail::DigestObject(object, key));
}

TYvoFrame<> DigestFrameOf(const yvoImage::ItemFrame48& record) {
  return {record.units, record.x, record.y, record.width, record.height, record.angle};
}

// Turns into [0, 1) and extents without sign, so equal areas compare equal.
TYvoFrame<> DigestNormalise(TYvoFrame<> frame) {
  frame.angle -= std::floor(frame.angle);
  frame.width = std::fabs(frame.width);
  frame.height = std::fabs(frame.height);
  return frame;
}

void DigestFilter(CMD5& md5, IUnknown* holder) {
  auto host = RenderHoldersQuery<yvoImage::IFilterHost>(holder);
  if (!host) return;
  CComPtr<IUnknown> filter;
  RenderHoldersCheck(host->get_Filter(&filter));
  if (!filter) return;
  float a = 0, b = 0, c = 0;
  if (auto bw = RenderHoldersQuery<yvoImage::IBlackWhiteFilter>(filter)) {
    RenderHoldersCheck(bw->get_Density(&a));
    RenderHoldersCheck(bw->get_Contrast(&b));
    DigestTag(md5, "bw-filter,");
    DigestValue(md5, a);
    DigestValue(md5, b);
  } else if (auto sepia = RenderHoldersQuery<yvoImage::ISepiaFilter>(filter)) {
    RenderHoldersCheck(sepia->get_Density(&a));
    RenderHoldersCheck(sepia->get_Contrast(&b));
    DigestTag(md5, "sepia-filter,");
    DigestValue(md5, a);
    DigestValue(md5, b);
    // The tint's hue shows as much as the two factors: pages differing in it must not share a
    // cached rendering.
    SHORT hue = 0;
    if (auto tint = RenderHoldersQuery<yvoImage::ISepiaHue>(filter)) RenderHoldersCheck(tint->get_Hue(&hue));
    DigestValue(md5, hue);
  } else if (auto e6 = RenderHoldersQuery<yvoImage::ICrossProcessFilter>(filter)) {
    RenderHoldersCheck(e6->get_Saturation(&a));
    RenderHoldersCheck(e6->get_Contrast(&b));
    RenderHoldersCheck(e6->get_Density(&c));
    DigestTag(md5, "e6xp-filter,");
    DigestValue(md5, a);
    DigestValue(md5, b);
    DigestValue(md5, c);
  }
}

void DigestItems(IImage* image, const TYvoFrame<>& imageFrame, const TYvoFrame<>& visible, CMD5& md5,
                 int depth) {
  if (!image) _com_issue_error(E_POINTER);
  const RECT device{0, 0, LONG(std::trunc(visible.width)), LONG(std::trunc(visible.height))};
  yvoImage::TYvoFrameMapping mapping;
  mapping.SetMapping(visible, device);
  CComPtr<yvoImage::IItemCollector> collector =
      RenderHoldersCreate<yvoImage::IItemCollector>(yvoImage::CLSID_ItemList, __LINE__);
  yvoImage::ItemFrameRecord clip;
  std::memset(static_cast<void*>(&clip), 0, sizeof clip);
  clip.kind = 1;
  clip.frame = imageFrame;
  RenderHoldersCheck(image->Parse(collector, 0, &mapping, &imageFrame, &clip, 0x1008));
  const TYvoFrame<> shown = DigestNormalise(visible);
  for (LONG i = 0;; ++i) {
    LONG count = 0;
    RenderHoldersCheck(collector->get_Count(&count));
    if (i >= count) break;
    CComPtr<yvoImage::IImageParseItem> parse = RenderHoldersItem(collector, i);
    CComPtr<yvoImage::IImageParseItem> owner;
    RenderHoldersCheck(parse->GetOwner(&owner));
    CComPtr<IUnknown> object;
    RenderHoldersCheck(parse->GetObject(&object));
    if (!owner || !object) continue;
    yvoImage::ItemFrame48 frame;
    RenderHoldersCheck(parse->GetFrame(&frame));
    const TYvoFrame<> seen = RenderIntersectFrames(shown, DigestNormalise(DigestFrameOf(frame)));
    if (seen.width == 0 || seen.height == 0) continue;
    yvoImage::ItemFrame48 placement;
    RenderHoldersCheck(parse->GetPlacement(&placement));
    const TYvoFrame<> placed = DigestFrameOf(placement);
    yvoImage::ItemFrameRecord itemClip;
    std::memset(static_cast<void*>(&itemClip), 0, sizeof itemClip);
    RenderHoldersCheck(parse->GetClip(&itemClip));
    if (RenderHoldersQuery<yvoImage::IImageComposite>(object)) {
      DigestTag(md5, "composite/");
      RenderDigestFrame(md5, placed);
      RenderDigestClip(md5, itemClip);
      if (depth < kDigestMaxDepth) {
        auto inner = RenderHoldersQuery<IImage>(object);
        if (!inner) _com_issue_error(E_POINTER);
        DigestItems(inner, imageFrame, visible, md5, depth + 1);
      }
    } else if (auto holder = RenderHoldersQuery<yvoImage::IImageHolder>(object)) {
      CComPtr<IUnknown> content;
      RenderHoldersCheck(holder->GetContent(&content));
      if (!content) continue;
      yvoImage::HolderPlacement64 record;
      RenderHoldersCheck(holder->GetPlacement(&record));
      BYTE key[16];
      DigestKeyOf(content, key);
      DigestTag(md5, "holder/");
      RenderDigestFrame(md5, placed);
      RenderDigestClip(md5, itemClip);
      DigestValue(md5, record.value);
      md5.Update(&record.values[0], 24);
      md5.Update(&record.values[3], 24);
      md5.Update(&record.values[6], 8);
      md5.Update(key, 16);
      DigestFilter(md5, object);
    } else {
      BYTE key[16];
      DigestKeyOf(object, key);
      DigestTag(md5, "item/");
      RenderDigestFrame(md5, placed);
      RenderDigestClip(md5, itemClip);
      md5.Update(key, 16);
    }
  }
}

}  // namespace

void RenderDigestFrame(CMD5& md5, const TYvoFrame<>& frame) {
  DigestValue(md5, frame.units);
  for (double v : {frame.x, frame.y, frame.width, frame.height, frame.angle}) DigestValue(md5, v);
}

void RenderDigestClip(CMD5& md5, const yvoImage::ItemFrameRecord& clip) {
  DigestValue(md5, clip.kind);
  const auto* bytes = reinterpret_cast<const BYTE*>(&clip);
  if (clip.kind == 1) {
    md5.Update(bytes + offsetof(yvoImage::ItemFrameRecord, frame), 48);
  } else if (clip.kind == 2) {
    // The record has room for eight frames; a larger count names no more than those.
    const uint16_t count = std::min<uint16_t>(clip.count, 8);
    DigestValue(md5, clip.count);
    md5.Update(bytes + offsetof(yvoImage::ItemFrameRecord, frames), size_t(count) * 48);
  }
}

TYvoFrame<> RenderIntersectFrames(const TYvoFrame<>& visible, const TYvoFrame<>& item) {
  const TYvoFrame<> unit{yvoImage::Relative, 0, 0, 1, 1, 0};
  TYvoFrame<> other = visible.units > yvoImage::Relative ? item.ConvertTo(visible.units) : item;
  TYvoFrame<> shown = visible;
  for (TYvoFrame<>* f : {&shown, &other}) {
    if (f->angle == 0.25 || f->angle == 0.75)
      std::swap(f->width, f->height);
    else if (f->angle != 0 && f->angle != 0.5)
      return unit;
  }
  const double left = std::max(shown.x - shown.width / 2, other.x - other.width / 2);
  const double right = std::min(shown.x + shown.width / 2, other.x + other.width / 2);
  const double top = std::max(shown.y - shown.height / 2, other.y - other.height / 2);
  const double bottom = std::min(shown.y + shown.height / 2, other.y + other.height / 2);
  if (!(right > left) || !(bottom > top)) return {visible.units, 0, 0, 0, 0, 0};
  return {visible.units, (left + right) / 2, (top + bottom) / 2, right - left, bottom - top, 0};
}

void RenderDigestItems(IImage* image, const TYvoFrame<>& imageFrame, const TYvoFrame<>& visible, CMD5& md5) {
  DigestItems(image, imageFrame, visible, md5, 0);
}

CPageDigest RenderPageDigest(CPage& page, const TYvoFrame<>& visible) {
  CPageDigest digest{};
  CComPtr<IImage> image = page.GetImage(0);
  if (!image) return digest;
  yvoImage::ImageSize size;
  RenderHoldersCheck(image->GetSize(&size));
  const TYvoFrame<> imageFrame{size.units, size.width / 2, size.height / 2,
                               size.width, size.height,    size.angle};
  const TYvoFrame<> unit = TYvoFrame<>{yvoImage::Relative, 0, 0, 1, 1, 0}.ConvertTo(visible.units);
  TYvoFrame<> shown = visible;
  if (visible.x == unit.x && visible.y == unit.y && visible.width == unit.width &&
      visible.height == unit.height && visible.angle == unit.angle) {
    RenderHoldersCheck(image->GetSize(&size));
    shown = {size.units, size.width / 2, size.height / 2, size.width, size.height, size.angle};
  }
  CMD5 md5;
  RenderDigestItems(image, imageFrame, shown, md5);
  md5.Final(digest.data());
  return digest;
}
