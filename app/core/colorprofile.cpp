/*
 * Finds colour profile files, names them relative to the system's colour folder, and reads their
 * description texts. ClassifyProfilePath sorts a path into full (-1), relative (1) or unusable
 * (0), and the path functions and the path constructor build on that answer. A ColorProfile stands
 * either for a file at a path or for a temporary copy streamed from a reader, which goes with the
 * object. GetDescriptions drives the ICC reader with iccFileReader as the source of bytes and
 * iccReadDesc as the collector of texts.
 */
#include "core/colorprofile.h"

#include <mutex>

#include "afx/dialoghook.h"
#include "core/myexception.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

#ifndef OFN_DONTADDTORECENT
#define OFN_DONTADDTORECENT 0x02000000u
#endif

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The separator a path of this form uses.
char16_t SeparatorOf(const std::u16string& path) {
  return !path.empty() && path[0] == u'/' && (path.size() < 2 || !IsSeparator(path[1])) ? u'/' : u'\\';
}

CString Joined(const CString& directory, const CString& name) {
  CString full = directory;
  if (full.IsEmpty() || !IsSeparator(full[full.GetLength() - 1]))
    full += SeparatorOf(directory.GetStdString());
  full += name;
  return full;
}

bool BeginsWithFolder(const CString& path, const CString& folder) {
  // The path must go on past the folder, which also makes the index below valid; the separator
  // test keeps C:\color from matching C:\colors\a.icm.
  if (folder.IsEmpty() || path.GetLength() <= folder.GetLength()) return false;
  return path.Left(folder.GetLength()).CompareNoCase(folder) == 0 && IsSeparator(path[folder.GetLength()]);
}

// Nulls the caller's variable, so a cleanup path may call this again on a handle already closed.
void CloseQuietly(HANDLE& handle) {
  if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

[[noreturn]] void ThrowLastError(const char* file, int line) {
  const DWORD error = GetLastError();
  // A zero last error becomes E_FAIL, since HRESULT_FROM_WIN32(0) would be S_OK, a success code.
  throw CMyException(error ? HRESULT_FROM_WIN32(error) : E_FAIL, "GetLastError", file, line);
}

}  // namespace

int ClassifyProfilePath(CString& path, bool normalise, bool strip) {
  std::u16string p = path.GetStdString();
  int kind;
  bool network = false;
  if (p.empty()) {
    kind = 1;
  } else if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
    // Two leading separators need a name next: \\a\b is the shortest form that passes, while \\\ab
    // is refused.
    if (p.size() < 5 || IsSeparator(p[2])) {
      kind = 0;
    } else {
      kind = -1;
      network = !(p[2] == u'?' && IsSeparator(p[3]));
    }
  } else if (p[0] == u'/') {
    kind = -1;
  } else if (p[0] == u'\\' || p[0] == u':') {
    // A single leading backslash depends on the current drive, so such a path is neither full nor
    // a name below the colour folder.
    kind = 0;
  } else if (p.size() >= 3 && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) &&
             p[1] == u':' && IsSeparator(p[2])) {
    kind = -1;
  } else if (p.size() >= 2 && p[1] == u':') {
    kind = 0;
  } else {
    kind = 1;
  }
  if (kind == 0) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  if (normalise) {
    const char16_t separator = SeparatorOf(p);
    for (char16_t& c : p)
      if (IsSeparator(c)) c = separator;
    std::u16string collapsed;
    for (char16_t c : p)
      if (!(c == separator && !collapsed.empty() && collapsed.back() == separator)) collapsed.push_back(c);
    if (network) collapsed.insert(collapsed.begin(), separator);
    p = collapsed;
  }
  // Stops at one character, so the root / is not stripped to nothing.
  if (strip)
    while (p.size() > 1 && IsSeparator(p.back())) p.pop_back();
  path = CString(p);
  return kind;
}

bool GetColorDirectory(CString& directory) {
  std::vector<WCHAR> buffer(260);
  for (;;) {
    DWORD size = DWORD(buffer.size() * sizeof(WCHAR));
    if (GetColorDirectoryW(nullptr, buffer.data(), &size)) {
      directory = CString(buffer.data());
      return true;
    }
    // Going on only when more room is asked for than there is ensures that each pass enlarges the
    // buffer.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size / sizeof(WCHAR) <= buffer.size()) {
      directory.Empty();
      return false;
    }
    buffer.resize(size / sizeof(WCHAR));
  }
}

bool ResolveColorProfilePath(CString& path) {
  CString copy = path;
  const int kind = ClassifyProfilePath(copy, false, false);
  if (kind == 0) return false;
  if (kind < 0) return true;
  CString directory;
  if (!GetColorDirectory(directory)) return false;
  path = Joined(directory, path);
  return true;
}

bool MakeColorProfilePathRelative(CString& path) {
  CString directory;
  // The result is not needed: on failure the directory is empty, BeginsWithFolder then answers
  // false, and the path stays full.
  GetColorDirectory(directory);
  ClassifyProfilePath(directory, true, true);
  CString normalised = path;
  const int kind = ClassifyProfilePath(normalised, true, true);
  if (kind == 0) return false;
  if (kind < 0 && BeginsWithFolder(normalised, directory))
    normalised = normalised.Mid(directory.GetLength() + 1);
  path = normalised;
  return true;
}

bool EnumColorProfiles(const ENUMTYPEW& filter, std::vector<BYTE>& buffer, std::vector<CString>& names) {
  names.clear();
  if (buffer.size() < 2) buffer.resize(2);
  for (;;) {
    DWORD size = DWORD(buffer.size()), count = 0;
    if (EnumColorProfilesW(nullptr, &filter, buffer.data(), &size, &count)) {
      const auto* text = reinterpret_cast<const char16_t*>(buffer.data());
      const size_t units = size / sizeof(char16_t);
      // The list is a run of null-terminated names closed by an empty one: for "a.icm" and "b.icm"
      // the index goes 0, 6, 12 and stops at the final null.
      for (size_t at = 0; at < units && text[at];) {
        const std::u16string name(text + at);
        names.emplace_back(name);
        at += name.size() + 1;
      }
      return true;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= buffer.size()) return false;
    try {
      buffer.resize(size);
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_OUTOFMEMORY);
      return false;
    }
  }
}

bool BrowseColorProfile(CString& value, HWND parent) {
  CString folder;
  CString current = value;
  const int kind = ClassifyProfilePath(current, false, false);
  if (kind > 0) {
    GetColorDirectory(folder);
  } else if (kind < 0) {
    folder = CString(win32::PathFolderPart(value.GetStdString()));
  }
  const std::optional<std::u16string> chosen = AfxFileDialog(
      parent, false, u"Browse for Color Profile", folder.GetStdString(), u"icm",
      u"Color Profiles (*.icm;*.icc)|*.icm;*.icc||",
      OFN_DONTADDTORECENT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY);
  if (!chosen) return false;
  value = CString(*chosen);
  return true;
}

CString GetStandardProfilePath() {
  static std::once_flag once;
  static CString path;
  std::call_once(once, [] {
    path = CString(icm::StandardProfilePath());
    // Held for the program's life, so that no one changes the file under the open contexts.
    CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  return path;
}

// ---- profiles --------------------------------------------------------------------------------

ColorProfile::ColorProfile(const CString& path) {
  CString classified = path;
  const int kind = ClassifyProfilePath(classified, false, false);
  if (kind == 0) THROW_MY_EXCEPTION(HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  m_path = path;
  if (kind > 0) {
    CString directory;
    // A relative name cannot be opened without the folder, so failure throws here; for a full
    // path, below, it only costs the shortened name.
    if (!GetColorDirectory(directory)) ThrowLastError(__FILE__, __LINE__);
    m_path = Joined(directory, path);
    m_shortName = path;
    return;
  }
  CString normalised = path;
  ClassifyProfilePath(normalised, true, true);
  CString directory;
  if (GetColorDirectory(directory)) ClassifyProfilePath(directory, true, true);
  m_shortName =
      BeginsWithFolder(normalised, directory) ? normalised.Mid(directory.GetLength() + 1) : normalised;
}

ColorProfile::ColorProfile(ProfileReader& reader) {
  WCHAR folder[MAX_PATH + 1] = {};
  WCHAR name[MAX_PATH + 1] = {};
  // With 0 as the number, GetTempFileNameW creates the file to reserve its name, so each failure
  // after it must delete the file.
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"ICM", 0, name))
    ThrowLastError(__FILE__, __LINE__);
  HANDLE writer = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (writer == INVALID_HANDLE_VALUE) {
    // DeleteFileW may change the last error, so it is saved and put back for ThrowLastError.
    const DWORD error = GetLastError();
    DeleteFileW(name);
    SetLastError(error);
    ThrowLastError(__FILE__, __LINE__);
  }
  HANDLE first = nullptr;
  try {
    ProfileStreamer streamer(writer);
    reader.stream(streamer);
    // Sharing writing is needed while the writer is open. This handle bridges the gap to m_copy,
    // which denies writing and so cannot be opened until the writer is closed; as none of these
    // handles shares deletion, the file cannot be removed meanwhile.
    first = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (first == INVALID_HANDLE_VALUE) ThrowLastError(__FILE__, __LINE__);
    CloseQuietly(writer);
    m_copy = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (m_copy == INVALID_HANDLE_VALUE) {
      m_copy = nullptr;
      ThrowLastError(__FILE__, __LINE__);
    }
    CloseQuietly(first);
  } catch (...) {
    // A throwing constructor gets no destructor call, so the handles and the file are released
    // here.
    CloseQuietly(writer);
    CloseQuietly(first);
    CloseQuietly(m_copy);
    DeleteFileW(name);
    throw;
  }
  m_path = CString(name);
  m_shortName = m_path;
}

ColorProfile::~ColorProfile() {
  // m_copy is set only for a temporary copy; a profile made from a path keeps its file. The handle
  // does not share deletion, so it must be closed first.
  if (m_copy) {
    CloseQuietly(m_copy);
    DeleteFileW(m_path);
  }
}

const ColorProfile::Descriptions& ColorProfile::GetDescriptions() {
  // Cached after the first success only, so a failed read is tried again on the next call.
  if (m_descriptions) return *m_descriptions;
  HANDLE file = CreateFileW(m_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError(__FILE__, __LINE__);
  iccFileReader source(file);
  iccReadDesc texts;
  const int32_t result = IccReadProfile(source, 0, texts);
  CloseHandle(file);
  if (result < 0) THROW_MY_EXCEPTION(HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE));
  auto made = std::make_unique<Descriptions>();
  made->desc = CString(win32::AnsiToWide(texts.texts[iccReadDesc::DESC]));
  made->dmnd = CString(win32::AnsiToWide(texts.texts[iccReadDesc::DMND]));
  made->dmdd = CString(win32::AnsiToWide(texts.texts[iccReadDesc::DMDD]));
  made->cprt = CString(win32::AnsiToWide(texts.texts[iccReadDesc::CPRT]));
  m_descriptions = std::move(made);
  return *m_descriptions;
}

void ProfileStreamer::Write(const void* data, size_t size) {
  const BYTE* bytes = static_cast<const BYTE*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 256 MiB; 600 MiB
    // goes as 256, 256 and 88.
    const DWORD chunk = DWORD(std::min<size_t>(size, 0x10000000));
    DWORD written = 0;
    if (!WriteFile(m_file, bytes, chunk, &written, nullptr) || written != chunk)
      ThrowLastError(__FILE__, __LINE__);
    bytes += chunk;
    size -= chunk;
  }
}

int32_t iccFileReader::Read(uint32_t offset, void** buffer, uint32_t size) {
  if (!buffer || !*buffer) return 3;
  LARGE_INTEGER position;
  position.QuadPart = offset;
  DWORD read = 0;
  if (!SetFilePointerEx(m_file, position, nullptr, FILE_BEGIN) ||
      !ReadFile(m_file, *buffer, size, &read, nullptr)) {
    m_error = GetLastError();
    return -1;
  }
  // A short read is a failure of its own (-2), with m_error set by hand, as ReadFile reports no
  // error at the end of a file.
  if (read < size) {
    m_error = ERROR_HANDLE_EOF;
    return -2;
  }
  return 0;
}

int32_t iccReadDesc::Header(BYTE* header) {
  auto listed = [](const std::vector<std::string>& list, const BYTE* signature) {
    for (const std::string& entry : list)
      if (entry.size() == 4 && std::memcmp(entry.data(), signature, 4) == 0) return true;
    return false;
  };
  // An empty list accepts every profile; otherwise the class at byte 12 and the colour space at
  // byte 16 must each be in their list, or the answer is 1.
  if (!deviceClasses.empty() && !listed(deviceClasses, header + 12)) return 1;
  if (!colorSpaces.empty() && !listed(colorSpaces, header + 16)) return 1;
  return 0;
}

int32_t iccReadDesc::Tag(uint32_t signature, const BYTE* data, uint32_t size) {
  int which = -1;
  if (signature == IccStoredSignature("desc")) which = DESC;
  if (signature == IccStoredSignature("dmnd")) which = DMND;
  if (signature == IccStoredSignature("dmdd")) which = DMDD;
  if (signature == IccStoredSignature("cprt")) which = CPRT;
  if (which >= 0) {
    seen[which] = true;
    // Ahead of the completeness test, so a wanted tag passed without data is answered 0 even when
    // it is the last of the four.
    if (!data) return 0;
    IccText text;
    const int32_t result = IccParseTextTag(data, size, text);
    if (result != 0) return result;
    if (text.asciiLength > 0) {
      texts[which].assign(text.ascii, text.asciiLength);
    } else if (const IccUnicodeText* unicode = IccPreferredUnicode(text)) {
      texts[which] = win32::ToAnsi(IccDecodeUnicode(unicode->text, unicode->length));
    }
  }
  // Answers 1 once all four tags have been seen, even if one had no text, and 2 while some are
  // missing.
  return seen[DESC] && seen[DMND] && seen[DMDD] && seen[CPRT] ? 1 : 2;
}
