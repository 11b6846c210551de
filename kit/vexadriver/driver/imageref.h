// Image references as frames store them ("VRK://" + ID, "FILE://" + path, or a bare ID), and
// the checks that keep a reference from naming files outside the folders it belongs in.
#pragma once

#include <string>

#include "vexadriver/vexaapi.h"

namespace qel {

class VEXADRIVER_API VexaImageRef {
 public:
  enum Kind { Vrk, File, Unsupported };

  explicit VexaImageRef(const char* reference);

  Kind GetKind() const { return m_kind; }
  // The image ID of a "VRK://" or bare reference, or the path after "FILE://".
  const std::string& GetText() const { return m_text; }
  // A reference from a batch may come from the server: an ID becomes a file name inside a
  // folder, so it must not climb out of it; a "FILE://" target must be an absolute path
  // without "..". False for an unsupported reference too.
  bool IsSafe() const;
  // The file name and extension of a "FILE://" path.
  std::u16string FileName() const;

  static bool IsSafeName(const std::string& name);
  static bool IsSafeAbsolutePath(const std::string& path);
  static std::u16string FileNameOf(const std::string& path);
  static std::u16string Join(const std::u16string& dir, const std::u16string& name) {
    return dir + u"\\" + name;
  }

 private:
  Kind m_kind;
  std::string m_text;
};

}  // namespace qel
