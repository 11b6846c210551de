/*
 * Keeps page files for reuse and drops the least recently used ones when room is needed. The list
 * m_recent owns the files in order of use, and m_index finds a list entry by its key text; Insert
 * and Erase change both together with m_total. The key text begins with m_prefix, so a page is
 * found only under the prefix it was stored with. The two prefix functions hash the settings into
 * such prefixes.
 */
#include "output/pagecache.h"

#include <QSettings>
#include <cstdlib>
#include <cstring>

#include "core/md5.h"
#include "core/pathutils.h"
#include "document/images/imageorientation.h"
#include "document/images/lut.h"
#include "output/wholefile.h"
#include "win32/files.h"

namespace {

CPageCache* g_pageCache = nullptr;
constexpr char kPageCacheTemporary[] = "~vmpage";

class PageCacheDigest {
 public:
  void Int32(int32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    m_md5.Update(bytes, sizeof bytes);
  }
  void Text(const CString& text) {
    // The length goes first so that neighbouring fields can't run together: "ab", "c" and "a",
    // "bc" give different input.
    Int32(text.GetLength());
    m_md5.Update(text.GetString(), size_t(text.GetLength()) * sizeof(char16_t));
  }
  void Bytes(const void* data, size_t size) {
    Int32(int32_t(size));
    m_md5.Update(data, size);
  }
  CString Finish() {
    GUID key;
    static_assert(sizeof key == 16);
    uint8_t digest[16];
    m_md5.Final(digest);
    std::memcpy(&key, digest, sizeof key);
    return GuidToText(key);
  }

 private:
  CMD5 m_md5;
};

}  // namespace

CString GuidToText(const GUID& key) {
  CString text;
  // Each field is padded with zeros, so the text has 36 characters and can follow a prefix without
  // a separator.
  text.Format(u"%.8lX-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", (unsigned long)key.Data1, key.Data2,
              key.Data3, key.Data4[0], key.Data4[1], key.Data4[2], key.Data4[3], key.Data4[4], key.Data4[5],
              key.Data4[6], key.Data4[7]);
  return text;
}

bool GuidLess(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1) return uint32_t(a.Data1) < uint32_t(b.Data1);
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
  return false;
}

bool IsNullPageKey(const GUID& key) {
  static const GUID zero{};
  return std::memcmp(&key, &zero, sizeof key) == 0;
}

CString BitmapPageCachePrefix(int dpi, int format, int quality, bool mirror, int quarterTurns,
                              const CLutRecord& lut, const SharpenValues& sharpen,
                              const CString& colorProfile) {
  PageCacheDigest digest;
  digest.Int32(dpi);
  digest.Int32(format);
  digest.Int32(quality);
  digest.Int32(mirror ? 1 : 0);
  // Only the turn within a full circle counts: 4 gives 0, 5 gives 1 and -1 gives 3.
  digest.Int32(quarterTurns & 3);
  VARIANT tables;
  VariantInit(&tables);
  lut.GetData(tables);
  if ((tables.vt & VT_ARRAY) && tables.parray && tables.parray->pvData) {
    digest.Int32(lut.mode);
    // The size is the element count times the element size, so 256 elements of 2 bytes would make
    // 512 bytes.
    digest.Bytes(tables.parray->pvData, tables.parray->rgsabound[0].cElements * tables.parray->cbElements);
  } else {
    digest.Int32(-1);
  }
  VariantClear(&tables);
  digest.Int32(sharpen.On ? 1 : 0);
  // With sharpening off, kernel and strength go in as 0, so leftover values don't make a different
  // prefix.
  digest.Int32(sharpen.On ? sharpen.Kernel : 0);
  digest.Int32(sharpen.On ? sharpen.Strength : 0);
  digest.Text(colorProfile);
  return digest.Finish();
}

CString DriverPageCachePrefix(uint16_t first, uint16_t second, uint16_t third) {
  CMD5 md5;
  const uint8_t bytes[6] = {uint8_t(first),       uint8_t(first >> 8), uint8_t(second),
                            uint8_t(second >> 8), uint8_t(third),      uint8_t(third >> 8)};
  md5.Update(bytes, sizeof bytes);
  uint8_t digest[16];
  md5.Final(digest);
  GUID key;
  std::memcpy(&key, digest, sizeof key);
  return GuidToText(key);
}

CPageCache& CPageCache::Instance() {
  if (!g_pageCache) {
    // A program ending normally takes its own files along; only a killed one leaves them for
    // the next print's sweep.
    static const bool destroyedAtExit = (std::atexit([] { CPageCache::Destroy(); }), true);
    (void)destroyedAtExit;
    g_pageCache = new CPageCache();
    QSettings settings;
    // The limit is read only when the cache is made, so a changed setting counts after Destroy and
    // the next Instance. A value of 0 or less turns caching off, as NewFile then returns an empty
    // path.
    g_pageCache->m_limit = settings.value(QStringLiteral("Print/PageCacheSize"), 100).toInt();
    g_pageCache->TrimTo(g_pageCache->m_limit);
  }
  return *g_pageCache;
}

void CPageCache::Destroy() {
  delete g_pageCache;
  g_pageCache = nullptr;
}

// Defined here because destroying the entries needs the complete CWholeFile, which the header only
// declares.
CPageCache::~CPageCache() = default;

void CPageCache::RemoveStale() { CWholeFile::RemoveStale(CWholeFile::TempFolder(), kPageCacheTemporary); }

CString CPageCache::KeyText(const GUID& key) const { return m_prefix + GuidToText(key); }

bool CPageCache::Contains(const GUID& key) const {
  return !IsNullPageKey(key) && m_index.count(KeyText(key)) != 0;
}

CString CPageCache::Lookup(const GUID& key) {
  if (IsNullPageKey(key)) return CString();
  const auto found = m_index.find(KeyText(key));
  if (found == m_index.end()) return CString();
  // Splicing moves the list node without copying it, so the iterator in m_index stays valid.
  if (found->second != m_recent.begin()) m_recent.splice(m_recent.begin(), m_recent, found->second);
  return found->second->file->Path();
}

CString CPageCache::NewFile(const GUID& key) {
  if (m_limit <= 0 || IsNullPageKey(key)) return CString();
  auto file = std::make_unique<CWholeFile>(kPageCacheTemporary);
  if (!file->IsOpen()) return CString();
  const CString path = file->Path();
  // The entry can be found from now on, though its file is still empty; a caller that fails to
  // fill it must call Remove, as Store does.
  Insert(KeyText(key), std::move(file), 1);
  return path;
}

bool CPageCache::Store(const GUID& key, const CString& from) {
  const CString cached = NewFile(key);
  if (cached.IsEmpty()) return false;
  // FALSE lets the copy overwrite the empty file that NewFile has already made.
  if (CopyFileW(from.GetString(), cached.GetString(), FALSE)) return true;
  Remove(key);
  return false;
}

bool CPageCache::Remove(const GUID& key) {
  const auto found = m_index.find(KeyText(key));
  if (found == m_index.end()) return false;
  Erase(found->second);
  return true;
}

void CPageCache::Insert(const CString& keyText, std::unique_ptr<CWholeFile> file, int cost) {
  // An entry with the same key goes first, so its cost isn't counted twice. Room is then made
  // before adding: with limit 100, total 100 and cost 1, trimming to 99 drops the least recent
  // entry, and the total returns to 100.
  if (const auto found = m_index.find(keyText); found != m_index.end()) Erase(found->second);
  TrimTo(m_limit - cost);
  m_recent.push_front(Entry{keyText, std::move(file), cost});
  m_index[keyText] = m_recent.begin();
  m_total += cost;
}

void CPageCache::TrimTo(int total) {
  while (m_total > total && !m_recent.empty()) Erase(std::prev(m_recent.end()));
}

// The iterator comes by value because Remove and Insert pass the one stored in m_index, which the
// first line destroys. The list node goes last, as it holds the key text and the cost; the file
// object goes with it.
void CPageCache::Erase(EntryList::iterator entry) {
  m_index.erase(entry->keyText);
  m_total -= entry->cost;
  m_recent.erase(entry);
}
