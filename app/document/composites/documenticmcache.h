// The source colour spaces of images: which colour space an image's pixels are in, by the
// image's type (the named value "_Orlenth_IcmTransform" of engine images) and the job's
// colour-profile settings, with a per-document cache of colour spaces by image type.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "core/colorprofile.h"
#include "core/colorspace.h"
#include "core/eventbus.h"

class CTheDocument;
struct IUnknown;

// What the cache asks of the job's colour-profile topic, installed by that topic.
struct DocumentColorProfileAccess {
  // 0 nothing set, -1 no colour management, -2 a profile stored in the job, 1 to 9 a working space.
  std::function<int(CTheDocument& document, int imageType)> getColorProfile;
  // Hands the stored profile of the type to out, block by block; false when it cannot.
  std::function<bool(CTheDocument& document, int imageType, ColorProfile::ProfileStream& out)>
      getColorProfileData;
};

// One per document, made on first request and kept while the document lives; emptied when the
// job is closed or its colour settings change.
class DocumentIcmCache : public EventSink {
 public:
  static DocumentIcmCache* ForDocument(CTheDocument& document);
  static void SetAccess(DocumentColorProfileAccess access);

  // Empty for a type without colour management (asked again next time).
  ColorSpacePtr getDocumentSpace(int imageType);
  ColorSpacePtr GetSrgbSpace();
  void Clear() { m_spaces.clear(); }
  void fileClosed() { Clear(); }
  void icmChanged() { Clear(); }

  void OnDisconnect(EventSource* source) override;

 private:
  explicit DocumentIcmCache(CTheDocument& document);

  CTheDocument* m_document;
  std::map<int, ColorSpacePtr> m_spaces;
  ColorSpacePtr m_srgb;
};

// Where the colour space of an image comes from while it is drawn.
class IcmSourceSpace {
 public:
  virtual ~IcmSourceSpace() = default;
  virtual ColorSpacePtr GetColorSpace(IUnknown* image) = 0;
  // A null colour space raises E_INVALIDARG.
  bool MatchesColorSpace(IUnknown* image, const ColorSpacePtr& colorSpace);
  // At the program's rendering intent; null when the image has no source colour space.
  HCOLORSPACE GetColorSpaceHandle(IUnknown* image);
};

// Every image is sRGB.
class sRgbSourceSpace : public IcmSourceSpace {
 public:
  ColorSpacePtr GetColorSpace(IUnknown* image) override;

 private:
  ColorSpacePtr m_srgb;
};

// By the image's type in the document; without a document every image is sRGB.
class ImageSourceSpace : public IcmSourceSpace {
 public:
  explicit ImageSourceSpace(CTheDocument* document);
  ColorSpacePtr GetColorSpace(IUnknown* image) override;

 private:
  ColorSpacePtr m_srgb;
  DocumentIcmCache* m_cache = nullptr;
};

// True when the image uses the default (sRGB); otherwise type is its image type. An image that
// carries no named values, or one whose value is no number, is default.
bool GetImageIcmType(IUnknown* image, int& type);

// The program's rendering intent, 0 to 3 (none counts as perceptual).
int CurrentRenderingIntent();
