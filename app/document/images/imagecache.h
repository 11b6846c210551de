// The processed-image cache of a document back end: per object id, the source picture handed
// in, its processing parameters and the rasters built from them (turned, chroma-keyed and
// colour-corrected), within a byte budget and an entry limit. Used on one thread only.
#pragma once

#include <map>
#include <vector>

#include "com/comptr.h"
#include "core/colorcorrect.h"
#include "core/objectid.h"
#include "document/chromakey.h"
#include "imaging/yvoimage.h"

struct CImageCacheEntry {
  CComPtr<yvoImage::IRaster> source;
  CComPtr<yvoImage::IRaster> processed;  // the source itself when nothing applies
  CComPtr<yvoImage::IRaster> keyed;      // null unless a chroma key applies
  CColorCorrect colorCorrect;
  CChromaKey chromaKey;
  int32_t rotation = 0;  // 3600 units to a full turn
  DWORD lastUse = 0;
  DWORD sourceBytes = 0;
  DWORD processedBytes = 0;
};

class CImageCache {
 public:
  using TickSource = DWORD (*)();
  static constexpr DWORD kBudget = 0x2000000;

  explicit CImageCache(int32_t maxEntries, TickSource tick = nullptr);
  ~CImageCache();
  CImageCache(const CImageCache&) = delete;
  CImageCache& operator=(const CImageCache&) = delete;

  // Stores a source picture with its parameters; the processed rasters are built on demand.
  void GetProcessed(const CObjectID& key, yvoImage::IRaster* picture, const CColorCorrect& colorCorrect,
                    const CChromaKey& chromaKey, int32_t rotation);
  // The entry with its processed rasters built, or null when there is none or building
  // failed (the next call tries again).
  CImageCacheEntry* Load(const CObjectID& key);
  // The keyed raster (unless withoutKey) or the processed one, with a reference for the caller.
  yvoImage::IRaster* GetImage(const CObjectID& key, bool withoutKey);
  void GetImage2(const CObjectID& key, bool withoutKey, yvoImage::IRaster** image);
  yvoImage::IRaster* GetSource(const CObjectID& key);
  bool Contains(const CObjectID& key) const { return m_entries.count(key) != 0; }

  void DropProcessed(const CObjectID& key, const CChromaKey& chromaKey);
  void DropProcessed2(const CObjectID& key, const CColorCorrect& colorCorrect);
  void DropProcessed3(const CObjectID& key, int32_t rotation);
  void DropEntry(const CObjectID& key);
  // Drops every processed raster; sources and parameters stay.
  void ResetProcessed();
  // Empties the cache.
  void DropAllProcessed();

  DWORD GetBudget() const { return m_budget; }
  DWORD GetBytesHeld() const { return m_bytesHeld; }
  size_t GetCount() const { return m_entries.size(); }
  const CImageCacheEntry* Find(const CObjectID& key) const;

 private:
  void EvictOldest();
  void TrimToBudget();
  void ReleaseEntryData(CImageCacheEntry& entry, bool alsoSource);
  void SetPicture(CImageCacheEntry& entry, DWORD bytes, yvoImage::IRaster* picture);
  bool Build(CImageCacheEntry& entry, CComPtr<yvoImage::IRaster>& p, CComPtr<yvoImage::IRaster>& k);
  DWORD Now() const { return m_tick(); }

  DWORD m_budget = kBudget;
  DWORD m_bytesHeld = 0;
  int32_t m_maxEntries;
  std::map<CObjectID, CImageCacheEntry> m_entries;
  TickSource m_tick;
};

// Bytes a raster is taken to hold, from its size and its two memory queries.
DWORD EstimatePictureBytes(yvoImage::IRaster* raster);
// " %i %i %i %i %i" per region, nothing between; empty for no regions.
CStringA FormatIntList5(const std::vector<CChromaKeyRegion>& regions);
