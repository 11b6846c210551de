/*
 * Produces the processed pictures of a database job's images, turned, keyed and colour corrected,
 * and keeps the thumbnails in a cache. A thumbnail request tries the cache first and on a miss
 * fills it from the stored bitmap, while a full-size request runs ProcessFullImage afresh.
 * Register() gives CTheDocumentSQL a maker for this topic and a set of callbacks, through which
 * the back end can query, drop, rebuild or adjust cached pictures without knowing this class. The
 * callbacks find the topic again through Of(), so they rely on the document's topic being of this
 * type.
 */
#include "document/images/documentimagessql.h"

#include "com/comdef.h"
#include "core/myexception.h"
#include "document/images/colorcorrectlut.h"
#include "document/images/imageorientation.h"

using yvoImage::IRaster;

namespace {

// E_NOINTERFACE gives null; any other failure raises the engine's error.
template <class I>
CComPtr<I> SqlPicQuery(IUnknown* object) {
  // The reference that QueryInterface adds is owned by the smart pointer. The object itself must
  // not be null, as it is used unchecked.
  CComPtr<I> result;
  const HRESULT hr = object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
  if (hr == E_NOINTERFACE) return CComPtr<I>();
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<I>());
  return result;
}

// Attach adds no reference: the pointer must already carry one, which the result releases later.
// Null gives an empty pointer.
CComPtr<IRaster> SqlPicAdopt(IRaster* raw) {
  CComPtr<IRaster> raster;
  raster.Attach(raw);
  return raster;
}

// Frees the string at the end of the full expression, so a temporary passed as an argument lasts
// until the call returns. Copying is deleted because two owners would free the same string twice.
class CSqlPicBstr {
 public:
  explicit CSqlPicBstr(const CString& text) : m_bstr(SysAllocString(text.GetString())) {}
  ~CSqlPicBstr() { SysFreeString(m_bstr); }
  CSqlPicBstr(const CSqlPicBstr&) = delete;
  CSqlPicBstr& operator=(const CSqlPicBstr&) = delete;
  operator BSTR() const { return m_bstr; }

 private:
  BSTR m_bstr;
};

CString SqlPicWide(const CStringA& text) { return CString(text.GetString()); }

}  // namespace

// Param1 of 0 means no hue key at all. With Param1 2 and Param2 150 the hue is 390, the remainder
// 30, and the first value about 0.083. With Param1 1 and Param2 -150 it is -30 and about -0.083.
// Any other Param1 gives -1.
std::optional<std::array<float, 5>> ChromaKeyHueValues(const CChromaKey& key) {
  if (key.Param1 == 0) return std::nullopt;
  const int32_t hue = key.Param1 == 1 ? key.Param2 + 120 : key.Param1 == 2 ? key.Param2 + 240 : -1;
  // C++'s remainder keeps the dividend's sign, as the key expects.
  return std::array<float, 5>{float(hue % 360) / 360.0f, float(key.Param3 % 360) / 360.0f,
                              float(key.Param4 % 360) / 360.0f, key.Param5, key.Param6};
}

// Whatever step fails, the answer is white, so a missing profile service doesn't stop a rotation.
// The profile must be set before its colour is read, and the colour counts only if both calls
// succeed.
COLORREF ChromaKeyProfileBackground(const CStringA& profile) {
  COLORREF fill = 0xFFFFFF;
  CComPtr<IUnknown> unknown;
  if (FAILED(CoCreateInstance(yvoImage::CLSID_ChromaKeyProfiles, nullptr, CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(&unknown))) ||
      !unknown)
    return fill;
  OleRun(unknown);
  CComPtr<yvoImage::IChromaKeyProfiles> service;
  if (FAILED(unknown->QueryInterface(uuidof<yvoImage::IChromaKeyProfiles>(),
                                     reinterpret_cast<void**>(&service))) ||
      !service)
    return fill;
  COLORREF answer = 0;
  if (SUCCEEDED(service->put_Profile(CSqlPicBstr(SqlPicWide(profile)))) &&
      SUCCEEDED(service->get_BackgroundColor(&answer)))
    fill = answer;
  return fill;
}

// Works on the raster in place, in a fixed order: turn, key, then colours. False can therefore
// leave a raster that is already partly changed, and the caller should discard it. Rotation counts
// 3600 to a full turn, so 900 becomes 0.25.
bool ProcessFullImage(IRaster* raster, const CChromaKey& key, int32_t rotation, const CColorCorrect& cc) {
  if (!raster) return false;
  const float turns = float(rotation) / 3600.0f;
  if (rotation != 0) {
    CComPtr<yvoImage::IRotateBackground> turner;
    // The profile's background colour is used for the turn just when keying by profile follows. A
    // raster without that interface takes the plain rotation.
    if (key.On && key.Mode == 1) turner = SqlPicQuery<yvoImage::IRotateBackground>(raster);
    const HRESULT hr = turner
                           ? turner->RotateWithBackground(turns, 0, ChromaKeyProfileBackground(key.Profile))
                           : raster->Rotate(turns);
    if (FAILED(hr)) return false;
  }
  if (key.On) {
    if (key.Mode == 1) {
      if (auto keyer = SqlPicQuery<yvoImage::IKeyByProfile>(raster))
        if (FAILED(keyer->KeyByProfile(CSqlPicBstr(SqlPicWide(key.Profile))))) return false;
      if (!key.Opaque.empty() || !key.Garbage.empty())
        if (auto regions = SqlPicQuery<yvoImage::IKeyRegions>(raster)) {
          // A rotation of 900 passes 0.25 - 1 = -0.75; an unturned picture passes 0, not -1.
          const float angle = rotation != 0 ? turns - 1.0f : 0.0f;
          if (FAILED(regions->KeyRegions(CSqlPicBstr(SqlPicWide(FormatIntList5(key.Opaque))),
                                         CSqlPicBstr(SqlPicWide(FormatIntList5(key.Garbage))), angle)))
            return false;
        }
    } else if (const auto values = ChromaKeyHueValues(key)) {
      const auto& v = *values;
      if (FAILED(raster->KeyByHue(v[0], v[1], v[2], v[3], v[4]))) return false;
    }
  }
  if (!IsNeutral(cc)) {
    // A VARIANT doesn't free itself, so it is cleared both after use and before an exception
    // travels on.
    VARIANT tables = ColorCorrectToLutVariant(cc);
    try {
      ApplyLutVariant(tables, raster);
    } catch (...) {
      VariantClear(&tables);
      throw;
    }
    VariantClear(&tables);
    if (cc.saturation != 0)
      if (auto saturation = SqlPicQuery<yvoImage::ISaturation>(raster)) {
        // A failure here is raised as an exception, whereas the turning and keying steps report
        // theirs by returning false.
        const HRESULT hr = saturation->SetSaturation(ColorCorrectSaturationFactor(cc));
        if (FAILED(hr)) _com_issue_errorex(hr, saturation, uuidof<yvoImage::ISaturation>());
      }
  }
  return true;
}

// ----- the topic ---------------------------------------------------------------------------------

CDocumentImagesSQL& CDocumentImagesSQL::Of(CTheDocumentSQL& doc) {
  // The cast gives null both for a document without a topic and for one with a topic of another
  // class.
  auto* topic = dynamic_cast<CDocumentImagesSQL*>(doc.GetImagesTopic());
  if (!topic) throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
  return *topic;
}

// The image's own key wins if it is on; otherwise the default is returned, which may be off too.
CChromaKey CDocumentImagesSQL::EffectiveChromaKey(const CString& image) {
  CChromaKey key = m_doc.GetImageChromaKey(image);
  return key.On ? key : m_doc.GetDefaultChromaKey(image);
}

// Looks in the cache and doesn't read the database bitmap. An unknown kind throws, but only for an
// image that has a picture, as that test comes first.
CComPtr<IRaster> CDocumentImagesSQL::GetCachedThumbnail(const CString& image, int kind) {
  if (m_doc.HasNoPicture(image)) return nullptr;
  const CObjectID key(image);
  switch (kind) {
    case 0:
      return SqlPicAdopt(m_images.GetSource(key));
    case 1:
    case 3:
      return SqlPicAdopt(m_images.GetImage(key, true));
    case 2:
    case 4:
      return SqlPicAdopt(m_images.GetImage(key, false));
    default:
      throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
  }
}

CComPtr<IRaster> CDocumentImagesSQL::GetProcessedThumbnail(const CString& image, int kind) {
  if (m_doc.HasNoPicture(image)) return nullptr;
  if (CComPtr<IRaster> cached = GetCachedThumbnail(image, kind)) return cached;
  // On a miss the stored bitmap is processed into the cache, then the cache is asked again so that
  // the caller gets the kind it wanted.
  CComPtr<IRaster> thumbnail = m_doc.ReadImageBitmap(image, false);
  if (!thumbnail) return nullptr;
  m_images.GetProcessed(CObjectID(image), thumbnail, m_doc.GetImageColorCorrect(image),
                        EffectiveChromaKey(image), m_doc.GetImageRotation(image));
  return GetCachedThumbnail(image, kind);
}

CComPtr<IRaster> CDocumentImagesSQL::GetProcessedImage(const CString& image) {
  if (m_doc.HasNoPicture(image)) return nullptr;
  CComPtr<IRaster> raster;
  if (m_doc.HasImageFileName(image)) {
    // Settings are applied here just for a bitmap read from the database, with sharpening on; the
    // file branch leaves them to the loader.
    raster = m_doc.LoadBitmapFromImageFile(image, true);
  } else {
    raster = m_doc.ReadImageBitmap(image, true);
    if (raster)
      if (const auto& apply = CTheDocumentSQL::GetImageServices().applySettings)
        apply(raster, m_doc.LoadImageRecord(image), true);
  }
  if (!raster) return nullptr;
  if (!ProcessFullImage(raster, EffectiveChromaKey(image), m_doc.GetImageRotation(image),
                        m_doc.GetImageColorCorrect(image)))
    return nullptr;
  return raster;
}

void CDocumentImagesSQL::Register() {
  CTheDocumentSQL::SetImagesTopicMaker([](CTheDocumentSQL& doc) -> std::unique_ptr<CSqlImagesTopic> {
    return std::make_unique<CDocumentImagesSQL>(doc);
  });
  // Starts from the services already set, so entries not assigned below keep their values.
  CTheDocumentSQL::ImageServices services = CTheDocumentSQL::GetImageServices();
  services.applySettings = [](IRaster* raster, const CImageRecord& record, bool withSharpening) {
    IcmSettings settings = IcmSettings::Get(record);
    if (!withSharpening) settings.sharpen.On = false;
    return ApplyImageOrientation(raster, settings);
  };
  services.hasProcessed = [](CTheDocumentSQL& doc, const CString& id) {
    return Of(doc).GetImageCache().Contains(CObjectID(id));
  };
  services.dropProcessed = [](CTheDocumentSQL& doc, const CString& id) {
    Of(doc).GetImageCache().DropEntry(CObjectID(id));
  };
  services.rebuildProcessed = [](CTheDocumentSQL& doc, const CString& id, IRaster* bitmap,
                                 const CChromaKey& key) {
    Of(doc).GetImageCache().GetProcessed(CObjectID(id), bitmap, doc.GetImageColorCorrect(id), key,
                                         doc.GetImageRotation(id));
  };
  // The part codes are those of PendingImageWrite: 0x04 colours, 0x08 chroma key, 0x10 rotation.
  // Other parts, such as 0x01 for the crop, leave the cache alone.
  services.adjustProcessed = [](CTheDocumentSQL& doc, const CString& id, int part) {
    CImageCache& cache = Of(doc).GetImageCache();
    const CObjectID key(id);
    if (part == 0x04)
      cache.DropProcessed2(key, doc.GetImageColorCorrect(id));
    else if (part == 0x08)
      cache.DropProcessed(key, Of(doc).EffectiveChromaKey(id));
    else if (part == 0x10)
      cache.DropProcessed3(key, doc.GetImageRotation(id));
  };
  services.dropAllProcessed = [](CTheDocumentSQL& doc) { Of(doc).GetImageCache().DropAllProcessed(); };
  CTheDocumentSQL::SetImageServices(std::move(services));
  // The static adds the handler once, even if Register() runs again. It casts by itself instead of
  // using Of(), so a reset of a document without this topic does nothing rather than throw.
  static const int resetHandler = CTheDocumentSQL::AddJobStateResetHandler([](CTheDocumentSQL& doc) {
    if (auto* topic = dynamic_cast<CDocumentImagesSQL*>(doc.GetImagesTopic()))
      topic->GetImageCache().DropAllProcessed();
  });
  (void)resetHandler;
}

namespace {
// The flag exists for its initialiser, which registers the topic during static initialisation.
const bool g_sqlImagesTopicRegistered = [] {
  CDocumentImagesSQL::Register();
  return true;
}();
}  // namespace
