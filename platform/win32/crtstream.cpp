/*
 * Backs stdio FILE streams with Win32 file handles through fopencookie. The public functions check
 * their arguments and call Open, which creates the handle and a Stream that stdio then passes as
 * the cookie to the read, write, seek and close callbacks. In text mode reads turn CR LF into LF
 * and writes turn LF into CR LF, while binary mode passes bytes through.
 */
#include <cerrno>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

// Belongs to the FILE once fopencookie succeeds and is freed by StreamClose. The queue is empty
// when decodedAt equals decoded.size().
struct Stream {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool text = true;
  bool heldCr = false;  // a CR read at the end of a chunk, waiting to see what follows
  std::vector<char> raw;
  std::string decoded;  // translated text not yet handed to stdio
  size_t decodedAt = 0;
};

// Codes not listed, a sharing violation for one, come out as EACCES.
int ErrnoFromWin32(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EACCES;
  }
}

ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
  auto* s = static_cast<Stream*>(cookie);
  if (!s->text) {
    DWORD n = 0;
    if (!ReadFile(s->file, buffer, DWORD(std::min<size_t>(size, 1u << 30)), &n, nullptr)) {
      errno = ErrnoFromWin32(GetLastError());
      return -1;
    }
    return n;
  }
  // Loops because a chunk may decode to nothing: a lone CR is only held, and returning 0 for it
  // would signal end of file to stdio.
  while (s->decodedAt == s->decoded.size()) {
    s->decoded.clear();
    s->decodedAt = 0;
    // Chunks no larger than stdio asks for keep the queue empty between calls, so the file
    // position stays next to what stdio holds.
    const size_t want = std::min<size_t>(size > 1 && s->heldCr ? size - 1 : size, 1 << 20);
    // A held CR may come out as well, so one byte less is read: for size 10, 9 bytes decode to at
    // most 10 characters.
    s->raw.resize(want);
    DWORD n = 0;
    if (!ReadFile(s->file, s->raw.data(), DWORD(s->raw.size()), &n, nullptr)) {
      errno = ErrnoFromWin32(GetLastError());
      return -1;
    }
    if (n == 0) {
      // At end of file no LF can follow, so a held CR is delivered as an ordinary character before
      // 0 is returned.
      if (!s->heldCr) return 0;
      s->heldCr = false;
      s->decoded.push_back('\r');
      break;
    }
    for (DWORD i = 0; i < n; ++i) {
      const char c = s->raw[i];
      // CR CR LF decodes to CR LF: the second CR releases the first, and the LF swallows the
      // second.
      if (s->heldCr) {
        s->heldCr = false;
        if (c != '\n') s->decoded += '\r';
      }
      if (c == '\r')
        s->heldCr = true;
      else
        s->decoded += c;
    }
  }
  const size_t n = std::min(size, s->decoded.size() - s->decodedAt);
  s->decoded.copy(buffer, n, s->decodedAt);
  s->decodedAt += n;
  return ssize_t(n);
}

ssize_t StreamWrite(void* cookie, const char* buffer, size_t size) {
  auto* s = static_cast<Stream*>(cookie);
  const char* data = buffer;
  size_t length = size;
  std::string translated;
  if (s->text) {
    translated.reserve(size + size / 8);
    for (size_t i = 0; i < size; ++i) {
      if (buffer[i] == '\n') translated += '\r';
      translated += buffer[i];
    }
    data = translated.data();
    length = translated.size();
  }
  DWORD n = 0;
  if (!WriteFile(s->file, data, DWORD(length), &n, nullptr) || n != length) {
    errno = ErrnoFromWin32(GetLastError());
    return 0;  // stdio treats a short write as an error
  }
  // Answers in stdio's own bytes, not translated ones: "a\n" puts 3 bytes in the file but returns
  // 2.
  return ssize_t(size);
}

int StreamSeek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<Stream*>(cookie);
  LARGE_INTEGER move, position;
  move.QuadPart = *offset;
  // Bytes read ahead but not yet handed over; in text mode the answer stays approximate
  // where stdio still buffers text whose CRs were dropped.
  if (whence == SEEK_CUR) move.QuadPart -= LONGLONG(s->decoded.size() - s->decodedAt) + (s->heldCr ? 1 : 0);
  const DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(s->file, move, &position, method)) {
    errno = EINVAL;
    return -1;
  }
  // Queued text and a held CR belong to the old position, so they are dropped, but only after the
  // move has succeeded.
  s->heldCr = false;
  s->decoded.clear();
  s->decodedAt = 0;
  *offset = position.QuadPart;
  return 0;
}

int StreamClose(void* cookie) {
  auto* s = static_cast<Stream*>(cookie);
  const BOOL ok = CloseHandle(s->file);
  delete s;
  return ok ? 0 : -1;
}

FILE* Open(const std::u16string& path, std::string_view mode, int shareFlag) {
  if (mode.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  DWORD access = 0, disposition = 0;
  bool append = false;
  switch (mode[0]) {
    case 'r':
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case 'w':
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case 'a':
      access = FILE_APPEND_DATA;
      disposition = OPEN_ALWAYS;
      append = true;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  bool text = true;
  for (char c : mode.substr(1)) {
    if (c == ',') break;  // ",ccs=..." encodings are not taken on
    // "a+" gains only read access and keeps FILE_APPEND_DATA as its write right. An 'x' counts
    // only after 'w', where it makes an existing file an error.
    if (c == '+')
      access |= append ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    else if (c == 'b')
      text = false;
    else if (c == 't')
      text = true;
    else if (c == 'x' && disposition == CREATE_ALWAYS)
      disposition = CREATE_NEW;
  }
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (shareFlag == _SH_DENYRW)
    share = 0;
  else if (shareFlag == _SH_DENYWR)
    share = FILE_SHARE_READ;
  else if (shareFlag == _SH_DENYRD)
    share = FILE_SHARE_WRITE;
  HANDLE file =
      CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromWin32(GetLastError());
    return nullptr;
  }
  auto* stream = new Stream;
  stream->file = file;
  stream->text = text;
  const bool readable = access & GENERIC_READ;
  const bool writable = (access & (GENERIC_WRITE | FILE_APPEND_DATA)) != 0;
  // "w+" also becomes "r+", since CreateFileW has already created or emptied the file and stdio
  // only needs the directions.
  const char* stdioMode = readable && writable ? (append ? "a+" : "r+") : readable ? "r" : append ? "a" : "w";
  FILE* f =
      fopencookie(stream, stdioMode, cookie_io_functions_t{StreamRead, StreamWrite, StreamSeek, StreamClose});
  // Without a FILE, StreamClose will not run, so the handle and the Stream are released here.
  if (!f) {
    CloseHandle(file);
    delete stream;
    errno = ENOMEM;
  }
  return f;
}

}  // namespace

FILE* _wfsopen(const char16_t* path, const char16_t* mode, int shareFlag) {
  if (!path || !mode || !*path) {
    errno = EINVAL;
    return nullptr;
  }
  std::string narrowMode;
  // Non-ASCII characters become '?', which Open rejects as the first letter and ignores later.
  for (const char16_t* m = mode; *m; ++m) narrowMode += char(*m < 0x80 ? *m : '?');
  return Open(path, narrowMode, shareFlag);
}

FILE* _wfopen(const char16_t* path, const char16_t* mode) { return _wfsopen(path, mode, _SH_DENYNO); }

FILE* _fsopen(const char* path, const char* mode, int shareFlag) {
  if (!path || !mode || !*path) {
    errno = EINVAL;
    return nullptr;
  }
  return Open(win32::AnsiToWide(path), mode, shareFlag);
}
