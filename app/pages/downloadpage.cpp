/*
 * Wraps another page and returns its images with a badge picture laid over the lower right corner.
 * GetImage fetches the inner page's image, places it on a new composite canvas of the design's
 * size, adds the badge unless the inner page's image set kind is 2, and keeps the result per kind.
 * The badge is built at most once from an embedded PNG and shared by the canvases. Failed COM
 * calls mostly surface as thrown _com_error, while a missing interface or inner image gives null.
 */
#include "pages/downloadpage.h"

#include "com/comdef.h"
#include "core/bytesstream.h"
#include "imaging/designimage.h"
#include "win32/resources.h"

namespace {

const unsigned char kDownloadBadgePng[] = {
#include "pages/resources/download_png.inc"
};

const ResourceTableRegistrar g_downloadBadgeResource({}, {{u"IMAGE", u"Download", kDownloadBadgePng,
                                                           sizeof kDownloadBadgePng}});

// An engine object by class identifier, run; null when the class lacks the interface.
template <class I>
CComPtr<I> DownloadCreate(REFCLSID clsid) {
  // COM must already be initialised on the calling thread, or this call fails and throws.
  CComPtr<IUnknown> created;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&created));
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(created);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<I> wanted;
  hr = created->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&wanted));
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  return wanted;
}

// The placement every canvas item gets: kind 0 with its second value 2, unscaled, no offset.
yvoImage::ItemFrameRecord DownloadPlacement(const yvoImage::TYvoFrame<>& frame) {
  yvoImage::ItemFrameRecord record;
  record.kind = 0;
  record.reserved = 2;
  record.frame = frame;
  return record;
}

void DownloadAddItem(yvoImage::IImageComposite* canvas, const yvoImage::TYvoFrame<>& frame, IUnknown* image) {
  const yvoImage::ItemFrameRecord record = DownloadPlacement(frame);
  VARIANT append;
  VariantInit(&append);
  const HRESULT hr = canvas->AddItem(append, nullptr, &frame, &record, image);
  if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

CDownloadPage::CDownloadPage(CPageDocument* document, std::shared_ptr<CPage> inner)
    : CPage(document), m_inner(std::move(inner)) {
  // Keeps the resource table in programs that reach the page only through this file.
  (void)g_downloadBadgeResource;
}

CDownloadPage::~CDownloadPage() {
  // Canvases go first, then the badge they may contain, then the inner page whose images they were
  // built from.
  for (Canvas& canvas : m_canvases) canvas.image.Release();
  m_badge.Release();
  m_inner.reset();
}

QByteArray CDownloadPage::LoadBadgeBytes() {
  // The array's own address picks the module, so the lookup also works when this code is linked
  // into a DLL rather than the executable.
  HMODULE module = ResourceModuleFromAddress(kDownloadBadgePng);
  HRSRC found = FindResourceW(module, u"Download", u"IMAGE");
  if (!found) return QByteArray();
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  if (!bytes || size == 0) return QByteArray();
  return QByteArray(static_cast<const char*>(bytes), int(size));
}

CComPtr<yvoImage::IImage> CDownloadPage::GetBadge() {
  if (m_badgeMade) return m_badge;
  // Set before any work, so a failed attempt is not repeated: later calls return whatever m_badge
  // holds, possibly null or a holder without a picture.
  m_badgeMade = true;
  CComPtr<yvoImage::IPictureHolder> holder =
      DownloadCreate<yvoImage::IPictureHolder>(yvoImage::CLSID_ImageHolder);
  if (!holder) return nullptr;
  m_badge = CComQIPtr<yvoImage::IImage>(holder);
  QByteArray bytes = LoadBadgeBytes();
  if (bytes.isEmpty()) return m_badge;
  CComPtr<yvoImage::IRaster> bitmap = DownloadCreate<yvoImage::IRaster>(yvoImage::CLSID_Raster);
  CComQIPtr<yvoImage::IRasterEx> loader(bitmap);
  if (!bitmap || !loader) return m_badge;
  loader->Clear(0);
  CComPtr<IStream> stream;
  // Attach takes over the new object's reference without adding one. The stream reads from the
  // local array, so it is declared after it and released first.
  stream.Attach(new CBytes_IStream(&bytes));
  if (SUCCEEDED(loader->LoadStream(stream, 0))) holder->SetSource(bitmap);
  return m_badge;
}

CComPtr<yvoImage::IImage> CDownloadPage::GetImage(int kind) {
  if (kind < 0 || kind > 2) return nullptr;
  Canvas& kept = m_canvases[kind];
  // Later changes to the design info or the inner page do not reach a kept canvas.
  if (kept.image) return kept.image;

  const CPageDesignInfo info = GetDesignInfo();
  CComPtr<yvoImage::IImage> inner = m_inner->GetImage(kind);
  if (!inner) return nullptr;
  CComPtr<yvoImage::IImageComposite> canvas =
      DownloadCreate<yvoImage::IImageComposite>(yvoImage::CLSID_DesignTemplate);
  if (!canvas) return nullptr;
  CComQIPtr<yvoImage::IImage> canvasImage(canvas);
  if (!canvasImage) return nullptr;
  HRESULT hr = canvasImage->SetSize(&info);
  if (FAILED(hr)) _com_issue_error(hr);

  // Frame positions are centres, hence the halves.
  const yvoImage::TYvoFrame<> page{info.units, info.width / 2, info.height / 2,
                                   info.width, info.height,    info.angle};
  DownloadAddItem(canvas, page, inner);

  if (m_inner->GetImageSetKind() != 2) {
    if (CComPtr<yvoImage::IImage> badge = GetBadge()) {
      // For an unrotated 1000 by 600 page, side is 180 and the centre is (892, 474), leaving gaps
      // of 18 at the right and 36 at the bottom.
      const double side = 0.3 * std::min(info.width, info.height);
      const yvoImage::TYvoPoint corner = page.Turned(page.x + page.width / 2, page.y + page.height / 2);
      const yvoImage::TYvoFrame<> place{
          info.units, corner.x - side / 2 - side / 10, corner.y - side / 2 - side / 5, side, side, 0};
      DownloadAddItem(canvas, place, badge);
    }
  }
  // Stored only once complete, so a null return or exception above leaves the slot empty and the
  // next call tries again.
  kept.kind = kind;
  kept.image = canvasImage;
  return kept.image;
}
