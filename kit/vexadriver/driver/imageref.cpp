/*
 * Splits an image reference into a kind and the text after its prefix, then checks that text by
 * kind: a plain name for an ID, a rooted path for a file. The constructor settles both once; the
 * checks take no account of whether the file exists.
 */
#include "vexadriver/driver/imageref.h"

#include <cstring>

#include "trelby/os.h"
#include "trelby/variant.h"

namespace qel {

namespace {

bool StartsWithNoCase(const char* text, const char* prefix) {
  return os_strnicmpA(text, prefix, static_cast<unsigned>(std::strlen(prefix))) == 0;
}

bool HasSeparator(const std::string& s) { return s.find_first_of("/\\") != std::string::npos; }

}  // namespace

VexaImageRef::VexaImageRef(const char* reference) : m_kind(Unsupported) {
  if (!reference) return;
  if (StartsWithNoCase(reference, "VRK://")) {
    m_kind = Vrk;
    m_text = reference + 6;
  } else if (StartsWithNoCase(reference, "FILE://")) {
    m_kind = File;
    m_text = reference + 7;
  } else if (!std::strstr(reference, "://")) {
    m_kind = Vrk;
    m_text = reference;
  }
}

bool VexaImageRef::IsSafeName(const std::string& name) {
  // Dots are refused anywhere, so "a..b" fails too.
  return !name.empty() && !HasSeparator(name) && name.find("..") == std::string::npos;
}

bool VexaImageRef::IsSafeAbsolutePath(const std::string& path) {
  if (path.empty() || (path[0] != '/' && path[0] != '\\')) return false;
  if (path.find("..") != std::string::npos) return false;
  return IsSafeName(gcToString(FileNameOf(path)));
}

bool VexaImageRef::IsSafe() const {
  switch (m_kind) {
    case Vrk:
      return IsSafeName(m_text);
    case File:
      return IsSafeAbsolutePath(m_text);
    default:
      return false;
  }
}

std::u16string VexaImageRef::FileName() const { return FileNameOf(m_text); }

std::u16string VexaImageRef::FileNameOf(const std::string& path) {
  std::u16string wide = gcToWString(path);
  char16_t name[1024] = {0};
  char16_t ext[1024] = {0};
  // 1023 units plus the terminator fit; a longer path yields an empty name, which
  // IsSafeAbsolutePath refuses.
  if (wide.size() >= 1024) return std::u16string();
  os_splitpath(wide.c_str(), nullptr, nullptr, name, ext);
  return std::u16string(name) + ext;
}

}  // namespace qel
