/*
 * Reads the descriptive texts out of a profile file, lists the installed profiles, and converts
 * between bare profile names and paths in the colour directory. ReadProfileTexts loads the whole
 * file, then lets IccReadProfile pull bytes from one helper object and hand the header and tags to
 * another, which fills the caller's texts.
 */
#include "icm/profiletexts.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "icm/iccread.h"
#include "icm/icm.h"
#include "win32/paths.h"

namespace icm {
namespace {

class ProfileBytesReader : public yvo::iccReader {
 public:
  explicit ProfileBytesReader(const std::vector<char>& bytes) : m_bytes(bytes) {}
  int32_t Read(uint32_t offset, void** buffer, uint32_t size) override {
    // The sum is made in 64 bits because 32 would wrap: offset 0xFFFFFFFF plus size 2 would become
    // 1 and pass.
    if ((uint64_t)offset + size > m_bytes.size()) return -2;
    if (*buffer)
      std::memcpy(*buffer, m_bytes.data() + offset, size);
    else
      *buffer = const_cast<char*>(m_bytes.data() + offset);
    return 0;
  }

 private:
  // Held by reference, so the vector must outlive the reader and every pointer Read has handed
  // out.
  const std::vector<char>& m_bytes;
};

class ProfileTextCollector : public yvo::iccReadFn {
 public:
  ProfileTextCollector(bool anyClass, ProfileTexts& texts) : m_anyClass(anyClass), m_texts(texts) {}
  int32_t Header(BYTE* header) override {
    // Bytes 12 to 15 of the header hold the device class. The -7 for a class not accepted is the
    // code ReadProfileTexts looks for in the walk's result.
    if (m_anyClass) return 0;
    for (const char* accepted : {"prtr", "spac", "mntr"})
      if (std::memcmp(header + 12, accepted, 4) == 0) return 0;
    return -7;
  }
  int32_t Tag(uint32_t signature, const BYTE* data, uint32_t size) override {
    std::u16string* target = signature == IccStoredSignature("desc")   ? &m_texts.description
                             : signature == IccStoredSignature("dmnd") ? &m_texts.manufacturer
                             : signature == IccStoredSignature("dmdd") ? &m_texts.model
                             : signature == IccStoredSignature("cprt") ? &m_texts.copyright
                                                                       : nullptr;
    if (!target) return 2;
    if (!data) return 0;
    IccText text;
    // A tag of a foreign type leaves its text empty; the profile is still good.
    if (IccParseTextTag(data, size, text) != 0) return 0;
    // Unicode text wins over ASCII. The ASCII branch stops at the first NUL or at asciiLength, and
    // goes through unsigned char so that byte 0xE9 becomes U+00E9 and not a sign-extended 0xFFE9.
    if (const IccUnicodeText* unicode = IccPreferredUnicode(text))
      *target = IccDecodeUnicode(unicode->text, unicode->length);
    else if (text.ascii)
      for (DWORD i = 0; i < text.asciiLength && text.ascii[i]; ++i)
        target->push_back((char16_t)(unsigned char)text.ascii[i]);
    return 0;
  }

 private:
  bool m_anyClass;
  ProfileTexts& m_texts;
};

bool IsBareProfileName(const std::u16string& path) { return path.find_first_of(u"/\\") == std::u16string::npos; }

}  // namespace

int ReadProfileTexts(const std::u16string& path, bool anyClass, ProfileTexts& texts) {
  texts = ProfileTexts();
  std::ifstream in(win32::ToOsPath(ResolveProfilePath(path)), std::ios::binary);
  if (!in) return -5;
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ProfileBytesReader reader(bytes);
  ProfileTextCollector collector(anyClass, texts);
  const int32_t result = IccReadProfile(reader, 0, collector);
  if (result == 0) return 0;
  // Tags met before the failure may already have filled some texts, so they are cleared again.
  texts = ProfileTexts();
  if (result == -7) return -7;
  if (result == -3 || result == -4) return -6;
  return -5;
}

std::vector<std::u16string> InstalledProfiles() {
  ENUMTYPEW filter{};
  filter.dwSize = sizeof filter;
  filter.dwVersion = ENUM_TYPE_VERSION;
  DWORD size = 0, count = 0;
  // This first call has no buffer and only asks for the size in bytes.
  EnumColorProfilesW(nullptr, &filter, nullptr, &size, &count);
  // The two extra zero bytes leave a terminating char16_t after the bytes the call was told it may
  // fill.
  std::vector<BYTE> buffer(size + 2);
  std::vector<std::u16string> names;
  if (!size || !EnumColorProfilesW(nullptr, &filter, buffer.data(), &size, &count)) return names;
  const auto* text = reinterpret_cast<const char16_t*>(buffer.data());
  // Names lie end to end, each closed by a NUL, and an empty name ends the list. After "a.icc" the
  // pointer moves 6 units.
  while (*text) {
    std::u16string name(text);
    text += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

std::u16string RelativeProfilePath(const std::u16string& path) {
  const std::u16string dir = ColorDirectory();
  // The separator test keeps a sibling such as "/p/colors/a.icc" from matching the directory
  // "/p/color". A file in a subdirectory also keeps its full path, since a bare name could not
  // lead back to it.
  if (path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
      (path[dir.size()] == u'/' || path[dir.size()] == u'\\')) {
    const std::u16string rest = path.substr(dir.size() + 1);
    if (IsBareProfileName(rest)) return rest;
  }
  return path;
}

std::u16string ResolveProfilePath(const std::u16string& path) {
  // An empty path is returned as it is; otherwise it would turn into the directory itself.
  if (path.empty() || !IsBareProfileName(path)) return path;
  return ColorDirectory() + u"/" + path;
}

}  // namespace icm
