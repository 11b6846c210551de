// What importing or replacing an image is handed: the picture and its files, and the flags of
// both back ends' import operations.
#pragma once

#include "com/comptr.h"
#include "core/objectid.h"
#include "imaging/yvoimage.h"
#include "win32/cstring.h"

// The loaded raster (may be null), its files, and the id and key under which its bitmaps stand
// (both may be empty). The further text is carried for the caller; neither back end reads it.
struct CImageFileSource {
  CComPtr<yvoImage::IRaster> raster;
  CString fileName;
  CString maskFileName;
  CObjectID id;
  CString key;
  CString text;
};

// Import flags. The job database reads the same bits as: keep no original (the image is read
// from its file), do not reduce the thumbnail, store the thumbnail without the settings.
enum : DWORD {
  IMPORT_ADJUSTED = 0x1,        // the image keeps the given adjustments and becomes linked
  IMPORT_NO_DRAFT_LIMIT = 0x2,  // the draft is not reduced to the job's draft size
  IMPORT_NEUTRAL_BITMAPS = 0x4  // the bitmaps are stored without the adjustments
};
