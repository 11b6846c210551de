// Colour settings of a job file: a stream "@ICM" in each image type's storage holds the code and,
// for a stored profile, its bytes. A profile that is set, or taken over from the root "@ICM" of an
// older job file, waits in a temporary file until the job is saved.
#include <vector>

#include "core/myexception.h"
#include "document/colorprofilestreams.h"
#include "document/composites/icmprofilefile.h"
#include "document/documentvoj.h"
#include "icm/icm.h"
#include "win32/files.h"
#include "win32/lasterror.h"

namespace {

// Only -1 is the group type; every other value shares the storage for individual images.
const char16_t* IcmVojStorageName(int imageType) {
  return imageType == -1 ? u"@Images-Group" : u"@Images-Individual";
}

// The caller passes its own line, so the exception points to the step that failed and not to this
// helper.
[[noreturn]] void IcmVojThrow(HRESULT hr, int line) { throw CMyException(hr, "hr", __FILE__, line); }
[[noreturn]] void IcmVojThrowLastError(int line) {
  throw CMyException(HRESULT_FROM_WIN32(GetLastError()), "HRESULT_FROM_WIN32(GetLastError())", __FILE__,
                     line);
}

void IcmVojCheck(HRESULT hr, int line) {
  if (FAILED(hr)) IcmVojThrow(hr, line);
}

void IcmVojSeek(IStream* stream, LONGLONG to, int line) {
  LARGE_INTEGER at;
  at.QuadPart = to;
  IcmVojCheck(stream->Seek(at, STREAM_SEEK_SET, nullptr), line);
}

// Up to five bytes from the start: the code, and whether a byte follows it.
int IcmVojReadCode(IStream* stream, bool* profileFollows) {
  // Reads one byte more than the code needs, which shows whether a profile follows without a
  // second read.
  IcmVojSeek(stream, 0, __LINE__);
  BYTE head[5] = {};
  ULONG got = 0;
  IcmVojCheck(stream->Read(head, 5, &got), __LINE__);
  if (profileFollows) *profileFollows = got > 4;
  // An empty or cut stream reads as 0 here; IcmVojCheckStored tells the two apart by the stream's
  // size.
  if (got < 4) return 0;
  // Low byte first: FE FF FF FF gives 0xFFFFFFFE, which as a signed number is -2.
  return int(int32_t(uint32_t(head[0]) | (uint32_t(head[1]) << 8) | (uint32_t(head[2]) << 16) |
                     (uint32_t(head[3]) << 24)));
}

// A stored setting that cannot be read: a code no setting has, or profile bytes that do not
// parse. Found on reading, not when the profile is first embedded into an output.
void IcmVojCheckStored(IStream* stream, int code, int imageType) {
  const CString which = imageType == -1 ? CString(u"group") : CString(u"individual");
  STATSTG stat{};
  // One to three bytes are a damaged code and raise an error, while an empty stream passes as no
  // setting. If Stat fails, this test is skipped.
  const bool cutCode =
      SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > 0 && stat.cbSize.QuadPart < 4;
  if (cutCode || code < -2 || code > 9)
    throw CMyException(E_FILE_INVALID,
                       u"The color setting stored for the job's " + which + u" images could not be read.");
  if (code != -2) return;
  // The profile begins right after the four bytes of the code.
  IcmVojSeek(stream, 4, __LINE__);
  std::vector<BYTE> profile, buffer(kColorProfilePiece);
  for (;;) {
    ULONG got = 0;
    IcmVojCheck(stream->Read(buffer.data(), kColorProfilePiece, &got), __LINE__);
    if (got == 0) break;
    profile.insert(profile.end(), buffer.begin(), buffer.begin() + got);
  }
  if (!icm::CheckProfile(profile.data(), profile.size(), icm::ProfileRole::Source))
    throw CMyException(HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE),
                       u"The color profile stored for the job's " + which + u" images could not be read.");
}

// Resets both arguments, so a second call on the same pair does nothing. The handle is closed
// before the delete because the file was opened without delete sharing.
void IcmVojCloseAndDelete(HANDLE& file, CString& path) {
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    if (!path.IsEmpty()) DeleteFileW(path);
  }
  file = INVALID_HANDLE_VALUE;
  path.Empty();
}

// On return the caller owns the open file and must hand it to an entry or to IcmVojCloseAndDelete.
// Only a failed open is repeated, with a new name, up to three attempts; failures to get the
// folder or a name throw at once.
void CreateTempProfileFile(CString& path, HANDLE& file) {
  for (int attempt = 1;; ++attempt) {
    char16_t folder[260] = {};
    const DWORD length = GetTempPathW(260, folder);
    if (length == 0) IcmVojThrowLastError(__LINE__);
    if (length >= 260) IcmVojThrow(CO_E_PATHTOOLONG, __LINE__);
    char16_t name[260] = {};
    if (!GetTempFileNameW(folder, u"~vm", 0, name)) IcmVojThrowLastError(__LINE__);
    // GetTempFileNameW, given 0 as its number, has already created an empty file under this name,
    // so CREATE_ALWAYS opens an existing file.
    file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      path = CString(name);
      return;
    }
    if (attempt == 3) IcmVojThrowLastError(__LINE__);
  }
}

void IcmVojWriteFile(HANDLE file, const void* data, DWORD size) {
  DWORD written = 0;
  if (!WriteFile(file, data, size, &written, nullptr) || written != size) IcmVojThrowLastError(__LINE__);
}

void IcmVojInstall() {
  CTheDocumentVOJ::SetColourSpaceAccess(
      {[](CTheDocumentVOJ& backEnd, int type) { return backEnd.GetColorProfile(type); },
       [](CTheDocumentVOJ& backEnd, int type, int space) {
         // The lifecycle's default changes nothing the operator has to save.
         if (space == 1)
           backEnd.SetDefaultColorSpace(false, type);
         else
           backEnd.SetColorSpace(space, type);
       }});
}

const bool g_icmVojInstalled = (IcmVojInstall(), true);

}  // namespace

// Profiles that were never saved go with the document, and so do their temporary files.
CTheDocumentVOJ::ColorEntries::~ColorEntries() {
  for (auto& [type, entry] : *this) IcmVojCloseAndDelete(entry.tempFile, entry.tempPath);
}

// State 0 means not read yet, 1 known and as stored in the job, 2 changed and waiting to be saved.
// Going back to 0 makes the next request read the job file again.
void CTheDocumentVOJ::ResetColorEntry(int imageType) {
  ColorEntry& entry = colorEntries[imageType];
  entry.state = 0;
  entry.code = 0;
  IcmVojCloseAndDelete(entry.tempFile, entry.tempPath);
}

// Reads the setting on first request and answers from the entry afterwards. The type's own storage
// comes first, then for individual images the older root stream, and finally "nothing set", which
// is remembered too.
int CTheDocumentVOJ::GetColorProfile(int imageType) {
  ColorEntry& entry = colorEntries[imageType];
  if (entry.state != 0) return entry.code;
  const char16_t* name = IcmVojStorageName(imageType);
  if (storage && ProbeStorage(storage, name)) {
    CComPtr<IStorage> folder = OpenStorage(storage, name, false);
    if (ProbeStream(folder, u"@ICM")) {
      bool follows = false;
      CComPtr<IStream> stream = OpenStream(folder, u"@ICM", false);
      int code = IcmVojReadCode(stream, &follows);
      // A profile code with no byte behind it counts as no setting; it has to be changed before
      // the check, which would reject an empty profile.
      if (code == -2 && !follows) code = 0;
      // Throws before the entry is changed, so its state stays 0 and a later request reads and
      // reports the problem again.
      IcmVojCheckStored(stream, code, imageType);
      entry.state = 1;
      entry.code = code;
      return code;
    }
  }
  // The group type never falls back to the root stream.
  if (imageType != -1 && storage && LoadLegacyColorProfile(imageType)) return colorEntries[imageType].code;
  entry.state = 1;
  entry.code = 0;
  return 0;
}

// Takes the root setting over as a pending change (state 2), so the next save moves it to the new
// place. The document is not marked modified and no event is sent, because the effective setting
// is the same.
bool CTheDocumentVOJ::LoadLegacyColorProfile(int imageType) {
  if (!ProbeStream(storage, u"@ICM")) return false;
  CComPtr<IStream> stream = OpenStream(storage, u"@ICM", false);
  bool follows = false;
  int code = IcmVojReadCode(stream, &follows);
  CString path;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (code == -2 && !follows) code = 0;
  IcmVojCheckStored(stream, code, imageType);
  if (code == -2) {
    IcmVojSeek(stream, 4, __LINE__);
    CreateTempProfileFile(path, file);
    try {
      std::vector<BYTE> buffer(kColorProfilePiece);
      for (;;) {
        ULONG got = 0;
        IcmVojCheck(stream->Read(buffer.data(), kColorProfilePiece, &got), __LINE__);
        if (got == 0) break;
        IcmVojWriteFile(file, buffer.data(), got);
      }
    } catch (...) {
      // The entry does not own the file yet, so it has to be removed here.
      IcmVojCloseAndDelete(file, path);
      throw;
    }
  }
  // The reset closes and deletes an earlier temporary file; the assignment below would overwrite
  // its handle and leave it open.
  ResetColorEntry(imageType);
  ColorEntry& entry = colorEntries[imageType];
  entry = ColorEntry{2, code, path, file};
  return true;
}

bool CTheDocumentVOJ::SetColorSpace(int code, int imageType) {
  if (code == 0 || code == -2) return false;
  ColorEntry& entry = colorEntries[imageType];
  // Only a known setting can be compared. While the state is 0 the code means nothing, and the
  // change goes through even if the job file holds the same value.
  if (entry.state >= 1 && entry.code == code) return true;
  ResetColorEntry(imageType);
  entry.state = 2;
  entry.code = code;
  // Entry first, then the modified mark, then the event: listeners that read the setting back get
  // the new code.
  SetModified();
  icmChanged.Emit();
  return true;
}

void CTheDocumentVOJ::SetDefaultColorSpace(bool markModified, int imageType) {
  ColorEntry& entry = colorEntries[imageType];
  if (entry.state > 0 && entry.code == 1) return;
  ResetColorEntry(imageType);
  entry.state = 2;
  entry.code = 1;
  // The event below is sent in either case, since cached colour spaces are outdated even when
  // there is nothing to save.
  if (markModified) SetModified();
  icmChanged.Emit();
}

bool CTheDocumentVOJ::GetColorProfileData(ColorProfileStreamOut& out, int imageType) {
  CTheDocumentImpl* self = this;
  // Makes sure the entry has been read, so that its state tells where the bytes are: 1 in the job
  // file, 2 in the temporary file.
  self->GetColorProfile(imageType);
  ColorEntry& entry = colorEntries[imageType];
  if (entry.code != -2) return false;
  std::vector<BYTE> buffer(kColorProfilePiece);
  if (entry.state == 1) {
    CComPtr<IStorage> folder = OpenStorage(storage, IcmVojStorageName(imageType), false);
    CComPtr<IStream> stream = OpenStream(folder, u"@ICM", false);
    IcmVojSeek(stream, 4, __LINE__);
    bool sent = false;
    for (;;) {
      ULONG got = 0;
      IcmVojCheck(stream->Read(buffer.data(), kColorProfilePiece, &got), __LINE__);
      // A stored stream that yields no bytes after the code counts as having no profile.
      if (got == 0) return sent;
      if (!out.Write(buffer.data(), got)) return false;
      sent = true;
    }
  }
  if (entry.state == 2) {
    // Writing the file, or an earlier read, left the position at its end; without the rewind
    // nothing would be delivered.
    if (SetFilePointer(entry.tempFile, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
      IcmVojThrowLastError(__LINE__);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(entry.tempFile, buffer.data(), kColorProfilePiece, &got, nullptr))
        IcmVojThrowLastError(__LINE__);
      if (got == 0) return true;
      if (!out.Write(buffer.data(), got)) return false;
    }
  }
  IcmVojThrow(E_UNEXPECTED, __LINE__);
}

bool CTheDocumentVOJ::_SetColorProfile(const CString& path, bool markModified, int imageType) {
  return TakeIcmProfileFile(path,
                            [&](STREAM_IN& in) { return _SetColorProfileData(in, markModified, imageType); });
}

// The new profile is built completely in a temporary file before the entry is touched, so a failed
// read (false) or an invalid profile (exception) leaves the old setting in force.
bool CTheDocumentVOJ::_SetColorProfileData(ColorProfileStreamIn& in, bool markModified, int imageType) {
  CString path;
  HANDLE file = INVALID_HANDLE_VALUE;
  CreateTempProfileFile(path, file);
  try {
    std::vector<BYTE> buffer(kColorProfilePiece);
    std::vector<BYTE> profile;
    for (;;) {
      ULONG size = kColorProfilePiece;
      if (!in.Read(buffer.data(), size)) {
        // Closing and deleting the file can change the last error, so the cause of the failed read
        // is kept and put back for the caller.
        const DWORD error = GetLastError();
        IcmVojCloseAndDelete(file, path);
        SetLastError(error);
        return false;
      }
      if (size == 0) break;
      IcmVojWriteFile(file, buffer.data(), size);
      // The copy in memory is only for the check; the entry keeps the file.
      profile.insert(profile.end(), buffer.begin(), buffer.begin() + size);
    }
    // A profile that does not parse would be embedded as it is into every output.
    if (!icm::CheckProfile(profile.data(), profile.size(), icm::ProfileRole::Source))
      throw CMyException(HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE), "ERROR_INVALID_PROFILE", __FILE__,
                         __LINE__);
  } catch (...) {
    IcmVojCloseAndDelete(file, path);
    throw;
  }
  ResetColorEntry(imageType);
  // From here the entry owns the file and its handle.
  colorEntries[imageType] = ColorEntry{2, -2, path, file};
  if (markModified) SetModified();
  icmChanged.Emit();
  return true;
}

// Writes only pending changes; an entry that is unread or already matches the job file is left
// alone.
void CTheDocumentVOJ::SaveColorProfile(int imageType) {
  ColorEntry& entry = colorEntries[imageType];
  if (entry.state != 2) return;
  CComPtr<IStorage> folder = OpenStorage(storage, IcmVojStorageName(imageType), true);
  try {
    CComPtr<IStream> stream = OpenStream(folder, u"@ICM", true);
    // A profile code without a file behind it is saved as 0, no setting.
    const int code = entry.code == -2 && entry.tempFile == INVALID_HANDLE_VALUE ? 0 : entry.code;
    IcmVojSeek(stream, 0, __LINE__);
    const uint32_t word = uint32_t(code);
    // The same byte order that IcmVojReadCode expects: 1 becomes 01 00 00 00.
    const BYTE bytes[4] = {BYTE(word), BYTE(word >> 8), BYTE(word >> 16), BYTE(word >> 24)};
    ULONG written = 0;
    IcmVojCheck(stream->Write(bytes, 4, &written), __LINE__);
    if (code == -2) {
      if (SetFilePointer(entry.tempFile, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        IcmVojThrowLastError(__LINE__);
      std::vector<BYTE> buffer(kColorProfilePiece);
      for (;;) {
        DWORD got = 0;
        if (!ReadFile(entry.tempFile, buffer.data(), kColorProfilePiece, &got, nullptr))
          IcmVojThrowLastError(__LINE__);
        if (got == 0) break;
        IcmVojCheck(stream->Write(buffer.data(), got, &written), __LINE__);
      }
    }
    // Cuts the stream at the current position. If a profile of 3000 bytes is replaced by a plain
    // code, the length falls from 3004 to 4; otherwise the old profile would stay behind the new
    // code.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    IcmVojCheck(stream->Seek(zero, STREAM_SEEK_CUR, &at), __LINE__);
    IcmVojCheck(stream->SetSize(at), __LINE__);
  } catch (...) {
    // A half-written setting must not stay in the job. The entry keeps state 2 and its temporary
    // file, so another save can still write it.
    DestroyChildElement(folder, u"@ICM");
    throw;
  }
  // The older root stream is now replaced, and only after the new one is complete, so a failure
  // above does not lose it.
  if (imageType != -1) DestroyChildElement(storage, u"@ICM");
  // Reads now go to the job's stream; the temporary file stays with the entry until its next reset
  // or destruction.
  entry.state = 1;
}

void CTheDocumentVOJ::ClearColorProfiles() {
  // Here -2 and -1 are image types, individual and group, not the codes for a stored profile and
  // no colour management. Changes that were not saved are dropped.
  ResetColorEntry(-2);
  ResetColorEntry(-1);
}

void CTheDocumentVOJ::SaveColorProfiles() {
  SaveColorProfile(-2);
  SaveColorProfile(-1);
}

namespace {
// Runs during static initialisation. Loading a job only resets the entries; the settings are read
// when first asked for.
const bool g_colorProfilesTopicRegistered = [] {
  CJobFileTopicHandlers handlers;
  handlers.load = [](CTheDocumentVOJ& doc) { doc.ClearColorProfiles(); };
  handlers.save = [](CTheDocumentVOJ& doc) { doc.SaveColorProfiles(); };
  handlers.clear = [](CTheDocumentVOJ& doc) { doc.ClearColorProfiles(); };
  RegisterJobFileTopic(JOBTOPIC_COLORPROFILES, std::move(handlers));
  return true;
}();
}  // namespace
