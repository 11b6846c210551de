/*
 * Support code for tests that work on a job file through its image and mask interfaces and also
 * look at the bytes beneath them. A storage wrapper passes calls on to a real storage and refuses
 * those named in a list the test can change at any time. An event sink turns document events into
 * lines of a log, which Take hands over and empties. SetUp registers the classes and settings
 * first, then builds document, sink and job in that order, and TearDown takes the job down before
 * the document. Code that replaces the job must also set images again, as Reopen does.
 */
#include "vojfixture.h"

#include <QImage>
#include <algorithm>

#include "document/imageevents.h"
#include "document/subjectevents.h"
#include "imaging/raster.h"
#include "registry/profile.h"

namespace vojtest {

// Keeps the low byte of each character, which is right for plain ASCII ids and names; U+0141 would
// come out as "A".
std::string N(const CString& text) {
  std::string out;
  for (const char16_t* p = text.GetString(); *p; ++p) out += char(*p);
  return out;
}

// ----- RefusingStorage ----------------------------------------------------------------------------

RefusingStorage::RefusingStorage(IStorage* inner, std::shared_ptr<std::vector<std::string>> refuse)
    : m_inner(inner), m_refuse(std::move(refuse)) {}

// The list is shared, not copied, so a test can fill or clear it after wrapping. CComPtr adds the
// reference that keeps the new object alive.
CComPtr<IStorage> RefusingStorage::Wrap(IStorage* inner, std::shared_ptr<std::vector<std::string>> refuse) {
  return CComPtr<IStorage>(new RefusingStorage(inner, std::move(refuse)));
}

STDMETHODIMP RefusingStorage::QueryInterface(REFIID iid, void** ppv) {
  // Other interfaces are turned down instead of being asked of the inner storage, so a caller
  // cannot get round the wrapper that way.
  if (iid == IID_IUnknown || iid == uuidof<IStorage>()) {
    *ppv = static_cast<IStorage*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) RefusingStorage::Release() {
  // Kept in a local because m_refs is gone once the object has deleted itself.
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

bool RefusingStorage::Refuses(const char* operation) const {
  // Looked up at every call, so a change to the list works at once, in nested storages too. Names
  // must match the method's exactly; OpenStream and OpenStorage do not ask.
  return std::find(m_refuse->begin(), m_refuse->end(), operation) != m_refuse->end();
}

STDMETHODIMP RefusingStorage::CreateStream(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2,
                                           IStream** out) {
  // Refused before the inner call, so an existing stream of that name is neither replaced nor
  // emptied.
  if (Refuses("CreateStream")) return STG_E_ACCESSDENIED;
  return m_inner->CreateStream(name, mode, r1, r2, out);
}

STDMETHODIMP RefusingStorage::OpenStream(const OLECHAR* name, void* r1, DWORD mode, DWORD r2, IStream** out) {
  return m_inner->OpenStream(name, r1, mode, r2, out);
}

STDMETHODIMP RefusingStorage::CreateStorage(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2,
                                            IStorage** out) {
  if (Refuses("CreateStorage")) return STG_E_ACCESSDENIED;
  IStorage* inner = nullptr;
  HRESULT hr = m_inner->CreateStorage(name, mode, r1, r2, &inner);
  // On failure no wrapper is made and the inner storage's own error code is passed on.
  if (FAILED(hr)) return hr;
  *out = new RefusingStorage(inner, m_refuse);
  (*out)->AddRef();
  // Gives up the reference received from the inner call; the child goes on through the wrapper,
  // which has the same list, so refusals hold at any depth.
  inner->Release();
  return hr;
}

STDMETHODIMP RefusingStorage::OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                                          DWORD r, IStorage** out) {
  IStorage* inner = nullptr;
  // Opening is not refused, but the result is wrapped as in CreateStorage. Otherwise the calls on
  // an image's own storage would escape the list.
  HRESULT hr = m_inner->OpenStorage(name, priority, mode, exclude, r, &inner);
  if (FAILED(hr)) return hr;
  *out = new RefusingStorage(inner, m_refuse);
  (*out)->AddRef();
  inner->Release();
  return hr;
}

STDMETHODIMP RefusingStorage::CopyTo(DWORD n, const IID* iids, SNB exclude, IStorage* dest) {
  if (Refuses("CopyTo")) return STG_E_ACCESSDENIED;
  // The inner storage gets the real destination, not the wrapper, so refusals do not reach into
  // its own copying. The cast gives null for a destination that is not wrapped, which is then
  // passed as it is.
  if (auto* wrapped = dynamic_cast<RefusingStorage*>(dest)) dest = wrapped->m_inner;
  return m_inner->CopyTo(n, iids, exclude, dest);
}

STDMETHODIMP RefusingStorage::MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* newName,
                                            DWORD flags) {
  if (Refuses("MoveElementTo")) return STG_E_ACCESSDENIED;
  if (auto* wrapped = dynamic_cast<RefusingStorage*>(dest)) dest = wrapped->m_inner;
  return m_inner->MoveElementTo(name, dest, newName, flags);
}

STDMETHODIMP RefusingStorage::DestroyElement(const OLECHAR* name) {
  if (Refuses("DestroyElement")) return STG_E_ACCESSDENIED;
  return m_inner->DestroyElement(name);
}

STDMETHODIMP RefusingStorage::RenameElement(const OLECHAR* oldName, const OLECHAR* newName) {
  if (Refuses("RenameElement")) return STG_E_ACCESSDENIED;
  return m_inner->RenameElement(oldName, newName);
}

// ----- fakes and log ------------------------------------------------------------------------------

CIdList TestJob::GetQueuePagesUsing(const CString& queue, const CTypedObjectID& reference) {
  // Stands in for real queues: every image is on one page whose id is made from both names, so
  // queue "Q" and image "I1" give "Q/I1". Other kinds of object are on none.
  if (reference.kind != OBJECT_KIND_IMAGE) return {};
  return {CObjectID(queue + u"/" + reference.id)};
}

// The first type that fits writes the line and returns, for example "ImageRemoved I1 1". A
// dynamic_cast also accepts derived classes, so an event derived from one listed here must be
// tested above it. Events of other types leave no line.
void EventLog::OnEvent(EventSource*, const Event& e) {
  auto image = [&](const char* name, const ImageEvent& ev) {
    m_log->push_back(std::string(name) + " " + N(ev.imageId) + " " + std::to_string(ev.index));
  };
  auto match = [&](const char* name, const MatchEvent& ev) {
    m_log->push_back(std::string(name) + " " + N(ev.matchId));
  };
  if (auto* ev = dynamic_cast<const ImageAddedEvent*>(&e)) return image("ImageAdded", *ev);
  if (auto* ev = dynamic_cast<const ImageReplacedEvent*>(&e)) return image("ImageReplaced", *ev);
  if (auto* ev = dynamic_cast<const ImageChangedEvent*>(&e)) return image("ImageChanged", *ev);
  if (auto* ev = dynamic_cast<const ImageRemovingEvent*>(&e)) return image("ImageRemoving", *ev);
  if (auto* ev = dynamic_cast<const ImageRemovedEvent*>(&e)) return image("ImageRemoved", *ev);
  if (auto* ev = dynamic_cast<const ImageStatusEvent*>(&e)) return image("ImageStatus", *ev);
  if (auto* ev = dynamic_cast<const ImageCropScaleChangeEvent*>(&e))
    return m_log->push_back("ImageCropScaleChange " + N(ev->imageId) + " " + N(ev->viewId));
  if (auto* ev = dynamic_cast<const ImageViewChangeEvent*>(&e))
    return m_log->push_back("ImageViewChange " + N(ev->imageId) + " " + N(ev->viewId));
  if (auto* ev = dynamic_cast<const ImageColorCorrectChangeEvent*>(&e))
    return image("ImageColorCorrectChange", *ev);
  if (auto* ev = dynamic_cast<const ImageChromaKeyChangeEvent*>(&e))
    return image("ImageChromaKeyChange", *ev);
  if (auto* ev = dynamic_cast<const ImageRotationChangeEvent*>(&e)) return image("ImageRotationChange", *ev);
  if (auto* ev = dynamic_cast<const ImageMarksChangeEvent*>(&e)) return image("ImageMarksChange", *ev);
  if (auto* ev = dynamic_cast<const ImageFolderEvent*>(&e))
    return m_log->push_back("ImageFolder " + N(ev->imageId) + " " + N(ev->folderId));
  if (auto* ev = dynamic_cast<const ImageForFolderEvent*>(&e))
    return m_log->push_back("ImageForFolder " + N(ev->folderId) + " " + N(ev->imageId));
  if (auto* ev = dynamic_cast<const MatchImageAddedEvent*>(&e))
    return m_log->push_back("MatchImageAdded " + std::to_string(ev->index));
  if (auto* ev = dynamic_cast<const MatchAddedEvent*>(&e))
    return m_log->push_back("MatchAdded " + N(ev->matchId) + " " + N(ev->beforeId));
  if (auto* ev = dynamic_cast<const MatchChangedEvent*>(&e)) return match("MatchChanged", *ev);
  if (auto* ev = dynamic_cast<const MatchRemovedEvent*>(&e)) return match("MatchRemoved", *ev);
  if (auto* ev = dynamic_cast<const MatchedWithEvent*>(&e)) return match("MatchedWith", *ev);
  if (auto* ev = dynamic_cast<const UnmatchingWithEvent*>(&e)) return match("UnmatchingWith", *ev);
  if (dynamic_cast<const MatchMovingEvent*>(&e)) return m_log->push_back("MatchMoving");
  if (dynamic_cast<const MatchMovedEvent*>(&e)) return m_log->push_back("MatchMoved");
  if (dynamic_cast<const MatchMultipleBeginEvent*>(&e)) return m_log->push_back("MatchMultipleBegin");
  if (dynamic_cast<const MatchMultipleEndEvent*>(&e)) return m_log->push_back("MatchMultipleEnd");
  if (dynamic_cast<const MatchTableLockEvent*>(&e)) return m_log->push_back("MatchTableLock");
}

// ----- fixture ------------------------------------------------------------------------------------

void VojImagesTest::SetUp() {
  // Has to come before the first Raster call, which creates its object by class id.
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  CDocumentImagesVOJ::Register();
  // Set before the profile writes below, so that they go under the tests' own key.
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  // A null text removes the value, so a size written by an earlier test does not carry over into
  // this one's new job.
  WriteProfileStringW(u"Settings", u"DefaultDraftSize", nullptr);
  file = dir / "job.voj";
  document = std::make_unique<CTheDocument>(0);
  sink = std::make_unique<EventLog>(&log);
  // Added before the job exists, so the log can also hold events from its creation.
  document->AddSink(sink.get());
  job = std::make_unique<TestJob>(document.get(), &log);
  ASSERT_TRUE(job->NewDocument(CString(file.u16string().c_str()).GetString(), 0, {}, true));
  images = &CDocumentImagesVOJ::Of(*job);
}

void VojImagesTest::TearDown() {
  // SetUp can stop at a failed assertion, and a test can leave a job that did not open, so both
  // are checked. The modified flag is cleared first, as unsaved changes are not wanted here.
  if (job && job->IsOpen()) {
    job->SetModified(false);
    job->CloseDocument();
  }
  // The job was given a plain pointer to the document and goes first. The sink is left in place,
  // since the document was given its address.
  job.reset();
  document.reset();
}

CComPtr<yvoImage::IRaster> VojImagesTest::Raster(int width, int height, unsigned rgb) {
  CComPtr<yvoImage::IRaster> raster;
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                                   reinterpret_cast<void**>(&raster)));
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(QRgb(rgb)));
  yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

unsigned VojImagesTest::PixelOf(yvoImage::IRaster* raster) {
  // Reads the top left pixel and drops the alpha byte: 0xFF336699 becomes 0x336699, the form that
  // Raster takes.
  return yvoImage::CRaster::FromInterface(raster)->Pixels().pixel(0, 0) & 0xFFFFFF;
}

std::vector<CString> VojImagesTest::Import(int count, int32_t type, unsigned rgb) {
  std::vector<CString> ids;
  for (int i = 0; i < count; ++i) {
    CImageFileSource source;
    // Adding the position makes the pictures differ, from 0x0000AA to 0x0000AB. It is plain
    // addition, so a base of 0x0000FF would carry into green.
    source.raster = Raster(4, 3, rgb + unsigned(i));
    source.fileName.Format(u"img%d.jpg", i + 1);
    ids.push_back(images->ImportImage(type, -1, source, 0, IcmSettings()));
  }
  return ids;
}

std::vector<int32_t> VojImagesTest::Numbers(int32_t type) {
  std::vector<int32_t> numbers;
  const CImagesList& list = job->GetImagesList(type);
  for (int i = 0; i < list.GetCount(type); ++i) numbers.push_back(list.GetAt(i, type).Number);
  return numbers;
}

std::vector<int32_t> VojImagesTest::MatchIndexes() {
  std::vector<int32_t> indexes;
  for (const CMatchRecord& r : job->matchTable.GetEntries()) indexes.push_back(r.ImageNumber);
  return indexes;
}

std::vector<std::string> VojImagesTest::Take() {
  std::vector<std::string> taken;
  // The swap leaves the log empty, so the next call returns what came after this one. The vector
  // itself stays where it is, as the sink and the job hold its address.
  taken.swap(log);
  return taken;
}

namespace {
CComPtr<IStorage> Walk(CTheDocumentVOJ& job, const std::vector<const char16_t*>& path) {
  CComPtr<IStorage> at = job.storage;
  // Opens every part but the last, which names the stream: a path of three opens two storages.
  // Written as i + 1 because size() - 1 would wrap round for an empty path.
  for (size_t i = 0; i + 1 < path.size(); ++i) at = job.OpenStorage(at, path[i], false);
  return at;
}
}  // namespace

std::string VojImagesTest::Bytes(const std::vector<const char16_t*>& path) {
  CComPtr<IStorage> parent = Walk(*job, path);
  CComPtr<IStream> stream = job->OpenStream(parent, path.back(), false);
  std::string bytes;
  char buffer[4096];
  // A read may succeed with fewer bytes than asked for, so the loop runs until it gets none: 5000
  // bytes come as 4096, 904 and 0.
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got) bytes.append(buffer, got);
  return bytes;
}

void VojImagesTest::PutBytes(const std::vector<const char16_t*>& path, const std::string& bytes) {
  CComPtr<IStorage> parent = Walk(*job, path);
  CComPtr<IStream> stream;
  // STGM_CREATE replaces an existing stream, so shorter bytes leave no tail of the old ones.
  // Nothing is committed here; a test that reopens the file must do that itself.
  ASSERT_EQ(S_OK, parent->CreateStream(path.back(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0,
                                       &stream));
  ULONG written = 0;
  ASSERT_EQ(S_OK, stream->Write(bytes.data(), ULONG(bytes.size()), &written));
}

bool VojImagesTest::Reopen() {
  // Changes not yet saved are given up, so callers save or commit first. Ids stay usable
  // afterwards, but pointers taken from the old job do not.
  job->SetModified(false);
  job->CloseDocument();
  job = std::make_unique<TestJob>(document.get(), &log);
  images = &CDocumentImagesVOJ::Of(*job);
  return job->OpenDocument(CString(file.u16string().c_str()), 0);
}

}  // namespace vojtest
