/*
 * Writes a print job into a structured storage file instead of sending it to a device. Begin
 * creates the file with its streams and writes the header; each page then appends a record to
 * "@Header" and puts its picture into the image set, while each subject adds a batch record to
 * "@Cutter" when a cutter is in use. The page and batch counts are not known at the start, so
 * zeros are written, their positions remembered, and Finish patches the totals in before it
 * commits. When beginning or finishing fails, the storage is released and the file deleted.
 */
#include "output/printtoscript.h"

#include <cmath>
#include <set>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/appname.h"
#include "core/archive.h"
#include "core/captureexception.h"
#include "core/cutmarks.h"
#include "core/pathutils.h"
#include "document/colorprofilestreams.h"
#include "document/thedocument.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printtobitmap.h"
#include "output/render.h"
#include "pages/page.h"
#include "registry/registry.h"
#include "storage/storage.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/misc.h"
#include "win32/wintime.h"

namespace {

// Serves both as the highest number in a file name and as the limit on names tried before the job
// fails.
constexpr int kScriptSinkNumbers = 9999;
constexpr LONG kScriptSinkFillSize = 32;

// 1 to 9999 from the MSVC generator, so that a seeded test knows the names.
int ScriptSinkRandom() { return 1 + MulDiv(ms_rand(), kScriptSinkNumbers - 1, 32767); }

// Seeking by zero from the current place moves nothing and only reports the position. Like the
// patch helper below it throws on failure, so callers must run under a try block.
LONGLONG ScriptSinkPosition(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER here{};
  const HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &here);
  if (FAILED(hr)) _com_issue_error(hr);
  return LONGLONG(here.QuadPart);
}

// Writes a 32-bit value at a remembered place and goes back to the end.
void ScriptSinkPatch(IStream* stream, LONGLONG at, int32_t value) {
  LARGE_INTEGER move{};
  move.QuadPart = at;
  HRESULT hr = stream->Seek(move, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) _com_issue_error(hr);
  ArchiveStream ar(stream);
  ar.WriteLong(value);
  LARGE_INTEGER zero{};
  // Without this the next append would overwrite whatever follows the patched value.
  hr = stream->Seek(zero, STREAM_SEEK_END, nullptr);
  if (FAILED(hr)) _com_issue_error(hr);
}

// Profile bytes straight into the header, counted for the length written after them.
class ScriptSinkProfileOut : public ColorProfileStreamOut {
 public:
  explicit ScriptSinkProfileOut(Archive& ar) : m_ar(ar) {}
  bool Write(const void* data, ULONG size) override {
    m_ar.Write(data, int(size));
    m_count += size;
    return true;
  }
  ULONG m_count = 0;

 private:
  Archive& m_ar;
};

// Any unit other than the two named is taken to be inches already. A length of 210 millimetres
// gives about 8.27, and 1440 twips give 1.
double ScriptSinkInches(int32_t unit, double length) {
  switch (unit) {
    case yvoImage::Millimetre:
      return length / 25.4;
    case yvoImage::Twip:
      return length / 1440.0;
    default:
      return length;
  }
}

}  // namespace

CPrintToScript::CPrintToScript(CTheDocument* document) : CPrintTo(document) {}

CPrintToScript::CPrintToScript(CTheDocument* document, std::shared_ptr<CPrintJobDocument> job)
    : CPrintTo(document, std::move(job)) {}

CPrintToScript::~CPrintToScript() { Release(); }

std::unique_ptr<CPrintTo> CreatePrintToScript(CTheDocument* document) {
  return std::make_unique<CPrintToScript>(document);
}

// Without a document the answer is 0, which WriteHeader takes as no profile.
int CPrintToScript::GetColorProfile(int kind) { return m_document ? m_document->GetColorProfile(kind) : 0; }

bool CPrintToScript::GetColorProfileData(ColorProfileStreamOut& out, int kind) {
  return m_document && m_document->GetColorProfileData(out, kind);
}

// Keeps the page's proportions and chooses the scale so that width times height times 3 comes to
// about 524288. For 8 by 10 inches the area is 240 and the scale about 46.74, which is cut down to
// 373 by 467. The test on the area keeps the division away from zero.
void CPrintToScript::PreviewSize(double widthInches, double heightInches, LONG& width, LONG& height) {
  const int area = int(widthInches * heightInches * 3);
  const double scale = area > 0 ? std::sqrt(524288.0 / area) : 0.0;
  width = LONG(widthInches * scale);
  height = LONG(heightInches * scale);
}

DWORD CPrintToScript::ReadNoPreviewFlag() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\PrintJobFlags", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return 0;
  DWORD type = 0, value = 0, size = sizeof value;
  const LSTATUS status =
      RegQueryValueExW(key, u"NoPreview", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // A missing key, a missing value, another type or another size all read as 0, and with 0
  // PrintPage makes previews.
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : 0;
}

// Shows the exception being handled in a message box but records nothing, so each catch block that
// calls it also calls RecordError.
void CPrintToScript::ReportCaught() {
  CaptureException captured(true);
  CString text;
  captured.Describe(text);
  AfxMessageBox(text.GetStdString(), MB_OK | MB_ICONERROR);
}

// Unlike ReportCaught this opens no message box: the text goes into the job's error together with
// the page it happened on. Trimming comes first so that a text of nothing but white space also
// falls back to "Print Error".
void CPrintToScript::RecordPageFailure(CPage* page) {
  CaptureException captured(true);
  CString text;
  const HRESULT code = captured.Describe(text);
  text.TrimRight();
  if (text.IsEmpty()) text = u"Print Error";
  text += u"\nPage: " + GetPageDescription(page);
  RecordError(code, text);
}

// The streams and storages inside the file go before the root that contains them. This ends the
// sink's own hold on the file, so it has to run before the file can be deleted. Calling it again
// is harmless, as the pointers are then null.
void CPrintToScript::Release() {
  m_cutter.Release();
  m_bitmaps.Release();
  m_imageSet.Release();
  m_images.Release();
  m_header.Release();
  m_root.Release();
}

bool CPrintToScript::Begin(const CString& jobName) {
  Release();
  m_filePath.Empty();
  m_pageNumber = 0;
  m_batchCount = 0;
  m_pageCountAt = m_batchCountAt = -1;
  const CString folder = CPrint::Settings().GetOutputFolder();
  if (!CreateFolderPath(folder)) {
    // Read at once, because the string work below could change the thread's last error.
    const DWORD error = GetLastError();
    CString text(u"Unable to create directory %1!s!");
    text.Replace(u"%1!s!", folder);
    RecordError(HRESULT_FROM_WIN32(error), text);
    return false;
  }
  m_noPreview = ReadNoPreviewFlag();
  bool made = false;
  try {
    // A job name that is already set wins over the argument.
    if (!m_jobName.GetLength()) m_jobName = jobName;
    if (CreateFile(folder)) {
      CreateParts();
      // CreateParts returns nothing, so its failures are only seen through the recorded error.
      made = !HasFailed();
      if (made) {
        WriteHeader();
        // The image set is tied to "@Images" here, after CreateParts made both and before
        // PrintPage adds the first picture.
        const HRESULT bound = m_imageSet->Load(m_images);
        if (FAILED(bound)) _com_issue_errorex(bound, m_imageSet, uuidof<yvoImage::IImageSets>());
      }
    }
  } catch (...) {
    ReportCaught();
    RecordError(0);
    made = false;
  }
  if (made) return true;
  // A job that could not begin leaves no file behind.
  if (m_root) m_root->Revert();
  Release();
  // The path is set only once CreateFile has made the file, so a failure before that, or a name
  // that was already taken, never deletes somebody else's file.
  if (!m_filePath.IsEmpty()) DeleteFileW(m_filePath.GetString());
  return false;
}

bool CPrintToScript::CreateFile(const CString& folder) {
  // With the folder C:\Out, the title Invoice and the number 42, the file becomes
  // C:\Out\@Invoice_0042.vpj.
  const CString base = AddTrailingBackslash(folder) + u"@" + MakeValidFileName(PathGetFileTitle(m_jobName));
  // A folder that holds every name must fail the job, not hang it.
  for (int attempt = 0; attempt < kScriptSinkNumbers; ++attempt) {
    CString path;
    path.Format(u"%s_%04d.vpj", base.GetString(), ScriptSinkRandom());
    CComPtr<IStorage> root;
    // STGM_CREATE is left out on purpose: an existing file then makes the call fail instead of
    // being replaced, and that failure is what leads to another number.
    const HRESULT hr = StgCreateDocfile(path.GetString(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root);
    if (SUCCEEDED(hr)) {
      m_root = root;
      m_filePath = path;
      return true;
    }
    // Other errors, such as a denied or full disk, would not go away with a different name, so the
    // job fails at once.
    if (hr != STG_E_FILEALREADYEXISTS) {
      RecordError(hr);
      return false;
    }
  }
  RecordError(STG_E_FILEALREADYEXISTS);
  return false;
}

void CPrintToScript::CreateParts() {
  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_ImageSet, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
  // OleRun brings the object into its running state before its own interface is asked for, which
  // matters when the class lives in a server process.
  if (SUCCEEDED(hr)) hr = OleRun(object);
  if (SUCCEEDED(hr))
    hr = object->QueryInterface(uuidof<yvoImage::IImageSets>(), reinterpret_cast<void**>(&m_imageSet));
  if (FAILED(hr)) {
    RecordError(hr);
    return;
  }
  constexpr DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  hr = m_root->CreateStream(u"@Header", mode, 0, 0, &m_header);
  if (SUCCEEDED(hr)) hr = m_root->CreateStorage(u"@Images", mode, 0, 0, &m_images);
  if (SUCCEEDED(hr)) hr = m_root->CreateStorage(u"@Bitmaps", mode, 0, 0, &m_bitmaps);
  // The stream exists only when the cutter setting was on at this point. Later code tests m_cutter
  // before writing batch data, so a null pointer means there is none.
  if (SUCCEEDED(hr) && CPrint::Settings().m_printCutter)
    hr = m_root->CreateStream(u"@Cutter", mode, 0, 0, &m_cutter);
  if (FAILED(hr)) RecordError(hr);
}

// The order and type of these writes are the file format, so a change here changes what a reader
// has to expect.
void CPrintToScript::WriteHeader() {
  const int typeStored = GetColorProfile(-2);
  const int typeDefault = GetColorProfile(-1);
  ArchiveStream ar(m_header);
  ar.Write("@vmx@", 5);
  ar.WriteString(CString(u"<print>"));
  const bool profiles = typeStored != 0 || typeDefault != 0;
  // The profile section is left out entirely when there is no profile, and the schema number is
  // what tells the two layouts apart.
  ar.WriteSchema(profiles ? 0x0400 : 0x0200);
  GUID id{};
  const HRESULT made = CoCreateGuid(&id);
  if (FAILED(made)) _com_issue_error(made);
  ar.Write(&id, sizeof id);
  ar.WriteDword(0);
  ar.WriteString(GetUserNameString());
  ar.WriteString(GetComputerNameString());
  SYSTEMTIME now;
  GetLocalTime(&now);
  double created = 0.0;
  // A time that cannot be converted is stored as 0 rather than failing the job.
  if (!SystemTimeToVariantTime(&now, &created)) created = 0.0;
  ar.WriteDouble(created);
  ar.WriteString(ApplicationName());
  ar.WriteString(m_jobName);
  ar.WriteWord(0);
  if (profiles) WriteProfiles(ar, typeStored, typeDefault);
  // Marks the place of the page count, written as zero until Finish knows it. The position comes
  // from the stream itself while the archive is still open on it, so it is right only if the
  // archive holds no bytes back.
  m_pageCountAt = ScriptSinkPosition(m_header);
  ar.WriteDword(0);

  if (m_cutter) {
    CPrint::CCutter* cutter = CPrint::Settings().GetCutter();
    ArchiveStream cut(m_cutter);
    // When no cutter is chosen two empty strings are still written, so the batch count keeps its
    // place in the layout.
    cut.WriteString(cutter ? cutter->GetName() : CString());
    cut.WriteString(cutter ? cutter->GetParameters() : CString());
    m_batchCountAt = ScriptSinkPosition(m_cutter);
    cut.WriteDword(0);
  }
}

// Writes the number of profiles, then a key and a record for each. Two profiles use their kinds,
// -2 and -1, as keys. A single one gets the key 0 whichever kind it is: with only the default set,
// the output is 1, 0 and the record of kind -1.
void CPrintToScript::WriteProfiles(Archive& ar, int stored, int standard) {
  if (stored != 0 && standard != 0) {
    ar.WriteLong(2);
    ar.WriteLong(-2);
    WriteProfileRecord(ar, -2);
    ar.WriteLong(-1);
    WriteProfileRecord(ar, -1);
    return;
  }
  ar.WriteLong(1);
  ar.WriteLong(0);
  WriteProfileRecord(ar, stored != 0 ? -2 : -1);
}

void CPrintToScript::WriteProfileRecord(Archive& ar, int kind) {
  const int entry = GetColorProfile(kind);
  // WriteHeader asks only for kinds it found to be nonzero, so a zero here means the profile has
  // gone since, and the header is abandoned.
  if (entry == 0) _com_issue_error(E_FAIL);
  ar.WriteLong(entry);
  // This -2 is the value of the entry, not the kind passed in. Only such an entry is followed by a
  // length and the profile's bytes; for others the number alone is the record.
  if (entry != -2) return;
  const LONGLONG lengthAt = ScriptSinkPosition(m_header);
  // The length is known only after the profile has been streamed, so a zero holds its place. The
  // patch then returns to the end, where the header goes on.
  ar.WriteDword(0);
  ScriptSinkProfileOut out(ar);
  if (!GetColorProfileData(out, kind)) _com_issue_error(E_FAIL);
  ScriptSinkPatch(m_header, lengthAt, int32_t(out.m_count));
}

// There is nothing to ask the user, as Begin has already fixed the path; the progress display, if
// there is one, is just told about it.
bool CPrintToScript::ChooseOutput(CPrintProgress* progress) {
  if (progress) progress->SetFileText(m_filePath);
  return true;
}

// Does nothing when cutting is switched off. When it is on, a missing cutter or one that refuses
// the subject is an error.
bool CPrintToScript::BeginSubject(CInfoSource* subject) {
  if (!CPrint::Settings().m_printCutter) return true;
  CPrint::CCutter* cutter = CPrint::Settings().GetCutter();
  if (!cutter || !cutter->BeginSubject(subject)) {
    RecordError(HRESULT_FROM_WIN32(GetLastError()));
    return false;
  }
  if (!m_cutter) return true;
  try {
    ArchiveStream ar(m_cutter);
    // A batch is stored as the zero-based number of its first page: after pages 0 to 2 the next
    // subject writes 3.
    ar.WriteLong(m_pageNumber);
    ar.WriteString(cutter->GetSubjectLine());
    // Raised only after both writes went through, so the count patched in by Finish matches the
    // complete records.
    ++m_batchCount;
    return true;
  } catch (...) {
    ReportCaught();
    RecordError(0);
    return false;
  }
}

void CPrintToScript::WritePageRecord(CPage& page, double width, double height, int copies) {
  const bool composite = page.IsComposite();
  CString key;
  // PrintPage builds the same key for the image set, and that is how a record finds its picture.
  // Both must be made before m_pageNumber moves on.
  key.Format(u"Page%d", m_pageNumber);
  ArchiveStream ar(m_header);
  ar.WriteSchema(composite ? 0x0300 : 0x0200);
  ar.WriteLong(composite ? 1 : 0);
  ar.WriteString(GetPageDescription(&page));
  ar.WriteString(key);
  ar.WriteLong(copies);
  ar.WriteDouble(width);
  ar.WriteDouble(height);
  WriteCutMarks(ar, PrintToBitmapCutMarks(page));
  ar.WriteLong(CPrint::Settings().m_align);
  ar.WriteDword(0);
  VARIANT extra;
  VariantInit(&extra);
  ar.WriteVariant(extra);
}

bool CPrintToScript::PrintPage(CPrintProgress*, CPage* page, int, int, int copies, int) {
  // The header stream is null before Begin and after Finish, so a page outside a job is refused.
  if (!page || !m_header) return false;
  // The page keeps no hold on the file past its own rendering: a file held open by a page could
  // not be deleted when the job fails.
  struct Store {
    CPage* page;
    ~Store() { page->SetImageStorage(nullptr); }
  } store{page};
  try {
    page->SetImageStorage(m_bitmaps);
    CComPtr<yvoImage::IImage> composed = page->GetImage(2);
    CComPtr<yvoImage::IImage> source = page->GetImage(1);
    if (!composed || !source) {
      RecordError(0);
      return false;
    }
    const CPageDesignInfo info = page->GetDesignInfo();
    const double width = ScriptSinkInches(info.units, info.width);
    const double height = ScriptSinkInches(info.units, info.height);
    if (width == 0 || height == 0) {
      RecordError(0);
      return false;
    }
    // Most picture holders of a page are filled only when drawn, and a holder filled with a final
    // picture copies the picture's file into the page's image store: a small drawing of the
    // composed page fills them all while "@Bitmaps" is that store, and leaves them naming the
    // copies there.
    if (!RenderImageToBitmap(m_document, composed, kScriptSinkFillSize, kScriptSinkFillSize))
      _com_issue_error(E_POINTER);
    // Comes after the small drawing, so the files that drawing copied are found in the store and
    // not copied again.
    StoreImageFiles(*page);
    CComPtr<yvoImage::IRaster> preview;
    // With previews switched off the pointer stays null and is passed to Add like that.
    if (m_noPreview == 0) {
      LONG previewWidth = 0, previewHeight = 0;
      PreviewSize(width, height, previewWidth, previewHeight);
      preview = RenderImageToBitmap(m_document, source, previewWidth, previewHeight);
      if (!preview) _com_issue_error(E_POINTER);
      const HRESULT stored = preview->SetStorageForm(1, 2);
      if (FAILED(stored)) _com_issue_errorex(stored, preview, uuidof<yvoImage::IRaster>());
    }
    WritePageRecord(*page, width, height, copies);
    CString key;
    key.Format(u"Page%d", m_pageNumber);
    _variant_t name(_bstr_t(key.GetString()));
    const HRESULT added = m_imageSet->Add(name, composed, preview);
    if (FAILED(added)) _com_issue_errorex(added, m_imageSet, uuidof<yvoImage::IImageSets>());
    // Moves on only when the record and the picture are both in, because it numbers the keys and
    // is also the total for the header: three pages give Page0 to Page2 and a count of 3.
    ++m_pageNumber;
    return true;
  } catch (...) {
    RecordPageFailure(page);
    return false;
  }
}

// Pages that place a final picture straight into their design, rather than through a holder
// filled on demand, copy nothing into the store themselves; the images the page uses that are not
// there yet are copied here, once per file.
void CPrintToScript::StoreImageFiles(CPage& page) {
  std::set<CString> images;
  std::set<const CPage*> visited;
  page.CollectImages(images, visited);
  for (const CString& image : images) {
    if (image.IsEmpty()) continue;
    CComPtr<IStream> stream;
    // Opening is only a test for whether the image is already there. Not found is the one failure
    // that leads on to copying; another error ends the page.
    HRESULT hr =
        m_bitmaps->OpenStream(image.GetString(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (SUCCEEDED(hr)) continue;
    if (hr != STG_E_FILENOTFOUND) _com_issue_error(hr);
    // A picture the page cannot load is one it does not show either.
    CComPtr<yvoImage::IRaster> picture = page.LoadImage(image);
    if (!picture) continue;
    CComQIPtr<IPersistStream> persist(picture);
    if (!persist) _com_issue_error(E_NOINTERFACE);
    hr = m_bitmaps->CreateStream(image.GetString(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                 &stream);
    if (FAILED(hr)) _com_issue_error(hr);
    hr = persist->Save(stream, TRUE);
    if (FAILED(hr)) _com_issue_error(hr);
  }
}

// The result tells whether the closing writes succeeded. A job ended with ok false is discarded
// and still returns true.
bool CPrintToScript::Finish(bool ok) {
  bool keep = ok;
  CPrint& settings = CPrint::Settings();
  if (settings.m_printCutter)
    if (CPrint::CCutter* cutter = settings.GetCutter()) keep = cutter->CloseBatch(ok) && ok;
  bool finished = true;
  if (keep && m_header) {
    try {
      // Both counts have to be patched before the commit below, so that it covers them too.
      ScriptSinkPatch(m_header, m_pageCountAt, m_pageNumber);
      if (m_cutter) ScriptSinkPatch(m_cutter, m_batchCountAt, m_batchCount);
      // A direct-mode file is otherwise written at its last release, where a full disk goes
      // unnoticed: commit first so that a failure fails the job.
      const HRESULT committed = m_root->Commit(STGC_DEFAULT);
      if (FAILED(committed)) {
        RecordError(committed);
        keep = finished = false;
      }
    } catch (...) {
      ReportCaught();
      RecordError(0);
      keep = finished = false;
    }
  }
  if (!keep && m_root) m_root->Revert();
  // The storage must be let go before the delete, which would otherwise meet a file this sink
  // still holds open.
  Release();
  if (!keep && !m_filePath.IsEmpty()) DeleteFileW(m_filePath.GetString());
  return finished;
}
