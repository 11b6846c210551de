/*
 * Opens, creates and saves design files, which are COM structured storages with a header stream,
 * an attributes stream and image sets. OpenDesignStorage turns a reference to a file, database
 * column, program resource or memory block into an IStorage. The header read from it tells
 * OpenDesignTemplate which template to create, and that template's Open then reads the storage
 * again. An open template keeps the reference rather than the storage; EnterStorage and
 * LeaveStorage reopen it while a step needs it. Saving writes header, attributes, images and cut
 * marks, then commits. The dialogs choose a file and remember its folder.
 */
#include <QDir>
#include <QFile>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "com/streams.h"
#include "core/archive.h"
#include "core/bytesstream.h"
#include "core/myexception.h"
#include "core/sql/server.h"
#include "core/win32api.h"
#include "designs/design.h"
#include "registry/profile.h"
#include "win32/paths.h"
#include "win32/resources.h"

namespace {

// Five characters without a terminator, so it is compared and written with an explicit length of
// 5.
constexpr char kMagic[5] = {'@', 'v', 'l', 'm', '@'};
const char16_t* const kHeader = u"@Header";
const char16_t* const kAttributes = u"@Attributes";

// Carries a design file read from a blob, a resource or memory; owns its bytes.
struct OwnedBytes {
  QByteArray bytes;
};
// OwnedBytes has to stay first in the base list: bases are built in that order, so bytes exists
// before its address goes to CBytes_ILockBytes and is destroyed after it.
class ByteArrayLockBytes : private OwnedBytes, public CBytes_ILockBytes {
 public:
  explicit ByteArrayLockBytes(QByteArray data) : OwnedBytes{std::move(data)}, CBytes_ILockBytes(&bytes) {}
};

// The system's text for the code with the path as its insert.
QString SystemMessageWithPath(HRESULT hr, const CString& path) {
  QString text;
  // When the system has no text for the code, the symbolic name stands in; it contains no %1, so
  // the path is then left out.
  if (!GetSystemMessageQ(text, DWORD(hr))) text = QStringLiteral("STG_E_FILENOTFOUND");
  return text.replace(QStringLiteral("%1"), QString::fromUtf16(path.GetString()));
}

// Takes the line from the caller so that the exception points at the failing call and not at this
// helper.
[[noreturn]] void ThrowHr(HRESULT hr, int line) { throw CMyException(hr, "hr", __FILE__, line); }

// The opened storage takes its own reference on the byte holder, so the creator's reference is
// given up at once and the bytes live as long as the storage does. On failure the result is null
// and hr holds the reason.
CComPtr<IStorage> OpenOnBytes(QByteArray bytes, HRESULT* hr) {
  auto* lockBytes = new ByteArrayLockBytes(std::move(bytes));
  CComPtr<IStorage> storage;
  *hr =
      StgOpenStorageOnILockBytes(lockBytes, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &storage);
  lockBytes->Release();
  return storage;
}

// These two codes mean that somebody else has the file open in a conflicting mode.
// OpenDesignStorage answers them with a weaker way of opening instead of an error.
bool IsHeldElsewhere(HRESULT hr) { return hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION; }

// Picks the lowest schema that still covers the last filled optional field, so the tests run from
// the newest field to the oldest. With only SizeCode set the result is 0x0120: the reader then
// takes PriceCode, which is empty, and SizeCode, and leaves out the two later strings, which are
// empty as well.
uint16_t HeaderSchema(const DesignHeader& header) {
  if (!header.DefaultItem.IsEmpty()) return 0x0140;
  if (!header.LimitCode.IsEmpty()) return 0x0130;
  if (!header.SizeCode.IsEmpty()) return 0x0120;
  if (!header.PriceCode.IsEmpty()) return 0x0110;
  return 0x0100;
}

// The remembered design folder and, for all kinds, the filter index chosen last in this run.
CString& RememberedFolderForRun() {
  // Starts empty in each run, which makes the first dialog fall back to KeptDesignFileFolder.
  static CString folder;
  return folder;
}

// Lets a host replace the profile as the place where the folder is kept. Either function may be
// empty; reading and writing test their own one separately and then fall back to the profile.
struct FolderKeeper {
  std::function<CString()> read;
  std::function<void(const CString&)> write;
};

FolderKeeper& DesignFileFolderKeeper() {
  static FolderKeeper keeper;
  return keeper;
}

// Asks the keeper first, then the profile, and returns an empty folder when neither is there.
CString KeptDesignFileFolder() {
  if (DesignFileFolderKeeper().read) return DesignFileFolderKeeper().read();
  if (const CWinAppProfile* profile = GetDesignProfile())
    return profile->GetProfileString(u"Paths", u"Design Files");
  return CString();
}

// Uses the same order as KeptDesignFileFolder, so a folder is read back from where it was written
// as long as the keeper has both functions or neither. Without a keeper or a profile the folder
// lasts for this run only.
void KeepDesignFileFolder(const CString& folder) {
  if (DesignFileFolderKeeper().write)
    DesignFileFolderKeeper().write(folder);
  else if (CWinAppProfile* profile = GetDesignProfile())
    profile->WriteProfileString(u"Paths", u"Design Files", folder.GetString());
}

// Cuts at the last separator of either style: "a/b/c.sst" gives "a/b", and a bare file name gives
// an empty folder.
CString FolderOf(const CString& path) {
  std::u16string s = path.GetString();
  const size_t cut = s.find_last_of(u"\\/");
  return cut == std::u16string::npos ? CString() : CString(s.substr(0, cut).c_str());
}

}  // namespace

// ---- storage ---------------------------------------------------------------------------
CComPtr<IStorage> OpenDesignStorage(const DesignReference& reference, bool writable, bool throwIfInvalid) {
  CComPtr<IStorage> storage;
  HRESULT hr = E_UNEXPECTED;
  // Each source either throws or leaves its outcome in hr and storage, which are judged together
  // after the switch. A reference whose source is None ends in the default branch and throws.
  switch (reference.source) {
    case File:
      if (writable) {
        // Exclusive sharing is needed for writing in place. The caller does not learn from the
        // return value that the read-only fallback was taken; Open finds out by looking at the
        // storage's mode with Stat.
        hr = StgOpenStorage(reference.path.GetString(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                            nullptr, 0, &storage);
        // A file that we may not write, or that another program holds, still opens for reading.
        if (hr == STG_E_ACCESSDENIED || IsHeldElsewhere(hr))
          hr = StgOpenStorage(reference.path.GetString(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                              0, &storage);
      } else {
        hr = StgOpenStorage(reference.path.GetString(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                            0, &storage);
      }
      // Held for writing by another program: its last saved state is read from a copy. Saves
      // replace the whole file, so the bytes on disk are always one complete version.
      if (IsHeldElsewhere(hr)) {
        // If this plain read fails too, hr still holds the sharing error and the end of the
        // function throws it.
        QFile file(QString::fromStdString(win32::ToOsPath(reference.path.GetString())));
        if (file.open(QIODevice::ReadOnly)) storage = OpenOnBytes(file.readAll(), &hr);
      }
      break;
    case Database: {
      QByteArray bytes;
      // No matching row is reported as a missing file, so callers see the same error code for a
      // database design as for a file. This throws whatever throwIfInvalid says.
      if (!ReadDesignBlob(reference, bytes))
        throw CMyException(STG_E_FILENOTFOUND, "STG_E_FILENOTFOUND", __FILE__, __LINE__);
      storage = OpenOnBytes(std::move(bytes), &hr);
      break;
    }
    case Resource: {
      HRSRC found = FindResourceW(reference.module, reference.resourceName.GetString(),
                                  reference.resourceType.GetString());
      HGLOBAL loaded = found ? LoadResource(reference.module, found) : nullptr;
      const DWORD size = found ? SizeofResource(reference.module, found) : 0;
      const void* data = loaded ? LockResource(loaded) : nullptr;
      if (!data || size == 0)
        throw CMyException(STG_E_FILENOTFOUND, "STG_E_FILENOTFOUND", __FILE__, __LINE__);
      // The QByteArray constructor copies the resource data, so the storage does not depend on the
      // module staying loaded.
      storage = OpenOnBytes(QByteArray(static_cast<const char*>(data), int(size)), &hr);
      break;
    }
    case Memory:
      // A memory reference without bytes is opened as empty data, and the outcome is judged below
      // like that of the other sources.
      storage = OpenOnBytes(reference.bytes ? *reference.bytes : QByteArray(), &hr);
      break;
    default:
      ThrowHr(E_UNEXPECTED, __LINE__);
  }
  if (SUCCEEDED(hr)) return storage;
  // This code gets its own exception because the message can name the path; the codes that end in
  // ThrowHr carry just the number.
  if (hr == STG_E_FILENOTFOUND) {
    throw CMyException(hr, SystemMessageWithPath(hr, reference.path));
  }
  // The storage functions return STG_E_FILEALREADYEXISTS for a file that exists but is not a
  // structured storage. Both codes therefore mean wrong content, the one case in which
  // throwIfInvalid set to false gives a null result instead of an exception.
  if (hr == STG_E_FILEALREADYEXISTS || hr == STG_E_INVALIDHEADER) {
    if (throwIfInvalid) throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
    return nullptr;
  }
  ThrowHr(hr, __LINE__);
}

// STGM_CREATE replaces an existing file of that name. The file stays locked for others until the
// returned storage is released.
CComPtr<IStorage> CreateDesignStorageFile(const CString& path) {
  CComPtr<IStorage> storage;
  const HRESULT hr =
      StgCreateDocfile(path.GetString(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage);
  if (FAILED(hr)) ThrowHr(hr, __LINE__);
  return storage;
}

// Fetches the first column of the first row and ignores further rows, so the condition has to
// identify the design by itself. Returns false and leaves bytes unchanged when no row matches.
bool ReadDesignBlob(const DesignReference& reference, QByteArray& bytes) {
  if (!reference.server) _com_issue_error(E_POINTER);
  sql::Server& server = *reference.server;
  // Only program code makes database references: the names are quoted and the condition's
  // values are bound, so nothing read from outside becomes statement text.
  const std::string statement = "SELECT " + server.QuoteIdentifier(reference.column) + " FROM " +
                                server.QuoteIdentifier(reference.table) + " WHERE " +
                                QString::fromUtf16(reference.condition.GetString()).toStdString();
  // The values are bound by position from 0, so conditionValues must be in the order of the
  // placeholders in the condition.
  auto prepared = server.Prepare(statement, int(reference.conditionValues.size()));
  for (size_t i = 0; i < reference.conditionValues.size(); ++i)
    prepared->Bind(int(i), reference.conditionValues[i]);
  std::unique_ptr<sql::Result> result = prepared->Execute();
  if (!result || !result->Next()) return false;
  sql::Value value;
  result->GetValue(0, &value);
  const std::string data = value.ToStdString();
  bytes = QByteArray(data.data(), int(data.size()));
  return true;
}

// ---- header ----------------------------------------------------------------------------
DesignHeader ReadDesignHeader(IStorage* storage, bool throwIfInvalid) {
  if (!storage) _com_issue_error(E_POINTER);
  CComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(kHeader, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  ULARGE_INTEGER size{};
  if (SUCCEEDED(hr)) hr = IStream_Size(stream, &size);
  bool valid = false;
  DesignHeader header;
  if (FAILED(hr)) {
    if (hr != STG_E_FILEALREADYEXISTS && hr != STG_E_INVALIDHEADER) ThrowHr(hr, __LINE__);
  } else if (size.QuadPart >= 7) {
    ArchiveStream ar(stream);
    char magic[5];
    if (ar.Read(magic, 5) == 5 && std::memcmp(magic, kMagic, 5) == 0) {
      WORD schema = 0;
      ar.ReadWord(schema);
      // The high byte is the major version and has to be 1; the low byte says how many optional
      // strings follow. For 0x0120 the minor part is 0x20, so PriceCode and SizeCode are read and
      // LimitCode and DefaultItem stay empty. A higher minor than 0x40 is accepted too.
      if ((schema >> 8) == 1) {
        const int minor = schema & 0xFF;
        LONG kind = 0;
        DWORD flags = 0, revision = 0;
        ar.ReadDword(kind);
        ar.ReadDword(flags);
        ar.Read(header.id.data(), 16) == 16 ? void() : throw Archive::EndOfFile(__FILE__, __LINE__);
        ar.ReadDword(revision);
        header.kind = kind;
        header.flags = flags;
        header.revision = revision;
        ar.ReadString(header.Description);
        ar.ReadString(header.Key);
        if (minor >= 0x10) ar.ReadString(header.PriceCode);
        if (minor >= 0x20) ar.ReadString(header.SizeCode);
        if (minor >= 0x30) ar.ReadString(header.LimitCode);
        if (minor >= 0x40) ar.ReadString(header.DefaultItem);
        valid = true;
      }
    }
  }
  if (valid) return header;
  if (throwIfInvalid) throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
  return DesignHeader{};
}

// The fields must go out in the order in which ReadDesignHeader takes them in, since nothing in
// the stream names them. An existing header stream is reused and a missing one is created.
void WriteDesignHeader(IStorage* storage, const DesignHeader& header) {
  if (!storage) _com_issue_error(E_POINTER);
  CComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(kHeader, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (hr == STG_E_FILENOTFOUND)
    hr = storage->CreateStream(kHeader, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
  if (FAILED(hr)) ThrowHr(hr, __LINE__);
  ArchiveStream ar(stream);
  ar.Write(kMagic, 5);
  ar.WriteWord(HeaderSchema(header));
  ar.WriteLong(header.kind);
  ar.WriteDword(header.flags);
  ar.Write(header.id.data(), 16);
  ar.WriteDword(header.revision);
  // The six strings are written whatever the schema says. Those beyond the schema are empty by the
  // way HeaderSchema chooses it, so a reader that stops early loses nothing.
  for (const CString* text : {&header.Description, &header.Key, &header.PriceCode, &header.SizeCode,
                              &header.LimitCode, &header.DefaultItem})
    ar.WriteString(*text);
}

// ---- opening ---------------------------------------------------------------------------
std::unique_ptr<CDesignTemplate> OpenDesignTemplate(const DesignReference& reference, bool editMode,
                                                    bool throwIfInvalid) {
  CComPtr<IStorage> storage = OpenDesignStorage(reference, editMode, throwIfInvalid);
  if (!storage) return nullptr;
  const DesignHeader header = ReadDesignHeader(storage, throwIfInvalid);
  // The template opens the same reference again in Open. In edit mode this storage may hold the
  // file exclusively, so it has to be let go first.
  storage.Release();
  // A header that stores the "no kind" mark is as invalid as one that cannot be read.
  if (header.kind == -1) {
    if (throwIfInvalid) throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
    return nullptr;
  }
  std::unique_ptr<CDesignTemplate> design;
  // A file flagged NoTemplate gets no template object and is treated below like a file of an
  // unknown kind.
  if (!(header.flags & DesignHeader::NoTemplate)) design = CreateDesignTemplate(header.kind);
  if (!design) {
    if (throwIfInvalid) throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
    return nullptr;
  }
  design->Open(reference, editMode);
  return design;
}

// An unknown kind throws here, whereas OpenDesignOfKindWithDialog returns null for it.
std::unique_ptr<CDesignTemplate> CreateNewDesign(int32_t kind) {
  auto design = CreateDesignTemplate(kind);
  if (!design) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  design->New();
  return design;
}

// ---- template file operations ----------------------------------------------------------
void CDesignTemplate::New() {
  if (m_isOpen) {
    // The event goes out before the reference is cleared, so listeners can still see which design
    // is being closed.
    Fire(DesignFileCloseEvent());
    m_reference = DesignReference();
    m_isOpen = false;
  }
  const TYvoSize size = GetDefaultDesignSize(GetType());
  ImageSets.clear();
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_DesignTemplate, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&unknown));
  if (SUCCEEDED(hr)) hr = OleRun(unknown);
  CComPtr<yvoImage::IImageComposite> composite;
  if (SUCCEEDED(hr)) hr = unknown.QueryInterface(&composite);
  if (FAILED(hr)) ThrowHr(hr, __LINE__);
  CComPtr<yvoImage::IImage> image;
  hr = composite.QueryInterface(&image);
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  if (!image) _com_issue_error(E_POINTER);
  hr = image->SetSize(&size);
  if (FAILED(hr)) _com_issue_errorex(hr, image, uuidof<yvoImage::IImage>());
  // The image is put straight into the table because a new design has no storage from which
  // GetSetImage could load it.
  ImageSets[Default].image = image;

  m_reference = DesignReference();
  for (CString* text : {&m_description, &m_key, &m_priceCode, &m_sizeCode, &m_limitCode, &m_defaultItem})
    text->Empty();
  m_isComponent = false;
  m_cutMarks.SetDefaults();
  // With an empty reference and m_isOpen set, Save recognises a design that was never stored and
  // passes on to SaveAs.
  m_isOpen = m_isNew = m_editMode = true;
  m_readOnly = false;
  GUID id{};
  CoCreateGuid(&id);
  std::memcpy(m_id.data(), &id, 16);
  // WriteHeader raises the number before writing, so the first save stores revision 1.
  m_revision = 0;
  Fire(DesignFileCloseEvent());
  Fire(DesignFileNewEvent());
}

void CDesignTemplate::Open(const DesignReference& reference, bool editMode) {
  // Invalid content throws here in every case. The storage is local and closes when Open ends;
  // later steps reopen it through EnterStorage.
  CComPtr<IStorage> storage = OpenDesignStorage(reference, editMode, true);
  const DesignHeader header = ReadDesignHeader(storage, true);
  m_description = header.Description;
  m_key = header.Key;
  m_priceCode = header.PriceCode;
  m_sizeCode = header.SizeCode;
  m_limitCode = header.LimitCode;
  m_defaultItem = header.DefaultItem;
  m_isComponent = (header.flags & DesignHeader::Component) != 0;
  m_id = header.id;
  m_revision = header.revision;
  STATSTG stat{};
  const HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) ThrowHr(hr, __LINE__);
  m_editMode = editMode;
  // Taken from the mode actually granted: if edit mode was asked for but only reading was
  // possible, m_editMode is true and m_readOnly is true as well.
  m_readOnly = (stat.grfMode & STGM_READWRITE) == 0;
  LoadAttributes(storage);
  // LoadAttributes has just filled the image table, so the header's flag can be checked against
  // the image names found. The two must agree in both directions.
  const bool orientation = GetImageSetFlag(Default);
  if ((header.flags & DesignHeader::OrientationVersions) && !orientation)
    throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
  if (!(header.flags & DesignHeader::OrientationVersions) && orientation)
    throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
  // Set after the checks, so a file that fails them does not become the design's current
  // reference.
  m_reference = reference;
  m_isOpen = true;
  Fire(DesignFileOpenEvent());
}

// The attributes stream contributes nothing but its version; a major version other than 1 is
// refused before the image names and cut marks are read.
void CDesignTemplate::LoadAttributes(IStorage* storage) {
  if (!storage) _com_issue_error(E_POINTER);
  CComPtr<IStream> stream;
  const HRESULT hr = storage->OpenStream(kAttributes, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (FAILED(hr)) ThrowHr(hr, __LINE__);
  ArchiveStream ar(stream);
  WORD schema = 0;
  ar.ReadWord(schema);
  if ((schema >> 8) != 1) throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
  ReadImageSetIndex(storage);
  LoadCutMarks(storage);
}

void CDesignTemplate::Close() {
  if (!m_isOpen) return;
  Fire(DesignFileCloseEvent());
  m_reference = DesignReference();
  m_isOpen = false;
}

void CDesignTemplate::EnterStorage() {
  // Scopes may nest: the first one opens the storage and the inner ones share it. If opening
  // throws, the count is taken back here, because StorageScope's destructor does not run when its
  // constructor fails.
  if (m_storageUseCount++ == 0) {
    try {
      m_storage = OpenDesignStorage(m_reference, !m_readOnly, true);
    } catch (...) {
      --m_storageUseCount;
      throw;
    }
  }
}

void CDesignTemplate::LeaveStorage() {
  // The storage closes when the outermost user leaves. The test for zero keeps an extra call from
  // driving the count below it.
  if (m_storageUseCount > 0 && --m_storageUseCount == 0) m_storage.Release();
}

namespace {
// Leaves the storage scope however the step ends.
class StorageScope {
 public:
  explicit StorageScope(CDesignTemplate& design) : m_design(design) { design.EnterStorage(); }
  ~StorageScope() { m_design.LeaveStorage(); }
  StorageScope(const StorageScope&) = delete;
  StorageScope& operator=(const StorageScope&) = delete;

 private:
  CDesignTemplate& m_design;
};

// The parts written before become part of the saved file with this commit, so it comes last and
// its failure is an error of the whole save.
void CommitRoot(IStorage* storage) {
  const HRESULT hr = storage->Commit(STGC_DEFAULT);
  if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, __LINE__);
}
}  // namespace

bool CDesignTemplate::Save(HWND parent) {
  if (!m_isOpen) return false;
  // Without a reference there is no place to write to, so the user has to choose one.
  if (m_reference.source == None) return SaveAs(parent);
  StorageScope scope(*this);
  WriteTo(m_storage);
  CommitRoot(m_storage);
  SetModified(false);
  Fire(DesignFileSaveEvent());
  return true;
}

bool CDesignTemplate::SaveAs(HWND parent) {
  if (!m_isOpen) return false;
  CString title;
  title.LoadString(563);
  DesignReference chosen;
  if (!ShowDesignFileDialog(parent, title, GetType(), true, chosen)) return false;
  CComPtr<IStorage> created;
  // Nothing was stored before, so the images are in memory and WriteTo needs no source to copy
  // from.
  if (m_reference.source == None) {
    created = CreateDesignStorageFile(chosen.path);
    WriteTo(created);
    CommitRoot(created);
    m_readOnly = false;
    // From here on the design belongs to the chosen file, and the next Save goes there without
    // asking.
    m_reference = chosen;
  } else if (m_reference.source == File && m_reference.path.CompareNoCase(chosen.path.GetString()) == 0) {
    StorageScope scope(*this);
    WriteTo(m_storage);
    CommitRoot(m_storage);
  } else {
    created = CreateDesignStorageFile(chosen.path);
    StorageScope scope(*this);
    // Images that were never loaded exist only in the old storage, so it has to be open while the
    // new file is written. This also covers designs that came from a database, a resource or
    // memory.
    WriteCopyTo(created, m_storage);
    CommitRoot(created);
    m_readOnly = false;
    m_reference = chosen;
  }
  // The new file is locked until this release, so it is closed before the save event lets
  // listeners look at it. After saving in place the pointer is null and this does nothing.
  created.Release();
  SetModified(false);
  Fire(DesignFileSaveEvent());
  return true;
}

void CDesignTemplate::WriteTo(IStorage* storage) {
  WriteHeader(storage);
  WriteAttributes(storage);
  SaveImageSets(storage);
  SaveCutMarks(storage, false);
}

void CDesignTemplate::WriteCopyTo(IStorage* newStorage, IStorage* oldStorage) {
  WriteHeader(newStorage);
  WriteAttributes(newStorage);
  SaveImageSetsAs(newStorage, oldStorage);
  SaveCutMarks(newStorage, true);
}

void CDesignTemplate::WriteHeader(IStorage* storage) {
  DesignHeader header;
  header.kind = GetType();
  // Open rejects a file whose OrientationVersions flag differs from the stored image names, so the
  // flag comes from the same table entry that SaveSets uses.
  header.flags = (GetImageSetFlag(Default) ? uint32_t(DesignHeader::OrientationVersions) : 0u) |
                 (m_isComponent ? uint32_t(DesignHeader::Component) : 0u);
  header.id = m_id;
  header.revision = ++m_revision;
  header.Description = m_description;
  header.Key = m_key;
  header.PriceCode = m_priceCode;
  header.SizeCode = m_sizeCode;
  header.LimitCode = m_limitCode;
  header.DefaultItem = m_defaultItem;
  WriteDesignHeader(storage, header);
}

void CDesignTemplate::WriteAttributes(IStorage* storage) {
  if (!storage) _com_issue_error(E_POINTER);
  CComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(
      kAttributes, nullptr, (m_readOnly ? STGM_READ : STGM_READWRITE) | STGM_SHARE_EXCLUSIVE, 0, &stream);
  // A storage just created has no such stream yet, so the first write creates it.
  if (hr == STG_E_FILENOTFOUND)
    hr = storage->CreateStream(kAttributes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                               &stream);
  if (FAILED(hr)) ThrowHr(hr, __LINE__);
  ArchiveStream ar(stream);
  ar.WriteSchema(0x0100);
}

// ---- dialogs ---------------------------------------------------------------------------
void SetDesignFileFolderKeeper(std::function<CString()> read, std::function<void(const CString&)> write) {
  DesignFileFolderKeeper() = FolderKeeper{std::move(read), std::move(write)};
}

// Returns false and leaves reference unchanged when the user cancels or no dialog hook is
// installed. A kind of -1 offers both template types; a kind that is not known here gets just the
// All Files filter and no default extension.
bool ShowDesignFileDialog(HWND parent, const CString& title, int32_t kind, bool save,
                          DesignReference& reference) {
  static const CString kAll = u"All templates (*.sst;*.fht)|*.sst;*.fht|";
  static const CString kStrips = u"Subject strip templates (*.sst)|*.sst|";
  static const CString kHeaders = u"Folder header templates (*.fht)|*.fht|";
  CString filter, extension;
  if (kind == -1) {
    filter = kAll + kStrips + kHeaders;
  } else if (kind == SubjectStrip) {
    filter = kStrips;
    extension = u"sst";
  } else if (kind == FolderHeader) {
    filter = kHeaders;
    extension = u"fht";
  }
  // Each filter constant ends with a single bar so that they can be joined; the double bar that
  // closes the list comes with this last part.
  filter += u"All Files (*.*)|*.*||";
  const DWORD flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_ENABLESIZING |
                      (save ? DWORD(OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT) : DWORD(OFN_FILEMUSTEXIST));
  // The folder of this run wins over the kept one, so the profile or keeper is asked only until a
  // file has been chosen.
  CString folder = RememberedFolderForRun();
  if (folder.IsEmpty()) folder = KeptDesignFileFolder();
  afx::DialogHook* hook = afx::GetDialogHook();
  if (!hook) return false;
  const auto path = hook->FileDialog(parent, save, title.GetString(), folder.GetString(),
                                     extension.GetString(), filter.GetString(), flags);
  if (!path) return false;
  const CString chosen(path->c_str());
  // Remembered at the moment of choice, so the folder is kept even if opening or saving the file
  // fails afterwards.
  RememberedFolderForRun() = FolderOf(chosen);
  KeepDesignFileFolder(RememberedFolderForRun());
  reference = DesignReference::FromFile(chosen);
  return true;
}

std::unique_ptr<CDesignTemplate> OpenDesignWithDialog(HWND parent, bool editMode) {
  CString title;
  title.LoadString(562);
  DesignReference chosen;
  if (!ShowDesignFileDialog(parent, title, -1, false, chosen)) return nullptr;
  return OpenDesignTemplate(chosen, editMode, true);
}

std::unique_ptr<CDesignTemplate> OpenDesignOfKindWithDialog(int32_t kind, HWND parent, bool editMode) {
  // The template is created before the dialog, so an unknown kind returns null without showing
  // one, and GetType supplies the filter.
  auto design = CreateDesignTemplate(kind);
  if (!design) return nullptr;
  CString title;
  title.LoadString(562);
  DesignReference chosen;
  if (!ShowDesignFileDialog(parent, title, design->GetType(), false, chosen)) return nullptr;
  design->Close();
  design->Open(chosen, editMode);
  return design;
}
