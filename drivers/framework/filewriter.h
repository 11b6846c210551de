// The output file of a driver: order, command and condition files. Writes chain; the first
// write that fails or comes up short is remembered, so that the job can fail instead of
// handing the device a truncated file.
#pragma once

#include <string>

#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/types.h"

namespace pixdrop {

class CFileWriter {
 public:
  CFileWriter() = default;
  ~CFileWriter() { Close(); }
  CFileWriter(const CFileWriter&) = delete;
  CFileWriter& operator=(const CFileWriter&) = delete;

  // Closes the current handle and keeps file; the failure state starts afresh.
  void Attach(HANDLE file);
  // False when closing failed (the last error says why).
  bool Close();
  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

  CFileWriter& WriteLineEnds(int count = 1);
  CFileWriter& WriteChar(char c);
  CFileWriter& WriteCharLine(char c);
  // length -1: up to the terminating zero.
  CFileWriter& WriteText(const char* text, int length = -1);
  CFileWriter& WriteText(const std::string& text) { return WriteText(text.data(), int(text.size())); }
  CFileWriter& WriteLine(const std::string& text);
  CFileWriter& WriteQuoted(const std::string& text);
  CFileWriter& WriteQuotedLine(const std::string& text);

  // S_OK while every write went through, else the failure of the first one that did not.
  HRESULT Status() const { return m_status; }

  // Test seam: while set, every write reports a full disk.
  static void SetFailWritesForTesting(bool fail);

 private:
  void Write(const void* data, DWORD size);

  HANDLE m_file = INVALID_HANDLE_VALUE;
  HRESULT m_status = S_OK;
};

}  // namespace pixdrop
