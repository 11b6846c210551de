// ICC profile files: their paths relative to the colour directory, their description texts,
// private copies of profiles that a job stores, and the profile list of the colour directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "icm/iccread.h"
#include "icm/icm.h"
#include "win32/cstring.h"

class ColorProfile {
 public:
  // Takes the bytes of a profile, block by block.
  class ProfileStream {
   public:
    virtual ~ProfileStream() = default;
    virtual void Write(const void* data, size_t size) = 0;
  };
  // Writes a whole profile into a stream (a profile the job stores).
  class ProfileReader {
   public:
    virtual ~ProfileReader() = default;
    virtual void stream(ProfileStream& out) = 0;
  };

  struct Descriptions {
    CString desc;
    CString dmnd;
    CString dmdd;
    CString cprt;
  };

  // A file; a relative path lies in the colour directory.
  explicit ColorProfile(const CString& path);
  // A private temporary copy that no one can change or delete while this object lives.
  explicit ColorProfile(ProfileReader& reader);
  ~ColorProfile();
  ColorProfile(const ColorProfile&) = delete;
  ColorProfile& operator=(const ColorProfile&) = delete;

  const CString& GetPath() const { return m_path; }
  // Relative to the colour directory when the file lies in it, otherwise the path.
  const CString& GetShortName() const { return m_shortName; }
  // Read on first request; a file that is not a readable profile raises ERROR_INVALID_PROFILE.
  const Descriptions& GetDescriptions();

 private:
  CString m_path;
  CString m_shortName;
  HANDLE m_copy = nullptr;
  std::unique_ptr<Descriptions> m_descriptions;
};

// Writes each block to a file at once.
class ProfileStreamer : public ColorProfile::ProfileStream {
 public:
  explicit ProfileStreamer(HANDLE file) : m_file(file) {}
  void Write(const void* data, size_t size) override;

 private:
  HANDLE m_file;
};

// Reads a profile from an open file, keeping the last system error.
class iccFileReader : public yvo::iccReader {
 public:
  explicit iccFileReader(HANDLE file) : m_file(file) {}
  int32_t Read(uint32_t offset, void** buffer, uint32_t size) override;
  DWORD GetError() const { return m_error; }

 private:
  HANDLE m_file;
  DWORD m_error = 0;
};

// Collects the texts of the tags desc, dmnd, dmdd and cprt; optionally accepts only profiles
// of the listed device classes and colour spaces (four-character signatures).
class iccReadDesc : public yvo::iccReadFn {
 public:
  enum { DESC, DMND, DMDD, CPRT };
  std::vector<std::string> deviceClasses;
  std::vector<std::string> colorSpaces;
  std::string texts[4];  // 8-bit
  bool seen[4] = {false, false, false, false};

  int32_t Header(BYTE* header) override;
  int32_t Tag(uint32_t signature, const BYTE* data, uint32_t size) override;
};

// 1 relative, -1 absolute, 0 invalid (ERROR_INVALID_NAME). A path that starts with one '/' is
// absolute and keeps '/' as its separator when normalised; others are normalised to '\'.
int ClassifyProfilePath(CString& path, bool normalise, bool strip);
bool ResolveColorProfilePath(CString& path);
bool MakeColorProfilePathRelative(CString& path);
bool GetColorDirectory(CString& directory);
// File names of the colour directory's profiles that pass the filter; buffer is the work area.
bool EnumColorProfiles(const ENUMTYPEW& filter, std::vector<BYTE>& buffer, std::vector<CString>& names);
// The open-file dialog for a profile file (through the dialog hook); OK replaces value.
bool BrowseColorProfile(CString& value, HWND parent);
// The standard sRGB profile, kept open for reading for the rest of the program.
CString GetStandardProfilePath();
