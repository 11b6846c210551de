// Images of a database job through the shared slots of the back-end interface: importing and
// replacing in the shared source and settings forms, copying from another back end, and finding
// an image by its number.
#include "core/sql/mysql.h"
#include "document/imageslist.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

namespace {

CTheDocumentSQL::ImportSource SqlImportSource(const CImageFileSource& source) {
  CTheDocumentSQL::ImportSource import;
  import.bitmap = source.raster;
  import.path = source.fileName;
  import.maskPath = source.maskFileName;
  import.text = source.text;
  import.key = source.key;
  return import;
}

// The job database keeps no colour table with an image: only the turns, flips and sharpening.
CTheDocumentSQL::ImportSettings SqlImportSettings(const IcmSettings& settings) {
  CTheDocumentSQL::ImportSettings import;
  import.orientation = int16_t(settings.orientation & 3);
  import.flipVertical = settings.flipVertical ? 1 : 0;
  import.flipHorizontal = settings.flipHorizontal ? 1 : 0;
  import.sharpenOn = settings.sharpen.On ? 1 : 0;
  import.sharpenKernel = settings.sharpen.Kernel;
  import.sharpenStrength = settings.sharpen.Strength;
  return import;
}

}  // namespace

CString CTheDocumentSQL::ImportImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                                     const IcmSettings& settings) {
  return ImportImage(type, uint32_t(position), SqlImportSource(source), flags, SqlImportSettings(settings));
}

CString CTheDocumentSQL::ReplaceImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                                      const IcmSettings& settings) {
  return ReplaceImage(type, uint32_t(position), SqlImportSource(source), flags, SqlImportSettings(settings));
}

CString CTheDocumentSQL::AddImage(CTheDocumentImpl& source, const CImageRecord& record) {
  CImageRecord copy = record;
  IcmSettings::Apply(copy, source.GetImageSettings(record.ID));
  return AddImage(copy, source.GetImageOriginal(record.ID));
}

CObjectID CTheDocumentSQL::GetImageByNumber(int32_t number, int32_t type) {
  auto statement = Prepare("SELECT ImageID FROM Images WHERE JobID=? AND Type=? AND Number=?", 3);
  statement->Bind(0, sql::Value(m_jobId));
  statement->Bind(1, sql::Value(int16_t(type)));
  statement->Bind(2, sql::Value(number));
  return CObjectID(docsql::ScalarText(*statement));
}
