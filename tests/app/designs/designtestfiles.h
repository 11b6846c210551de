// What the designs, editor and designer tests read back from the design files a program saved, and
// the answer they give its file dialogs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "afx/dialoghook.h"
#include "designs/design.h"
#include "imaging/designimage.h"

namespace velmora::test {

// Answers the program's file dialogs with the path set beforehand (once), and yes to its messages.
struct DesignFileAnswer : afx::DialogHook {
  DesignFileAnswer() { old = afx::SetDialogHook(this); }
  ~DesignFileAnswer() override { afx::SetDialogHook(old); }
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    return std::exchange(answer, std::nullopt);
  }
  std::optional<std::u16string> answer;
  afx::DialogHook* old = nullptr;
};

inline CString DesignPath(const std::filesystem::path& p) { return CString(p.u16string().c_str()); }

// A stream of a design file, at the root or in the storage named; empty when there is none.
inline std::string DesignStream(const std::filesystem::path& file, const char16_t* storage,
                                const char16_t* name) {
  CComPtr<IStorage> root, inner;
  CComPtr<IStream> stream;
  if (FAILED(StgOpenStorage(file.u16string().c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                            &root)))
    return {};
  IStorage* holder = root;
  if (storage) {
    if (FAILED(root->OpenStorage(storage, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &inner)))
      return {};
    holder = inner;
  }
  if (FAILED(holder->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) return {};
  std::string bytes;
  char buffer[4096];
  for (ULONG got = 0; SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0;)
    bytes.append(buffer, got);
  return bytes;
}

// The "@Images" storage's "Default" stream: the design's image.
inline std::string DesignImages(const std::filesystem::path& file) {
  return DesignStream(file, u"@Images", u"Default");
}

inline CComPtr<yvoImage::IImageComposite> DesignComposite(CDesignTemplate& design) {
  CComPtr<yvoImage::IImageComposite> composite;
  design.GetImage(false).QueryInterface(&composite);
  return composite;
}

// An item's place in a composite, as its calls take it.
inline VARIANT ItemIndex(LONG i) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = i;
  return v;
}

}  // namespace velmora::test
