// Colour settings of a database job: one row of ImageDefaultColors per image type, a stored
// profile once per content in ColorProfiles. Read through a cache that the job state reset empties.
#include <QByteArray>

#include "core/base64.h"
#include "core/bytesstream.h"
#include "core/colorprofile.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/colorprofilestreams.h"
#include "document/composites/documenticmcache.h"
#include "document/composites/icmprofilefile.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "icm/icm.h"
#include "win32/files.h"
#include "win32/lasterror.h"

// The bytes are shared and constant, so copying an entry is cheap and a copy keeps the profile
// alive after the cache is emptied. They are set only with code -2; code 0 means no setting.
struct CTheDocumentSQL::ColorCacheEntry {
  int code = 0;
  std::shared_ptr<const QByteArray> bytes;
};

namespace {

// Zero until the reset handler is registered; one registration serves all documents, since the
// handler is given the back end it applies to.
int g_icmResetHandler = 0;

void IcmSqlInstall() {
  CTheDocumentSQL::SetColourSpaceAccess(
      {[](CTheDocumentSQL& backEnd, int type) { return backEnd.GetColorProfile(type); },
       [](CTheDocumentSQL& backEnd, int type, int space) {
         if (space == 1)
           backEnd.SetDefaultColorSpace(type);
         else
           backEnd.SetColorSpace(space, type);
       }});
  // The colour spaces the pages draw with read the job's settings through the document.
  struct Relay : ColorProfileStreamOut {
    // Adapts the document's output interface to the profile's stream. It holds only a reference,
    // so it must not outlive the call, and it reports success each time: a failing target can stop
    // the transfer only by throwing.
    explicit Relay(ColorProfile::ProfileStream& out) : out(out) {}
    bool Write(const void* data, ULONG size) override {
      out.Write(data, size);
      return true;
    }
    ColorProfile::ProfileStream& out;
  };
  DocumentIcmCache::SetAccess(
      {[](CTheDocument& document, int type) { return document.GetColorProfile(type); },
       [](CTheDocument& document, int type, ColorProfile::ProfileStream& out) {
         Relay relay(out);
         return document.GetColorProfileData(relay, type);
       }});
}

const bool g_icmSqlInstalled = (IcmSqlInstall(), true);

}  // namespace

struct CTheDocumentSQL::IcmState {
  std::map<int, ColorCacheEntry> entries;
};

// Size goes in as the room in the buffer and comes out as the bytes read. With total 10, position
// 8 and size 4, two bytes are read; the next call succeeds with size 0, which is how callers
// recognise the end.
bool STREAM_IN::Read(void* buffer, ULONG& size) {
  const ULONG wanted = std::min<ULONG>(total - position, size);
  DWORD got = 0;
  if (wanted && !ReadFile(file, buffer, wanted, &got, nullptr)) return false;
  size = got;
  position += got;
  return true;
}

// Rewrites path only when it is a bare file name: "a.icc" is looked up in the system colour
// folder, while "C:\a.icc" and "sub\a.icc" stay as given. On false the last error tells why.
bool CheckIcmProfileFile(CString& path) {
  const auto slash = [](char16_t c) { return c == u'\\' || c == u'/'; };
  const int n = path.GetLength();
  if (n >= 2 && slash(path[0]) && slash(path[1])) return true;  // "\\server\..." and "\\?\..."
  if (n >= 1 && path[0] == u'/') return true;                   // this system's absolute path
  // Refuses paths that depend on a current drive or folder, such as "\a.icc" and "C:a.icc". It has
  // to follow the test for two leading slashes, which would otherwise be refused here as well.
  if ((n >= 1 && (path[0] == u'\\' || path[0] == u':')) ||
      (n >= 2 && path[1] == u':' && (n < 3 || !slash(path[2])))) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (n >= 3 && path[1] == u':') return true;
  for (int i = 0; i < n; ++i)
    if (slash(path[i])) return true;
  CString folder;
  if (!GetColorDirectory(folder)) return false;
  path = JoinPath(folder, path);
  return true;
}

// On true the caller owns the open handle, placed at the start of the file. A path that is refused
// or does not open gives false; a failure to measure or rewind the file throws.
bool OpenIcmProfileFile(const CString& given, HANDLE& file, ULONG& size) {
  CString path = given;
  if (!CheckIcmProfileFile(path)) return false;
  file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // INVALID_SET_FILE_POINTER can also be the low half of a valid position, so only the last error
  // tells the two apart, and it must be cleared before the call.
  SetLastError(0);
  const DWORD end = SetFilePointer(file, 0, nullptr, FILE_END);
  HRESULT failed = S_OK;
  if (end == INVALID_SET_FILE_POINTER && GetLastError() != 0)
    failed = HRESULT_FROM_WIN32(GetLastError());
  else if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    failed = HRESULT_FROM_WIN32(GetLastError());
  if (failed != S_OK) {
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    throw CMyException(failed, "HRESULT_FROM_WIN32(GetLastError())", __FILE__, __LINE__);
  }
  size = end;
  return true;
}

CTheDocumentSQL::IcmState& CTheDocumentSQL::Icm() {
  // Registered on first use. A job state reset drops the whole state, and the next call here
  // starts again with an empty one.
  if (!g_icmResetHandler)
    g_icmResetHandler = AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_icm.reset(); });
  if (!m_icm) m_icm = std::make_shared<IcmState>();
  return *m_icm;
}

// Reads the row on the first request for a type and remembers the outcome, "no row" included, so a
// missing setting costs one query. The returned reference points into the cache and is good only
// until the job state is reset.
const CTheDocumentSQL::ColorCacheEntry& CTheDocumentSQL::LoadColorEntry(int type) {
  IcmState& state = Icm();
  CTheDocumentSQL& backEnd = *this;
  if (auto found = state.entries.find(type); found != state.entries.end()) return found->second;
  auto select = backEnd.Prepare(
      "SELECT ColorSpace,ColorProfiles.Image FROM ImageDefaultColors LEFT JOIN ColorProfiles USING "
      "(ColorProfileID) WHERE ImageDefaultColors.JobID=? AND ImageType=?",
      2);
  select->Bind(0, sql::Value(backEnd.GetJobID()));
  select->Bind(1, sql::Value(int16_t(type)));
  auto rows = select->Execute();
  ColorCacheEntry entry;
  if (rows->Next()) {
    sql::Value space, image;
    rows->GetValue(0, &space);
    rows->GetValue(1, &image);
    // Profile bytes win over the ColorSpace column. The LEFT JOIN keeps rows that have no profile;
    // their Image is null and the column decides.
    if (!image.IsNull()) {
      entry.code = -2;
      // The server may deliver the column as text; its characters are then taken over as raw
      // bytes.
      entry.bytes = std::make_shared<const QByteArray>(
          image.GetType() == sql::TypeBinary
              ? image.m_bytes
              : QByteArray(image.m_text.text.data(), int(image.m_text.text.size())));
    } else if (!space.IsNull()) {
      // Colour management switched off stays off after a reopen.
      const int value = space.ToInt();
      // Any other number, 12 for example, is read as no setting.
      if ((value >= 1 && value <= 9) || value == -1) entry.code = value;
    }
  }
  return state.entries[type] = entry;
}

// Writes the profile and the row that refers to it in one transaction, so neither is stored
// without the other. The cache and the listeners follow only afterwards; if the transaction
// throws, both still have the old setting.
void CTheDocumentSQL::StoreColorEntry(const ColorCacheEntry& entry, int type) {
  CTheDocumentSQL& backEnd = *this;
  sql::MySql& server = backEnd.GetServer();
  sql::RunTransaction(server, [&] {
    CString profileId;
    if (entry.code == -2 && entry.bytes && !entry.bytes->isEmpty()) {
      // The digest of the content is the key, so storing the same profile for a second image type
      // finds the existing row.
      BYTE digest[16];
      MD5Digest(digest, entry.bytes->constData(), size_t(entry.bytes->size()));
      auto insert = backEnd.Prepare(
          "INSERT INTO ColorProfiles (JobID,ColorProfileKey,Image) VALUES (?:3) ON DUPLICATE KEY UPDATE "
          "ColorProfileID=LAST_INSERT_ID(ColorProfileID)");
      insert->Bind(0, sql::Value(backEnd.GetJobID()));
      insert->Bind(1, sql::Value::FromStringA(Base64UrlEncode16(digest)));
      insert->Bind(2, sql::Value::FromBytes(*entry.bytes));
      insert->Execute();
      sql::Value last;
      // On a duplicate key no row is inserted; LAST_INSERT_ID(ColorProfileID) in the update makes
      // this query return the existing row's id. It must run on the same connection, before
      // another insert.
      server.Execute("SELECT LAST_INSERT_ID()")->GetScalar(last);
      profileId = last.IsNull() ? CString() : last.ToString();
    }
    if (entry.code != 0) {
      auto insert = backEnd.Prepare(
          "INSERT INTO ImageDefaultColors (JobID,ImageType,ColorSpace,ColorProfileID) VALUES (?:4) ON "
          "DUPLICATE "
          "KEY UPDATE ColorSpace=VALUES(ColorSpace),ColorProfileID=VALUES(ColorProfileID)");
      insert->Bind(0, sql::Value(backEnd.GetJobID()));
      insert->Bind(1, sql::Value(int16_t(type)));
      // A stored profile has a null ColorSpace and is recognised on loading by its joined bytes;
      // code -2 itself is never written.
      insert->Bind(2, entry.code == -2 ? sql::Value() : sql::Value(int16_t(entry.code)));
      insert->Bind(3, profileId.IsEmpty() ? sql::Value() : sql::Value(profileId));
      insert->Execute();
    } else {
      auto remove =
          backEnd.Prepare("DELETE FROM ImageDefaultColors WHERE ImageDefaultColors.JobID=? AND ImageType=?");
      remove->Bind(0, sql::Value(backEnd.GetJobID()));
      remove->Bind(1, sql::Value(int16_t(type)));
      remove->Execute();
    }
  });
  // The cache is updated before the event, so a listener that asks for the setting at once gets
  // the new one.
  backEnd.Icm().entries[type] = entry;
  backEnd.icmChanged.Emit();
}

int CTheDocumentSQL::GetColorProfile(int imageType) { return LoadColorEntry(imageType).code; }

bool CTheDocumentSQL::SetColorSpace(int code, int imageType) {
  // 0 would mean no setting and -2 needs profile bytes, which only SetColorProfileData supplies.
  if (code == 0 || code == -2) return false;
  StoreColorEntry(ColorCacheEntry{code, nullptr}, imageType);
  return true;
}

void CTheDocumentSQL::SetDefaultColorSpace(int imageType) {
  CTheDocumentImpl* self = this;
  self->SetColorSpace(1, imageType);
}

bool CTheDocumentSQL::GetColorProfileData(ColorProfileStreamOut& out, int imageType) {
  // A copy, not a reference: the bytes stay alive even if the cache is emptied while out is being
  // written.
  const ColorCacheEntry entry = LoadColorEntry(imageType);
  if (entry.code != -2) return false;
  if (!entry.bytes) return true;
  const qsizetype total = entry.bytes->size();
  for (qsizetype at = 0; at < total; at += kColorProfilePiece) {
    // The last piece is shorter: a profile of two and a half pieces goes out in three writes.
    const ULONG piece = ULONG(std::min<qsizetype>(kColorProfilePiece, total - at));
    if (!out.Write(entry.bytes->constData() + at, piece)) return false;
  }
  return true;
}

bool CTheDocumentSQL::SetColorProfile(const CString& path, int imageType) {
  CTheDocumentImpl* self = this;
  return TakeIcmProfileFile(path, [&](STREAM_IN& in) { return self->SetColorProfileData(in, imageType); });
}

// Collects the whole profile in memory, checks it and only then stores it. A failed read gives
// false and a bad profile throws; in both cases the previous setting stays.
bool CTheDocumentSQL::SetColorProfileData(ColorProfileStreamIn& in, int imageType) {
  std::vector<BYTE> buffer(kColorProfilePiece);
  auto bytes = std::make_shared<QByteArray>();
  CComPtr<IStream> stream;
  stream.Attach(new CBytes_IStream(bytes.get()));
  for (;;) {
    // Read overwrites size with the count it delivered, so it must be set again on each pass.
    ULONG size = kColorProfilePiece;
    if (!in.Read(buffer.data(), size)) return false;
    if (size == 0) break;
    ULONG written = 0;
    HRESULT hr = stream->Write(buffer.data(), size, &written);
    // A stream may report success and still take fewer bytes; that counts as an error, or the
    // profile would be stored with a gap.
    if (SUCCEEDED(hr) && written != size) hr = STG_E_MEDIUMFULL;
    if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, __LINE__);
  }
  // A profile without bytes would read back as no setting at all; one that does not parse would be
  // embedded as it is into every output.
  if (!icm::CheckProfile(bytes->constData(), size_t(bytes->size()), icm::ProfileRole::Source))
    throw CMyException(HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE), "ERROR_INVALID_PROFILE", __FILE__,
                       __LINE__);
  StoreColorEntry(ColorCacheEntry{-2, bytes}, imageType);
  return true;
}
