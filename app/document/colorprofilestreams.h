// How the bytes of an ICC profile travel into and out of a job's colour settings.
#pragma once

#include "win32/cstring.h"
#include "win32/types.h"

// A source of profile bytes.
class ColorProfileStreamIn {
 public:
  virtual ~ColorProfileStreamIn() = default;
  // size: on entry the room in buffer, on return the bytes placed there. True with size 0 is the
  // end of the data; false means the source failed.
  virtual bool Read(void* buffer, ULONG& size) = 0;
};

// A sink of profile bytes; false asks the sender to stop.
class ColorProfileStreamOut {
 public:
  virtual ~ColorProfileStreamOut() = default;
  virtual bool Write(const void* data, ULONG size) = 0;
};

// A source over an open file, from its start to the length it had when opened.
struct STREAM_IN : ColorProfileStreamIn {
  STREAM_IN(HANDLE file, ULONG size) : file(file), total(size) {}
  bool Read(void* buffer, ULONG& size) override;
  HANDLE file;
  ULONG total;
  ULONG position = 0;
};

// Profile bytes move in pieces of this size both ways.
constexpr ULONG kColorProfilePiece = 0x40000;

// A bare name gets the colour directory in front; paths with a folder, absolute paths and the
// server and "\\?\" forms stay as they are. A name that starts with a single backslash or a colon,
// or a drive letter without separator, answers false with ERROR_INVALID_NAME.
bool CheckIcmProfileFile(CString& path);

// Opens the profile file for STREAM_IN: false when the name is refused or the file cannot be
// opened; throws when its length cannot be found. The handle is the caller's to close.
bool OpenIcmProfileFile(const CString& path, HANDLE& file, ULONG& size);
