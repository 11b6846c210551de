/*
 * Stores source pictures with their parameters and builds the processed rasters when they are
 * first asked for. GetProcessed takes in a source, Load runs Build and keeps the result, and
 * GetImage hands one raster out with a reference the caller must release. Changing a parameter
 * discards the built rasters but keeps the source, so the next Load starts from it again. The
 * methods share m_bytesHeld, which has to match the byte counts of the entries, so rasters are let
 * go through ReleaseEntryData. Storing or fetching a picture can evict entries; do not keep a
 * pointer from Load or Find across such calls.
 */
#include "document/images/imagecache.h"

#include <algorithm>

#include "com/comdef.h"
#include "document/images/colorcorrectlut.h"
#include "win32/wintime.h"

namespace {

using yvoImage::IRaster;

// E_NOINTERFACE gives null; any other failure raises the engine's error.
template <class I>
CComPtr<I> Query(IUnknown* object) {
  if (!object) _com_issue_error(E_POINTER);
  CComPtr<I> result;
  HRESULT hr = object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
  if (hr == E_NOINTERFACE) return CComPtr<I>();
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<I>());
  return result;
}

// A new raster holding a copy of the source, or null when the engine cannot make one.
CComPtr<IRaster> CopyOf(IRaster* source) {
  CComPtr<IRaster> copy;
  if (FAILED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                              reinterpret_cast<void**>(&copy))) ||
      !copy)
    return CComPtr<IRaster>();
  if (FAILED(copy->CopyFrom(source))) return CComPtr<IRaster>();
  return copy;
}

// The tables are freed on both the normal and the throwing path, since a VARIANT does not clean up
// after itself. Saturation is a separate step after them, and a raster without that interface gets
// the tables alone.
void CorrectColors(IRaster* raster, const CColorCorrect& cc) {
  VARIANT tables = ColorCorrectToLutVariant(cc);
  try {
    ApplyLutVariant(tables, raster);
  } catch (...) {
    VariantClear(&tables);
    throw;
  }
  VariantClear(&tables);
  if (cc.saturation != 0) {
    CComPtr<yvoImage::ISaturation> saturation = Query<yvoImage::ISaturation>(raster);
    if (saturation) {
      HRESULT hr = saturation->SetSaturation(ColorCorrectSaturationFactor(cc));
      if (FAILED(hr)) _com_issue_errorex(hr, saturation, uuidof<yvoImage::ISaturation>());
    }
  }
}

// Widens byte by byte. The cast to unsigned char stops sign extension, so 0xE9 becomes U+00E9 and
// not U+FFE9. The caller frees the string.
BSTR NewBstr(const CStringA& text) {
  std::u16string wide;
  for (int i = 0; i < text.GetLength(); ++i) wide += char16_t(static_cast<unsigned char>(text[i]));
  return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

}  // namespace

// A size that cannot be read counts as 0. For 1000 x 500 the base is 1,500,000; a display copy
// adds at most 0x80000, giving 2,024,288, and alpha then adds a third of that sum, giving
// 2,699,050.
DWORD EstimatePictureBytes(IRaster* raster) {
  if (!raster) return 0;
  LONG width = 0, height = 0;
  if (FAILED(raster->get_Width(&width))) width = 0;
  if (FAILED(raster->get_Height(&height))) height = 0;
  DWORD size = DWORD(width) * DWORD(height) * 3u;
  VARIANT_BOOL yes = VARIANT_FALSE;
  if (SUCCEEDED(raster->get_HasDisplayCopy(&yes)) && yes != VARIANT_FALSE)
    size += std::min<DWORD>(size, 0x80000);
  yes = VARIANT_FALSE;
  if (SUCCEEDED(raster->get_HasAlpha(&yes)) && yes != VARIANT_FALSE) size += size / 3;
  return size;
}

CStringA FormatIntList5(const std::vector<CChromaKeyRegion>& regions) {
  CStringA text;
  for (const CChromaKeyRegion& r : regions) {
    // Five 32-bit numbers of up to 11 characters, five spaces and the terminator need 61 bytes at
    // most.
    char buffer[64];
    snprintf(buffer, sizeof buffer, " %i %i %i %i %i", r[0], r[1], r[2], r[3], r[4]);
    text += buffer;
  }
  return text;
}

CImageCache::CImageCache(int32_t maxEntries, TickSource tick)
    : m_maxEntries(maxEntries), m_tick(tick ? tick : &GetTickCount) {}

CImageCache::~CImageCache() { DropAllProcessed(); }

// Leaves lastUse alone, so looking an entry up this way does not protect it from eviction.
const CImageCacheEntry* CImageCache::Find(const CObjectID& key) const {
  auto it = m_entries.find(key);
  return it == m_entries.end() ? nullptr : &it->second;
}

// Each count is set to 0 once subtracted, so releasing an entry twice does not take its bytes off
// the unsigned total twice.
void CImageCache::ReleaseEntryData(CImageCacheEntry& entry, bool alsoSource) {
  m_bytesHeld -= entry.processedBytes;
  entry.processedBytes = 0;
  entry.keyed.Release();
  entry.processed.Release();
  if (alsoSource) {
    m_bytesHeld -= entry.sourceBytes;
    entry.sourceBytes = 0;
    entry.source.Release();
  }
}

void CImageCache::SetPicture(CImageCacheEntry& entry, DWORD bytes, IRaster* picture) {
  ReleaseEntryData(entry, false);
  m_bytesHeld -= entry.sourceBytes;
  entry.sourceBytes = bytes;
  m_bytesHeld += bytes;
  entry.source = picture;
}

void CImageCache::GetProcessed(const CObjectID& key, IRaster* picture, const CColorCorrect& colorCorrect,
                               const CChromaKey& chromaKey, int32_t rotation) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) {
    // Room is made for a new key alone; replacing the picture of a known key does not change the
    // number of entries.
    if (int64_t(m_entries.size()) >= m_maxEntries) EvictOldest();
    it = m_entries.emplace(key, CImageCacheEntry()).first;
  } else {
    ReleaseEntryData(it->second, false);
  }
  CImageCacheEntry& entry = it->second;
  entry.colorCorrect = colorCorrect;
  entry.chromaKey = chromaKey;
  entry.rotation = rotation;
  entry.lastUse = Now();
  SetPicture(entry, EstimatePictureBytes(picture), picture);
  TrimToBudget();
}

// Works on copies, so the source stays untouched for later rebuilds. The order is turn, key,
// colour: k is copied from the turned raster before any correction, so the key sees the original
// colours. On failure p and k may be half done, and Load discards them.
bool CImageCache::Build(CImageCacheEntry& entry, CComPtr<IRaster>& p, CComPtr<IRaster>& k) {
  const CChromaKey& ck = entry.chromaKey;
  const int32_t r = entry.rotation;
  p.Attach(CopyOf(entry.source).Detach());
  if (!p) return false;

  if (r != 0) {
    // A rotation of 900 gives 0.25, a quarter turn.
    const float turns = float(r / 3600.0);
    CComPtr<yvoImage::IRotateBackground> turner = Query<yvoImage::IRotateBackground>(p);
    HRESULT hr;
    if (turner) {
      // White unless the profile supplies its own background colour; if the profile object cannot
      // be created, white remains.
      COLORREF background = 0xFFFFFF;
      if (ck.On && ck.Mode == 1) {
        CComPtr<yvoImage::IChromaKeyProfiles> profiles;
        if (SUCCEEDED(CoCreateInstance(yvoImage::CLSID_ChromaKeyProfiles, nullptr, CLSCTX_ALL,
                                       uuidof<yvoImage::IChromaKeyProfiles>(),
                                       reinterpret_cast<void**>(&profiles))) &&
            profiles) {
          BSTR text = NewBstr(ck.Profile);
          profiles->put_Profile(text);
          SysFreeString(text);
          profiles->get_BackgroundColor(&background);
        }
      }
      hr = turner->RotateWithBackground(turns, 0, background);
    } else {
      hr = p->Rotate(turns);
    }
    if (FAILED(hr)) return false;
  }

  // Mode 1 keys whatever Param1 holds, the other modes need it to be non-zero. Otherwise k stays
  // null and GetImage falls back to the processed raster.
  if (ck.On && (ck.Mode == 1 || ck.Param1 != 0)) {
    k.Attach(CopyOf(p).Detach());
    if (!k) return false;
    if (ck.Mode == 1) {
      CComPtr<yvoImage::IKeyByProfile> keying = Query<yvoImage::IKeyByProfile>(k);
      if (keying) {
        BSTR text = NewBstr(ck.Profile);
        HRESULT hr = keying->KeyByProfile(text);
        SysFreeString(text);
        if (FAILED(hr)) return false;
        if (!ck.Opaque.empty() || !ck.Garbage.empty()) {
          CComPtr<yvoImage::IKeyRegions> regions = Query<yvoImage::IKeyRegions>(keying);
          if (regions) {
            BSTR opaque = NewBstr(FormatIntList5(ck.Opaque));
            BSTR garbage = NewBstr(FormatIntList5(ck.Garbage));
            // The regions get the turn less one full turn: a rotation of 900 passes 0.25 - 1.0 =
            // -0.75, and no rotation passes 0.
            hr = regions->KeyRegions(opaque, garbage, r != 0 ? float(r / 3600.0 - 1.0) : 0.0f);
            SysFreeString(opaque);
            SysFreeString(garbage);
            if (FAILED(hr)) return false;
          }
        }
      }
    } else {
      // The hue is offset by channel and then wrapped: Param1 = 2 with Param2 = 150 gives 390,
      // which wraps to 30 and is passed as about 0.083.
      const int32_t hue = ck.Param1 == 1 ? ck.Param2 + 120 : ck.Param1 == 2 ? ck.Param2 + 240 : -1;
      // % keeps the dividend's sign, so "no channel" (-1) stays just below 0.
      HRESULT hr = k->KeyByHue(float(hue % 360) / 360.0f, float(ck.Param3 % 360) / 360.0f,
                               float(ck.Param4 % 360) / 360.0f, ck.Param5, ck.Param6);
      if (FAILED(hr)) return false;
    }
  }

  if (!IsNeutral(entry.colorCorrect)) {
    CorrectColors(p, entry.colorCorrect);
    if (k) CorrectColors(k, entry.colorCorrect);
  }
  return true;
}

CImageCacheEntry* CImageCache::Load(const CObjectID& key) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return nullptr;
  CImageCacheEntry& entry = it->second;
  if (entry.processed) {
    entry.lastUse = Now();
    return &entry;
  }
  ReleaseEntryData(entry, false);
  // With nothing to apply, both pointers share the source. processedBytes stays 0 because the
  // source has already been counted.
  if (IsNeutral(entry.colorCorrect) && !entry.chromaKey.On && entry.rotation == 0) {
    entry.processed = entry.source;
    entry.keyed = entry.source;
  } else {
    CComPtr<IRaster> p, k;
    if (!Build(entry, p, k)) return nullptr;
    // A null k adds 0, so a picture without a key needs no special case.
    const DWORD bytes = EstimatePictureBytes(p) + EstimatePictureBytes(k);
    entry.processedBytes = bytes;
    m_bytesHeld += bytes;
    entry.processed = p;
    entry.keyed = k;
  }
  entry.lastUse = Now();
  return &entry;
}

IRaster* CImageCache::GetImage(const CObjectID& key, bool withoutKey) {
  CImageCacheEntry* entry = Load(key);
  if (!entry) return nullptr;
  IRaster* image = (!withoutKey && entry->keyed) ? entry->keyed.p : entry->processed.p;
  // The reference is taken before trimming, because trimming may evict this very entry and the
  // raster must outlive it.
  if (image) image->AddRef();
  TrimToBudget();
  return image;
}

void CImageCache::GetImage2(const CObjectID& key, bool withoutKey, IRaster** image) {
  if (image) *image = GetImage(key, withoutKey);
}

// Does not renew lastUse. The caller receives a reference and must release it.
IRaster* CImageCache::GetSource(const CObjectID& key) {
  auto it = m_entries.find(key);
  if (it == m_entries.end() || !it->second.source) return nullptr;
  it->second.source->AddRef();
  return it->second.source;
}

// Like its two siblings below, replaces a single parameter and ignores an unknown key. The built
// rasters must go at the same time, or Load would keep returning the ones made with the old value.
void CImageCache::DropProcessed(const CObjectID& key, const CChromaKey& chromaKey) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return;
  ReleaseEntryData(it->second, false);
  it->second.chromaKey = chromaKey;
  it->second.lastUse = Now();
}

void CImageCache::DropProcessed2(const CObjectID& key, const CColorCorrect& colorCorrect) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return;
  ReleaseEntryData(it->second, false);
  it->second.colorCorrect = colorCorrect;
  it->second.lastUse = Now();
}

void CImageCache::DropProcessed3(const CObjectID& key, int32_t rotation) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return;
  ReleaseEntryData(it->second, false);
  it->second.rotation = rotation;
  it->second.lastUse = Now();
}

void CImageCache::DropEntry(const CObjectID& key) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return;
  ReleaseEntryData(it->second, true);
  m_entries.erase(it);
}

void CImageCache::ResetProcessed() {
  for (auto& [key, entry] : m_entries) ReleaseEntryData(entry, false);
}

// The entries are released one by one before the map is cleared, since clearing alone would leave
// their bytes in m_bytesHeld.
void CImageCache::DropAllProcessed() {
  for (auto& [key, entry] : m_entries) ReleaseEntryData(entry, true);
  m_entries.clear();
}

// Scans the whole map for the smallest lastUse; between equal ticks the entry with the lower key
// goes.
void CImageCache::EvictOldest() {
  if (m_entries.empty()) return;
  auto oldest = m_entries.begin();
  for (auto it = std::next(oldest); it != m_entries.end(); ++it)
    if (it->second.lastUse < oldest->second.lastUse) oldest = it;
  ReleaseEntryData(oldest->second, true);
  m_entries.erase(oldest);
}

// Stops at one entry even if that is over the budget, so a single very large picture can still be
// held. With 20,000,000, 10,000,000 and 8,000,000 bytes held, oldest first, the sum exceeds
// 33,554,432; evicting the first leaves 18,000,000 and ends the loop.
void CImageCache::TrimToBudget() {
  while (m_bytesHeld > m_budget && m_entries.size() > 1) EvictOldest();
}
