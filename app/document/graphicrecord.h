// What the graphics of a job share between the back ends: the loaded record with the digest that
// names its origin, the caches of loaded graphics, finding graphic files and vector pictures.
#pragma once

#include <array>
#include <map>
#include <memory>

#include "com/comptr.h"
#include "pages/infosource/graphic.h"
#include "pages/infosource/graphiclist.h"
#include "win32/cstring.h"

struct IStream;

using GraphicIdentity = std::array<BYTE, 16>;

// What LoadGraphic answers and the caches hold.
struct CGraphicRecord {
  CGraphic graphic;
  CString name;  // the source file name the graphic was added with, or the name asked for
  CString path;  // the file found for it, or empty
  GraphicIdentity identity{};
};

// MD5 of the prefix with its terminating zero byte, then the text in UTF-16LE; a flag of 0 or 1
// follows as 32 bits when given.
GraphicIdentity MakeGraphicIdentity(const char* prefix, const CString& text, int flag = -1);

// A CGraphicList of records: the list keeps the graphic with its name and path, this keeps the
// identity beside it. Either owns its list or works on one the back end holds.
class CGraphicRecordCache {
 public:
  CGraphicRecordCache();
  explicit CGraphicRecordCache(CGraphicList& list);
  CGraphicRecordCache(const CGraphicRecordCache&) = delete;
  CGraphicRecordCache& operator=(const CGraphicRecordCache&) = delete;

  bool Contains(const CString& name) const;
  // Counts as a use.
  CGraphicRecord Get(const CString& name);
  const FILETIME& GetTime(const CString& name) const;
  void Set(const CString& name, const CGraphicRecord& record, const FILETIME& time = FILETIME{});
  void Remove(const CString& name);
  void Clear();
  CGraphicList& List() { return *m_list; }

 private:
  std::unique_ptr<CGraphicList> m_own;
  CGraphicList* m_list;
  std::map<CString, GraphicIdentity> m_identities;
};

// The file loader's two caches.
struct GraphicFileCaches {
  CGraphicRecordCache full;
  CGraphicRecordCache draft;
};

// The file's path in this system's form when the path names a file; else the same with its last
// part in the case found on disk, so that names match without regard to case as where jobs come
// from; else empty.
CString FindGraphicFileNoCase(const CString& path);

// A new engine raster; COM failures throw, a missing raster interface throws E_POINTER.
CComPtr<yvoImage::IRaster> NewGraphicRaster();
// The file as a raster (load flags of the engine's file loader), or null.
CComPtr<yvoImage::IRaster> LoadGraphicBitmapFile(const CString& path);
// The file as a vector picture, or null, also when the engine offers no vector pictures.
CComPtr<IUnknown> LoadGraphicVectorFile(const CString& path);
// The vector picture stored in the bytes of the stream from its position; null for an empty
// stream or a failed load. Throws E_CANNOT_CREATE_BITMAP when no vector object can be had.
CComPtr<IUnknown> LoadVectorFromStream(IStream* stream);
// A database job's key of the graphic: the digest of its pixel rows (or its vector's stored form),
// then of its mask bitmap's rows or its mask colour, in 22 characters of URL-safe base64.
CString MakeGraphicContentKey(const CGraphic& graphic);
// What the vector's persistence writes; empty without it.
std::vector<BYTE> SaveVectorBytes(IUnknown* vector);
