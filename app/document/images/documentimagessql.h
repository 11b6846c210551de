// The images topic's processed pictures of the job-database back end: its processed-image cache,
// the processed thumbnails built through it and the processed full pictures built on each call.
#pragma once

#include <array>
#include <optional>

#include "document/images/imagecache.h"
#include "document/thedocumentsql.h"

class CDocumentImagesSQL : public CSqlImagesTopic {
 public:
  // Installs the topic's maker and its services on the back end (once is enough).
  static void Register();
  // The topic of a back end; throws when none is installed.
  static CDocumentImagesSQL& Of(CTheDocumentSQL& doc);

  explicit CDocumentImagesSQL(CTheDocumentSQL& doc) : m_doc(doc) {}

  void ResetProcessed() override { m_images.ResetProcessed(); }
  CComPtr<yvoImage::IRaster> GetCachedThumbnail(const CString& image, int kind) override;
  CComPtr<yvoImage::IRaster> GetProcessedThumbnail(const CString& image, int kind) override;
  CComPtr<yvoImage::IRaster> GetProcessedImage(const CString& image) override;

  CImageCache& GetImageCache() { return m_images; }

 private:
  // The image's own key when it is switched on, else the job's default.
  CChromaKey EffectiveChromaKey(const CString& image);

  CTheDocumentSQL& m_doc;
  CImageCache m_images{32};
};

// The five values the hue key is given: hue, second and third angle (each its remainder of 360
// over 360, keeping the sign) and the two float parameters. None when the channel parameter is
// 0; a channel parameter other than 1 and 2 keys the hue -1.
std::optional<std::array<float, 5>> ChromaKeyHueValues(const CChromaKey& key);
// The background colour the profile service gives the profile; white when there is no service or
// it does not know the profile.
COLORREF ChromaKeyProfileBackground(const CStringA& profile);
// Turns a full picture by its rotation (3600 units a turn; a switched-on profile key fills the
// uncovered corners with the profile's background), keys it and corrects its colours. False when
// a turn or a key failed; engine errors of the colour steps are raised.
bool ProcessFullImage(yvoImage::IRaster* raster, const CChromaKey& key, int32_t rotation,
                      const CColorCorrect& cc);
