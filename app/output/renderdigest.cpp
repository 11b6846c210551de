#include "output/renderdigest.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/md5.h"
#include "imaging/holderfaces.h"
#include "imaging/raster.h"
#include "output/renderholdersengine.h"

using yvoImage::IImage;
using yvoImage::TYvoFrame;

namespace {

// A composite that holds itself would otherwise be walked until the stack runs out.
constexpr int kDigestMaxDepth = 16;

template <class Out>
void DigestTag(Out& md5, const char* tag) {
  md5.Update(tag, std::strlen(tag) + 1);
}

template <class T, class Out>
void DigestValue(Out& md5, const T& value) {
  md5.Update(&value, sizeof value);
}

template <class Out>
void DigestFrame(Out& md5, const TYvoFrame<>& frame) {
  DigestValue(md5, frame.units);
  for (double v : {frame.x, frame.y, frame.width, frame.height, frame.angle}) DigestValue(md5, v);
}

template <class Out>
void DigestClip(Out& md5, const yvoImage::ItemFrameRecord& clip) {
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

// The key of an engine image, or for another object the digest of its persisted form.
void DigestKeyOf(IUnknown* object, BYTE key[16]) {
  if (auto image = RenderHoldersQuery<IImage>(object)) {
    RenderHoldersCheck(image->GetContentKey(key));
    return;
  }
  RenderHoldersCheck(yvoImage::detail::DigestObject(object, key));
}

// Threads of their own for the pictures' keys. While a print runs, the worker pool is taken by
// the pages ahead of the one being planned, each task for tens of milliseconds: keys queued there
// would start after the printing thread had made them all itself, one after the other, before it
// could plan the page. Made on first use and kept, with their threads, until the process ends.
class DigestHelpers {
 public:
  static DigestHelpers& Instance() {
    static DigestHelpers* helpers = new DigestHelpers;
    return *helpers;
  }

  // Calls body(i) once for each i in [0, count) on the calling thread and the helpers; returns
  // once every call has returned. body must not throw.
  void ForEach(size_t count, const std::function<void(size_t)>& body) {
    struct Shared {
      std::atomic<size_t> next{0};
      std::mutex lock;
      std::condition_variable changed;
      size_t done = 0;
    };
    // Helpers that start once the call has returned find nothing left and touch nothing else.
    auto shared = std::make_shared<Shared>();
    const auto claim = [shared, count, &body] {
      for (size_t i; (i = shared->next++) < count;) {
        body(i);
        std::lock_guard<std::mutex> guard(shared->lock);
        if (++shared->done == count) shared->changed.notify_all();
      }
    };
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (size_t h = 0; h + 1 < count && h < m_threads.size(); ++h) m_tasks.push_back(claim);
    }
    m_changed.notify_all();
    claim();
    std::unique_lock<std::mutex> guard(shared->lock);
    shared->changed.wait(guard, [&] { return shared->done == count; });
  }

 private:
  DigestHelpers() {
    const size_t helpers = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 5) - 1;
    // With fewer threads, or none, the calling thread makes what they would have.
    try {
      for (size_t h = 0; h < helpers; ++h) m_threads.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
    }
  }

  [[noreturn]] void Serve() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return !m_tasks.empty(); });
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_tasks;
  std::vector<std::thread> m_threads;
};

// What the walk feeds, kept until the pictures' keys are in. A picture without a key of its own
// is keyed by all its compressed bytes (milliseconds for a camera picture), so the pictures of
// an image are keyed side by side on the digest's helpers instead of one after the other on the
// printing thread. The bytes and their order are those a walk feeding one by one gives.
class DigestStream {
 public:
  void Update(const void* data, size_t size) {
    const auto* bytes = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
  }

  // Other objects' keys are small or cheap, and their objects are asked on this thread as ever.
  void Key(IUnknown* object) {
    if (yvoImage::CRaster::FromInterface(object)) {
      m_pictures.push_back({m_bytes.size(), CComPtr<IUnknown>(object)});
      m_bytes.resize(m_bytes.size() + 16);
      return;
    }
    BYTE key[16];
    DigestKeyOf(object, key);
    Update(key, 16);
  }

  // Keys the pictures and feeds everything; the first picture in the stream whose key failed
  // raises its failure.
  void FeedInto(CMD5& md5) {
    KeyPictures();
    md5.Update(m_bytes.data(), m_bytes.size());
  }

  // The walk failed: a picture met before that failure would have failed first.
  [[noreturn]] void Rethrow(std::exception_ptr walk) {
    KeyPictures();
    std::rethrow_exception(walk);
  }

 private:
  void KeyPictures() {
    std::vector<IUnknown*> distinct;
    std::vector<size_t> slotOf(m_pictures.size());
    for (size_t i = 0; i < m_pictures.size(); ++i) {
      size_t d = 0;
      while (d < distinct.size() && distinct[d] != m_pictures[i].object.p) ++d;
      if (d == distinct.size()) distinct.push_back(m_pictures[i].object.p);
      slotOf[i] = d;
    }
    std::vector<std::array<BYTE, 16>> keys(distinct.size());
    std::vector<std::exception_ptr> failures(distinct.size());
    const auto keyOne = [&](size_t d) {
      try {
        DigestKeyOf(distinct[d], keys[d].data());
      } catch (...) {
        failures[d] = std::current_exception();
      }
    };
    if (distinct.size() == 1)
      keyOne(0);
    else if (distinct.size() > 1)
      DigestHelpers::Instance().ForEach(distinct.size(), keyOne);
    for (size_t i = 0; i < m_pictures.size(); ++i) {
      if (failures[slotOf[i]]) std::rethrow_exception(failures[slotOf[i]]);
      std::memcpy(m_bytes.data() + m_pictures[i].at, keys[slotOf[i]].data(), 16);
    }
    m_pictures.clear();
  }

  struct Picture {
    size_t at;
    CComPtr<IUnknown> object;
  };
  std::vector<BYTE> m_bytes;
  std::vector<Picture> m_pictures;
};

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

void DigestFilter(DigestStream& stream, IUnknown* holder) {
  auto host = RenderHoldersQuery<yvoImage::IFilterHost>(holder);
  if (!host) return;
  CComPtr<IUnknown> filter;
  RenderHoldersCheck(host->get_Filter(&filter));
  if (!filter) return;
  float a = 0, b = 0, c = 0;
  if (auto bw = RenderHoldersQuery<yvoImage::IBlackWhiteFilter>(filter)) {
    RenderHoldersCheck(bw->get_Density(&a));
    RenderHoldersCheck(bw->get_Contrast(&b));
    DigestTag(stream, "bw-filter,");
    DigestValue(stream, a);
    DigestValue(stream, b);
  } else if (auto sepia = RenderHoldersQuery<yvoImage::ISepiaFilter>(filter)) {
    RenderHoldersCheck(sepia->get_Density(&a));
    RenderHoldersCheck(sepia->get_Contrast(&b));
    DigestTag(stream, "sepia-filter,");
    DigestValue(stream, a);
    DigestValue(stream, b);
    // The tint's hue shows as much as the two factors: pages differing in it must not share a
    // cached rendering.
    SHORT hue = 0;
    if (auto tint = RenderHoldersQuery<yvoImage::ISepiaHue>(filter)) RenderHoldersCheck(tint->get_Hue(&hue));
    DigestValue(stream, hue);
  } else if (auto e6 = RenderHoldersQuery<yvoImage::ICrossProcessFilter>(filter)) {
    RenderHoldersCheck(e6->get_Saturation(&a));
    RenderHoldersCheck(e6->get_Contrast(&b));
    RenderHoldersCheck(e6->get_Density(&c));
    DigestTag(stream, "e6xp-filter,");
    DigestValue(stream, a);
    DigestValue(stream, b);
    DigestValue(stream, c);
  }
}

void DigestItems(IImage* image, const TYvoFrame<>& imageFrame, const TYvoFrame<>& visible,
                 DigestStream& stream, int depth) {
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
  RenderHoldersCheck(image->Parse(collector, 0, &mapping, &imageFrame, &clip, 0x1009));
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
      DigestTag(stream, "composite/");
      DigestFrame(stream, placed);
      DigestClip(stream, itemClip);
      if (depth < kDigestMaxDepth) {
        auto inner = RenderHoldersQuery<IImage>(object);
        if (!inner) _com_issue_error(E_POINTER);
        DigestItems(inner, imageFrame, visible, stream, depth + 1);
      }
    } else if (auto holder = RenderHoldersQuery<yvoImage::IImageHolder>(object)) {
      CComPtr<IUnknown> content;
      RenderHoldersCheck(holder->GetContent(&content));
      if (!content) continue;
      yvoImage::HolderPlacement64 record;
      RenderHoldersCheck(holder->GetPlacement(&record));
      DigestTag(stream, "holder/");
      DigestFrame(stream, placed);
      DigestClip(stream, itemClip);
      DigestValue(stream, record.value);
      stream.Update(&record.values[0], 24);
      stream.Update(&record.values[3], 24);
      stream.Update(&record.values[6], 8);
      stream.Key(content);
      DigestFilter(stream, object);
    } else {
      DigestTag(stream, "item/");
      DigestFrame(stream, placed);
      DigestClip(stream, itemClip);
      stream.Key(object);
    }
  }
}

}  // namespace

void RenderDigestFrame(CMD5& md5, const TYvoFrame<>& frame) { DigestFrame(md5, frame); }

void RenderDigestClip(CMD5& md5, const yvoImage::ItemFrameRecord& clip) { DigestClip(md5, clip); }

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
  DigestStream stream;
  try {
    DigestItems(image, imageFrame, visible, stream, 0);
  } catch (...) {
    stream.Rethrow(std::current_exception());
  }
  stream.FeedInto(md5);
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
