// Design files. The first byte picks the reader, the rest is the file:
//  0: a design file (a compound file), opened from memory as a blob or resource is, with its cut
//     marks and every image of its image sets; one that opens is saved as a new file, opened again
//     and saved again, and both saves must hold the same design;
//  1: a compound-layout XML file, opened from a temporary file.
// A refusal is the reader's error (the design layer's, the archive's or the engine's); any other
// way out is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/archive.h"
#include "core/myexception.h"
#include "designs/design.h"
#include "designs/designcompoundlayout.h"
#include "designs/designcompoundlayoutfile.h"
#include "imaging/yvoimage.h"

namespace {

namespace fs = std::filesystem;

fs::path g_dir;

// Save dialogs answer the queued path; nothing else may ask.
struct SaveDialog : afx::DialogHook {
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDNO; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    return std::exchange(answer, std::nullopt);
  }
  std::optional<std::u16string> answer;
};

SaveDialog& dialog() {
  static SaveDialog hook;
  return hook;
}

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "designs fuzz: %s\n", what);
  std::abort();
}

CString Path(const fs::path& p) { return CString(p.u16string().c_str()); }

constexpr ImageSetKind kKinds[] = {Default, Preview, Customer};

// Runs a reading step; false when it refused with one of the readers' errors.
template <class Step>
bool Refusing(Step&& step) {
  try {
    step();
    return true;
  } catch (const CMyException&) {
  } catch (const Archive::Exception&) {
  } catch (const _com_error&) {
  }
  return false;
}

// Every image of the sets, as a design view asks for them.
void LoadImages(CDesignTemplate& design) {
  for (ImageSetKind kind : kKinds) {
    if (!design.HasImageSet(kind)) continue;
    if (design.GetImageSetFlag(kind)) {
      design.GetHorizontalImage(kind, true);
      design.GetVerticalImage(kind, true);
    } else {
      design.GetImageForKind(kind, true);
    }
  }
}

// What a save must keep: the header without its revision, the cut marks and the image sets.
std::string Digest(CDesignTemplate& design) {
  ArchiveMemory ar(4096);
  ar.WriteLong(design.GetType());
  ar.WriteBool(design.m_isComponent);
  ar.Write(design.m_id.data(), 16);
  for (const CString* text : {&design.m_description, &design.m_key, &design.m_priceCode, &design.m_sizeCode,
                              &design.m_limitCode, &design.m_defaultItem})
    ar.WriteString(*text);
  WriteCutMarks(ar, design.GetCutMarks());
  for (ImageSetKind kind : kKinds) {
    ar.WriteBool(design.HasImageSet(kind));
    ar.WriteBool(design.GetImageSetFlag(kind));
  }
  return std::string(reinterpret_cast<const char*>(ar.GetData()), ar.GetSize());
}

void SaveAs(CDesignTemplate& design, const fs::path& file) {
  dialog().answer = file.u16string();
  try {
    if (!design.SaveAs(nullptr)) Finding("a design that opened is not saved");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Finding("a design that opened cannot be saved");
  } catch (const _com_error& e) {
    std::fprintf(stderr, "hr 0x%08x\n", unsigned(e.Error()));
    Finding("a design that opened cannot be saved");
  }
}

std::unique_ptr<CDesignTemplate> Reopen(const fs::path& file) {
  try {
    auto design = OpenDesignTemplate(DesignReference::FromFile(Path(file)), false, true);
    if (!design) Finding("our own save does not open");
    LoadImages(*design);
    return design;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Finding("our own save does not read");
  } catch (const _com_error& e) {
    std::fprintf(stderr, "hr 0x%08x\n", unsigned(e.Error()));
    Finding("our own save does not read");
  }
}

void DesignFile(const uint8_t* data, size_t size) {
  DesignReference reference;
  reference.source = Memory;
  reference.bytes = std::make_shared<const QByteArray>(reinterpret_cast<const char*>(data), int(size));
  std::unique_ptr<CDesignTemplate> design;
  if (!Refusing([&] { design = OpenDesignTemplate(reference, false, true); })) return;
  if (!design) Finding("a refusal without the reader's error");
  if (!design->IsOpen() || !design->IsReadOnly()) Finding("a design from memory is not open read-only");
  if (!Refusing([&] { LoadImages(*design); })) return;
  const std::string read = Digest(*design);

  const fs::path first = g_dir / "first.vdt", second = g_dir / "second.vdt";
  SaveAs(*design, first);
  auto reread = Reopen(first);
  if (Digest(*reread) != read) Finding("a saved design reads back otherwise");
  SaveAs(*reread, second);
  auto again = Reopen(second);
  if (Digest(*again) != read) Finding("a design saved twice reads back otherwise");
}

void CompoundLayout(const uint8_t* data, size_t size) {
  const fs::path file = g_dir / "layout.xml";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  const DesignReference reference = DesignReference::FromFile(Path(file));
  DesignCompoundLayoutFile layout;
  bool opened = false;
  if (!Refusing([&] { opened = layout.Open(reference); })) return;
  if (!opened) {
    if (!layout.GetLayouts().empty() || !layout.Description().IsEmpty())
      Finding("a refused layout keeps data");
    return;
  }
  if (layout.GetPaperUnit() != 0 && layout.GetPaperUnit() != 1) Finding("a paper unit that is not known");
  if (layout.GetOrientation() != DesignCompoundLayoutFile::LeftRight &&
      layout.GetOrientation() != DesignCompoundLayoutFile::TopDown)
    Finding("an orientation that is not known");
  // The header the design lists show, and the layout as a design.
  DesignHeader header;
  if (!Refusing([&] { header = ReadCompoundLayoutHeader(Path(file), true); }))
    Finding("a layout that opened gives no header");
  if (header.Key != layout.Key() || header.Description != layout.Description())
    Finding("the header and the layout disagree");
  std::unique_ptr<CDesignCompoundLayout> design;
  if (!Refusing([&] { design = CDesignCompoundLayout::Create(reference, true); }) || !design)
    Finding("a layout that opened is no design");
  if (design->GetLayoutList().size() != layout.GetLayouts().size()) Finding("layouts lost on the way");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fs::temp_directory_path() / ("velmora-fuzz-designs-" + std::to_string(::getpid()));
  fs::create_directories(g_dir);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  if (FAILED(yvoImage::RegisterEngineClasses())) Finding("the imaging engine does not register");
  ClearDefaultDesignSizes();
  afx::SetDialogHook(&dialog());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  // Bytes of their own, so a reader that reads past them is seen by the sanitizers.
  const std::vector<uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 2) {
    case 0:
      DesignFile(bytes.data(), bytes.size());
      break;
    case 1:
      CompoundLayout(bytes.data(), bytes.size());
      break;
  }
  return 0;
}
