// The processed pictures of database images as the back end answers them: through the images
// topic's processed-image cache when a topic is installed, none otherwise. Also the image count
// and the view sets of the job.
#include "core/sql/server.h"
#include "document/imageevents.h"
#include "document/thedocumentsql.h"

using yvoImage::IRaster;

namespace {
// The maker is a static inside a function, so it exists from the first call on and can be set
// during start-up in whatever order the units initialise. It is shared by all documents and empty
// until set.
CTheDocumentSQL::ImagesTopicMaker& SqlProcessedTopicMaker() {
  static CTheDocumentSQL::ImagesTopicMaker maker;
  return maker;
}
}  // namespace

void CTheDocumentSQL::SetImagesTopicMaker(ImagesTopicMaker maker) {
  SqlProcessedTopicMaker() = std::move(maker);
}

// The topic is made on the first request and then kept, so a maker set later does not replace it.
// While the result is null, the next call tries again.
CSqlImagesTopic* CTheDocumentSQL::GetImagesTopic() {
  if (!m_imagesTopic && SqlProcessedTopicMaker()) m_imagesTopic = SqlProcessedTopicMaker()(*this);
  return m_imagesTopic.get();
}

CComPtr<IRaster> CTheDocumentSQL::GetCachedThumbnail(const CString& id, int kind) {
  CSqlImagesTopic* topic = GetImagesTopic();
  return topic ? topic->GetCachedThumbnail(id, kind) : nullptr;
}

CComPtr<IRaster> CTheDocumentSQL::GetProcessedThumbnail(const CString& id, int kind) {
  CSqlImagesTopic* topic = GetImagesTopic();
  return topic ? topic->GetProcessedThumbnail(id, kind) : nullptr;
}

CComPtr<IRaster> CTheDocumentSQL::GetProcessedImage(const CString& id) {
  CSqlImagesTopic* topic = GetImagesTopic();
  return topic ? topic->GetProcessedImage(id) : nullptr;
}

// Measures the processed raster, not the file. Without a raster the size is {0, 0}, while a
// failing engine query throws.
std::pair<int32_t, int32_t> CTheDocumentSQL::GetImageSize(const CString& id, bool full) {
  CComPtr<IRaster> raster = full ? GetProcessedImage(id) : GetProcessedThumbnail(id, 0);
  if (!raster) return {0, 0};
  LONG width = 0, height = 0;
  HRESULT hr = raster->get_Width(&width);
  if (SUCCEEDED(hr)) hr = raster->get_Height(&height);
  if (FAILED(hr)) _com_issue_errorex(hr, raster, uuidof<IRaster>());
  return {width, height};
}

int CTheDocumentSQL::GetImageCount(int32_t type) { return GetImageList(type).GetCount(); }

CObjectID CTheDocumentSQL::AddImageView(const CString& code) {
  // When the row already exists, LAST_INSERT_ID(ImageViewID) makes the query below return its id:
  // if the code is stored as row 7, the result is 7. Both statements must therefore run on the
  // same connection.
  auto insert = Prepare(
      "INSERT INTO ImageViewSets (JobID,Code,ImageViewKey) VALUES (?,?,RandomUserKey()) ON DUPLICATE KEY "
      "UPDATE ImageViewID=LAST_INSERT_ID(ImageViewID),Code=VALUES(Code)",
      2);
  insert->Bind(0, sql::Value(GetJobID()));
  insert->Bind(1, sql::Value(code));
  insert->Execute();
  auto last = Prepare("SELECT LAST_INSERT_ID()", 0);
  sql::Value v;
  last->Execute()->GetScalar(v);
  const CObjectID id(v.IsNull() ? CString() : v.ToString());
  DropImageViews();
  // Fired after the id has been read, since an insert made by a listener could change
  // LAST_INSERT_ID().
  Fire(ImageViewsChangeEvent());
  return id;
}
