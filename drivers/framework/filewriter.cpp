/*
 * Sends a driver's text output to a Win32 handle and remembers the first failure. The chaining
 * functions all end in Write, which does nothing more once m_status holds a failure, so callers
 * can write a whole file and check Status once at the end. Close can add a failure of its own, so
 * Status is final only after it.
 */
#include "framework/filewriter.h"

#include <atomic>
#include <cstring>

#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"

namespace pixdrop {

namespace {
std::atomic<bool> g_failWrites{false};
}

void CFileWriter::SetFailWritesForTesting(bool fail) { g_failWrites = fail; }

void CFileWriter::Attach(HANDLE file) {
  // Closing comes first, since a failure there would otherwise land in the new file's status.
  Close();
  m_file = file;
  m_status = S_OK;
}

bool CFileWriter::Close() {
  if (m_file == INVALID_HANDLE_VALUE) return true;
  const BOOL closed = CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  // An earlier write failure is kept, as it is the original cause.
  if (!closed && SUCCEEDED(m_status)) m_status = HRESULT_FROM_WIN32(GetLastError());
  return closed;
}

void CFileWriter::Write(const void* data, DWORD size) {
  if (FAILED(m_status) || size == 0) return;
  if (m_file == INVALID_HANDLE_VALUE) {
    m_status = HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    return;
  }
  if (g_failWrites) {
    SetLastError(ERROR_DISK_FULL);
    m_status = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    return;
  }
  DWORD written = 0;
  if (!WriteFile(m_file, data, size, &written, nullptr)) {
    const DWORD error = GetLastError();
    m_status = HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
  } else if (written != size) {
    m_status = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  }
}

CFileWriter& CFileWriter::WriteLineEnds(int count) {
  for (int i = 0; i < count; ++i) Write("\r\n", 2);
  return *this;
}

CFileWriter& CFileWriter::WriteChar(char c) {
  Write(&c, 1);
  return *this;
}

CFileWriter& CFileWriter::WriteCharLine(char c) { return WriteChar(c).WriteLineEnds(); }

CFileWriter& CFileWriter::WriteText(const char* text, int length) {
  if (!text) return *this;
  Write(text, DWORD(length < 0 ? std::strlen(text) : size_t(length)));
  return *this;
}

CFileWriter& CFileWriter::WriteLine(const std::string& text) { return WriteText(text).WriteLineEnds(); }

CFileWriter& CFileWriter::WriteQuoted(const std::string& text) {
  return WriteChar('~').WriteText(text).WriteChar('~');
}

CFileWriter& CFileWriter::WriteQuotedLine(const std::string& text) {
  return WriteQuoted(text).WriteLineEnds();
}

}  // namespace pixdrop
