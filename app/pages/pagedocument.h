// What pages read of the open job. The document answers it; tests answer it with a small fixed
// job. Pages reach the job's records, pictures and design sets only through this seam.
#pragma once

#include <cstdint>
#include <memory>

#include "com/comptr.h"
#include "core/colorcorrect.h"
#include "document/composites/documenticmcache.h"
#include "document/cropscale.h"
#include "document/detailsfields.h"
#include "document/detailsvalues.h"
#include "document/onerror.h"
#include "imaging/yvoimage.h"
#include "win32/cstring.h"

class CDesignSets;

// The fields of an image's converted record that page digests cover.
struct CPageImageRecord {
  int32_t value = 0;
  uint8_t flag1 = 0;
  uint8_t flag2 = 0;
};

// An image's chroma-key settings: kind 1 keys with the three stored 8-bit texts.
struct CPageChromaKey {
  int32_t kind = 0;
  CStringA texts[3];
};

class CPageDocument {
 public:
  virtual ~CPageDocument() = default;

  // ----- images ---------------------------------------------------------------------------
  virtual bool IsValidImage(const CString& image) = 0;
  // The file name used in the operator's prompts.
  virtual CString GetImageName(const CString& image) = 0;
  // The type handed to the render device's colour transform.
  virtual int32_t GetImageType(const CString& image) = 0;
  // What the image is matched to: 1 folder, 2 subject, 3 miscellaneous, 4 family, 0 none.
  virtual int32_t GetImageMatchKind(const CString& image) = 0;
  virtual bool IsImageReference(const CString& image) = 0;
  virtual CString GetImageReference(const CString& image) = 0;
  // The full raster; raises CMyException 0x80040202 for a missing and 0x80040203 for an
  // unreadable bitmap file.
  virtual CComPtr<yvoImage::IRaster> OpenImage(const CString& image) = 0;
  // Renditions of the processed-image cache (2 and 4 the processed form); null when none.
  virtual CComPtr<yvoImage::IRaster> GetImageRendition(const CString& image, int code) = 0;
  virtual CComPtr<yvoImage::IRaster> GetCachedImageRendition(const CString& image, int code) = 0;
  // The full picture with the image's corrections applied; null when there is none. Seams that
  // keep no such pictures answer null.
  virtual CComPtr<yvoImage::IRaster> GetProcessedImage(const CString& image) {
    (void)image;
    return nullptr;
  }
  // The image's mask when it is switched on, else null.
  virtual CComPtr<IUnknown> GetImageMask(const CString& image, bool final) = 0;
  // The id of the image's background when it is switched on, else empty.
  virtual CString GetImageBackground(const CString& image) = 0;
  virtual CCropScale GetImageCropScale(const CString& image, const CString& view) = 0;

  virtual CPageImageRecord GetImageRecord(const CString& image) = 0;
  virtual int32_t GetImageRecordValue(const CString& image) = 0;
  virtual CColorCorrect GetImageCorrections(const CString& image) = 0;
  virtual CPageChromaKey GetImageChromaKey(const CString& image) = 0;

  // ----- backgrounds ----------------------------------------------------------------------
  // The background's image at a size code (pages ask for 2).
  virtual CComPtr<IUnknown> GetBackgroundImage(const CString& background, int code) = 0;
  // The background's bitmap for final output; missing or unreadable files go to onError.
  virtual CComPtr<IUnknown> GetBackgroundBitmap(const CString& background, OnError& onError) = 0;

  // ----- records digests cover -------------------------------------------------------------
  virtual bool IsValidFolder(const CString& folder) = 0;
  virtual CString GetFolderName(const CString& folder) = 0;
  virtual bool IsValidItem(const CString& subject) = 0;
  virtual const CDetailFields& GetFolderFieldSet() = 0;
  virtual const CDetailFields& GetSubjectFieldSet() = 0;
  virtual const CDetailFields& GetImageFieldSet() = 0;
  virtual CDetailValues GetFolderDetails(const CString& folder) = 0;
  virtual CDetailValues GetItemDetails(const CString& subject) = 0;
  virtual CDetailValues GetImageDetails(const CString& image) = 0;

  // The job's design sets; null when the job has none.
  virtual CDesignSets* GetDesignSets() = 0;

  // Where the pages' pictures take their source colour spaces from while they are drawn. Seams
  // without colour settings count every picture as sRGB.
  virtual std::unique_ptr<IcmSourceSpace> MakeImageSourceSpace() {
    return std::make_unique<sRgbSourceSpace>();
  }

  // The seam whose final-image state this one shares: seams that wrap another one for the same
  // job answer the wrapped one, so all pages of a job share their final pictures and modes.
  virtual CPageDocument* GetFinalImagesOwner() { return this; }
};
