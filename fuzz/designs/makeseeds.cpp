// Writes the designs harness's seeds with the program's own writers: new design files of a few
// kinds (plain, with header texts and cut marks, with orientation versions and extra image sets)
// and compound-layout files.
//   fuzz_designs_seeds <corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "afx/dialoghook.h"
#include "designs/design.h"
#include "imaging/yvoimage.h"

namespace {

namespace fs = std::filesystem;

// Builds designs in memory, lets the program save them to temporary files, and copies those bytes
// into the corpus folder behind one byte that names the reader. Design runs one such cycle: its
// callback fills the design, SaveAs takes its path from the dialog hook, and Save writes the seed.
// main must set this folder, register the engine classes and install the hook first. The layout
// seeds skip the cycle, being literal XML given straight to Save.
fs::path g_folder;

// Stands in for the user during saving: FileDialog hands out the prepared path once and clears it,
// so a second file dialog without a new answer gets no path.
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

void Save(const std::string& file, char reader, const std::string& bytes) {
  std::ofstream out(g_folder / file, std::ios::binary | std::ios::trunc);
  out.put(reader);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

template <class Fill>
void Design(SaveDialog& dialog, const std::string& file, int32_t kind, Fill&& fill) {
  auto design = CreateNewDesign(kind);
  fill(*design);
  const fs::path path = fs::temp_directory_path() / ("velmora-designs-seed-" + file);
  dialog.answer = path.u16string();
  if (!design->SaveAs(nullptr)) {
    std::fprintf(stderr, "cannot save %s\n", file.c_str());
    std::exit(1);
  }
  // Destroyed first, so the design no longer uses the file when it is read back and removed.
  design.reset();
  std::ifstream in(path, std::ios::binary);
  Save(file, 0, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  fs::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_folder = argv[1];
  fs::create_directories(g_folder);
  if (FAILED(yvoImage::RegisterEngineClasses())) return 1;
  SaveDialog dialog;
  afx::SetDialogHook(&dialog);
  // Covers the three kinds created below, so it has to come before the first Design call.
  for (int32_t kind : {SubjectStrip, PackLayout, CompositePage})
    SetDefaultDesignSize(kind, TYvoSize{yvoImage::Inch, 8, 10, 0});

  Design(dialog, "design-strip", SubjectStrip, [](CDesignTemplate&) {});
  Design(dialog, "design-texts", SubjectStrip, [](CDesignTemplate& d) {
    d.m_description = u"Strip";
    d.m_key = u"S1";
    d.m_priceCode = u"P";
    d.m_sizeCode = u"8x2";
    d.m_limitCode = u"L";
    d.m_defaultItem = u"I";
    d.m_isComponent = true;
    CCutMarks marks;
    marks.alongWidth = false;
    // The two marks carry opposite flags, so both values of each flag reach the file.
    marks.marks = {{2.0, true, false}, {4.0, false, true}};
    d.SetCutMarks(marks);
  });
  Design(dialog, "design-orientation", CompositePage,
         [](CDesignTemplate& d) { d.MakeOrientationVersions(Default); });
  Design(dialog, "design-sets", PackLayout, [](CDesignTemplate& d) {
    d.AddPreviewImageSet();
    d.AddCustomerImageSet();
  });

  Save("layout", 1,
       "<?xml version=\"1.0\"?>\n<VelmoraDesign Type=\"CompoundLayout\">\n"
       "  <CompoundLayout Description=\"Strip of two\" Key=\"K\" PriceCode=\"P\" SizeCode=\"S\" "
       "LimitCode=\"L\" DefaultItem=\"I\" PaperSize=\"8 inch\" Orientation=\"TopDown\">\n"
       "    <Layout File=\"a.vdt\" CutAfter=\"0\"/>\n    <Layout File=\"b.vdt\"/>\n"
       "  </CompoundLayout>\n</VelmoraDesign>\n");
  // Only the paper size is given, in another unit: 203.2 mm / 25.4 is the 8 inches of the seed
  // above.
  Save("layout-empty", 1,
       "<VelmoraDesign Type=\"CompoundLayout\"><CompoundLayout PaperSize=\"203.2mm\"/></VelmoraDesign>");
  return 0;
}
